#pragma once
// The --xmptest mode: marks and locations written into new sidecars, another
// tool's sidecar and a location-only sidecar, and read back.

namespace Benchmark {

// Prints one PASS/FAIL line per check; true when all passed.
bool xmpTest();

}  // namespace Benchmark
