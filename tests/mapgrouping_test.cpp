// The map's grouping of photos into grid cells, the cover each group shows,
// the groups worth drawing, and the heat layer's discs; the projection the
// grid lies on.

#include "location/MapGrouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// A view 1000 points wide showing rect: 76-point cells.
MapRect viewOf(double width) {
    return {MapMath::worldSize / 2, MapMath::worldSize / 2, width, width * 0.6};
}

std::vector<MapGroup> groupAll(const std::vector<MapPhoto>& photos, double rectWidth, std::optional<int> current,
                               const std::map<int, Mark>& marks = {}) {
    return MapGrouping::group(photos, viewOf(rectWidth), 1000, MapGrouping::pinCell, current, [&](int id) {
        auto at = marks.find(id);
        return at == marks.end() ? 0 : MapGrouping::markScore(at->second);
    });
}

}  // namespace

TEST(MapProjection, RoundTripsAcrossTheWorld) {
    for (const GeoPoint p : {GeoPoint{46.05108, 14.50513}, GeoPoint{-33.8688, 151.2093}, GeoPoint{0.0001, -179.9},
                             GeoPoint{84.9, 0.5}, GeoPoint{-84.9, 179.99}}) {
        const GeoPoint back = MapMath::unproject(MapMath::project(p));
        EXPECT_NEAR(back.latitude, p.latitude, 1e-9) << p.latitude;
        EXPECT_NEAR(back.longitude, p.longitude, 1e-9) << p.longitude;
    }
    // The plane's corners and centre.
    const MapMath::MapPoint centre = MapMath::project({0, 0});
    EXPECT_NEAR(centre.x, MapMath::worldSize / 2, 1e-6);
    EXPECT_NEAR(centre.y, MapMath::worldSize / 2, 1e-6);
    EXPECT_NEAR(MapMath::project({85.05112878, -180}).y, 0, 1);
    // About 0.149 m per unit at the equator, half that at 60°.
    EXPECT_NEAR(MapGrouping::metresPerMapPoint(0), 0.14929, 1e-4);
    EXPECT_NEAR(MapGrouping::metresPerMapPoint(60), 0.14929 / 2, 1e-4);
}

TEST(MapGrouping, CellsFollowTheZoomAndTheGridOrigin) {
    const GeoPoint a{46.0, 14.0};
    const GeoPoint b{46.0, 14.01};  // about 770 m east
    const std::vector<MapPhoto> photos{{0, a}, {1, a}, {2, b}};
    // Close in: 1000 points show ~1.5 km, so a cell is ~115 m and b is apart.
    auto close = groupAll(photos, 1500 / MapGrouping::metresPerMapPoint(46), std::nullopt);
    ASSERT_EQ(close.size(), 2u);
    EXPECT_EQ(close[0].members, (std::vector<int>{0, 1}));
    EXPECT_EQ(close[1].members, (std::vector<int>{2}));
    // Far out: one group.
    auto far = groupAll(photos, 500000 / MapGrouping::metresPerMapPoint(46), std::nullopt);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].members.size(), 3u);
    EXPECT_NEAR(far[0].position().longitude, (14.0 * 2 + 14.01) / 3, 1e-12);
    // The key is the cell's column over its row.
    const double cell = MapGrouping::pinCell * 1500 / MapGrouping::metresPerMapPoint(46) / 1000;
    const MapMath::MapPoint p = MapMath::project(a);
    EXPECT_EQ(close[0].id, (qint64(p.x / cell) << 32) | qint64(p.y / cell));
    // A width of 0 is the smallest cell: every distinct place its own group;
    // a view width of 0 counts as 1.
    auto tiny = MapGrouping::group(photos, MapRect{}, 0, 76, std::nullopt, {});
    EXPECT_EQ(tiny.size(), 2u);
}

TEST(MapGrouping, CoverChoiceTable) {
    const GeoPoint here{10, 10};
    struct Case {
        const char* what;
        std::vector<int> ids;
        std::map<int, Mark> marks;
        std::optional<int> current;
        int cover;
        bool containsCurrent;
    };
    const std::vector<Case> cases{
        {"a single reject is its own cover", {4}, {{4, {Flag::reject, 0}}}, std::nullopt, 4, false},
        {"reject five (-15), none (0), one star (1)",
         {1, 2, 3},
         {{1, {Flag::reject, 5}}, {3, {Flag::none, 1}}},
         std::nullopt,
         3,
         false},
        {"two unmarked: the lower id", {7, 5}, {}, std::nullopt, 5, false},
        {"a pick without stars beats five stars",
         {1, 2},
         {{1, {Flag::none, 5}}, {2, {Flag::pick, 0}}},
         std::nullopt,
         2,
         false},
        {"the current photo wins, rejected or not", {1, 2}, {{1, {Flag::pick, 5}}, {2, {Flag::reject, 0}}}, 2, 2, true},
        {"a current photo elsewhere changes nothing", {1, 2}, {{2, {Flag::none, 1}}}, 9, 2, false},
    };
    for (const Case& c : cases) {
        std::vector<MapPhoto> photos;
        for (const int id : c.ids)
            photos.push_back({id, here});
        const auto groups = groupAll(photos, 10000, c.current, c.marks);
        ASSERT_EQ(groups.size(), 1u) << c.what;
        EXPECT_EQ(groups[0].cover, c.cover) << c.what;
        EXPECT_EQ(groups[0].containsCurrent, c.containsCurrent) << c.what;
    }
}

TEST(MapGrouping, TheCurrentGroupComesLastAndOnlyNearGroupsAreDrawn) {
    std::vector<MapPhoto> photos;
    for (int i = 0; i < 20; ++i)
        photos.push_back({i, GeoPoint{-40.0 + i * 4, -100.0 + i * 10}});
    const MapRect world = MapRect::world();
    auto groups = MapGrouping::group(photos, world, 1000, 1, 3, {});
    ASSERT_EQ(groups.size(), 20u);
    EXPECT_TRUE(groups.back().containsCurrent);
    EXPECT_EQ(groups.back().cover, 3);
    for (size_t i = 0; i + 1 < groups.size(); ++i)
        EXPECT_FALSE(groups[i].containsCurrent);

    // A view around photo 10 keeps the groups within 20 % around it.
    const MapMath::MapPoint centre = MapMath::project(photos[10].point);
    const double w = 4'000'000;
    const MapRect view{centre.x - w / 2, centre.y - w / 2, w, w};
    const auto near = MapGrouping::drawn(groups, view);
    for (const MapGroup& g : near) {
        const MapMath::MapPoint p = MapMath::project(g.position());
        EXPECT_TRUE(view.grown(0.2 * w, 0.2 * w).contains(p));
    }
    EXPECT_GE(near.size(), 1u);
    EXPECT_LT(near.size(), groups.size());
    // Just outside the margin is dropped, just inside kept.
    const MapRect unit{1000, 1000, 100, 100};
    auto at = [](double x, double y) {
        MapGroup g;
        g.members = {0};
        const GeoPoint p = MapMath::unproject({x, y});
        g.lat = p.latitude;
        g.lon = p.longitude;
        return g;
    };
    EXPECT_EQ(MapGrouping::drawn({at(981, 1050), at(1050, 1119), at(979, 1050), at(1050, 1121)}, unit).size(), 2u);
}

TEST(MapHeat, DiscsGrowWithTheCountTable) {
    // Colour bands, each bound in the upper band.
    EXPECT_EQ(MapGrouping::heatColor(0.0), QColor(242, 201, 76));
    EXPECT_EQ(MapGrouping::heatColor(0.49), QColor(242, 201, 76));
    EXPECT_EQ(MapGrouping::heatColor(0.5), QColor(255, 138, 61));
    EXPECT_EQ(MapGrouping::heatColor(0.79), QColor(255, 138, 61));
    EXPECT_EQ(MapGrouping::heatColor(0.8), QColor(229, 72, 77));
    EXPECT_EQ(MapGrouping::heatColor(1.0), QColor(229, 72, 77));

    const MapRect rect{MapMath::worldSize / 2 - 50000, MapMath::worldSize / 2 - 30000, 100000, 60000};
    const double unit =
        100000 / 1000.0 * 23.4 * MapGrouping::metresPerMapPoint(MapMath::unproject(rect.centre()).latitude);
    auto groupOf = [](int n, double lon) {
        MapGroup g;
        for (int i = 0; i < n; ++i)
            g.members.push_back(i);
        g.lat = 0.001 * n;
        g.lon = lon * n;
        g.id = n;
        return g;
    };
    // One group alone is the fullest: level 1.
    auto one = MapGrouping::heatDiscs({groupOf(3, 0.01)}, rect, 1000);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].level, 1.0);
    EXPECT_NEAR(one[0].radiusMetres, 1.3 * unit, 1e-9);
    EXPECT_EQ(one[0].fill.rgb(), QColor(229, 72, 77).rgb());
    EXPECT_NEAR(one[0].fill.alphaF(), 0.58, 0.005);
    // Groups of 1 and 99: the small one at ln 2 / ln 100.
    auto two = MapGrouping::heatDiscs({groupOf(1, 0.01), groupOf(99, 0.02)}, rect, 1000);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].level, std::log(2) / std::log(100), 1e-12);
    EXPECT_EQ(two[0].fill.rgb(), QColor(242, 201, 76).rgb());
    EXPECT_NEAR(two[0].radiusMetres, unit * (0.6 * two[0].level + 0.7), 1e-9);
    EXPECT_NEAR(two[0].radiusMetres / unit, 0.79, 0.005);
    EXPECT_NEAR(two[0].fill.alphaF(), 0.325, 0.005);
    EXPECT_EQ(two[1].id, 99);
    // No groups: no discs.
    EXPECT_TRUE(MapGrouping::heatDiscs({}, rect, 1000).empty());
}
