#pragma once
// The --videotest mode: clips across the program (their texts, side files,
// names under a suffix, the scanner's grouping of a card, details and frames,
// a clip's sidecar, importing the card) on sample media it makes itself, and
// an optional timing pass over a folder of real clips.

#include <QString>
#include <QStringList>

#include <optional>

namespace Benchmark {

// The folder of the timing pass: the argument right after the first
// "--videotest", unless there is none or it begins with "--".
std::optional<QString> videoTestFolder(const QStringList& arguments);

// True when no check failed.
bool videoTest(const QStringList& arguments);

}  // namespace Benchmark
