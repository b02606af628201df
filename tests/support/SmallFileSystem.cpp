/*
 * One test runs in two processes. The outer one calls runInside(), which probes whether the mount
 * is possible, then starts this same binary with a filter for the current test and an environment
 * variable naming the mounted folder. The inner one sees that variable through mounted() and goes
 * on to the test body, where fill() can use up the space.
 */
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace SmallFileSystem {

namespace {
// Set for the inner process alone; a value in the outer environment would make the test take
// itself for the inner run.
constexpr char variable[] = "KELVO_SMALL_FS";
}

QString mounted() {
    return qEnvironmentVariable(variable);
}

// Has to be called from within a running test, whose name becomes the filter. Returns before the
// inner start leave ran false, which the macro reports as skipped.
Outcome runInside(int kibibytes) {
    Outcome outcome;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        outcome.output = QStringLiteral("unshare (util-linux) is not installed");
        return outcome;
    }
    QTemporaryDir scratch;
    const QString point = scratch.filePath(QStringLiteral("small"));
    QFile::remove(point);
    if (!QDir().mkpath(point)) {
        outcome.output = QStringLiteral("no scratch folder");
        return outcome;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());

    // First whether this machine lets an unprivileged user do it at all.
    QProcess probe;
    // The trial mount lives in the probe's own namespace and goes away with it, so the inner run
    // mounts afresh.
    probe.start(unshare, {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                          QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                          QStringLiteral("none"), point});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        outcome.output = QStringLiteral("a user namespace with a tmpfs cannot be made here: ") +
                         QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return outcome;
    }

    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), point);
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // The word after the script becomes $0 and the folder $1; shift drops the folder, leaving the
    // binary and its filter for exec, which hands the test's exit code straight back.
    const QString script =
        QStringLiteral("mount -t tmpfs -o size=%1k none \"$1\" && shift && exec \"$@\"").arg(kibibytes);
    inner.start(unshare,
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                 QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), point,
                 QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), QStringLiteral("--gtest_filter=") + filter});
    // A run that hangs counts as ran but not passed, so it fails the test rather than skipping it.
    if (!inner.waitForFinished(120000)) {
        inner.kill();
        inner.waitForFinished(5000);
        outcome.ran = true;
        outcome.output = QStringLiteral("the inner run did not end: ") + QString::fromLocal8Bit(inner.readAll());
        return outcome;
    }
    outcome.ran = true;
    outcome.output = QString::fromLocal8Bit(inner.readAll());
    // The exit code alone is not enough: a run whose filter matches nothing, or whose test is
    // skipped, also ends with 0.
    outcome.passed = inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0 &&
                     outcome.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return outcome;
}

QString fill(const QString& folder) {
    const QString path = folder + QStringLiteral("/.filler");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return path;
    const QByteArray block(4096, 'f');
    // A short write counts as progress and the loop goes on; it ends at the first error other than
    // an interruption.
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    // Smaller writes take the last partial block.
    for (;;) {
        const ssize_t n = ::write(fd, "f", 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    ::close(fd);
    return path;
}

}  // namespace SmallFileSystem
