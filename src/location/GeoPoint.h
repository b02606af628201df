#pragma once
// A place on the earth in degrees (north and east positive). A missing
// location is an absent optional, never a special value.

#include <QString>

#include <optional>

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;

    // |lat| <= 90, |lon| <= 180 and not exactly (0, 0); NaN and infinities fail.
    bool isValid() const;
    static std::optional<GeoPoint> validated(double latitude, double longitude);

    bool operator==(const GeoPoint& o) const {
        return latitude == o.latitude && longitude == o.longitude;
    }

    // Display text: "46.05108° N, 14.50513° E".
    QString text() const;
    // XMP coordinate text: "46,3.064980N".
    static QString xmpString(double value, const QString& positive, const QString& negative);
    // One coordinate from XMP text; no range check.
    static std::optional<double> parseXMP(const QString& text);

    // The location stored in a photo or clip file; blocking.
    static std::optional<GeoPoint> fromFile(const QString& path);
};

size_t qHash(const GeoPoint& point, size_t seed = 0);
