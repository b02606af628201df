#pragma once

#include <QStringList>

namespace Benchmark {

// --gpswritetest <folder>: writes a location into a copy of every photo
// file of the folder that can take one, checks it and takes it out again.
bool gpsWriteTest(const QStringList& arguments);

}  // namespace Benchmark
