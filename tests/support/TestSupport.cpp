#include "support/TestSupport.h"

#include "model/ImageProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Like the application, every test binary sets the metadata libraries up
// before any test starts threads.
const bool librariesReady = (ImageProperties::initializeLibraries(), true);

}  // namespace

namespace TestSupport {

QString fixtures() {
    const QByteArray env = qgetenv("KELVO_FIXTURES");
    return env.isEmpty() ? QStringLiteral(KELVO_FIXTURES) : QString::fromLocal8Bit(env);
}

QString fixture(const QString& relative) { return fixtures() + QLatin1Char('/') + relative; }

QString kelvoBinary() { return QStringLiteral(KELVO_BINARY); }

QString writeFile(const QString& root, const QString& relative, const QByteArray& content) {
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace TestSupport
