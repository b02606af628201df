#pragma once
// The --featuretest mode: on a real folder of photos, the analysis is saved
// and read back from disk, and the IPTC keyword handling survives a sidecar.

#include <QStringList>

namespace Benchmark {

// Prints one PASS/FAIL line per check (and lines for what this build lacks);
// true when every check that ran passed.
bool featureTest(const QStringList& arguments);

}  // namespace Benchmark
