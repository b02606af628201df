// The atlas reader: arcs decoded from their quantized deltas, rings stitched
// from forward and reversed arcs, shared borders, and damaged documents that
// give an error instead of a crash. Then the offline base map painted from
// the hand-written topology.

#include "location/TopoJSON.h"
#include "location/MapTiles.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using TopoJSON::Point;
using TopoJSON::Topology;

namespace {

Topology fixtureTopology() {
    QFile file(TestSupport::fixture(QStringLiteral("map/two-squares.topojson")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Topology::parse(file.readAll());
}

}  // namespace

TEST(TopoJSON, DecodesArcsAndStitchesRings) {
    const Topology topo = fixtureTopology();
    ASSERT_TRUE(topo.ok()) << topo.error().toStdString();
    ASSERT_EQ(topo.arcs().size(), 4u);
    // Quantized (4,0),(4,4) at scale 0.5/0.25 from (10,40).
    EXPECT_EQ(topo.arcs()[0], (TopoJSON::Line{{12, 40}, {12, 41}}));

    const auto countries = topo.rings(QStringLiteral("countries"));
    ASSERT_EQ(countries.size(), 2u);
    EXPECT_EQ(countries[0], (TopoJSON::Line{{12, 40}, {12, 41}, {10, 41}, {10, 40}, {12, 40}}));
    // Reversed arcs: the shared arc backwards, then the east arc backwards.
    EXPECT_EQ(countries[1], (TopoJSON::Line{{12, 41}, {12, 40}, {14, 40}, {14, 41}, {12, 41}}));

    // The land: the outline and its hole, both closed.
    const auto land = topo.rings(QStringLiteral("land"));
    ASSERT_EQ(land.size(), 2u);
    EXPECT_EQ(land[0].size(), 7u);
    EXPECT_EQ(land[0].front(), land[0].back());
    EXPECT_EQ(land[1], (TopoJSON::Line{{11, 40.25}, {11.5, 40.25}, {11.5, 40.5}, {11, 40.5}, {11, 40.25}}));

    // Only the arc both countries use is a border.
    const auto borders = topo.sharedArcs(QStringLiteral("countries"));
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(borders[0], topo.arcs()[0]);
    EXPECT_TRUE(topo.sharedArcs(QStringLiteral("land")).empty());

    // Lines; points and null geometries carry nothing to draw.
    EXPECT_EQ(topo.lines(QStringLiteral("paths")).size(), 1u);
    EXPECT_TRUE(topo.rings(QStringLiteral("nothing")).empty());
}

TEST(TopoJSON, DamagedDocumentsGiveAnError) {
    const std::string deep = [] {
        std::string s = R"({"type":"Topology","arcs":[[[0,0],[1,1]]],"objects":{"x":)";
        for (int i = 0; i < 40; ++i)
            s += R"({"type":"GeometryCollection","geometries":[)";
        s += R"({"type":"LineString","arcs":[0]})";
        for (int i = 0; i < 40; ++i)
            s += "]}";
        return s + "}}";
    }();
    struct Case {
        const char* what;
        std::string json;
    };
    const std::vector<Case> cases{
        {"not JSON", "{\"type\":\"Topology\",\"arcs\":["},
        {"not a topology", R"({"type":"FeatureCollection","features":[]})"},
        {"an array at the top", "[1,2,3]"},
        {"no arcs", R"({"type":"Topology","objects":{}})"},
        {"a reference past the arcs",
         R"({"type":"Topology","arcs":[[[0,0],[1,1]]],"objects":{"a":{"type":"LineString","arcs":[1]}}})"},
        {"a reversed reference past the arcs",
         R"({"type":"Topology","arcs":[[[0,0],[1,1]]],"objects":{"a":{"type":"Polygon","arcs":[[-2]]}}})"},
        {"a fractional reference",
         R"({"type":"Topology","arcs":[[[0,0],[1,1]]],"objects":{"a":{"type":"LineString","arcs":[0.5]}}})"},
        {"a huge reference",
         R"({"type":"Topology","arcs":[[[0,0],[1,1]]],"objects":{"a":{"type":"LineString","arcs":[1e300]}}})"},
        {"a position of text", R"({"type":"Topology","arcs":[[["a",0]]],"objects":{}})"},
        {"a short position", R"({"type":"Topology","arcs":[[[1]]],"objects":{}})"},
        {"a broken transform", R"({"type":"Topology","transform":{"scale":[1]},"arcs":[],"objects":{}})"},
        {"a geometry without type", R"({"type":"Topology","arcs":[],"objects":{"a":{"arcs":[]}}})"},
        {"rings that are not lists", R"({"type":"Topology","arcs":[],"objects":{"a":{"type":"Polygon","arcs":[3]}}})"},
        {"too deep", deep},
    };
    for (const Case& c : cases) {
        const Topology topo = Topology::parse(QByteArray::fromStdString(c.json));
        EXPECT_FALSE(topo.ok()) << c.what;
        EXPECT_TRUE(topo.arcs().empty()) << c.what;
        EXPECT_TRUE(topo.rings(QStringLiteral("a")).empty()) << c.what;
    }
    // Unquantized arcs are taken as written.
    const Topology plain = Topology::parse(R"({"type":"Topology","arcs":[[[1.5,2],[3,4]]],"objects":{}})");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.arcs()[0], (TopoJSON::Line{{1.5, 2}, {3, 4}}));
}

TEST(BaseMap, PaintsLandBordersAndSea) {
    const Topology topo = fixtureTopology();
    const auto map = BaseMap::fromTopologies(topo, topo);
    ASSERT_TRUE(map);
    // The pixel of a place in the level-6 tile that holds it.
    auto pixelAt = [&](double lat, double lon) {
        const int z = 6;
        const double span = MapTiles::tileSpan(z);
        const MapMath::MapPoint m = MapMath::project({lat, lon});
        const TileId id{z, int(m.x / span), int(m.y / span)};
        const QImage tile = map->render(id);
        EXPECT_EQ(tile.size(), QSize(256, 256));
        return tile.pixelColor(int((m.x - id.x * span) / span * 256), int((m.y - id.y * span) / span * 256));
    };
    EXPECT_EQ(pixelAt(40.8, 10.5), MapTiles::land);   // inside the west square
    EXPECT_EQ(pixelAt(40.37, 11.25), MapTiles::sea);  // in the hole
    EXPECT_EQ(pixelAt(39.5, 12), MapTiles::sea);      // south of both
    // An empty topology makes no map: the canvas then paints plain sea.
    EXPECT_FALSE(BaseMap::fromTopologies(Topology{}, Topology{}));
}
