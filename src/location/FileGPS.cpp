// Writing a location into a photo file through a checked temporary sibling.

#include "location/FileGPS.h"

#include "model/ImageProperties.h"
#include "platform/FileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <libheif/heif.h>
#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QString extensionOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

bool isHEIF(const QString& path) {
    const QString e = extensionOf(path);
    return e == u"heic" || e == u"heif" || e == u"hif";
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// What the temporary copy must carry before it takes the original's
// place: extended attributes (file-manager tags among them), owner, mode
// and times. Failures are ignored; the birth time cannot be set here.
void carryAttributes(const QString& from, const QString& to) {
    const QByteArray src = native(from), dst = native(to);
    struct stat st;
    const bool haveStat = ::stat(src.constData(), &st) == 0;
    const ssize_t listSize = ::listxattr(src.constData(), nullptr, 0);
    if (listSize > 0 && listSize < (1 << 20)) {
        std::vector<char> names(static_cast<size_t>(listSize));
        const ssize_t got = ::listxattr(src.constData(), names.data(), names.size());
        for (ssize_t i = 0; got > 0 && i < got;) {
            const char* name = names.data() + i;
            const size_t len = ::strnlen(name, size_t(got - i));
            const ssize_t valueSize = ::getxattr(src.constData(), name, nullptr, 0);
            if (valueSize >= 0 && valueSize < (1 << 20)) {
                std::vector<char> value(static_cast<size_t>(valueSize) + 1);
                const ssize_t v = ::getxattr(src.constData(), name, value.data(), value.size());
                if (v >= 0)
                    (void)::setxattr(dst.constData(), name, value.data(), size_t(v), 0);
            }
            i += ssize_t(len) + 1;
        }
    }
    if (!haveStat)
        return;
    (void)::chown(dst.constData(), st.st_uid, st.st_gid);
    (void)::chmod(dst.constData(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(AT_FDCWD, dst.constData(), times, 0);
}

bool syncFile(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

struct TempFile {
    QString path;
    ~TempFile() {
        if (!path.isEmpty())
            (void)::unlink(native(path).constData());
    }
};

Exiv2::URationalValue degrees(double x) {
    const double d = std::floor(x);
    const double r = (x - d) * 60;
    const double m = std::floor(r);
    const double s = std::round((r - m) * 60 * 10000);
    Exiv2::URationalValue v;
    v.value_.push_back({uint32_t(d), 1});
    v.value_.push_back({uint32_t(m), 1});
    v.value_.push_back({uint32_t(s), 10000});
    return v;
}

// ---------------------------------------------------------------- ISO BMFF

struct Box {
    qint64 start = 0;  // of the header
    qint64 body = 0;   // after the header
    qint64 end = 0;    // one past the last byte
    QByteArray type;
};

quint64 be(const QByteArray& b, qint64 at, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[qsizetype(at + i)]);
    return v;
}

void putBE(QByteArray& b, qint64 at, quint64 v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        b[qsizetype(at + i)] = char(v & 0xff);
        v >>= 8;
    }
}

// The boxes between `from` and `to`; none when one does not fit exactly.
std::optional<std::vector<Box>> boxes(const QByteArray& f, qint64 from, qint64 to) {
    std::vector<Box> out;
    qint64 at = from;
    while (at < to) {
        if (to - at < 8)
            return std::nullopt;
        quint64 size = be(f, at, 4);
        Box box;
        box.start = at;
        box.type = f.mid(qsizetype(at + 4), 4);
        qint64 header = 8;
        if (size == 1) {
            if (to - at < 16)
                return std::nullopt;
            size = be(f, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            return std::nullopt;  // "to the end": nothing could follow it
        }
        if (size < quint64(header) || size > quint64(to - at))
            return std::nullopt;
        box.body = at + header;
        box.end = at + qint64(size);
        out.push_back(box);
        at = box.end;
        if (out.size() > 100000)
            return std::nullopt;
    }
    return out;
}

const Box* child(const std::vector<Box>& list, const char* type) {
    const Box* found = nullptr;
    for (const Box& b : list) {
        if (b.type == type) {
            if (found)
                return nullptr;  // two of a box that comes once: not ours to edit
            found = &b;
        }
    }
    return found;
}

}  // namespace

namespace FileGPS {

std::optional<QStringList> files(const Photo& photo) {
    if (photo.isVideo)
        return std::nullopt;
    if (photo.rawURL && extensionOf(*photo.rawURL) != u"dng")
        return std::nullopt;
    QStringList out;
    for (const QString& file : photo.files)
        if (embeddable.contains(extensionOf(file)))
            out.append(file);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

Summary summary(const QString& path) {
    ImageProperties::initializeLibraries();
    if (isHEIF(path)) {
        std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
        if (!context ||
            heif_context_read_from_file(context.get(), native(path).constData(), nullptr).code != heif_error_Ok)
            return {};
        heif_image_handle* raw = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw)
            return {};
        std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
        return {heif_context_get_number_of_top_level_images(context.get()), heif_image_handle_get_width(raw),
                heif_image_handle_get_height(raw)};
    }
    try {
        auto image = Exiv2::ImageFactory::open(native(path).toStdString());
        if (!image.get())
            return {};
        image->readMetadata();
        return {1, int(image->pixelWidth()), int(image->pixelHeight())};
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<QByteArray> replaceJPEGExif(const QByteArray& f,
                                          const std::function<std::optional<QByteArray>(const QByteArray&)>& edit,
                                          QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString cannot = QStringLiteral("unsupported");
    if (f.size() < 4 || quint8(f[0]) != 0xFF || quint8(f[1]) != 0xD8)
        return fail(cannot);
    qint64 at = 2;
    bool sawMPF = false;
    while (at + 4 <= f.size()) {
        if (quint8(f[qsizetype(at)]) != 0xFF)
            return fail(cannot);
        const int marker = quint8(f[qsizetype(at + 1)]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            break;  // image data: no Exif segment before it
        const qint64 length = qint64(be(f, at + 2, 2));
        if (length < 2 || at + 2 + length > f.size())
            return fail(cannot);
        const qint64 body = at + 4;
        if (marker == 0xE2 && length >= 6 && f.mid(qsizetype(body), 4) == "MPF\0")
            sawMPF = true;
        if (marker == 0xE1 && length >= 8 && f.mid(qsizetype(body), 6) == QByteArray("Exif\0\0", 6)) {
            // Pictures that follow the main one are found from the MPF
            // segment by distance; a segment before it may not grow.
            if (sawMPF)
                return fail(cannot);
            const auto tiff = edit(f.mid(qsizetype(body + 6), qsizetype(length - 8)));
            if (!tiff)
                return fail(QString());
            const qint64 newLength = 2 + 6 + tiff->size();
            if (newLength > 0xFFFF)
                return fail(cannot);
            QByteArray segment(4, '\0');
            segment[0] = char(0xFF);
            segment[1] = char(0xE1);
            putBE(segment, 2, quint64(newLength), 2);
            segment += QByteArray("Exif\0\0", 6);
            segment += *tiff;
            QByteArray out = f.left(qsizetype(at));
            out += segment;
            out += f.mid(qsizetype(at + 2 + length));
            return out;
        }
        at += 2 + length;
    }
    return fail(QStringLiteral("no Exif"));
}

Result<QByteArray> readPhoto(const QString& path) {
    Result<QByteArray> bytes = readWhole(path, maxPhotoBytes);
    if (bytes.ok())
        return bytes;
    const int err = bytes.error().errnum;
    if (err == EINVAL || err == EFBIG)
        return Error{readRefusal(bytes.error(), maxPhotoBytes), err};
    return bytes;
}

std::optional<QString> writeJPEG(const std::optional<GeoPoint>& point, const QString& from, const QString& to) {
    const QString name = QFileInfo(from).fileName();
    const Result<QByteArray> read = readPhoto(from);
    if (!read.ok())
        return read.error().text;
    const QByteArray& bytes = read.value();
    // The Exif block is edited by appending to it, so every tag, the maker
    // note and the thumbnail keep their bytes and offsets.
    QString tiffError, error;
    const auto edited = replaceJPEGExif(
        bytes, [&](const QByteArray& tiff) { return TIFFGPS::rewrite(tiff, point, name, &tiffError); }, &error);
    if (edited) {
        QFile out(to);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*edited) != edited->size() ||
            !out.flush())
            return out.errorString();
        return std::nullopt;
    }
    if (error.isEmpty())
        return tiffError;
    if (error != u"no Exif")
        return QStringLiteral("This system can't rewrite ") + name;
    if (!point)
        return QFile::copy(from, to) ? std::nullopt
                                     : std::optional(QStringLiteral("This system can't rewrite ") + name);

    // No Exif block at all: exiv2 writes a new one.
    (void)::unlink(native(to).constData());
    if (!QFile::copy(from, to))
        return QStringLiteral("This system can't rewrite ") + name;
    try {
        auto image = Exiv2::ImageFactory::open(native(to).toStdString());
        if (!image.get())
            return QStringLiteral("This system can't rewrite ") + name;
        image->readMetadata();
        // The XMP packet goes back byte for byte, not re-serialised.
        image->writeXmpFromPacket(true);
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = point->latitude >= 0 ? "N" : "S";
        exif["Exif.GPSInfo.GPSLatitude"] = degrees(std::abs(point->latitude));
        exif["Exif.GPSInfo.GPSLongitudeRef"] = point->longitude >= 0 ? "E" : "W";
        exif["Exif.GPSInfo.GPSLongitude"] = degrees(std::abs(point->longitude));
        image->writeMetadata();
    } catch (const std::exception& e) {
        return QStringLiteral("Couldn't write the location into ") + name + QStringLiteral(": ") +
               (*e.what() ? QString::fromLocal8Bit(e.what()) : QStringLiteral("unknown error"));
    }
    return std::nullopt;
}

std::optional<QByteArray> replaceHEICExif(const QByteArray& f,
                                          const std::function<std::optional<QByteArray>(const QByteArray&)>& edit,
                                          QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString cannot = QStringLiteral("unsupported");
    const auto top = boxes(f, 0, f.size());
    if (!top)
        return fail(cannot);
    const Box* meta = child(*top, "meta");
    if (!meta || meta->end - meta->body < 4)
        return fail(cannot);
    const auto inMeta = boxes(f, meta->body + 4, meta->end);
    if (!inMeta)
        return fail(cannot);
    const Box* iinf = child(*inMeta, "iinf");
    const Box* iloc = child(*inMeta, "iloc");
    if (!iinf || !iloc)
        return fail(cannot);

    // The one Exif item.
    if (iinf->end - iinf->body < 6)
        return fail(cannot);
    const int iinfVersion = quint8(f[qsizetype(iinf->body)]);
    const qint64 entriesAt = iinf->body + 4 + (iinfVersion == 0 ? 2 : 4);
    const auto infes = boxes(f, entriesAt, iinf->end);
    if (!infes)
        return fail(cannot);
    std::optional<quint32> exifItem;
    for (const Box& infe : *infes) {
        if (infe.type != "infe" || infe.end - infe.body < 4)
            continue;
        const int v = quint8(f[qsizetype(infe.body)]);
        if (v < 2)
            continue;
        const int idBytes = v == 2 ? 2 : 4;
        const qint64 typeAt = infe.body + 4 + idBytes + 2;
        if (typeAt + 4 > infe.end)
            return fail(cannot);
        if (f.mid(qsizetype(typeAt), 4) == "Exif") {
            if (exifItem)
                return fail(cannot);
            exifItem = quint32(be(f, infe.body + 4, idBytes));
        }
    }
    if (!exifItem)
        return fail(cannot);

    // Its location entry: one extent in the file itself.
    qint64 at = iloc->body;
    const auto need = [&](qint64 bytes) { return at + bytes <= iloc->end; };
    if (!need(6))
        return fail(cannot);
    const int version = quint8(f[qsizetype(at)]);
    if (version > 2)
        return fail(cannot);
    at += 4;
    const int offsetSize = quint8(f[qsizetype(at)]) >> 4, lengthSize = quint8(f[qsizetype(at)]) & 15;
    const int baseSize = quint8(f[qsizetype(at + 1)]) >> 4;
    const int indexSize = version >= 1 ? (quint8(f[qsizetype(at + 1)]) & 15) : 0;
    at += 2;
    const auto validSize = [](int s) { return s == 0 || s == 4 || s == 8; };
    if (!validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseSize) || !validSize(indexSize))
        return fail(cannot);
    const int countBytes = version < 2 ? 2 : 4;
    if (!need(countBytes))
        return fail(cannot);
    const quint64 items = be(f, at, countBytes);
    at += countBytes;
    std::optional<qint64> offsetField, lengthField;
    quint64 base = 0, oldOffset = 0, oldLength = 0;
    for (quint64 i = 0; i < items; ++i) {
        const int idBytes = version < 2 ? 2 : 4;
        if (!need(idBytes))
            return fail(cannot);
        const quint32 id = quint32(be(f, at, idBytes));
        at += idBytes;
        int method = 0;
        if (version >= 1) {
            if (!need(2))
                return fail(cannot);
            method = int(be(f, at, 2) & 15);
            at += 2;
        }
        if (!need(2 + baseSize + 2))
            return fail(cannot);
        at += 2;  // data reference index
        const quint64 itemBase = baseSize ? be(f, at, baseSize) : 0;
        at += baseSize;
        const quint64 extents = be(f, at, 2);
        at += 2;
        for (quint64 e = 0; e < extents; ++e) {
            if (!need(indexSize + offsetSize + lengthSize))
                return fail(cannot);
            at += indexSize;
            if (id == *exifItem) {
                if (extents != 1 || method != 0 || offsetSize == 0 || lengthSize == 0 || offsetField)
                    return fail(cannot);
                offsetField = at;
                lengthField = at + offsetSize;
                base = itemBase;
                oldOffset = be(f, at, offsetSize);
                oldLength = be(f, at + offsetSize, lengthSize);
            }
            at += offsetSize + lengthSize;
        }
    }
    if (!offsetField)
        return fail(cannot);
    const quint64 payloadAt = base + oldOffset;
    if (oldLength < 4 || payloadAt > quint64(f.size()) || oldLength > quint64(f.size()) - payloadAt)
        return fail(cannot);
    const QByteArray payload = f.mid(qsizetype(payloadAt), qsizetype(oldLength));
    const quint64 tiffAt = 4 + be(payload, 0, 4);
    if (tiffAt >= quint64(payload.size()))
        return fail(cannot);
    const auto tiff = edit(payload.mid(qsizetype(tiffAt)));
    if (!tiff)
        return fail(QString());
    const QByteArray newPayload = payload.left(qsizetype(tiffAt)) + *tiff;

    // A box of its own at the end holds the new payload.
    QByteArray out = f;
    const qint64 boxAt = out.size();
    const qint64 boxSize = 8 + newPayload.size();
    if (boxSize > 0xFFFFFFFFll)
        return fail(cannot);
    QByteArray header(8, '\0');
    putBE(header, 0, quint64(boxSize), 4);
    header.replace(4, 4, "mdat");
    out += header;
    out += newPayload;
    const quint64 newOffset = quint64(boxAt + 8);
    if (newOffset < base)
        return fail(cannot);
    const quint64 relative = newOffset - base;
    const quint64 newLength = quint64(newPayload.size());
    const auto fits = [](quint64 v, int bytes) { return bytes == 8 || v <= 0xFFFFFFFFull; };
    if (!fits(relative, offsetSize) || !fits(newLength, lengthSize))
        return fail(cannot);
    putBE(out, *offsetField, relative, offsetSize);
    putBE(out, *lengthField, newLength, lengthSize);
    return out;
}

std::optional<QString> writeHEIC(const std::optional<GeoPoint>& point, const QString& from, const QString& to) {
    const QString name = QFileInfo(from).fileName();
    const Result<QByteArray> read = readPhoto(from);
    if (!read.ok())
        return read.error().text;
    const QByteArray& bytes = read.value();
    QString tiffError;
    QString error;
    const auto result = replaceHEICExif(
        bytes, [&](const QByteArray& tiff) { return TIFFGPS::rewrite(tiff, point, name, &tiffError); }, &error);
    if (!result)
        return error.isEmpty() ? tiffError : QStringLiteral("This system can't rewrite ") + name;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*result) != result->size() || !out.flush())
        return out.errorString();
    return std::nullopt;
}

std::optional<QString> write(const std::optional<GeoPoint>& point, const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (point && !point->isValid())
        return QStringLiteral("The location for ") + name + QStringLiteral(" is not a position on earth");
    TempFile temp;
    temp.path = info.dir().filePath(QStringLiteral(".kelvo-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toUpper() +
                                    QStringLiteral("-") + name);

    const Summary before = summary(path);
    if (before.images < 1)
        return QStringLiteral("Can't read ") + name;
    const QString ext = extensionOf(path);
    std::optional<QString> failure;
    if (ext == u"dng")
        failure = TIFFGPS::write(point, path, temp.path);
    else if (isHEIF(path))
        failure = writeHEIC(point, path, temp.path);
    else
        failure = writeJPEG(point, path, temp.path);
    if (failure)
        return failure;

    if (summary(temp.path) != before)
        return QStringLiteral("Writing the location into ") + name +
               QStringLiteral(" failed the check; the file was not changed");
    const std::optional<GeoPoint> back = GeoPoint::fromFile(temp.path);
    const bool readsBack = point ? back && std::abs(back->latitude - point->latitude) < 0.00001 &&
                                       std::abs(back->longitude - point->longitude) < 0.00001
                                 : !back;
    if (!readsBack)
        return QStringLiteral("The location in ") + name +
               QStringLiteral(" did not read back; the file was not changed");

    carryAttributes(path, temp.path);
    if (!syncFile(temp.path))
        return QStringLiteral("Couldn't write the location into ") + name + QStringLiteral(": ") +
               QString::fromLocal8Bit(::strerror(errno));
    if (::rename(native(temp.path).constData(), native(path).constData()) != 0)
        return QString::fromLocal8Bit(::strerror(errno));
    temp.path.clear();
    return std::nullopt;
}

}  // namespace FileGPS
