/*
 * Collects the facts shown about a photo or video and formats them as text. Decode::info hands
 * files with a video extension to VideoFile; for others it opens the image, lets
 * fillFromProperties read the property tables, and takes the pixel size from the source. Fields
 * are filled independently, so a missing or mistyped property leaves just its own field empty.
 */
#include "imaging/PhotoInfo.h"

#include "imaging/ImageDecoding.h"
#include "imaging/VideoFile.h"
#include "model/Model.h"

#include "model/ImageProperties.h"

#include <QRegularExpression>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

// Other white space, such as line breaks, is kept. For all-blank text start reaches end and the
// result is empty.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A value of the wrong kind counts as missing.
QVariantMap tableIn(const QVariantMap& properties, const char* name) {
    const QVariant v = properties.value(QLatin1String(name));
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

std::optional<QString> textIn(const QVariantMap& table, const char* key) {
    const QVariant v = table.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? std::optional(v.toString()) : std::nullopt;
}

// Cameras write 0 where they did not know the value (a manual lens has no
// f-number, a scanner no focal length): that is unknown, not ƒ/0.0.
std::optional<double> positiveIn(const QVariantMap& table, const char* key) {
    const QVariant v = table.value(QLatin1String(key));
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    const double d = v.toDouble();
    return std::isfinite(d) && d > 0 ? std::optional(d) : std::nullopt;
}

void fillFromProperties(PhotoInfo& info, const QVariantMap& properties) {
    namespace P = ImageProperties;
    const QVariantMap exif = tableIn(properties, P::exifTable);
    const QVariantMap tiff = tableIn(properties, P::tiffTable);
    info.camera = PhotoInfo::cameraText(textIn(tiff, P::make), textIn(tiff, P::model));
    info.lens = textIn(exif, P::lensModel);
    if (const auto t = positiveIn(exif, P::exposureTime))
        info.shutter = PhotoInfo::shutterText(*t);
    if (const auto f = positiveIn(exif, P::fNumber))
        info.aperture = PhotoInfo::apertureText(*f);
    const QVariant iso = exif.value(QLatin1String(P::isoSpeedRatings));
    // Only the first entry of the list counts, and it must be a double of at least 1. The cast
    // drops any fraction, so 100.7 is shown as 100.
    if (iso.typeId() == QMetaType::QVariantList && !iso.toList().isEmpty()) {
        const QVariant first = iso.toList().first();
        if (first.typeId() == QMetaType::Double && std::isfinite(first.toDouble()) && first.toDouble() >= 1)
            info.iso = QString::number(qint64(first.toDouble()));
    }
    if (const auto mm = positiveIn(exif, P::focalLength))
        info.focal = PhotoInfo::focalText(*mm);
    if (const auto taken = textIn(exif, P::dateTimeOriginal))
        info.taken = PhotoInfo::takenText(*taken);
    info.location = GeoPoint::fromProperties(properties);
}

}  // namespace

std::optional<QString> PhotoInfo::cameraText(const std::optional<QString>& make, const std::optional<QString>& model) {
    // A make alone is not shown: without a model there is no camera text.
    if (!model)
        return std::nullopt;
    const QString m = trimmedSpacesAndTabs(*model);
    if (m.isEmpty())
        return std::nullopt;
    if (!make)
        return m;
    const QString k = trimmedSpacesAndTabs(*make);
    const QString firstWord = k.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    // Avoids naming the maker twice: "Acme Corp" with "ACME X1" gives "ACME X1", while with "X1"
    // it gives "Acme Corp X1". A blank make has an empty first word, which every model starts
    // with, so the model is returned without a leading space.
    if (m.toLower().startsWith(firstWord.toLower()))
        return m;
    return k + QLatin1Char(' ') + m;
}

std::optional<QString> PhotoInfo::shutterText(double seconds) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    if (seconds >= 1)
        return QString::asprintf("%.1f s", seconds);
    // Below one second the time becomes a rounded reciprocal: 0.0166 gives 60.24 and so "1/60 s".
    return QStringLiteral("1/%1 s").arg(std::lround(1.0 / seconds));
}

QString PhotoInfo::apertureText(double fNumber) {
    return QString::asprintf("\u0192/%.1f", fNumber);
}

QString PhotoInfo::focalText(double millimetres) {
    // Rounded to whole millimetres, so 4.25 becomes "4 mm".
    return QStringLiteral("%1 mm").arg(std::lround(millimetres));
}

std::optional<QString> PhotoInfo::takenText(const QString& exifDateTime) {
    // EXIF marks an unknown date by blanking its digits, leaving only the
    // colons and spaces: that is no date at all.
    if (std::all_of(exifDateTime.cbegin(), exifDateTime.cend(), [](QChar c) {
            // Empty text passes this test as well, since all_of is true for an empty range, and so
            // counts as no date.
            return c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QLatin1Char('\t') || c == QChar(0);
        }))
        return std::nullopt;
    // Only the date's colons become hyphens; text that does not start with an
    // EXIF date is shown as it is rather than with its time mangled.
    static const QRegularExpression date(QStringLiteral("^\\d{4}:\\d{2}:\\d{2}"));
    if (!date.match(exifDateTime).hasMatch())
        return exifDateTime;
    QString out = exifDateTime;
    // The match guarantees that positions 4 and 7 exist and hold colons: "2001:02:03 04:05:06"
    // becomes "2001-02-03 04:05:06".
    for (int i : {4, 7})
        out[i] = QLatin1Char('-');
    return out;
}

QString PhotoInfo::pixelsText(int width, int height) {
    return QStringLiteral("%1 \u00D7 %2").arg(width).arg(height);
}

namespace Decode {

PhotoInfo info(const QString& url) {
    PhotoInfo info;
    // Decided by extension before anything is opened, so these files do not reach ImageSource.
    if (VideoFile::extensions().contains(lowerExtension(url)))
        return VideoFile::info(VideoFile::details(url));
    const auto source = ImageSource::open(url);
    if (!source || source->kind() == ImageSource::Kind::clip)
        return info;
    // If the properties cannot be read, the pixel size below is still filled in.
    if (const auto properties = ImageProperties::read(url))
        fillFromProperties(info, *properties);
    const auto& props = source->properties();
    // Both sides are needed; 4000 by 6000 gives a long edge of 6000.
    if (props.pixelWidth && props.pixelHeight) {
        info.pixels = PhotoInfo::pixelsText(*props.pixelWidth, *props.pixelHeight);
        info.longEdge = std::max(*props.pixelWidth, *props.pixelHeight);
    }
    return info;
}

}  // namespace Decode
