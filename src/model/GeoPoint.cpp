/*
 * Decides which coordinate pairs count as a place, and hashes points in step with operator==.
 */
#include "model/GeoPoint.h"

#include <QHashFunctions>

#include <cmath>

bool GeoPoint::isValid() const {
    // Comparisons with NaN are false, so NaN fails; -0 equals 0, so (-0, 0) is refused too.
    return std::abs(latitude) <= 90 && std::abs(longitude) <= 180 && !(latitude == 0 && longitude == 0);
}

std::optional<GeoPoint> GeoPoint::validated(double latitude, double longitude) {
    const GeoPoint p{latitude, longitude};
    return p.isValid() ? std::optional(p) : std::nullopt;
}

size_t qHash(const GeoPoint& p, size_t seed) {
    // 0 and -0 are equal, so they must hash alike.
    return qHashMulti(seed, p.latitude == 0 ? 0.0 : p.latitude, p.longitude == 0 ? 0.0 : p.longitude);
}
