// Writing a location into a photo file through a checked temporary sibling.

#include "location/FileGPS.h"

#include "model/ImageProperties.h"
#include "platform/FileReader.h"
#include "platform/Temporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libheif/heif.h>
#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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

ExifResult replaceJPEGExif(const QByteArray& f, const ExifEdit& edit) {
    const auto fail = [](ExifFailure kind, const QString& why = QString()) -> ExifResult {
        return CodedError<ExifFailure>(kind, why);
    };
    constexpr ExifFailure cannot = ExifFailure::unsupported;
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
            if (!tiff.ok())
                return fail(ExifFailure::edit, tiff.error().text);
            const qint64 newLength = 2 + 6 + tiff.value().size();
            if (newLength > 0xFFFF)
                return fail(cannot);
            QByteArray segment(4, '\0');
            segment[0] = char(0xFF);
            segment[1] = char(0xE1);
            putBE(segment, 2, quint64(newLength), 2);
            segment += QByteArray("Exif\0\0", 6);
            segment += tiff.value();
            QByteArray out = f.left(qsizetype(at));
            out += segment;
            out += f.mid(qsizetype(at + 2 + length));
            return out;
        }
        at += 2 + length;
    }
    return fail(ExifFailure::noExif);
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

Result<void> writeJPEG(const std::optional<GeoPoint>& point, const QString& from, const QString& to) {
    const QString name = QFileInfo(from).fileName();
    const Result<QByteArray> read = readPhoto(from);
    if (!read.ok())
        return read.error();
    const QByteArray& bytes = read.value();
    const Error cannotRewrite{QStringLiteral("This system can't rewrite ") + name};
    // The Exif block is edited by appending to it, so every tag, the maker
    // note and the thumbnail keep their bytes and offsets.
    const ExifResult edited =
        replaceJPEGExif(bytes, [&](const QByteArray& tiff) { return TIFFGPS::rewrite(tiff, point, name, false); });
    if (edited.ok()) {
        QFile out(to);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(edited.value()) != edited.value().size() || !out.flush())
            return Error{out.errorString()};
        return {};
    }
    if (edited.error().code == ExifFailure::edit)
        return Error{edited.error().text};
    if (edited.error().code != ExifFailure::noExif)
        return cannotRewrite;
    // The file as it is into the temporary made for it (which stays the
    // same file, so it stays held).
    QFile same(to);
    if (!same.open(QIODevice::WriteOnly | QIODevice::Truncate) || same.write(bytes) != bytes.size() || !same.flush())
        return cannotRewrite;
    same.close();
    if (!point)
        return {};

    // No Exif block at all: exiv2 writes a new one.
    try {
        auto image = Exiv2::ImageFactory::open(native(to).toStdString());
        if (!image.get())
            return cannotRewrite;
        image->readMetadata();
        // The XMP packet goes back byte for byte, not re-serialised.
        image->writeXmpFromPacket(true);
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.GPSInfo.GPSLatitudeRef"] = point->latitude >= 0 ? "N" : "S";
        exif["Exif.GPSInfo.GPSLatitude"] = degrees(std::abs(point->latitude));
        exif["Exif.GPSInfo.GPSLongitudeRef"] = point->longitude >= 0 ? "E" : "W";
        exif["Exif.GPSInfo.GPSLongitude"] = degrees(std::abs(point->longitude));
        image->writeMetadata();
    } catch (const std::exception& e) {
        return Error{QStringLiteral("Couldn't write the location into ") + name + QStringLiteral(": ") +
                     (*e.what() ? QString::fromLocal8Bit(e.what()) : QStringLiteral("unknown error"))};
    }
    return {};
}

namespace {

// One extent of an item, as its location box gives it: where its fields
// are, so an edit can change them in place.
struct Extent {
    quint32 item = 0;
    int method = 0;
    quint64 reference = 0;  // data reference index: 0 is this file
    qint64 baseField = 0;   // of the item's base offset
    quint64 base = 0;
    qint64 offsetField = 0;
    quint64 offset = 0;
    qint64 lengthField = 0;
    quint64 length = 0;
    int extents = 0;  // of the item
};

struct ItemLocations {
    int version = 0;
    int offsetSize = 0, lengthSize = 0, baseSize = 0, indexSize = 0;
    qint64 countField = 0;
    quint64 count = 0;
    std::vector<Extent> extents;
    std::vector<quint32> items;  // also those without an extent
};

std::optional<ItemLocations> readLocations(const QByteArray& f, const Box& iloc) {
    ItemLocations l;
    qint64 at = iloc.body;
    const auto need = [&](qint64 bytes) { return at + bytes <= iloc.end; };
    if (!need(6))
        return std::nullopt;
    l.version = quint8(f[qsizetype(at)]);
    if (l.version > 2)
        return std::nullopt;
    at += 4;
    l.offsetSize = quint8(f[qsizetype(at)]) >> 4;
    l.lengthSize = quint8(f[qsizetype(at)]) & 15;
    l.baseSize = quint8(f[qsizetype(at + 1)]) >> 4;
    l.indexSize = l.version >= 1 ? (quint8(f[qsizetype(at + 1)]) & 15) : 0;
    at += 2;
    const auto validSize = [](int s) { return s == 0 || s == 4 || s == 8; };
    if (!validSize(l.offsetSize) || !validSize(l.lengthSize) || !validSize(l.baseSize) || !validSize(l.indexSize))
        return std::nullopt;
    const int countBytes = l.version < 2 ? 2 : 4;
    if (!need(countBytes))
        return std::nullopt;
    l.countField = at;
    l.count = be(f, at, countBytes);
    at += countBytes;
    for (quint64 i = 0; i < l.count; ++i) {
        const int idBytes = l.version < 2 ? 2 : 4;
        if (!need(idBytes))
            return std::nullopt;
        Extent e;
        e.item = quint32(be(f, at, idBytes));
        l.items.push_back(e.item);
        at += idBytes;
        if (l.version >= 1) {
            if (!need(2))
                return std::nullopt;
            e.method = int(be(f, at, 2) & 15);
            at += 2;
        }
        if (!need(2 + l.baseSize + 2))
            return std::nullopt;
        e.reference = be(f, at, 2);
        at += 2;
        e.baseField = at;
        e.base = l.baseSize ? be(f, at, l.baseSize) : 0;
        at += l.baseSize;
        const quint64 extents = be(f, at, 2);
        at += 2;
        for (quint64 n = 0; n < extents; ++n) {
            if (!need(l.indexSize + l.offsetSize + l.lengthSize))
                return std::nullopt;
            at += l.indexSize;
            e.offsetField = at;
            e.offset = l.offsetSize ? be(f, at, l.offsetSize) : 0;
            e.lengthField = at + l.offsetSize;
            e.length = l.lengthSize ? be(f, at + l.offsetSize, l.lengthSize) : 0;
            e.extents = int(extents);
            at += l.offsetSize + l.lengthSize;
            l.extents.push_back(e);
        }
    }
    return l;
}

// The size field of a box grows by `delta`, in place.
bool growBox(QByteArray& out, const Box& box, qint64 delta) {
    const bool large = box.body - box.start == 16;
    const qint64 size = box.end - box.start + delta;
    if (!large && size > 0xFFFFFFFFll)
        return false;
    putBE(out, large ? box.start + 8 : box.start, quint64(size), large ? 8 : 4);
    return true;
}

QByteArray fullBox(const char* type, int version, const QByteArray& content) {
    QByteArray b(12, '\0');
    putBE(b, 0, quint64(12 + content.size()), 4);
    b.replace(4, 4, type);
    b[8] = char(version);
    return b + content;
}

QByteArray number(quint64 v, int bytes) {
    QByteArray b(bytes, '\0');
    putBE(b, 0, v, bytes);
    return b;
}

// A new Exif item for a HEIF that has none: its entry in the item list, its
// location (a box of its own at the end of the file) and its reference to
// the primary image, which is what readers look for. The meta box grows, so
// every extent stored after it moves by as much; every other byte stays.
std::optional<QByteArray> addHEICExif(const QByteArray& f, const Box& meta, const std::vector<Box>& inMeta,
                                      const Box& iinf, const std::vector<Box>& infes, const ItemLocations& locations,
                                      const QByteArray& payload) {
    const Box* pitm = child(inMeta, "pitm");
    if (!pitm || pitm->end - pitm->body < 6)
        return std::nullopt;
    const int pitmVersion = quint8(f[qsizetype(pitm->body)]);
    if (pitm->end - pitm->body < (pitmVersion == 0 ? 6 : 8))
        return std::nullopt;
    const quint32 primary = quint32(be(f, pitm->body + 4, pitmVersion == 0 ? 2 : 4));

    // A free item ID: one past the highest in use.
    quint32 highest = primary;
    for (const Box& infe : infes) {
        if (infe.type != "infe" || infe.end - infe.body < 6)
            continue;
        const int v = quint8(f[qsizetype(infe.body)]);
        const int idBytes = v == 3 ? 4 : 2;
        if (infe.end - infe.body < 4 + idBytes)
            return std::nullopt;
        highest = std::max(highest, quint32(be(f, infe.body + 4, idBytes)));
    }
    for (quint32 id : locations.items)
        highest = std::max(highest, id);
    if (highest == 0xFFFFFFFFu)
        return std::nullopt;
    const quint32 id = highest + 1;
    const bool wideId = id > 0xFFFF;

    // Item list: one more entry.
    const int iinfVersion = quint8(f[qsizetype(iinf.body)]);
    const int iinfCountBytes = iinfVersion == 0 ? 2 : 4;
    if (iinf.end - iinf.body < 4 + iinfCountBytes)
        return std::nullopt;
    const quint64 entries = be(f, iinf.body + 4, iinfCountBytes);
    if (entries + 1 >= (quint64(1) << (8 * iinfCountBytes)))
        return std::nullopt;
    QByteArray infeContent = number(id, wideId ? 4 : 2) + number(0, 2) + QByteArray("Exif") + QByteArray(1, '\0');
    const QByteArray infe = fullBox("infe", wideId ? 3 : 2, infeContent);

    // Item locations: one more item with one extent in this file.
    if (wideId && locations.version < 2)
        return std::nullopt;
    if ((locations.offsetSize == 0 && locations.baseSize == 0) || locations.lengthSize == 0)
        return std::nullopt;
    const int locCountBytes = locations.version < 2 ? 2 : 4;
    if (locations.count + 1 >= (quint64(1) << (8 * locCountBytes)))
        return std::nullopt;
    QByteArray location = number(id, locations.version < 2 ? 2 : 4);
    if (locations.version >= 1)
        location += number(0, 2);  // construction method: in the file
    location += number(0, 2);      // data reference: this file
    // The payload's place goes into the base offset when there is one, the
    // extent's offset being 0: exiv2 reads only that field of such entries.
    const qint64 locationBaseAt = location.size();
    location += number(0, locations.baseSize);
    location += number(1, 2);
    location += number(0, locations.indexSize);
    const qint64 locationOffsetAt = location.size();
    location += number(0, locations.offsetSize);
    location += number(quint64(payload.size()), locations.lengthSize);
    if (locations.lengthSize == 4 && quint64(payload.size()) > 0xFFFFFFFFull)
        return std::nullopt;

    // References: the Exif item describes ("cdsc") the primary image.
    const Box* iref = child(inMeta, "iref");
    int irefVersion = wideId || primary > 0xFFFF ? 1 : 0;
    if (iref) {
        if (iref->end - iref->body < 4)
            return std::nullopt;
        irefVersion = quint8(f[qsizetype(iref->body)]);
        if (irefVersion > 1 || (irefVersion == 0 && (wideId || primary > 0xFFFF)))
            return std::nullopt;
    }
    const int refBytes = irefVersion == 0 ? 2 : 4;
    QByteArray cdsc(8, '\0');
    cdsc.replace(4, 4, "cdsc");
    cdsc += number(id, refBytes) + number(1, 2) + number(primary, refBytes);
    putBE(cdsc, 0, quint64(cdsc.size()), 4);
    const QByteArray reference = iref ? cdsc : fullBox("iref", irefVersion, cdsc);

    // The insertions, each at the end of the box it grows.
    struct Insertion {
        qint64 at;
        QByteArray bytes;
    };
    const Box* ilocBox = child(inMeta, "iloc");
    if (!ilocBox)
        return std::nullopt;
    // A new iref box may go where the item list or locations end as well; it
    // is inserted first, so it ends up after them.
    std::vector<Insertion> insertions{
        {iref ? iref->end : meta.end, reference}, {ilocBox->end, location}, {iinf.end, infe}};
    const qint64 delta = qint64(infe.size() + location.size() + reference.size());

    QByteArray out = f;
    // Extents stored after the meta box move with everything behind it.
    const quint64 metaStart = quint64(meta.start), metaEnd = quint64(meta.end);
    const auto fits = [](quint64 v, int bytes) { return bytes == 8 || v <= 0xFFFFFFFFull; };
    std::vector<qint64> shiftedBases;
    for (const Extent& e : locations.extents) {
        if (e.method != 0 || e.reference != 0)
            continue;  // in the meta box's own data, or in another file
        const quint64 at = e.base + e.offset;
        if (at >= metaStart && at < metaEnd)
            return std::nullopt;
        if (at < metaEnd)
            continue;
        if (locations.baseSize && e.base >= metaEnd) {
            if (std::find(shiftedBases.begin(), shiftedBases.end(), e.baseField) == shiftedBases.end()) {
                if (!fits(e.base + quint64(delta), locations.baseSize))
                    return std::nullopt;
                putBE(out, e.baseField, e.base + quint64(delta), locations.baseSize);
                shiftedBases.push_back(e.baseField);
            }
        } else {
            if (!fits(e.offset + quint64(delta), locations.offsetSize) || locations.offsetSize == 0)
                return std::nullopt;
            putBE(out, e.offsetField, e.offset + quint64(delta), locations.offsetSize);
        }
    }
    // The new payload's place: a box of its own at the new end of the file.
    const quint64 payloadAt = quint64(f.size() + delta + 8);
    if (locations.baseSize) {
        if (!fits(payloadAt, locations.baseSize))
            return std::nullopt;
        putBE(insertions[1].bytes, locationBaseAt, payloadAt, locations.baseSize);
    } else {
        if (!fits(payloadAt, locations.offsetSize))
            return std::nullopt;
        putBE(insertions[1].bytes, locationOffsetAt, payloadAt, locations.offsetSize);
    }

    putBE(out, iinf.body + 4, entries + 1, iinfCountBytes);
    putBE(out, locations.countField, locations.count + 1, locCountBytes);
    if (!growBox(out, iinf, infe.size()) || !growBox(out, *ilocBox, location.size()) ||
        (iref && !growBox(out, *iref, reference.size())) || !growBox(out, meta, delta))
        return std::nullopt;
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Insertion& a, const Insertion& b) { return a.at > b.at; });
    for (const Insertion& i : insertions)
        out.insert(qsizetype(i.at), i.bytes);

    if (8 + quint64(payload.size()) > 0xFFFFFFFFull)
        return std::nullopt;
    out += number(8 + quint64(payload.size()), 4) + QByteArray("mdat") + payload;
    return out;
}

}  // namespace

ExifResult replaceHEICExif(const QByteArray& f, const ExifEdit& edit, bool addWhenMissing) {
    const auto fail = [](ExifFailure kind, const QString& why = QString()) -> ExifResult {
        return CodedError<ExifFailure>(kind, why);
    };
    constexpr ExifFailure cannot = ExifFailure::unsupported;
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
    const auto locations = readLocations(f, *iloc);
    if (!locations)
        return fail(cannot);

    if (!exifItem) {
        if (!addWhenMissing)
            return f;
        // Images (a sequence's track) whose samples are found by offsets
        // outside the item locations would not move with them.
        if (child(*top, "moov"))
            return fail(cannot);
        // Empty metadata to start from: a big-endian TIFF header and an
        // IFD0 without entries, after the usual "Exif" marker.
        QByteArray empty("MM\0\x2a\0\0\0\x08", 8);
        empty += QByteArray(10, '\0');
        const auto tiff = edit(empty);
        if (!tiff.ok())
            return fail(ExifFailure::edit, tiff.error().text);
        const QByteArray payload = number(6, 4) + QByteArray("Exif\0\0", 6) + tiff.value();
        auto added = addHEICExif(f, *meta, *inMeta, *iinf, *infes, *locations, payload);
        if (!added)
            return fail(cannot);
        return *added;
    }

    // Its location entry: one extent in the file itself.
    std::optional<Extent> found;
    for (const Extent& e : locations->extents) {
        if (e.item != *exifItem)
            continue;
        if (e.extents != 1 || e.method != 0 || locations->offsetSize == 0 || locations->lengthSize == 0 || found)
            return fail(cannot);
        found = e;
    }
    if (!found)
        return fail(cannot);
    const quint64 base = found->base, oldOffset = found->offset, oldLength = found->length;
    const int offsetSize = locations->offsetSize, lengthSize = locations->lengthSize;
    const quint64 payloadAt = base + oldOffset;
    if (oldLength < 4 || payloadAt > quint64(f.size()) || oldLength > quint64(f.size()) - payloadAt)
        return fail(cannot);
    const QByteArray payload = f.mid(qsizetype(payloadAt), qsizetype(oldLength));
    const quint64 tiffAt = 4 + be(payload, 0, 4);
    if (tiffAt >= quint64(payload.size()))
        return fail(cannot);
    const auto tiff = edit(payload.mid(qsizetype(tiffAt)));
    if (!tiff.ok())
        return fail(ExifFailure::edit, tiff.error().text);
    const QByteArray newPayload = payload.left(qsizetype(tiffAt)) + tiff.value();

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
    const quint64 newLength = quint64(newPayload.size());
    const auto fits = [](quint64 v, int bytes) { return bytes == 8 || v <= 0xFFFFFFFFull; };
    if (!fits(newLength, lengthSize))
        return fail(cannot);
    if (locations->baseSize) {
        // The item's own base offset takes the place, its one extent 0:
        // exiv2 reads only the base of such entries.
        if (!fits(newOffset, locations->baseSize))
            return fail(cannot);
        putBE(out, found->baseField, newOffset, locations->baseSize);
        putBE(out, found->offsetField, 0, offsetSize);
    } else {
        if (newOffset < base || !fits(newOffset - base, offsetSize))
            return fail(cannot);
        putBE(out, found->offsetField, newOffset - base, offsetSize);
    }
    putBE(out, found->lengthField, newLength, lengthSize);
    return out;
}

Result<void> writeHEIC(const std::optional<GeoPoint>& point, const QString& from, const QString& to) {
    const QString name = QFileInfo(from).fileName();
    const Result<QByteArray> read = readPhoto(from);
    if (!read.ok())
        return read.error();
    const ExifResult result = replaceHEICExif(
        read.value(), [&](const QByteArray& tiff) { return TIFFGPS::rewrite(tiff, point, name, false); },
        point.has_value());
    if (!result.ok())
        return Error{result.error().code == ExifFailure::edit ? result.error().text
                                                              : QStringLiteral("This system can't rewrite ") + name};
    const QByteArray& bytes = result.value();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        return Error{out.errorString()};
    return {};
}

Result<void> write(const std::optional<GeoPoint>& point, const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (point && !point->isValid())
        return Error{QStringLiteral("The location for ") + name + QStringLiteral(" is not a position on earth")};
    const Summary before = summary(path);
    if (before.images < 1)
        return Error{QStringLiteral("Can't read ") + name};
    // Held while it is written, so that another Kelvo opening this folder
    // leaves it alone; one a kill leaves is removed at the next open.
    Result<Temporaries::Held> made =
        Temporaries::make(native(info.absolutePath()), Temporaries::Kind::edit, name, 0600);
    if (!made.ok())
        return Error{QStringLiteral("Couldn't write the location into ") + name + QStringLiteral(": ") +
                     made.error().text};
    Temporaries::Held& held = made.value();
    const QString tempPath = QFile::decodeName(held.path());
    const QString ext = extensionOf(path);
    const Result<void> written = ext == u"dng"  ? TIFFGPS::write(point, path, tempPath)
                                 : isHEIF(path) ? writeHEIC(point, path, tempPath)
                                                : writeJPEG(point, path, tempPath);
    if (!written.ok())
        return written;
    // A writer that put a new file in its place (exiv2 does) leaves that
    // one unheld: held again, before the checks that read it.
    held.rehold();

    if (summary(tempPath) != before)
        return Error{QStringLiteral("Writing the location into ") + name +
                     QStringLiteral(" failed the check; the file was not changed")};
    const std::optional<GeoPoint> back = GeoPoint::fromFile(tempPath);
    const bool readsBack = point ? back && std::abs(back->latitude - point->latitude) < 0.00001 &&
                                       std::abs(back->longitude - point->longitude) < 0.00001
                                 : !back;
    if (!readsBack)
        return Error{QStringLiteral("The location in ") + name +
                     QStringLiteral(" did not read back; the file was not changed")};

    carryAttributes(path, tempPath);
    if (!syncFile(tempPath))
        return Error{QStringLiteral("Couldn't write the location into ") + name + QStringLiteral(": ") +
                         QString::fromLocal8Bit(::strerror(errno)),
                     errno};
    return held.replace(native(path));
}

}  // namespace FileGPS
