#include "checks/OwnFolders.h"

#include "platform/AppPaths.h"
#include "platform/Settings.h"

#include <QDir>

namespace CheckSupport {

bool useOwnFolders(const QString& workFolder) {
    const QString home = workFolder + QStringLiteral("/.own");
    const struct {
        const char* variable;
        const char* below;
    } roots[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
    for (const auto& r : roots) {
        const QString dir = home + QLatin1Char('/') + QLatin1String(r.below);
        QDir().mkpath(dir);
        qputenv(r.variable, QFile::encodeName(dir));
    }
    // The shared store is made on first use; if that happened before, it is
    // the user's own file and every write would land there.
    return Settings::shared().file() == AppPaths::settingsFile() &&
           AppPaths::settingsFile().startsWith(home + QLatin1Char('/'));
}

}  // namespace CheckSupport
