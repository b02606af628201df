#pragma once
// The --exporttest mode: the first still photo of a folder exported in every
// format the system can write, with and without metadata, under the three
// rules for a taken name, within a size limit, developed from RAW and with
// numbered names. The folder is only read; the copies go to a temporary
// folder of the mode's own, which it removes at the end.

#include <QStringList>

namespace Benchmark {

// Prints one PASS/FAIL line per check and a few measurement lines; true
// when every check passed.
bool exportTest(const QStringList& arguments);

}  // namespace Benchmark
