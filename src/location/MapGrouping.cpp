/*
 * Gathers photos into groups by a square grid on the map plane, picks a cover for each group, and
 * works out the heat discs drawn for them. group() comes first; drawn() then drops groups well
 * outside the view, and heatDiscs() sizes and colours a list of groups relative to its largest.
 */
#include "location/MapGrouping.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numbers>

MapRect MapRect::around(const std::vector<GeoPoint>& points) {
    if (points.empty())
        return {};
    // Starts inside out, so the first point sets all four edges. A single point gives a rectangle
    // without width or height.
    double minX = MapMath::worldSize, minY = MapMath::worldSize, maxX = 0, maxY = 0;
    for (const GeoPoint& g : points) {
        const MapMath::MapPoint p = MapMath::project(g);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

namespace MapGrouping {

int markScore(const Mark& mark) {
    // A pick without stars scores 10 and beats five stars without a flag; a reject with five stars
    // scores -15.
    int score = mark.stars;
    if (mark.flag == Flag::pick)
        score += 10;
    else if (mark.flag == Flag::reject)
        score -= 20;
    return score;
}

std::vector<MapGroup> group(const std::vector<MapPhoto>& photos, const MapRect& rect, double viewWidth, double pixels,
                            std::optional<int> current, const std::function<int(int)>& score) {
    // The cell's side in map units: 60 pixels in a view 1000 wide that shows 1,000,000 units give
    // 60,000. Cells are counted from the plane's origin, so moving the view at one zoom does not
    // regroup photos.
    const double cell = std::max(pixels * rect.width / std::max(viewWidth, 1.0), 0.001);
    std::vector<MapGroup> groups;
    QHash<qint64, size_t> byKey;
    byKey.reserve(qsizetype(photos.size()));
    for (const MapPhoto& photo : photos) {
        const MapMath::MapPoint p = MapMath::project(photo.point);
        // Map points are never negative, so truncation is the floor.
        const auto cx = qint64(std::max(p.x, 0.0) / cell);
        const auto cy = qint64(std::max(p.y, 0.0) / cell);
        const qint64 key = qint64((quint64(cx) << 32) | quint64(cy));
        auto found = byKey.constFind(key);
        size_t at;
        if (found == byKey.constEnd()) {
            at = groups.size();
            byKey.insert(key, at);
            groups.push_back(MapGroup{.id = key});
        } else {
            at = *found;
        }
        MapGroup& g = groups[at];
        g.members.push_back(photo.index);
        // These are sums over the members, not a mean.
        g.lat += photo.point.latitude;
        g.lon += photo.point.longitude;
    }
    for (MapGroup& g : groups) {
        // The current photo is the cover whatever its score. Elsewhere the highest score wins,
        // then the lowest index, which alone decides when no score function is given.
        if (current && std::find(g.members.begin(), g.members.end(), *current) != g.members.end()) {
            g.cover = *current;
            g.containsCurrent = true;
            continue;
        }
        int best = g.members.front();
        int bestScore = score ? score(best) : 0;
        for (size_t i = 1; i < g.members.size(); ++i) {
            const int id = g.members[i];
            const int s = score ? score(id) : 0;
            if (s > bestScore || (s == bestScore && id < best)) {
                best = id;
                bestScore = s;
            }
        }
        g.cover = best;
    }
    // Moves the group with the current photo to the end and keeps the order of the others.
    std::stable_partition(groups.begin(), groups.end(), [](const MapGroup& g) { return !g.containsCurrent; });
    return groups;
}

std::vector<MapGroup> drawn(std::vector<MapGroup> groups, const MapRect& rect) {
    const MapRect margin = rect.grown(rect.width * 0.2, rect.height * 0.2);
    std::erase_if(groups, [&](const MapGroup& g) { return !margin.contains(MapMath::project(g.position())); });
    return groups;
}

double metresPerMapPoint(double latitude) {
    // About 0.149 m at the equator and half that at 60 degrees.
    return std::cos(latitude * std::numbers::pi / 180.0) * 40075016.686 / MapMath::worldSize;
}

QColor heatColor(double level) {
    if (level < 0.5)
        return QColor(242, 201, 76);
    if (level < 0.8)
        return QColor(255, 138, 61);
    return QColor(229, 72, 77);
}

std::vector<HeatDisc> heatDiscs(const std::vector<MapGroup>& drawnGroups, const MapRect& rect, double viewWidth) {
    // Starting at 1 keeps the divisor below, log(most + 1), above zero.
    size_t most = 1;
    for (const MapGroup& g : drawnGroups)
        most = std::max(most, g.members.size());
    const double centreLat = MapMath::unproject(rect.centre()).latitude;
    const double unit =
        std::clamp(rect.width / std::max(viewWidth, 1.0) * 23.4 * metresPerMapPoint(centreLat), 0.001, 1'000'000.0);
    std::vector<HeatDisc> discs;
    discs.reserve(drawnGroups.size());
    for (const MapGroup& g : drawnGroups) {
        // Logarithms keep small groups visible beside large ones: 9 photos against a largest group
        // of 99 give level 0.5, so alpha 0.43 and a radius of 1.0 unit.
        const double level = std::log(double(g.members.size()) + 1) / std::log(double(most) + 1);
        QColor fill = heatColor(level);
        fill.setAlphaF(float(0.3 * level + 0.28));
        discs.push_back({.id = g.id,
                         .centre = g.position(),
                         .radiusMetres = unit * (0.6 * level + 0.7),
                         .fill = fill,
                         .level = level});
    }
    return discs;
}

}  // namespace MapGrouping
