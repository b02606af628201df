// Feeds arbitrary bytes to the atlas reader and asks every object for its
// rings, lines and borders. A topology that parses must hand out only
// finite coordinates; a crash or a read outside the arcs is a finding.

#include "location/TopoJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const std::vector<TopoJSON::Line>& lines) {
    for (const TopoJSON::Line& line : lines)
        for (const TopoJSON::Point& p : line)
            if (!std::isfinite(p.lon) || !std::isfinite(p.lat))
                std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TopoJSON::Topology topo =
        TopoJSON::Topology::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!topo.ok() && !topo.arcs().empty())
        std::abort();
    check(topo.arcs());
    for (const QString& name : topo.objectNames()) {
        check(topo.rings(name));
        check(topo.lines(name));
        check(topo.sharedArcs(name));
    }
    return 0;
}
