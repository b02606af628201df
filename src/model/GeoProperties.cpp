// A place from the image properties of a photo file.

#include "model/GeoPoint.h"
#include "model/ImageProperties.h"

#include <cmath>

namespace {

// A missing key yields an invalid QVariant, which number() answers with nothing.
std::optional<double> numberIn(const QVariantMap& table, const char* key) {
    // A NaN or infinite coordinate would fail validation anyway.
    return ImageProperties::number(table.value(QLatin1String(key)));
}

// A missing or non-text reference gives the fallback; upper-casing lets "s" count as "S".
QString referenceIn(const QVariantMap& table, const char* key, const char* fallback) {
    const QVariant v = table.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString().toUpper() : QString::fromLatin1(fallback);
}

}  // namespace

// Needs both coordinates as numbers; a lone one gives no place.
std::optional<GeoPoint> GeoPoint::fromProperties(const QVariantMap& properties) {
    const QVariant gpsValue = properties.value(QLatin1String(ImageProperties::gpsTable));
    // Also covers a missing table, whose value is an invalid QVariant.
    if (gpsValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap gps = gpsValue.toMap();
    const auto lat = numberIn(gps, ImageProperties::latitude);
    const auto lon = numberIn(gps, ImageProperties::longitude);
    if (!lat || !lon)
        return std::nullopt;
    // The reference letter alone decides the sign: 33.9 and -33.9 with "S" both become -33.9, so a
    // value stored already negative is not negated back to north.
    double latitude = std::abs(*lat), longitude = std::abs(*lon);
    if (referenceIn(gps, ImageProperties::latitudeRef, "N") == QLatin1String("S"))
        latitude = -latitude;
    if (referenceIn(gps, ImageProperties::longitudeRef, "E") == QLatin1String("W"))
        longitude = -longitude;
    return validated(latitude, longitude);
}
