/*
 * Turns a photo's property tables into camera details and a capture date, formats some of them for
 * display, and tests them against a filter. PhotoMeta::fromProperties reads the sub-tables through
 * small helpers that give an absent value for a missing, mistyped or unusable property, so one bad
 * field does not spoil the others. ExifFilter::matches then compares the resulting fields with the
 * chosen names and limits. Apart from a time zone that is kept after its first use, the code holds
 * no shared state.
 */
#include "model/Meta.h"

#include "model/ImageProperties.h"
#include "model/Model.h"

#include <QTimeZone>

#include <climits>
#include <cmath>

namespace {

namespace IP = ImageProperties;

// A missing or mistyped table becomes an empty one, so lookups in it simply find nothing and
// callers need no check.
QVariantMap table(const QVariantMap& properties, const char* name) {
    const QVariant v = properties.value(QLatin1String(name));
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

// The type is tested first because QVariant would otherwise turn a number into text.
std::optional<QString> text(const QVariantMap& t, const char* key) {
    const QVariant v = t.value(QLatin1String(key));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

using ImageProperties::number;

// Zero or less is no usable aperture, exposure time or focal length; number has already refused
// infinite values and NaN.
std::optional<double> positive(const QVariantMap& t, const char* key) {
    const auto v = number(t.value(QLatin1String(key)));
    return v && *v > 0 ? v : std::nullopt;
}

// The primary text when it is a text at all (then trimmed, empty = absent),
// else the auxiliary one under the same rule.
std::optional<QString> textWithFallback(const QVariantMap& primary, const char* primaryKey, const QVariantMap& aux,
                                        const char* auxKey) {
    // The fallback depends on the type, not on the content: a primary text of only blanks gives
    // absent even when the auxiliary table has a value.
    auto value = text(primary, primaryKey);
    if (!value)
        value = text(aux, auxKey);
    if (!value)
        return std::nullopt;
    const QString t = value->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional(t);
}

std::optional<QString> cameraText(const QVariantMap& tiff) {
    const QString model = text(tiff, IP::model).value_or(QString()).trimmed();
    if (model.isEmpty())
        return std::nullopt;
    const QString make = text(tiff, IP::make).value_or(QString()).trimmed();
    if (make.isEmpty())
        return model;
    // Avoids naming the maker twice. "Acme Corp" with "ACME X1" gives "ACME X1", while "Acme Corp"
    // with "X1" gives "Acme Corp X1". Only the first word is compared, ignoring case.
    const QString firstWord = make.toLower().section(QLatin1Char(' '), 0, 0);
    if (model.toLower().startsWith(firstWord))
        return model;
    return make + QLatin1Char(' ') + model;
}

std::optional<int> firstIso(const QVariantMap& exif) {
    const QVariant v = exif.value(QLatin1String(IP::isoSpeedRatings));
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = v.toList();
    if (list.isEmpty())
        return std::nullopt;
    const auto first = number(list.first());
    // The list may hold several numbers and only the first is used; if that one is unusable, the
    // later ones are not tried.
    if (!first || *first < 1)
        return std::nullopt;
    // Capped before the cast, since converting a double beyond int's range is undefined. A
    // fraction is cut off.
    return int(std::min(*first, double(INT_MAX)));
}

// Only ASCII digits: the numeric fields of an EXIF date.
std::optional<int> digits(QStringView field, int minLength, int maxLength) {
    // The upper length also guards the sum below: callers allow at most four digits, far from
    // overflowing an int.
    if (field.size() < minLength || field.size() > maxLength)
        return std::nullopt;
    int value = 0;
    for (QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Unlike trimmed(), this leaves line breaks in place, so a fraction text containing one fails the
// digit test in parseDate.
QString trimmedOfSpacesAndTabs(const QString& s) {
    qsizetype begin = 0, end = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

QString dash() {
    return QStringLiteral("\u2014");
}

// Whether a rounded value can be shown as a signed 64-bit integer.
bool fitsInt64(double rounded) {
    // The limit lies just under 2^63 (about 9.223e18), beyond which the cast to qlonglong would be
    // undefined. Infinity and NaN fail too, and the callers then show a dash.
    return std::isfinite(rounded) && std::abs(rounded) < 9.2e18;
}

bool inRange(const std::optional<double>& value, const std::optional<double>& min, const std::optional<double>& max) {
    if (!min && !max)
        return true;
    // With a limit set, an unknown value does not pass.
    if (!value)
        return false;
    // Both limits are widened by a thousandth so that rounding does not exclude a value at the
    // edge: a minimum of 200 accepts 199.8 and a maximum of 100 accepts 100.1.
    if (min && *value < *min * 0.999)
        return false;
    if (max && *value > *max * 1.001)
        return false;
    return true;
}

// Lets ISO values and limits go through the same inRange as the others.
std::optional<double> asReal(const std::optional<int>& v) {
    return v ? std::optional(double(*v)) : std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- PhotoMeta

QString PhotoMeta::body() const {
    QString text = camera.value_or(QStringLiteral("Unknown camera"));
    // A serial number is added even when the camera is unknown.
    if (serial && !serial->isEmpty())
        text += QStringLiteral(" \u00b7 #") + *serial;
    return text;
}

QString PhotoMeta::focalText(double mm) {
    // Rounds to the nearest whole number, so 23.6 shows as "24 mm".
    const double rounded = std::round(mm);
    if (!fitsInt64(rounded))
        return dash();
    return QString::number(qlonglong(rounded)) + QStringLiteral(" mm");
}

QString PhotoMeta::shutterText(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return dash();
    if (seconds < 1) {
        // 0.004 gives 250 and shows as "1/250 s". For an extremely small time the division can
        // reach infinity, which the next check catches.
        const double reciprocal = std::round(1 / seconds);
        if (!fitsInt64(reciprocal))
            return dash();
        return QStringLiteral("1/") + QString::number(qlonglong(reciprocal)) + QStringLiteral(" s");
    }
    // Whole seconds show without a decimal, as in "2 s"; others get one, as in "2.5 s".
    if (seconds == std::floor(seconds)) {
        if (!fitsInt64(seconds))
            return dash();
        return QString::number(qlonglong(seconds)) + QStringLiteral(" s");
    }
    return QString::asprintf("%.1f s", seconds);
}

std::optional<QDateTime> PhotoMeta::parseDate(const QString& text, const std::optional<QString>& subsec) {
    // The zone is fixed the first time a date is read, as a shared formatter would.
    static const QTimeZone zone = QTimeZone::systemTimeZone();

    // The full form has 19 characters, so anything after the seconds, such as a fraction or a
    // zone, is cut off before splitting.
    const QString t = text.trimmed().left(19);
    // yyyy:MM:dd HH:mm:ss with the separators in place.
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    const QStringView datePart = QStringView(t).left(space), timePart = QStringView(t).mid(space + 1);
    const auto d = datePart.split(QLatin1Char(':'));
    const auto h = timePart.split(QLatin1Char(':'));
    if (d.size() != 3 || h.size() != 3)
        return std::nullopt;
    // Short fields are accepted, so "2024:3:5 7:04:09" is read as well. Signs and blanks inside a
    // field are refused.
    const auto year = digits(d[0], 1, 4), month = digits(d[1], 1, 2), day = digits(d[2], 1, 2);
    const auto hour = digits(h[0], 1, 2), minute = digits(h[1], 1, 2), second = digits(h[2], 1, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second);
    // Catches fields that are digits but no real date, such as "0000:00:00 00:00:00" from a camera
    // whose clock was not set.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result(date, time, zone);
    if (!result.isValid())
        return std::nullopt;

    if (subsec) {
        const QString s = trimmedOfSpacesAndTabs(*subsec);
        // Eighteen digits fit a signed 64-bit integer whatever they are. An unusable fraction is
        // ignored and the date stays at whole seconds.
        bool ok = !s.isEmpty() && s.size() <= 18;
        for (QChar c : s)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (ok) {
            const qlonglong n = s.toLongLong(&ok);
            // The digits are decimals of a second, so their count matters: "5" adds 500 ms, "25"
            // adds 250 ms and "050" adds 50 ms.
            if (ok)
                result = result.addMSecs(qRound64(double(n) * 1000.0 / std::pow(10.0, double(s.size()))));
        }
    }
    return result;
}

PhotoMeta PhotoMeta::fromProperties(const QVariantMap& properties) {
    const QVariantMap exif = table(properties, IP::exifTable);
    const QVariantMap tiff = table(properties, IP::tiffTable);
    const QVariantMap aux = table(properties, IP::auxTable);

    PhotoMeta m;
    m.camera = cameraText(tiff);
    m.serial = textWithFallback(exif, IP::bodySerialNumber, aux, IP::serialNumber);
    m.lens = textWithFallback(exif, IP::lensModel, aux, IP::lensModel);
    m.iso = firstIso(exif);
    m.aperture = positive(exif, IP::fNumber);
    m.shutter = positive(exif, IP::exposureTime);
    m.focal = positive(exif, IP::focalLength);

    // The digitized date is used only when the original is no text at all. An original that is
    // text but cannot be parsed leaves captureDate absent.
    auto dateText = text(exif, IP::dateTimeOriginal);
    if (!dateText)
        dateText = text(exif, IP::dateTimeDigitized);
    if (dateText)
        m.captureDate = parseDate(*dateText, text(exif, IP::subsecTimeOriginal));
    return m;
}

// ---------------------------------------------------------------- ExifFilter

bool ExifFilter::isActive() const {
    return activeCount() > 0;
}

int ExifFilter::activeCount() const {
    // Counts criteria, not limits: a minimum and a maximum for the same value count as one.
    return int(!cameras.isEmpty()) + int(!lenses.isEmpty()) + int(isoMin || isoMax) + int(apertureMin || apertureMax) +
           int(shutterMin || shutterMax) + int(focalMin || focalMax);
}

bool ExifFilter::matches(const std::optional<PhotoMeta>& meta) const {
    // Has to come before the test for missing details, so that photos without any still pass when
    // nothing is filtered.
    if (!isActive())
        return true;
    if (!meta)
        return false;
    // Names within a set are alternatives, while the different criteria must all hold. An absent
    // camera is looked up as an empty name, so it passes only if the set holds one; lenses work
    // the same way.
    if (!cameras.isEmpty() && !cameras.contains(meta->camera.value_or(QString())))
        return false;
    if (!lenses.isEmpty() && !lenses.contains(meta->lens.value_or(QString())))
        return false;
    return inRange(asReal(meta->iso), asReal(isoMin), asReal(isoMax)) &&
           inRange(meta->aperture, apertureMin, apertureMax) && inRange(meta->shutter, shutterMin, shutterMax) &&
           inRange(meta->focal, focalMin, focalMax);
}
