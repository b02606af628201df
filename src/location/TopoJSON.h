#pragma once
// A reader of TopoJSON topologies (the atlas the offline map draws): shared
// arcs, optionally quantized and delta-encoded, and the polygons and lines
// of named objects that refer to them. Untrusted input: every index, count
// and number is checked, and a bad document gives an error, never a crash.

#include <QByteArray>
#include <QString>

#include <vector>

namespace TopoJSON {

struct Point {
    double lon = 0;
    double lat = 0;
    bool operator==(const Point&) const = default;
};
using Line = std::vector<Point>;

// Limits that keep a hostile file from exhausting memory.
constexpr size_t maxPoints = 20'000'000;
constexpr int maxDepth = 16;

class Topology {
public:
    // Parses the document; on failure error() says why and the topology is empty.
    static Topology parse(const QByteArray& json);

    const QString& error() const { return error_; }
    bool ok() const { return error_.isEmpty(); }
    // The arcs in degrees, transform applied.
    const std::vector<Line>& arcs() const { return arcs_; }
    std::vector<QString> objectNames() const;

    // Every ring of the object's polygons and multipolygons, stitched from
    // its arcs (closed: the last point repeats the first). Filled with the
    // even-odd rule they give the areas with their holes.
    std::vector<Line> rings(const QString& object) const;
    // The lines of the object's line strings.
    std::vector<Line> lines(const QString& object) const;
    // Arcs used by two or more of the object's geometries: the borders
    // between its areas, coasts left out.
    std::vector<Line> sharedArcs(const QString& object) const;

private:
    struct Geometry {
        enum class Kind { polygon, line } kind = Kind::polygon;
        // For polygons: rings of arc references; for lines: one list.
        std::vector<std::vector<int>> parts;
    };
    struct Object {
        QString name;
        // One entry per leaf geometry (a multipolygon is one geometry).
        std::vector<std::vector<Geometry>> geometries;
    };
    Line stitch(const std::vector<int>& refs) const;
    // The object's parts of one kind, stitched, each kept when it has at least minPoints.
    std::vector<Line> stitched(const QString& object, Geometry::Kind kind, size_t minPoints) const;
    bool validRef(int ref) const;

    std::vector<Line> arcs_;
    std::vector<Object> objects_;
    QString error_;

    friend struct Parser;
};

}  // namespace TopoJSON
