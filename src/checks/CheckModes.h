#pragma once
// The command-line check and benchmark modes. They run before any window
// exists and report on standard output only.

#include <QStringList>

#include <optional>

namespace CheckModes {

// The flags in the order they are tested.
const QStringList& flags();

// The first flag present as a whole argument, if any.
std::optional<QString> requestedFlag(const QStringList& arguments);

// The arguments that directly follow the flag (up to the next argument that
// begins with "--").
QStringList argumentsAfter(const QStringList& arguments, const QString& flag);

// Runs the mode the arguments ask for and gives the process exit status;
// absent when no check-mode flag is present.
std::optional<int> run(const QStringList& arguments);

}  // namespace CheckModes
