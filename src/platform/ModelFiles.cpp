#include "platform/ModelFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ModelFiles {

namespace {

QStringList candidates() {
    QStringList dirs;
    // The override is the only place looked at, so pointing it at an empty
    // folder shows how Kelvo does without its models.
    const QString env = qEnvironmentVariable("KELVO_MODELS_DIR");
    if (!env.isEmpty())
        return {env};
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kelvo/models");
#ifdef KELVO_SOURCE_MODELS
    dirs << QStringLiteral(KELVO_SOURCE_MODELS);
#endif
    return dirs;
}

}  // namespace

QString folder() {
    for (const QString& dir : candidates())
        if (QFileInfo(dir).isDir())
            return QDir(dir).canonicalPath();
    return {};
}

QString find(const QString& relativePath) {
    for (const QString& dir : candidates()) {
        const QFileInfo file(dir + QLatin1Char('/') + relativePath);
        if (file.isFile() && file.size() > 0)
            return file.canonicalFilePath();
    }
    return {};
}

}  // namespace ModelFiles
