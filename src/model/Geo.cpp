// The texts of a GeoPoint and the location properties of XMP sidecars.

#include "model/GeoPoint.h"
#include "model/XMLScan.h"
#include "model/XMP.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace {

// Numbers in sidecars are always C-locale text, whatever the user's locale.
locale_t cLocale() {
    // Made once on first use and kept for the life of the process.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// Line breaks are control characters, not space separators, so they do not count as blank; a
// no-break space does.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// A whole piece as strtod reads it; a number that is not finite counts as
// unreadable, since every caller turns it into degrees.
std::optional<double> readNumber(QStringView piece) {
    if (piece.isEmpty() || piece[0].isSpace())
        return std::nullopt;  // strtod would skip a leading line break
    for (QChar c : piece)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    // Pure ASCII by now, so each character becomes one byte and the end check below covers the
    // whole piece.
    const QByteArray ascii = piece.toLatin1();
    char* end = nullptr;
    const double v = ::strtod_l(ascii.constData(), &end, cLocale());
    // Trailing text such as "12x" leaves end short of the last byte, and "1e999" overflows to
    // infinity; both are refused.
    if (end != ascii.constData() + ascii.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString fixed(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

}  // namespace

QString GeoPoint::text() const {
    return fixed(std::abs(latitude), 5) + QStringLiteral("\u00B0 ") + (latitude >= 0 ? u'N' : u'S') +
           QStringLiteral(", ") + fixed(std::abs(longitude), 5) + QStringLiteral("\u00B0 ") +
           (longitude >= 0 ? u'E' : u'W');
}

// The sign goes into the letter: 46.051083 gives 46 degrees and 0.051083 * 60 minutes, so
// "46,3.064980N".
QString GeoPoint::xmpString(double value, const QString& positive, const QString& negative) {
    const double a = std::abs(value);
    // From 2^31 on, the conversion to int below would be undefined.
    if (!std::isfinite(value) || a >= 2147483648.0)
        return {};               // no degree count to write; writers refuse such points first
    const int degrees = int(a);  // truncated toward zero
    const double minutes = (a - degrees) * 60;
    return QString::number(degrees) + u',' + fixed(minutes, 6) + (value < 0 ? negative : positive);
}

// Takes degrees, then optional minutes and seconds: "46,3.064980N" and "46,3,3.8988N" both give
// 46.051083. One unreadable piece fails the whole text.
std::optional<double> GeoPoint::parseXMP(const QString& text) {
    QStringView s = trimmedBlanks(text);
    if (s.isEmpty())
        return std::nullopt;
    double sign = 1;
    const QChar last = s.back().toUpper();
    // The letter is optional; "-12.5" keeps its own sign, while "12,30S" becomes -12.5.
    if (last == u'N' || last == u'S' || last == u'E' || last == u'W') {
        sign = (last == u'S' || last == u'W') ? -1 : 1;
        s.chop(1);
    }
    double value = 0;
    int count = 0;
    for (QStringView piece : s.split(u',', Qt::SkipEmptyParts)) {
        const auto n = readNumber(trimmedBlanks(piece));
        if (!n)
            return std::nullopt;
        if (count == 0)
            value = *n;
        else if (count == 1)
            value += *n / 60;
        else if (count == 2)
            value += *n / 3600;
        // Pieces after the third must still be numbers, but add nothing.
        ++count;
    }
    // Reached by a lone letter or only commas, which would otherwise pass as 0 degrees.
    if (count == 0)
        return std::nullopt;
    return value * sign;
}

namespace XMP {

// The plain search spares building an index for text that has no latitude.
std::optional<GeoPoint> readLocation(QStringView text) {
    if (!text.contains(u"exif:GPSLatitude"))
        return std::nullopt;
    return readLocation(XMLScan::Index(text));
}

std::optional<GeoPoint> readLocation(const XMLScan::Index& text) {
    const auto lat = value(text, u"exif:GPSLatitude");
    const auto lon = value(text, u"exif:GPSLongitude");
    if (!lat || !lon)
        return std::nullopt;
    const auto la = GeoPoint::parseXMP(*lat);
    const auto lo = GeoPoint::parseXMP(*lon);
    if (!la || !lo)
        return std::nullopt;
    return GeoPoint::validated(*la, *lo);
}

// Sets the location in the sidecar, or removes it when point is absent. The file is written only
// at the end, so each early return leaves it as it was.
Result<void> writeLocation(const std::optional<GeoPoint>& point, const QString& path) {
    // Checked before loading, and it also guarantees that xmpString below gets values it can
    // write.
    if (point && !point->isValid())
        return Error{
            QStringLiteral("%1: not a valid location (%2, %3)")
                .arg(lastPathComponent(path), QString::number(point->latitude), QString::number(point->longitude))};
    const Loaded sidecar = load(path);
    QString text;
    switch (sidecar.state) {
        case Loaded::State::refused:
            return Error{sidecar.error};
        case Loaded::State::missing:
            if (!point)
                return {};  // nothing to remove, and no file is made for it
            text = barePacket();
            break;
        case Loaded::State::editable:
            text = sidecar.text;
            break;
    }
    if (point) {
        // The prefix is declared before any exif: property is set, so the new properties have a
        // namespace to refer to.
        text = declare(text, u"exif", QLatin1String(exifNamespace));
        text = set(text, u"exif:GPSVersionID", QStringLiteral("2.2.0.0"));
        text = set(text, u"exif:GPSLatitude", GeoPoint::xmpString(point->latitude, "N", "S"));
        text = set(text, u"exif:GPSLongitude", GeoPoint::xmpString(point->longitude, "E", "W"));
    } else {
        // Passing no value asks set to drop the property; the version goes along with the
        // coordinates.
        text = set(text, u"exif:GPSVersionID", std::nullopt);
        text = set(text, u"exif:GPSLatitude", std::nullopt);
        text = set(text, u"exif:GPSLongitude", std::nullopt);
    }
    return writeText(path, text);
}

}  // namespace XMP
