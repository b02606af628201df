/*
 * Works out Kelvo's directories from the environment anew at each call, with a fallback below the
 * home directory, and selects Qt's offscreen platform when no display is set; no directory is
 * created here.
 */
#include "platform/AppPaths.h"

#include <QDir>

namespace AppPaths {

namespace {

QString xdg(const char* variable, const char* fallbackBelowHome) {
    const QByteArray value = qgetenv(variable);
    // The XDG rules ignore relative paths.
    if (!value.isEmpty() && value.startsWith('/'))
        return QFile::decodeName(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

}  // namespace

QString configDir() {
    return xdg("XDG_CONFIG_HOME", ".config") + QStringLiteral("/kelvo");
}
QString dataDir() {
    return xdg("XDG_DATA_HOME", ".local/share") + QStringLiteral("/kelvo");
}
QString cacheDir() {
    return xdg("XDG_CACHE_HOME", ".cache") + QStringLiteral("/kelvo");
}
QString settingsFile() {
    return configDir() + QStringLiteral("/settings.json");
}

bool hasDisplay() {
    // Looks only at the variables, without connecting; an empty one counts as unset.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void useOffscreenWithoutDisplay() {
    // A platform already chosen in the environment is kept.
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace AppPaths
