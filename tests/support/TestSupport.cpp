/*
 * Gives tests their sample files, scratch files and a way to run the built program as a child
 * process. Sample paths go through fixture(), which checks that they exist, while the paths
 * fixtures() and kelvoBinary() give are fixed at compile time. The metadata libraries are set up
 * by a static initializer, so that happens before main() in a binary that links this code.
 */
#include "support/TestSupport.h"

#include "model/ImageProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Like the application, every test binary sets the metadata libraries up
// before any test starts threads.
const bool librariesReady = (ImageProperties::initializeLibraries(), true);

}  // namespace

namespace TestSupport {

QString fixtures() {
    return QStringLiteral(KELVO_FIXTURES);
}

QString fixture(const QString& relative) {
    const QString path = fixtures() + QLatin1Char('/') + relative;
    // A sample file that is not there fails the test that asked for it, by
    // name, whatever the test then does with the path.
    if (!QFileInfo::exists(path))
        ADD_FAILURE() << "sample file missing: " << path.toStdString();
    return path;
}

QString kelvoBinary() {
    return QStringLiteral(KELVO_BINARY);
}

KelvoRun runKelvo(const QStringList& arguments, const QString& tmp) {
    QProcess p;
    // Starting from this process's environment also hands on the config, data and cache homes that
    // isolateDesktopFolders() may have set; only the variables inserted below differ.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", tmp);
    // Qt makes a runtime folder in the temporary folder when none is set.
    static QTemporaryDir runtime;
    // The folder is static, so all runs started by one test process share it, and it is removed
    // when that process ends.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(kelvoBinary(), arguments);
    p.waitForFinished(300000);
    // Standard error is a separate channel here and is not part of the result.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QString outputFolder() {
    const QString folder = QFileInfo(kelvoBinary()).absolutePath() + QStringLiteral("/test-output");
    QDir().mkpath(folder);
    return folder;
}

QString writeFile(const QString& root, const QString& relative, const QByteArray& content) {
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

// Root passes permission checks, so a test that takes rights away with setMode() can't count on
// being refused.
bool runningAsRoot() {
    return ::geteuid() == 0;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setMode(const QString& path, unsigned mode) {
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

std::map<std::string, std::string> exifOf(const QString& file) {
    std::map<std::string, std::string> values;
    // Exiv2 throws on a file it can't open or recognize, and the exception goes through to the
    // caller.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
    image->readMetadata();
    // A key that occurs twice keeps its last value.
    for (const auto& d : image->exifData())
        values[d.key()] = d.toString();
    return values;
}

QStringList copyCameraJpegs(const QString& folder, int count) {
    const QDir camera(fixture("jpeg/camera"));
    const QStringList all = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    QDir().mkpath(folder);
    QStringList copied;
    // QFile::copy() does not overwrite, so a name already in the folder is left out of the result.
    // The count limits the names tried, not the copies made: with 3 asked for and one already
    // there, two names come back.
    for (int i = 0; i < count && i < all.size(); ++i)
        if (QFile::copy(camera.filePath(all[i]), QDir(folder).filePath(all[i])))
            copied.append(all[i]);
    return copied;
}

// Changes the environment of the whole process, so call it before anything reads these paths, and
// keep scratch alive as long as they are used, since its destructor deletes the folder. Only the
// runtime folder is created here; the other three are just named.
void isolateDesktopFolders(const QTemporaryDir& scratch) {
    const QString runtime = scratch.filePath("runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.filePath("cache")));
}

}  // namespace TestSupport
