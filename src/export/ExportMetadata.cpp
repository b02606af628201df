// The metadata share of an export: read from the source with exiv2, filtered
// by the policy, and written into the encoded file.

#include "export/ExportMetadataWriter.h"
#include "export/PhotoExporter.h"
#include "model/ImageProperties.h"

#include <QFile>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cmath>

namespace {

// Entries of the source's first image directory that an export keeps.
const char* const keptImageKeys[] = {"Exif.Image.Make",     "Exif.Image.Model",  "Exif.Image.Software",
                                     "Exif.Image.DateTime", "Exif.Image.Artist", "Exif.Image.Copyright"};

constexpr uint16_t makerNoteTag = 0x927c;
constexpr uint16_t interoperabilityTag = 0xa005;

bool isKeptImageKey(const std::string& key) {
    for (const char* k : keptImageKeys)
        if (key == k)
            return true;
    return false;
}

// An entry travels as key, exiv2 type number and text. put() builds the value back from the same
// type, so an exposure time kept as "1/250" returns as a rational, not as a string.
ExportExifEntry entryOf(const Exiv2::Exifdatum& d) {
    return ExportExifEntry{QString::fromStdString(d.key()), int(d.typeId()), QString::fromStdString(d.toString())};
}

// The last put for a key wins, and exifFor relies on that: values chosen for the export go in
// after those copied from the source and replace them.
void put(Exiv2::ExifData& exif, const ExportExifEntry& e) {
    try {
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::TypeId(e.type));
        // Parsed before the old entry is erased, so text that does not fit its type leaves an
        // earlier value for the key standing.
        if (v->read(e.value.toStdString()) != 0)
            return;
        Exiv2::ExifKey key(e.key.toStdString());
        // ExifData::add does not look for duplicates; without the erase the key would be held
        // twice.
        if (auto found = exif.findKey(key); found != exif.end())
            exif.erase(found);
        exif.add(key, v.get());
    } catch (const std::exception&) {
        // An entry exiv2 cannot place is left out; the rest still goes in.
    }
}

// Writes an angle as the three rationals of a GPS entry: degrees, minutes, and seconds in
// ten-thousandths. 48.8584 gives 48, the remaining 0.8584 × 60 = 51.504 gives 51, and 0.504 × 60 =
// 30.24 seconds completes "48/1 51/1 302400/10000". The sign is dropped because the rationals are
// unsigned; the Ref entry written beside them carries the hemisphere.
QString degreesRationals(double value) {
    const double v = std::fabs(value);
    const int d = int(v);
    const double minutes = (v - d) * 60.0;
    const int m = int(minutes);
    const long long s = std::llround((minutes - m) * 60.0 * 10000.0);
    return QStringLiteral("%1/1 %2/1 %3/10000").arg(d).arg(m).arg(s);
}

// Everything that goes into the Exif part of an exported file.
Exiv2::ExifData exifFor(const ExportProperties& props, QSize size) {
    Exiv2::ExifData exif;
    for (const ExportExifEntry& e : props.exif)
        put(exif, e);
    // A given location replaces the source's GPS block as a whole. Mixing the two could leave the
    // altitude of the old place beside the new coordinates.
    if (props.location) {
        const GeoPoint& p = *props.location;
        put(exif, {"Exif.GPSInfo.GPSLatitudeRef", Exiv2::asciiString, p.latitude >= 0 ? "N" : "S"});
        put(exif, {"Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, degreesRationals(p.latitude)});
        put(exif, {"Exif.GPSInfo.GPSLongitudeRef", Exiv2::asciiString, p.longitude >= 0 ? "E" : "W"});
        put(exif, {"Exif.GPSInfo.GPSLongitude", Exiv2::unsignedRational, degreesRationals(p.longitude)});
    } else {
        for (const ExportExifEntry& e : props.gps)
            put(exif, e);
    }
    if (!props.creator.isEmpty())
        put(exif, {"Exif.Image.Artist", Exiv2::asciiString, props.creator});
    if (!props.copyright.isEmpty())
        put(exif, {"Exif.Image.Copyright", Exiv2::asciiString, props.copyright});
    // Written whatever the policy. Orientation is not among keptImageKeys, so properties() never
    // copies the source's value.
    put(exif, {"Exif.Image.Orientation", Exiv2::unsignedShort, QString::number(props.orientation)});
    if (!props.exif.isEmpty()) {
        // The copied camera block describes the source; the pixel size and
        // colour space are the exported file's own.
        put(exif, {"Exif.Photo.PixelXDimension", Exiv2::unsignedLong, QString::number(size.width())});
        put(exif, {"Exif.Photo.PixelYDimension", Exiv2::unsignedLong, QString::number(size.height())});
        put(exif, {"Exif.Photo.ColorSpace", Exiv2::unsignedShort, QStringLiteral("1")});
    }
    return exif;
}

Exiv2::IptcData iptcFor(const ExportProperties& props) {
    Exiv2::IptcData iptc;
    // Empty values add no dataset. Each other call appends one, which is how the keywords become
    // repeated entries instead of one joined string.
    auto add = [&](const char* key, const QString& value) {
        if (value.isEmpty())
            return;
        Exiv2::Iptcdatum d{Exiv2::IptcKey(key)};
        d.setValue(value.toStdString());
        iptc.add(d);
    };
    // Tested before the character set goes in, since that entry alone would make an otherwise
    // empty block non-empty.
    if (!props.hasIPTC())
        return iptc;
    add("Iptc.Envelope.CharacterSet", QStringLiteral("\x1b%G"));  // UTF-8
    add("Iptc.Application2.ObjectName", props.title);
    add("Iptc.Application2.Caption", props.caption);
    for (const QString& k : props.keywords)
        add("Iptc.Application2.Keywords", k);
    add("Iptc.Application2.Byline", props.creator);
    add("Iptc.Application2.Copyright", props.copyright);
    add("Iptc.Application2.City", props.city);
    add("Iptc.Application2.CountryName", props.country);
    return iptc;
}

}  // namespace

namespace ExportMetadataWriter {

std::optional<QByteArray> embed(const QByteArray& encoded, const ExportProperties& props, QSize size) {
    ImageProperties::initializeLibraries();
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        if (!image.get())
            return std::nullopt;
        // Must come before the merge: it loads the tags the encoder wrote, so that they are still
        // there when the metadata is written back.
        image->readMetadata();
        // A TIFF's own directory (strips, size, compression) stays as written.
        Exiv2::ExifData& exif = image->exifData();
        // operator[] adds a missing key and overwrites a present one, so tags the export does not
        // name survive.
        for (const auto& d : exifFor(props, size))
            exif[d.key()] = d.value();
        // Unlike the Exif data, IPTC is replaced as a whole; with no values the empty set clears
        // the block.
        image->setIptcData(iptcFor(props));
        const QByteArray& icc = sRGBProfile();
        if (!icc.isEmpty() && image->imageType() == Exiv2::ImageType::jpeg) {
            Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
            // With true, exiv2 checks the length stated in the profile's header and throws on a
            // mismatch, which makes the whole embed give nothing.
            image->setIccProfile(profile, true);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Opening again puts the position back at the start, so the read below covers the whole
        // rewritten file.
        if (io.open() != 0)
            return std::nullopt;
        const long length = long(io.size());
        Exiv2::DataBuf out = io.read(length);
        io.close();
        if (out.size_ != length || length <= 0)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(out.pData_), qsizetype(out.size_));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Encodes the same entries as embed, but as a block of their own with no container opened.
// Orientation goes in even when the policy keeps nothing, so such an export still gets a block.
QByteArray exifBlob(const ExportProperties& props, QSize size) {
    ImageProperties::initializeLibraries();
    try {
        Exiv2::ExifData exif = exifFor(props, size);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception&) {
        return {};
    }
}

// Carries the text values iptcFor writes, under XMP names and behind the same hasIPTC test; a
// field added to only one of them would be missing from the other's formats.
QByteArray xmpPacket(const ExportProperties& props) {
    if (!props.hasIPTC())
        return {};
    ImageProperties::initializeLibraries();
    try {
        Exiv2::XmpData xmp;
        auto text = [&](const char* key, Exiv2::TypeId type, const QString& value) {
            if (value.isEmpty())
                return;
            Exiv2::Value::AutoPtr v = Exiv2::Value::create(type);
            // A langAlt value takes its language from a leading "lang=". Giving it explicitly
            // keeps a caption that itself begins with "lang=" as plain text.
            v->read(type == Exiv2::langAlt ? "lang=x-default " + value.toStdString() : value.toStdString());
            xmp.add(Exiv2::XmpKey(key), v.get());
        };
        text("Xmp.dc.title", Exiv2::langAlt, props.title);
        text("Xmp.dc.description", Exiv2::langAlt, props.caption);
        if (!props.keywords.isEmpty()) {
            Exiv2::Value::AutoPtr bag = Exiv2::Value::create(Exiv2::xmpBag);
            // Each read on an array value appends an item, so a keyword with a comma in it stays
            // one keyword.
            for (const QString& k : props.keywords)
                bag->read(k.toStdString());
            xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), bag.get());
        }
        text("Xmp.dc.creator", Exiv2::xmpSeq, props.creator);
        text("Xmp.dc.rights", Exiv2::langAlt, props.copyright);
        text("Xmp.photoshop.City", Exiv2::xmpText, props.city);
        text("Xmp.photoshop.Country", Exiv2::xmpText, props.country);
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
            return {};
        return QByteArray::fromStdString(packet);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace ExportMetadataWriter

namespace PhotoExporter {

// Turns the export options into the values the writers above use. The metadata policy is applied
// here and not checked again: exifFor, iptcFor and xmpPacket write whatever they find in props.
ExportProperties properties(const QString& source, const ExportOptions& options, const std::optional<IPTCMeta>& iptc,
                            const std::optional<GeoPoint>& location) {
    ExportProperties props;
    props.orientation = 1;
    if (ExportFormats::isLossy(options.format))
        props.quality = options.quality;
    props.lzw = options.format == ExportFormat::tiff;
    // Returns before the source is opened, and drops a given location and given IPTC values too.
    if (options.metadata == ExportMetadata::none)
        return props;
    const bool all = options.metadata == ExportMetadata::all;

    ImageProperties::initializeLibraries();
    Exiv2::ExifData exif;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        if (image.get()) {
            image->readMetadata();
            exif = image->exifData();
        }
    } catch (const std::exception&) {
        // Drops a partial result, so that the empty test below leads to the fallback.
        exif.clear();
    }
    // One box the metadata library cannot parse must not cost the photo its
    // capture date and camera: the container's own EXIF item is read instead.
    if (exif.empty())
        ImageProperties::readContainerExif(source, exif);
    try {
        {
            QList<ExportExifEntry> kept;
            for (const auto& d : exif) {
                const std::string group = d.groupName();
                if (group == "Photo") {
                    // The maker's block can hold a position or a serial, and a
                    // pointer is rebuilt by the writer.
                    if (d.tag() == makerNoteTag || d.tag() == interoperabilityTag || d.size() > 65535)
                        continue;
                    props.exif.append(entryOf(d));
                } else if (group == "GPSInfo") {
                    if (all)
                        props.gps.append(entryOf(d));
                } else if (group == "Image" && isKeptImageKey(d.key())) {
                    kept.append(entryOf(d));
                }
            }
            // The six directory entries in their fixed order.
            for (const char* key : keptImageKeys)
                for (const auto& e : kept)
                    if (e.key == QLatin1String(key))
                        props.exif.append(e);
        }
    } catch (const std::exception&) {
        // An unreadable source still gets orientation, quality, the given
        // location and the IPTC values.
    }
    if (all && location)
        props.location = location;
    if (iptc && !iptc->isEmpty()) {
        props.title = iptc->title;
        props.caption = iptc->caption;
        props.keywords = iptc->keywords.isEmpty() ? QStringList() : iptc->flatKeywords();
        props.creator = iptc->creator;
        props.copyright = iptc->copyright;
        // City and country give the place away as well, so noLocation leaves them out along with
        // the coordinates.
        if (all) {
            props.city = iptc->city;
            props.country = iptc->country;
        }
    }
    return props;
}

}  // namespace PhotoExporter

#pragma GCC diagnostic pop
