#pragma once
// The --bench mode: times the folder scan, the sidecar reading, the reading of
// locations from the files and the four kinds of image decode on a real
// folder, one photo after the other on this thread, and prints the figures.

#include <QList>
#include <QString>
#include <QStringList>

namespace Benchmark {

// Reads `--bench <folder>`, `--scan-only` and `--verbose` from the arguments.
// Prints only; never fails.
void run(const QStringList& arguments);

// "median %.1f ms · p95 %.1f ms · max %.1f ms" of the times, or "n/a".
QString stats(QList<double> times);

}  // namespace Benchmark
