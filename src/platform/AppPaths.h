#pragma once
// Where Kelvo keeps its own files, following the XDG base directories.

#include <QString>

namespace AppPaths {

// The one reverse-DNS application id (also the .desktop file's name).
inline constexpr char applicationId[] = "org.kelvo.Kelvo";

QString configDir();     // $XDG_CONFIG_HOME/kelvo
QString dataDir();       // $XDG_DATA_HOME/kelvo
QString cacheDir();      // $XDG_CACHE_HOME/kelvo
QString settingsFile();  // configDir()/settings.json

// True when a display server is reachable; a check mode without one switches
// Qt to its offscreen platform before the application object exists.
bool hasDisplay();
void useOffscreenWithoutDisplay();

}  // namespace AppPaths
