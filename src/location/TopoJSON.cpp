/*
 * Reads TopoJSON text into arcs and named objects whose geometries refer to those arcs by number,
 * and joins the arcs into lines and rings on request. The arcs are read first, because each
 * reference is checked against them as the geometries are read. The first error ends the parse and
 * leaves an empty topology that carries just the message. After that the queries only read: rings
 * and lines are stitched from references, while shared borders come from counting how many
 * features use each arc.
 */
#include "location/TopoJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <set>

namespace TopoJSON {

// Fills the topology it refers to. Its reading methods return false once an error is recorded, and
// each caller passes that up without going on.
struct Parser {
    Topology& topo;
    size_t points = 0;

    bool fail(const QString& why) {
        // Keeps the first reason. The fixed false lets callers record and leave in one statement.
        if (topo.error_.isEmpty())
            topo.error_ = why;
        return false;
    }

    // Numbers written as strings are refused, not converted.
    static bool number(const QJsonValue& v, double& out) {
        if (!v.isDouble())
            return false;
        out = v.toDouble();
        return std::isfinite(out);
    }

    bool arcs(const QJsonValue& value, const QJsonObject& root) {
        if (!value.isArray())
            return fail(QStringLiteral("The topology has no arcs"));
        bool quantized = false;
        double sx = 1, sy = 1, tx = 0, ty = 0;
        // With a transform the positions are steps from the one before, in units of the scale;
        // without it they are plain coordinates.
        if (root.contains(QLatin1String("transform"))) {
            const QJsonObject t = root.value(QLatin1String("transform")).toObject();
            const QJsonArray scale = t.value(QLatin1String("scale")).toArray();
            const QJsonArray translate = t.value(QLatin1String("translate")).toArray();
            if (scale.size() != 2 || translate.size() != 2 || !number(scale[0], sx) || !number(scale[1], sy) ||
                !number(translate[0], tx) || !number(translate[1], ty))
                return fail(QStringLiteral("The topology's transform is not two scales and two offsets"));
            quantized = true;
        }
        const QJsonArray list = value.toArray();
        topo.arcs_.reserve(size_t(list.size()));
        for (const QJsonValue& arcValue : list) {
            if (!arcValue.isArray())
                return fail(QStringLiteral("An arc is not a list of positions"));
            const QJsonArray positions = arcValue.toArray();
            // Summed over all arcs and tested before the line reserves memory, so many small arcs
            // count against the limit like one large one.
            points += size_t(positions.size());
            if (points > maxPoints)
                return fail(QStringLiteral("The topology has too many points"));
            Line line;
            line.reserve(size_t(positions.size()));
            // Restarts at zero for each arc, so arcs decode independently. With scale 0.5 and
            // offset -180, first values 10 and 2 give running sums 10 and 12, hence -175 and -174.
            double x = 0, y = 0;
            for (const QJsonValue& posValue : positions) {
                const QJsonArray pos = posValue.toArray();
                double a = 0, b = 0;
                // Values after the second are ignored. An entry that is no array reads as an empty
                // one and fails here.
                if (pos.size() < 2 || !number(pos[0], a) || !number(pos[1], b))
                    return fail(QStringLiteral("An arc position is not a pair of numbers"));
                if (quantized) {
                    x += a;
                    y += b;
                    line.push_back({x * sx + tx, y * sy + ty});
                } else {
                    line.push_back({a, b});
                }
                // Finite input can still overflow in the sum or the product, so the result is
                // tested as well.
                if (!std::isfinite(line.back().lon) || !std::isfinite(line.back().lat))
                    return fail(QStringLiteral("An arc position is out of range"));
            }
            topo.arcs_.push_back(std::move(line));
        }
        return true;
    }

    bool refs(const QJsonValue& value, std::vector<int>& out) {
        if (!value.isArray())
            return fail(QStringLiteral("A geometry's arcs are not a list"));
        const QJsonArray list = value.toArray();
        for (const QJsonValue& v : list) {
            double d = 0;
            // The bound comes before the cast, because converting a double outside the range of
            // int is undefined; 2e9 lies just inside it.
            if (!number(v, d) || d != std::floor(d) || std::abs(d) > 2e9)
                return fail(QStringLiteral("An arc reference is not a whole number"));
            const int ref = int(d);
            if (!topo.validRef(ref))
                return fail(QStringLiteral("An arc reference points past the arcs"));
            out.push_back(ref);
        }
        return true;
    }

    // Reads one polygon, each ring a list of arc references. It is added after all its rings have
    // been read, so a bad ring leaves nothing half-built in the list.
    bool polygon(const QJsonValue& value, std::vector<Topology::Geometry>& into) {
        if (!value.isArray())
            return fail(QStringLiteral("A polygon is not a list of rings"));
        Topology::Geometry g;
        for (const QJsonValue& ring : value.toArray()) {
            std::vector<int> r;
            if (!refs(ring, r))
                return false;
            g.parts.push_back(std::move(r));
        }
        into.push_back(std::move(g));
        return true;
    }

    // A leaf geometry adds one feature; a collection adds each of its members.
    bool geometry(const QJsonValue& value, std::vector<std::vector<Topology::Geometry>>& features, int depth) {
        // Collections may hold collections; the limit keeps deep nesting in the data from
        // exhausting the call stack.
        if (depth > maxDepth)
            return fail(QStringLiteral("The geometries nest too deeply"));
        if (!value.isObject())
            return fail(QStringLiteral("A geometry is not an object"));
        const QJsonObject o = value.toObject();
        const QString type = o.value(QLatin1String("type")).toString();
        const QJsonValue arcs = o.value(QLatin1String("arcs"));
        std::vector<Topology::Geometry> feature;
        if (type == QLatin1String("GeometryCollection")) {
            const QJsonValue members = o.value(QLatin1String("geometries"));
            if (!members.isArray())
                return fail(QStringLiteral("A geometry collection has no geometries"));
            for (const QJsonValue& m : members.toArray())
                if (!geometry(m, features, depth + 1))
                    return false;
            // Returns without adding a feature of its own. The members stay separate features,
            // which sharedArcs() needs to tell neighbouring countries apart.
            return true;
        }
        if (type == QLatin1String("Polygon")) {
            if (!polygon(arcs, feature))
                return false;
        } else if (type == QLatin1String("MultiPolygon")) {
            if (!arcs.isArray())
                return fail(QStringLiteral("A multipolygon is not a list of polygons"));
            // All the polygons go into one feature, so an arc that two of them use counts once for
            // sharedArcs().
            for (const QJsonValue& p : arcs.toArray())
                if (!polygon(p, feature))
                    return false;
        } else if (type == QLatin1String("LineString")) {
            Topology::Geometry g{.kind = Topology::Geometry::Kind::line};
            std::vector<int> r;
            if (!refs(arcs, r))
                return false;
            g.parts.push_back(std::move(r));
            feature.push_back(std::move(g));
        } else if (type == QLatin1String("MultiLineString")) {
            if (!arcs.isArray())
                return fail(QStringLiteral("A multi-line is not a list of lines"));
            // One geometry with a part per line; stitched() joins each part by itself, so separate
            // lines do not run together.
            Topology::Geometry g{.kind = Topology::Geometry::Kind::line};
            for (const QJsonValue& l : arcs.toArray()) {
                std::vector<int> r;
                if (!refs(l, r))
                    return false;
                g.parts.push_back(std::move(r));
            }
            feature.push_back(std::move(g));
        } else {
            // A type that is missing or not text is an error, but null or an unknown name passes
            // and adds an empty feature.
            const QJsonValue kind = o.value(QLatin1String("type"));
            if (!kind.isNull() && !kind.isString())
                return fail(QStringLiteral("A geometry has no type"));
        }
        // Points, multipoints and null geometries have no arcs: nothing to draw.
        features.push_back(std::move(feature));
        return true;
    }
};

Topology Topology::parse(const QByteArray& json) {
    Topology topo;
    Parser parser{topo};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        topo.error_ = QStringLiteral("Not a JSON object");
        return topo;
    }
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("type")).toString() != QLatin1String("Topology")) {
        topo.error_ = QStringLiteral("Not a topology");
        return topo;
    }
    bool good = parser.arcs(root.value(QLatin1String("arcs")), root);
    const QJsonObject objects = root.value(QLatin1String("objects")).toObject();
    // Stops at the first object that fails. Depth counts from 0 for each object.
    for (auto it = objects.begin(); good && it != objects.end(); ++it) {
        Object o{.name = it.key()};
        good = parser.geometry(it.value(), o.geometries, 0);
        topo.objects_.push_back(std::move(o));
    }
    if (!good) {
        // Saved first, since the assignment below wipes the message along with the arcs and
        // objects read so far.
        const QString why = topo.error_;
        topo = Topology{};
        topo.error_ = why;
    }
    return topo;
}

bool Topology::validRef(int ref) const {
    // A negative reference means an arc walked backwards: ~ turns -1 into arc 0 and -3 into arc 2.
    // With three arcs the valid references run from -3 to 2.
    const qint64 index = ref >= 0 ? ref : ~qint64(ref);
    return index >= 0 && index < qint64(arcs_.size());
}

std::vector<QString> Topology::objectNames() const {
    std::vector<QString> names;
    for (const Object& o : objects_)
        names.push_back(o.name);
    return names;
}

// Joins arcs end to end without repeating the joints. With arc 0 as A, B, C and arc 1 as E, D, C,
// the references 0 and -2 give A, B, C, D, E: the second arc is reversed and its leading C left
// out. Invalid references and empty arcs are passed over.
Line Topology::stitch(const std::vector<int>& refs) const {
    Line out;
    for (const int ref : refs) {
        if (!validRef(ref))
            continue;
        const Line& arc = arcs_[size_t(ref >= 0 ? ref : ~ref)];
        if (arc.empty())
            continue;
        // Each arc after the first starts where the one before ended.
        const size_t skip = out.empty() ? 0 : 1;
        if (ref >= 0) {
            out.insert(out.end(), arc.begin() + qsizetype(std::min(skip, arc.size())), arc.end());
        } else {
            // Testing before the decrement lets an unsigned index run down to 0: three points with
            // one skipped visit 1 and then 0.
            for (size_t i = arc.size() - std::min(skip, arc.size()); i-- > 0;)
                out.push_back(arc[i]);
        }
    }
    return out;
}

// Collects every part of the wanted kind from the named object, in file order within it. Parts
// with fewer than minPoints are left out, and an unknown name gives an empty list.
std::vector<Line> Topology::stitched(const QString& object, Geometry::Kind kind, size_t minPoints) const {
    std::vector<Line> out;
    for (const Object& o : objects_) {
        if (o.name != object)
            continue;
        for (const auto& feature : o.geometries)
            for (const Geometry& g : feature)
                if (g.kind == kind)
                    for (const auto& part : g.parts) {
                        Line line = stitch(part);
                        if (line.size() >= minPoints)
                            out.push_back(std::move(line));
                    }
    }
    return out;
}

std::vector<Line> Topology::rings(const QString& object) const {
    // Fewer than three points enclose no area.
    return stitched(object, Geometry::Kind::polygon, 3);
}

std::vector<Line> Topology::lines(const QString& object) const {
    // A line needs two ends.
    return stitched(object, Geometry::Kind::line, 2);
}

// Finds inner borders by counting, for each arc, the features that use it. Two neighbours may list
// the same border as 5 and -6, one for each direction; both mean arc 5, which then counts two and
// is returned once, in its stored direction.
std::vector<Line> Topology::sharedArcs(const QString& object) const {
    std::vector<int> users(arcs_.size(), 0);
    for (const Object& o : objects_) {
        if (o.name != object)
            continue;
        for (const auto& feature : o.geometries) {
            // A set, so a feature that uses an arc several times counts once and does not make its
            // own outline look shared.
            std::set<size_t> used;
            for (const Geometry& g : feature)
                for (const auto& part : g.parts)
                    for (const int ref : part)
                        if (validRef(ref))
                            used.insert(size_t(ref >= 0 ? ref : ~ref));
            for (const size_t index : used)
                ++users[index];
        }
    }
    std::vector<Line> out;
    // Walks the arcs themselves, so each border comes out as its own line, unjoined; an arc of a
    // single point is left out.
    for (size_t i = 0; i < arcs_.size(); ++i)
        if (users[i] >= 2 && arcs_[i].size() >= 2)
            out.push_back(arcs_[i]);
    return out;
}

}  // namespace TopoJSON
