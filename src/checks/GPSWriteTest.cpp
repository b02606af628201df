// Writing a location into copies of real photos: the point reads back, and
// the camera metadata, maker notes, auxiliary images, file date, pixels and
// orientation stay; then the location goes out again.

#include "checks/GPSWriteTest.h"

#include "checks/CheckModes.h"
#include "checks/Exiv2Ready.h"
#include "imaging/ImageDecoding.h"
#include "location/FileGPS.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <libheif/heif.h>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// UTF-8 because the lines hold arrows and file names. The flush shows each photo's result as soon
// as it is known.
void print(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// A file that cannot be read gives the same empty result as an empty one.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray md5(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Decoded pixels for comparing a copy with itself before and after a write. No value means that
// decoding failed, which differs from every picture, so a copy that stops decoding is noticed.
std::optional<QByteArray> pixels(const QString& path) {
    const auto image = Decode::full(path, 256);
    if (!image || image->isNull())
        return std::nullopt;
    // One fixed format makes the bytes comparable whatever the decoder delivers. At four bytes a
    // pixel the rows have no padding, whose contents could differ by chance.
    const QImage rgb = image->convertToFormat(QImage::Format_RGB32);
    return QByteArray(reinterpret_cast<const char*>(rgb.constBits()), qsizetype(rgb.sizeInBytes()));
}

// Goes by the file name's ending, not the content. It decides whether libheif or the JPEG walk
// looks for auxiliary images.
bool isHEIF(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == u"heic" || ext == u"heif" || ext == u"hif";
}

// Tags a location write changes on purpose, each for a reason; every other
// EXIF tag must come back with the same type, count and bytes.
bool changesOnPurpose(const std::string& key) {
    // The location itself: written, then removed.
    if (key.rfind("Exif.GPSInfo.", 0) == 0)
        return true;
    // Where the GPS directory starts: the directory is written anew.
    return key == "Exif.Image.GPSTag";
}

// What exiv2 reads from the file: every EXIF tag (but those above) with its
// bytes, the maker note's bytes, the orientation, and the stored thumbnail.
struct Metadata {
    // The value is the type name, count and bytes in one string, so a tag that keeps its bytes but
    // changes its type still differs.
    std::map<std::string, QByteArray> tags;
    // Kept apart from the tags as well, so that its size can be printed and a change named. No
    // value means there was no maker note.
    std::optional<QByteArray> makerNote;
    std::optional<int> orientation;
    // exiv2's previews (the EXIF thumbnail, maker-note and DNG previews) and
    // the strips or tiles of each DNG sub-image, by name, as far as the
    // source file held them.
    std::vector<std::pair<QString, QByteArray>> images;
};

// A missing tag gives no value rather than an empty list, which lets the caller turn from strips
// to tiles.
std::optional<std::vector<qint64>> numbers(const Exiv2::ExifData& exif, const std::string& key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return std::nullopt;
    std::vector<qint64> out;
    for (long i = 0; i < it->count(); ++i)
        out.push_back(qint64(it->toLong(i)));
    return out;
}

// `limit`: the size of the source file; bytes behind it are not part of any
// image the source held (a DNG cut short points past its end).
Metadata metadata(const QString& path, qint64 limit) {
    Metadata m;
    // exiv2 reports trouble by throwing. The catch at the end keeps whatever was gathered up to
    // then, so a file that is only partly readable still gives its first tags.
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return m;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const Exiv2::Exifdatum& d : exif) {
            // An empty tag gets an empty buffer and is not copied. The others are copied in one
            // fixed byte order, so the result does not depend on the order the file uses.
            std::vector<Exiv2::byte> raw(size_t(std::max<long>(d.size(), 0)));
            if (!raw.empty())
                d.copy(raw.data(), Exiv2::bigEndian);
            const QByteArray value = QByteArray(d.typeName() ? d.typeName() : "?") + ' ' +
                                     QByteArray::number(qint64(d.count())) + ' ' +
                                     QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
            if (d.key() == "Exif.Photo.MakerNote")
                m.makerNote = QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
            if (d.key() == "Exif.Image.Orientation" && d.count() > 0)
                m.orientation = int(d.toLong());
            // Comes after the maker note and orientation are picked out and before the tag is
            // stored, so the skipped tags stay out of the comparison and of the printed count.
            if (changesOnPurpose(d.key()))
                continue;
            // A repeated key gets a number, as in key, key#2, key#3. Without it the later one
            // would overwrite the earlier, and the loss of one of them would go unseen.
            std::string key = d.key();
            for (int n = 2; m.tags.count(key); ++n)  // a tag stored twice counts twice
                key = d.key() + "#" + std::to_string(n);
            m.tags[key] = value;
        }
        Exiv2::PreviewManager previews(*image);
        for (const Exiv2::PreviewProperties& p : previews.getPreviewProperties()) {
            // A preview claiming more bytes than the source file had cannot have been whole in it.
            if (qint64(p.size_) > limit)
                continue;
            const Exiv2::PreviewImage preview = previews.getPreviewImage(p);
            m.images.push_back({QStringLiteral("Preview%1x%2").arg(p.width_).arg(p.height_),
                                QByteArray(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size()))});
        }
        // A DNG's sub-images (the raw data, previews): their image bytes.
        if (QFileInfo(path).suffix().toLower() == u"dng") {
            const QByteArray file = fileBytes(path);
            for (int n = 1; n <= 9; ++n) {
                const std::string group = "Exif.SubImage" + std::to_string(n) + ".";
                const auto type = numbers(exif, group + "NewSubfileType");
                const auto width = numbers(exif, group + "ImageWidth");
                // A sub-image counts as present when it has either of these two tags; the numbers
                // need not be without gaps.
                if (!type && !width)
                    continue;
                auto offsets = numbers(exif, group + "StripOffsets");
                auto counts = numbers(exif, group + "StripByteCounts");
                // Image data is stored in strips or in tiles. Offsets and byte counts are switched
                // together, as they belong in pairs.
                if (!offsets) {
                    offsets = numbers(exif, group + "TileOffsets");
                    counts = numbers(exif, group + "TileByteCounts");
                }
                QByteArray data;
                // Stops at the shorter list, so an offset without a byte count is not used.
                for (size_t i = 0; offsets && counts && i < offsets->size() && i < counts->size(); ++i) {
                    // Both ends are held to the source size. With a limit of 1000, a piece at 900
                    // of 300 bytes gives 100 bytes, and one at 1200 gives none. Otherwise a
                    // cut-short DNG that grew in the write would seem to have gained image data.
                    const qint64 from = std::min((*offsets)[i], limit);
                    const qint64 to = std::min((*offsets)[i] + (*counts)[i], limit);
                    data += file.mid(qsizetype(from), qsizetype(to - from));
                }
                m.images.push_back({QStringLiteral("SubIFD%1").arg(n), data});
            }
        }
    } catch (const std::exception&) {
    }
    return m;
}

// The JPEG's MPF images after the first (the picture itself): their bytes.
std::vector<std::pair<QString, QByteArray>> mpfImages(const QByteArray& f) {
    // Walks the JPEG's segments up to the MPF one and follows its directory to the list of images.
    // Each position is checked against the segment's end before it is read, and a broken structure
    // ends the search with what was found. A file that does not start with FF D8 gives nothing.
    std::vector<std::pair<QString, QByteArray>> out;
    if (f.size() < 4 || quint8(f[0]) != 0xFF || quint8(f[1]) != 0xD8)
        return out;
    const auto u16 = [&](qint64 at, bool little) { return TIFFGPS::u16(f, at, little); };
    const auto u32 = [&](qint64 at, bool little) { return TIFFGPS::u32(f, at, little); };
    qint64 at = 2;
    while (at + 4 <= f.size() && quint8(f[qsizetype(at)]) == 0xFF) {
        const int marker = quint8(f[qsizetype(at + 1)]);
        // After the start of scan comes compressed data, which has no segment lengths to step by;
        // the other marker ends the image.
        if (marker == 0xDA || marker == 0xD9)
            break;
        // Segment lengths are big-endian whatever the MPF part uses. They count their own two
        // bytes, so less than 2 is broken.
        const qint64 length = u16(at + 2, false);
        if (length < 2 || at + 2 + length > f.size())
            break;
        const qint64 body = at + 4;
        // Other data, such as colour profiles, uses this marker too, so the four letters decide.
        // 16 is the least that can be read below: length 2, letters 4, header 8, entry count 2.
        // The explicit 4 keeps the zero byte in the comparison.
        if (marker == 0xE2 && length >= 16 && f.mid(qsizetype(body), 4) == QByteArray("MPF\0", 4)) {
            const qint64 tiff = body + 4;
            const qint64 end = at + 2 + length;
            // The MPF part has a TIFF header of its own, with its own byte order. The offsets
            // inside it count from that header, not from the start of the file.
            const bool little = f[qsizetype(tiff)] == 'I';
            const qint64 ifd = tiff + u32(tiff + 4, little);
            if (ifd + 2 > end)
                break;
            const int entries = u16(ifd, little);
            // Directory entries are 12 bytes each, and one that would run past the segment is not
            // read.
            for (int i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= end; ++i) {
                const qint64 e = ifd + 2 + 12 * i;
                // The tag that holds the image list; the others are passed over.
                if (u16(e, little) != 0xB002)
                    continue;
                const qint64 count = u32(e + 4, little);
                const qint64 list = tiff + u32(e + 8, little);
                // The count is in bytes and each image takes 16, so 48 bytes are three images.
                // Starting at 1 leaves out the main picture.
                for (qint64 k = 1; k < count / 16 && list + 16 * (k + 1) <= end; ++k) {
                    // The low 24 bits give the kind of image; the flags in the top byte are
                    // dropped.
                    const quint32 kind = u32(list + 16 * k, little) & 0xFFFFFF;
                    const qint64 size = u32(list + 16 * k + 4, little);
                    const qint64 offset = u32(list + 16 * k + 8, little);
                    // The name holds position and kind, so 0x10001 in second place becomes
                    // MPF1:010001. A size reaching past the end of the file gives the bytes that
                    // are there.
                    out.push_back({QStringLiteral("MPF%1:%2").arg(k).arg(kind, 6, 16, QLatin1Char('0')),
                                   f.mid(qsizetype(tiff + offset), qsizetype(size))});
                }
            }
            break;
        }
        // The marker takes two bytes and the length covers the rest: from position 2 with length
        // 16 the next segment is at 20.
        at += 2 + length;
    }
    return out;
}

// The auxiliary pictures of a HEIF's primary image, by kind, with their sizes.
std::vector<std::pair<QString, QByteArray>> heifAux(const QString& path) {
    std::vector<std::pair<QString, QByteArray>> out;
    // Freed on every return. The image handle is declared later and so released first, while its
    // context still exists.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return out;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw)
        return out;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
    // Only the dimensions are recorded for a HEIF's auxiliary images, as text like 768x576; their
    // pixels are not decoded here.
    const auto size = [](const heif_image_handle* h) {
        return QByteArray::number(heif_image_handle_get_width(h)) + 'x' +
               QByteArray::number(heif_image_handle_get_height(h));
    };
    // A filter of 0 leaves out no kind, so depth and alpha images are listed too.
    const int count = heif_image_handle_get_number_of_auxiliary_images(raw, 0);
    std::vector<heif_item_id> ids(size_t(std::max(0, count)));
    if (count > 0)
        heif_image_handle_get_list_of_auxiliary_image_IDs(raw, 0, ids.data(), count);
    std::vector<std::pair<QString, QByteArray>> typed;
    for (heif_item_id id : ids) {
        heif_image_handle* a = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(raw, id, &a).code != heif_error_Ok || !a)
            continue;
        // The text belongs to libheif and is copied into a QString before it is freed below.
        const char* type = nullptr;
        if (heif_image_handle_get_auxiliary_type(a, &type).code == heif_error_Ok && type)
            typed.push_back({QString::fromUtf8(type), size(a)});
        heif_image_handle_free_auxiliary_types(a, &type);
        heif_image_handle_release(a);
    }
    // Adds every image whose type contains the given part. Calling it kind by kind puts the result
    // in a fixed order of kinds, whichever order the file lists them in.
    const auto take = [&](const char* part, const char* name) {
        for (const auto& [type, what] : typed)
            if (type.contains(QLatin1String(part)))
                out.push_back({QString::fromLatin1(name), what});
    };
    take("hdrgainmap", "HDRGainMap");
    // Depth has its own calls in libheif. The search by type name is used only when those report
    // none, so one image is not listed twice.
    if (heif_image_handle_has_depth_image(raw)) {
        heif_item_id depth = 0;
        heif_image_handle* d = nullptr;
        QByteArray what;
        if (heif_image_handle_get_list_of_depth_image_IDs(raw, &depth, 1) == 1 &&
            heif_image_handle_get_depth_image_handle(raw, depth, &d).code == heif_error_Ok && d) {
            what = size(d);
            heif_image_handle_release(d);
        }
        // Added even when its handle could not be had, with an empty size, so its presence is
        // still compared.
        out.push_back({QStringLiteral("Depth"), what});
    } else {
        take("depth", "Depth");
    }
    take("disparity", "Disparity");
    take("portraiteffectsmatte", "PortraitEffectsMatte");
    // Thumbnails are not part of the auxiliary list and are asked for separately.
    const int thumbs = heif_image_handle_get_number_of_thumbnails(raw);
    std::vector<heif_item_id> thumbIds(size_t(std::max(0, thumbs)));
    if (thumbs > 0)
        heif_image_handle_get_list_of_thumbnail_IDs(raw, thumbIds.data(), thumbs);
    for (heif_item_id id : thumbIds) {
        heif_image_handle* t = nullptr;
        if (heif_image_handle_get_thumbnail(raw, id, &t).code != heif_error_Ok || !t)
            continue;
        out.push_back({QStringLiteral("Thumbnail"), size(t)});
        heif_image_handle_release(t);
    }
    return out;
}

// The auxiliary images the file carries, whatever its format: a HEIF's
// auxiliary items and thumbnails, a JPEG's MPF images, a DNG's sub-images,
// and the previews exiv2 finds (EXIF thumbnail, maker-note previews). Names for the line, and what they hold for the
// comparison.
struct Aux {
    QStringList names;
    // One line for each image with its name, length and MD5, in the order found. A lost, changed,
    // added or moved image makes it differ, without keeping the image bytes.
    QByteArray content;
    bool operator==(const Aux&) const = default;
};

// m must have been read from the same path, since its previews and sub-images are joined to those
// found here.
Aux aux(const QString& path, const Metadata& m) {
    std::vector<std::pair<QString, QByteArray>> found;
    if (isHEIF(path))
        found = heifAux(path);
    else
        found = mpfImages(fileBytes(path));
    found.insert(found.end(), m.images.begin(), m.images.end());
    Aux a;
    for (const auto& [name, content] : found) {
        a.names.append(name);
        a.content += name.toUtf8() + ' ' + QByteArray::number(content.size()) + ' ' + md5(content) + '\n';
    }
    return a;
}

// The orientation as the file gives it: the EXIF tag, and for a HEIF the
// primary image's size once its container's rotation is applied.
QString orientation(const QString& path, const Metadata& m) {
    // Gives "6" for a plain file with that tag, or a form like "6 3024x4032" for a HEIF, so a turn
    // made in the tag or in the container shows as a different text.
    QString out = m.orientation ? QString::number(*m.orientation) : QStringLiteral("none");
    if (isHEIF(path)) {
        std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
        heif_image_handle* raw = nullptr;
        if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code ==
                heif_error_Ok &&
            heif_context_get_primary_image_handle(context.get(), &raw).code == heif_error_Ok && raw) {
            out +=
                QStringLiteral(" %1x%2").arg(heif_image_handle_get_width(raw)).arg(heif_image_handle_get_height(raw));
            // Released by hand while the context is still alive; the context frees itself at the
            // end of the block.
            heif_image_handle_release(raw);
        }
    }
    return out;
}

// The tags whose bytes differ, or that are only on one side.
QStringList changedTags(const Metadata& before, const Metadata& after) {
    // The first pass finds lost and altered tags, the second the added ones. The second takes only
    // keys that were not there before, so no tag is listed twice.
    QStringList out;
    for (const auto& [key, value] : before.tags) {
        const auto it = after.tags.find(key);
        if (it == after.tags.end() || it->second != value)
            out.append(QString::fromStdString(key));
    }
    for (const auto& [key, value] : after.tags)
        if (!before.tags.count(key))
            out.append(QString::fromStdString(key));
    return out;
}

std::optional<QDateTime> modified(const QString& path) {
    // A new QFileInfo for each call, so the date is asked afresh and not taken from an earlier
    // look at the file.
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}

QString yes(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString dateText(const std::optional<QDateTime>& d) {
    return d ? d->toString(Qt::ISODateWithMs) : QStringLiteral("(none)");
}

}  // namespace

namespace Benchmark {

// Takes each photo through the same steps on a copy: record its state, write a location, compare,
// remove the location, compare again. A photo passes only when both halves do. The originals are
// only read.
bool gpsWriteTest(const QStringList& arguments) {
    const QStringList after = CheckModes::argumentsAfter(arguments, QStringLiteral("--gpswritetest"));
    if (after.isEmpty()) {
        print(QStringLiteral("usage: Kelvo --gpswritetest <folder>"));
        return false;
    }
    const QString folder = after.first();
    CheckSupport::exiv2Ready();
    // Setting the variable is enough, even to an empty value.
    const bool keep = qEnvironmentVariableIsSet("KELVO_KEEP");
    const QString temp =
        QDir::tempPath() + QStringLiteral("/kelvo-gpswrite-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(temp);

    QStringList names;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (FileGPS::embeddable.contains(info.suffix().toLower()))
            names.append(info.fileName());
    // The folder is listed unsorted, so this gives the report the same order on every run.
    std::sort(names.begin(), names.end());

    // Both coordinates are negative, south and west, so a lost hemisphere sign is caught: 22.95 in
    // place of -22.95 is about 46 degrees off.
    const GeoPoint rio{-22.951916, -43.210487};
    bool all = true;
    for (const QString& name : names) {
        const QString source = folder + QLatin1Char('/') + name;
        const QString copy = temp + QLatin1Char('/') + name;
        (void)QFile::copy(source, copy);
        // The copy takes over the source's permissions, and photos from a card are often
        // read-only.
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner);
        // From here to sizeBefore the copy's state is recorded. All of it must be read before the
        // write, which changes this same file.
        const auto dateBefore = modified(copy);
        const qint64 sourceSize = QFileInfo(source).size();
        const Metadata metaBefore = metadata(copy, sourceSize);
        const QString orientationBefore = orientation(copy, metaBefore);
        const auto pixelsBefore = pixels(copy);
        const bool hadGPS = GeoPoint::fromFile(copy).has_value();
        const qint64 sizeBefore = QFileInfo(copy).size();
        QString line = name + (hadGPS ? QStringLiteral(" (had GPS)") : QString());

        // Stays false through every error path, and only the end of the removal step can set it
        // true.
        bool ok = false;
        if (const Result<void> placed = FileGPS::write(rio, copy); !placed.ok()) {
            line += QStringLiteral(" | ERROR ") + placed.error().text;
        } else {
            const qint64 sizeAfter = QFileInfo(copy).size();
            // Uses the source's size as the limit, like the reading before, so that bytes added by
            // the write are not taken for image data.
            const Metadata metaAfter = metadata(copy, sourceSize);
            // Taken from the untouched source rather than the copy, which by now has been written
            // to.
            const Aux auxSource = aux(source, metadata(source, sourceSize));
            const bool auxKept = aux(copy, metaAfter) == auxSource;
            line += QStringLiteral(" | size %1\u2192%2, aux [%3] kept %4")
                        .arg(sizeBefore)
                        .arg(sizeAfter)
                        .arg(auxSource.names.join(u','), yes(auxKept));
            const auto back = GeoPoint::fromFile(copy);
            // EXIF stores degrees as fractions, so a small rounding is allowed. 0.00001 degrees of
            // latitude is about one metre.
            const bool readBack = back && std::abs(back->latitude - rio.latitude) < 1e-5 &&
                                  std::abs(back->longitude - rio.longitude) < 1e-5;
            const QStringList changed = changedTags(metaBefore, metaAfter);
            const bool makerSame = metaBefore.makerNote == metaAfter.makerNote;
            const auto dateAfter = modified(copy);
            // Less than a second may differ, as not every way of setting a file's date keeps the
            // fraction. A date missing on either side counts as not kept.
            const bool dateKept = dateBefore && dateAfter && std::abs(dateBefore->msecsTo(*dateAfter)) < 1000;
            if (!dateKept)
                print(QStringLiteral("  date ") + dateText(dateBefore) + QStringLiteral(" \u2192 ") +
                      dateText(dateAfter));
            const bool pixelsSame = pixels(copy) == pixelsBefore;
            const QString orientationAfter = orientation(copy, metaAfter);
            const bool orientationSame = orientationBefore == orientationAfter;
            // Everything the write must leave alone, and the location itself, in one verdict. It
            // is kept until the removal has been checked too.
            const bool written =
                auxKept && readBack && changed.isEmpty() && makerSame && dateKept && pixelsSame && orientationSame;
            // Only for the printed sizes; whether the note is the same was decided on its bytes
            // above.
            const auto makerSize = [](const Metadata& m) { return m.makerNote ? m.makerNote->size() : 0; };
            line += QStringLiteral(" | write ok, exif %1\u2192%2, makernote %3\u2192%4, date kept %5, pixels same %6")
                        .arg(metaBefore.tags.size())
                        .arg(metaAfter.tags.size())
                        .arg(makerSize(metaBefore))
                        .arg(makerSize(metaAfter))
                        .arg(yes(dateKept), yes(pixelsSame));
            // What failed is named, so a FAIL line says why.
            if (!readBack)
                line += QStringLiteral(", location not read back");
            // Names six tags at most, so a badly changed file does not flood the line.
            if (!changed.isEmpty())
                line += QStringLiteral(", tags changed: ") + changed.mid(0, 6).join(u' ') +
                        (changed.size() > 6 ? QStringLiteral(" \u2026") : QString());
            if (!makerSame)
                line += QStringLiteral(", maker note bytes changed");
            if (!orientationSame)
                line +=
                    QStringLiteral(", orientation ") + orientationBefore + QStringLiteral("\u2192") + orientationAfter;
            // Leaves before the removal below, so the kept copy still has the new location in it.
            if (keep) {
                print(QStringLiteral("kept: ") + temp);
                return all;
            }
            // Writing no point takes the location out again.
            if (const Result<void> cleared = FileGPS::write(std::nullopt, copy); !cleared.ok()) {
                line += QStringLiteral(" | ERROR ") + cleared.error().text;
            } else {
                const bool removed = !GeoPoint::fromFile(copy).has_value();
                line += QStringLiteral(", removed ") + yes(removed);
                // After the removal only the location and the pixels are looked at again; the
                // other comparisons come from the first write.
                ok = written && removed && pixels(copy) == pixelsBefore;
            }
        }
        print((ok ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + line);
        // A failure does not stop the loop, so each remaining photo still gets its line.
        all = all && ok;
    }
    // With the variable set, this is reached only when no photo had its location written, since a
    // successful write returns earlier.
    if (keep)
        print(QStringLiteral("kept: ") + temp);
    else
        QDir(temp).removeRecursively();
    return all;
}

}  // namespace Benchmark
