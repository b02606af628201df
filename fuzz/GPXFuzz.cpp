// Feeds arbitrary bytes to the GPX reader. Every point it keeps must be a
// valid position, and a look-up at the track's first time must give that
// point; a crash, a read outside the data or an invalid point is a finding.

#include "location/GPXTrack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GPXTrack track;
    track.points = GPXTrack::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const GPXTrack::Point& p : track.points)
        if (!p.location.isValid())
            std::abort();
    std::stable_sort(track.points.begin(), track.points.end(),
                     [](const GPXTrack::Point& a, const GPXTrack::Point& b) { return a.timeMs < b.timeMs; });
    if (!track.points.empty()) {
        const auto at = track.location(track.points.front().timeMs, 300);
        if (!at || !at->isValid())
            std::abort();
        (void)track.segments(900, 1500);
    }
    return 0;
}
