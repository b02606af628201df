#pragma once
// A check mode drives the real Library, which reads and writes settings,
// library files and caches. Pointing those at the mode's work folder keeps a
// run (or a run killed half-way) from ever changing what the user has.

#include <QString>

namespace CheckSupport {

// Sends the settings store, the data folder and the cache folder below
// workFolder. Must run before anything touches Settings::shared(); false when
// the shared store already lives elsewhere (then the mode must not go on).
bool useOwnFolders(const QString& workFolder);

}  // namespace CheckSupport
