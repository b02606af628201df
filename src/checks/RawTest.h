#pragma once
// The --rawtest benchmark: the RAW clipping statistics of every RAW file in a
// folder, each computed once and timed.

#include <QString>
#include <QStringList>

namespace Benchmark {

// Reads the folder after --rawtest in the arguments; prints one line per RAW
// file ("name | N ms | highlights X · shadows Y | overlay WxH" or
// "name | FAILED"), or the usage line without a folder.
void rawTest(const QStringList& arguments);

// A share from 0 to 1 as the benchmark prints it: "0%", "<0.1%", "1.2%".
QString percentText(double share);

}  // namespace Benchmark
