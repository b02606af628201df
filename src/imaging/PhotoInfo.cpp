#include "imaging/PhotoInfo.h"

#include "imaging/ImagePipeline.h"
#include "imaging/VideoFile.h"
#include "model/Model.h"

#include <QFile>
#include <QRegularExpression>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <mutex>

namespace {

// exiv2 must set up its XMP parser once before any thread reads metadata;
// BMFF support is needed for HEIC and CR3, and its warnings about damaged files
// must not reach the terminal.
void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

const Exiv2::Exifdatum* find(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? nullptr : &*it;
}

std::optional<QString> text(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    if (!d || d->typeId() != Exiv2::asciiString)
        return std::nullopt;
    return QString::fromStdString(d->toString());
}

bool isNumeric(Exiv2::TypeId type) {
    switch (type) {
    case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong: case Exiv2::unsignedRational:
    case Exiv2::signedByte: case Exiv2::signedShort: case Exiv2::signedLong: case Exiv2::signedRational:
    case Exiv2::tiffFloat: case Exiv2::tiffDouble:
        return true;
    default:
        return false;
    }
}

// One component of a numeric value; a fraction with a zero denominator is no number.
std::optional<double> number(const Exiv2::Exifdatum& d, long index = 0) {
    if (!isNumeric(d.typeId()) || index >= long(d.count()))
        return std::nullopt;
    double value;
    if (d.typeId() == Exiv2::unsignedRational || d.typeId() == Exiv2::signedRational) {
        const Exiv2::Rational r = d.toRational(index);
        if (r.second == 0)
            return std::nullopt;
        value = double(r.first) / double(r.second);
    } else {
        value = double(d.toFloat(index));
    }
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::optional<double> number(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    return d ? number(*d) : std::nullopt;
}

// Degrees, minutes and seconds as the GPS block stores them.
std::optional<double> coordinate(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    if (!d || d->count() < 1)
        return std::nullopt;
    double value = 0, unit = 1;
    for (long i = 0; i < std::min(long(d->count()), 3L); ++i, unit *= 60) {
        const auto part = number(*d, i);
        if (!part)
            return std::nullopt;
        value += *part / unit;
    }
    return std::abs(value);
}

std::optional<GeoPoint> location(const Exiv2::ExifData& exif) {
    auto lat = coordinate(exif, "Exif.GPSInfo.GPSLatitude");
    auto lon = coordinate(exif, "Exif.GPSInfo.GPSLongitude");
    if (!lat || !lon)
        return std::nullopt;
    if (text(exif, "Exif.GPSInfo.GPSLatitudeRef").value_or("N").trimmed().toUpper() == QLatin1String("S"))
        *lat = -*lat;
    if (text(exif, "Exif.GPSInfo.GPSLongitudeRef").value_or("E").trimmed().toUpper() == QLatin1String("W"))
        *lon = -*lon;
    return GeoPoint::validated(*lat, *lon);
}

void fillFromExif(PhotoInfo& info, const Exiv2::ExifData& exif) {
    info.camera = PhotoInfo::cameraText(text(exif, "Exif.Image.Make"), text(exif, "Exif.Image.Model"));
    info.lens = text(exif, "Exif.Photo.LensModel");
    if (const auto t = number(exif, "Exif.Photo.ExposureTime"))
        info.shutter = PhotoInfo::shutterText(*t);
    if (const auto f = number(exif, "Exif.Photo.FNumber"))
        info.aperture = PhotoInfo::apertureText(*f);
    if (const Exiv2::Exifdatum* d = find(exif, "Exif.Photo.ISOSpeedRatings"))
        if (const auto iso = number(*d); iso && d->typeId() != Exiv2::unsignedRational &&
                                         d->typeId() != Exiv2::signedRational)
            info.iso = QString::number(qint64(*iso));
    if (const auto mm = number(exif, "Exif.Photo.FocalLength"))
        info.focal = PhotoInfo::focalText(*mm);
    if (const auto taken = text(exif, "Exif.Photo.DateTimeOriginal"))
        info.taken = PhotoInfo::takenText(*taken);
    info.location = location(exif);
}

}  // namespace

std::optional<QString> PhotoInfo::cameraText(const std::optional<QString>& make, const std::optional<QString>& model) {
    if (!model)
        return std::nullopt;
    const QString m = trimmedSpacesAndTabs(*model);
    if (m.isEmpty())
        return std::nullopt;
    if (!make)
        return m;
    const QString k = trimmedSpacesAndTabs(*make);
    const QString firstWord = k.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (m.toLower().startsWith(firstWord.toLower()))
        return m;
    return k + QLatin1Char(' ') + m;
}

std::optional<QString> PhotoInfo::shutterText(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    if (seconds >= 1)
        return QString::asprintf("%.1f s", seconds);
    return QStringLiteral("1/%1 s").arg(std::lround(1.0 / seconds));
}

QString PhotoInfo::apertureText(double fNumber) { return QString::asprintf("\u0192/%.1f", fNumber); }

QString PhotoInfo::focalText(double millimetres) { return QStringLiteral("%1 mm").arg(std::lround(millimetres)); }

QString PhotoInfo::takenText(const QString& exifDateTime) {
    // Only the date's colons become hyphens; text that does not start with an
    // EXIF date is shown as it is rather than with its time mangled.
    static const QRegularExpression date(QStringLiteral("^\\d{4}:\\d{2}:\\d{2}"));
    if (!date.match(exifDateTime).hasMatch())
        return exifDateTime;
    QString out = exifDateTime;
    for (int i : {4, 7})
        out[i] = QLatin1Char('-');
    return out;
}

QString PhotoInfo::pixelsText(int width, int height) {
    return QStringLiteral("%1 \u00D7 %2").arg(width).arg(height);
}

PhotoInfo ImagePipeline::info(const QString& url) {
    PhotoInfo info;
    if (VideoFile::extensions().contains(lowerExtension(url)))
        return info;  // clips are described by the clip reader
    const auto source = ImageSource::open(url);
    if (!source || source->kind() == ImageSource::Kind::clip)
        return info;
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(url).toStdString());
        if (image.get()) {
            image->readMetadata();
            fillFromExif(info, image->exifData());
        }
    } catch (...) {
        // exiv2 throws on files it cannot parse; what it could not read stays absent.
    }
    const auto& props = source->properties();
    if (props.pixelWidth && props.pixelHeight) {
        info.pixels = PhotoInfo::pixelsText(*props.pixelWidth, *props.pixelHeight);
        info.longEdge = std::max(*props.pixelWidth, *props.pixelHeight);
    }
    return info;
}
