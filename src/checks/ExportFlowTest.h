#pragma once
// The --exportflow mode: whole export runs over a copy of a real shoot, the
// way a user's exports run: next to the originals with their markers, a
// second export beside the first, numbered into a chosen folder with the tree
// kept, into a folder of originals, stopped half-way, and five full runs whose
// memory use is measured. The photo folder is only read.

#include <QStringList>

#include <cstdint>

namespace ExportFlowTest {

// true when no check failed.
bool run(const QStringList& arguments);

// The process's own physical memory in bytes (its anonymous pages, in memory
// or swapped out); 0 when it cannot be read.
std::uint64_t footprint();

// "12 MB": whole mebibytes, rounded down.
QString mb(std::uint64_t bytes);

}  // namespace ExportFlowTest
