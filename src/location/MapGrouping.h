#pragma once
// The map never draws one pin per photo: the located photos fall into square
// cells of a grid over the map plane (MapMath, 2^28 units wide), sized so a
// cell is a fixed number of screen points wide at the current zoom. The grid
// is anchored at the plane's origin, so panning keeps the groups and only a
// zoom regroups. The same grouping, with smaller cells, feeds the heat layer.

#include "location/GPXTrack.h"
#include "model/GeoPoint.h"
#include "model/Model.h"

#include <QColor>

#include <functional>
#include <optional>
#include <vector>

// A rectangle of the map plane (MapMath units, y grows southwards).
struct MapRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static MapRect world() { return {0, 0, MapMath::worldSize, MapMath::worldSize}; }
    // The smallest rectangle holding the points' projections; empty (all 0)
    // for no points.
    static MapRect around(const std::vector<GeoPoint>& points);
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(const MapMath::MapPoint& p) const {
        return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
    }
    MapRect grown(double dx, double dy) const { return {x - dx, y - dy, width + 2 * dx, height + 2 * dy}; }
    MapMath::MapPoint centre() const { return {x + width / 2, y + height / 2}; }
    bool operator==(const MapRect&) const = default;
};

struct MapPhoto {
    int index = 0;  // the photo's id (its index in the library's list)
    GeoPoint point;
};

struct MapGroup {
    qint64 id = 0;             // the cell key; unique within one grouping
    std::vector<int> members;  // photo ids, in input order
    int cover = 0;
    bool containsCurrent = false;
    double lat = 0;  // sums of the members' coordinates
    double lon = 0;

    // The mean of the members, where the group is drawn and hit.
    GeoPoint position() const {
        const double n = double(std::max<size_t>(members.size(), 1));
        return {lat / n, lon / n};
    }
};

struct HeatDisc {
    qint64 id = 0;  // the group's cell key, kept across renders
    GeoPoint centre;
    double radiusMetres = 0;
    QColor fill;  // with its opacity
    double level = 0;
};

namespace MapGrouping {

// Cell widths in screen points.
constexpr double pinCell = 76;
constexpr double heatCell = 26;

// How a photo ranks as a group's cover: stars, +10 for a pick, -20 for a reject.
int markScore(const Mark& mark);

// Groups the photos into cells `pixels` screen points wide for a view of
// viewWidth points showing rect (only its width matters). A group holding
// the current photo has it as cover and comes after every other group;
// otherwise the cover is the best-scoring member, ties to the lowest id.
// score(id) gives a photo's mark score (0 for ids it does not know).
std::vector<MapGroup> group(const std::vector<MapPhoto>& photos, const MapRect& rect, double viewWidth, double pixels,
                            std::optional<int> current, const std::function<int(int)>& score);

// The groups worth drawing: those whose mean lies in rect grown by 20 % of
// its size on every side; order kept.
std::vector<MapGroup> drawn(std::vector<MapGroup> groups, const MapRect& rect);

// Metres per map-plane unit at a latitude.
double metresPerMapPoint(double latitude);

// The heat layer's colour for a level 0…1: yellow below 0.5, orange below
// 0.8, red from there (each bound belongs to the upper band).
QColor heatColor(double level);

// The discs of the drawn heat groups: sizes and colours grow with the
// logarithm of the member count relative to the fullest group.
std::vector<HeatDisc> heatDiscs(const std::vector<MapGroup>& drawnGroups, const MapRect& rect, double viewWidth);

}  // namespace MapGrouping
