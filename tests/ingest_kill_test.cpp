// The card import killed at random moments, for real: a child process runs
// the import with backup and verify and is sent SIGKILL while it copies.
// Whatever moment it dies in, every file under a final name in either
// destination is a whole copy of its card file; the next import copies what
// is missing under the card's own names (no "-2" beside a damaged copy) and
// clears the hidden copies the killed ones left. And a name already taken by
// other bytes is said in the summary.

#include "ingest/Ingester.h"
#include "platform/MainThread.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "views/IngestSheet.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <iostream>

namespace {

const char childVar[] = "KELVO_INGEST_KILL_CHILD_FOLDER";

IngestOptions optionsIn(const QString& dir, const Settings* settings) {
    return IngestOptions{.source = dir + "/card",
                         .primary = dir + "/primary",
                         .backup = dir + "/backup",
                         .folderPattern = "",
                         .namePattern = "{name}",
                         .skipExisting = true,
                         .verify = true,
                         .settings = settings};
}

IngestResult importNow(const IngestOptions& options) {
    LibraryHarness::application();
    IngestProgress progress;
    IngestResult result = Ingester::run(options, progress);
    bool arrived = false;
    MainThread::post([&] { arrived = true; });
    EXPECT_TRUE(LibraryHarness::runUntil([&] { return arrived; }));
    return result;
}

QByteArray noise(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Names below the folder: the visible files, and Kelvo's hidden copies.
struct Found {
    QStringList files, hidden;
};
Found found(const QString& folder) {
    Found f;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        (name.startsWith('.') ? f.hidden : f.files) << name;
    }
    return f;
}

}  // namespace

// Not a test by itself: the body of the child the kill test starts.
TEST(IngestChild, ImportTheCard) {
    const QString dir = qEnvironmentVariable(childVar);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as a child of the kill test";
    LibraryHarness::application();
    Settings settings(dir + "/settings.json");
    IngestProgress progress;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    Ingester::run(optionsIn(dir, &settings), progress);
    std::_Exit(0);
}

TEST(IngestKilled, EveryFileUnderAFinalNameIsAWholeCopyOfItsSource) {
    QTemporaryDir dir;
    // Ten RAW + JPEG pairs, large enough that a kill lands inside a copy.
    QHash<QString, std::optional<QByteArray>> sources;
    for (int i = 1; i <= 10; ++i)
        for (const auto& [ext, size] : {std::pair{"CR2", 6 << 20}, std::pair{"JPG", 2 << 20}}) {
            const QString name = QStringLiteral("IMG_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(ext);
            const QString path = TestSupport::writeFile(dir.path(), "card/DCIM/100CANON/" + name, noise(size));
            sources.insert(name, Ingester::hashFile(path));
        }
    const QString primary = dir.filePath("primary"), backup = dir.filePath("backup");

    constexpr int rounds = 16;
    int killedMidway = 0, caughtInACopy = 0;
    QSet<QString> hiddenSeen;  // the hidden copies killed rounds left
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childVar, dir.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=IngestChild.*"});
        QByteArray said;
        while (!said.contains("ready\n") && child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
        ASSERT_TRUE(said.contains("ready\n")) << "round " << round << ": the child ended before the import began";
        // The whole import takes about a second here.
        QThread::msleep(QRandomGenerator::global()->bounded(50, 1200));
        // A child that already ended has no pid any more (0 would mean the
        // whole process group).
        if (const qint64 pid = child.processId(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        const bool killed = child.exitStatus() == QProcess::CrashExit;
        killedMidway += killed;

        bool inACopy = false;
        for (const QString& folder : {primary, backup}) {
            const Found f = found(folder);
            for (const QString& name : f.files) {
                // Only the card's own names: a damaged copy would have sent
                // the next round to "-2".
                ASSERT_TRUE(sources.contains(name)) << "round " << round << ": " << name.toStdString();
                EXPECT_EQ(Ingester::hashFile(folder + '/' + name), sources.value(name))
                    << "round " << round << ": " << folder.toStdString() << '/' << name.toStdString()
                    << " is not a whole copy";
            }
            for (const QString& name : f.hidden) {
                EXPECT_TRUE(name.startsWith(".kelvo-copy-")) << name.toStdString();
                if (!hiddenSeen.contains(folder + '/' + name)) {
                    hiddenSeen.insert(folder + '/' + name);
                    inACopy = true;
                }
            }
        }
        caughtInACopy += inACopy;
        // A round that finished: start over, so the next can be caught.
        if (!killed) {
            QDir(primary).removeRecursively();
            QDir(backup).removeRecursively();
        }
    }
    std::cout << "[   NOTE   ] " << killedMidway << " of " << rounds << " imports were killed before the end, "
              << caughtInACopy << " of them in the middle of a file\n";
    EXPECT_GT(caughtInACopy, 0) << "no round was killed inside a copy: the check saw nothing";

    // The hidden copies a kill leaves were last written a moment ago; a
    // temporary that young is left alone (it may be one not yet held).
    QThread::sleep(3);
    Settings settings(dir.filePath("settings.json"));
    const IngestResult result = importNow(optionsIn(dir.path(), &settings));
    EXPECT_EQ(result.failed, QStringList());
    EXPECT_EQ(result.besideDifferent, 0);
    EXPECT_EQ(result.copied + result.skipped, 10);
    for (const QString& folder : {primary, backup}) {
        const Found f = found(folder);
        EXPECT_EQ(f.files.size(), 20) << folder.toStdString();
        EXPECT_EQ(f.hidden, QStringList()) << folder.toStdString();
        for (const QString& name : f.files)
            EXPECT_EQ(Ingester::hashFile(folder + '/' + name), sources.value(name)) << name.toStdString();
    }
}

TEST(IngestRun, ANameTakenByOtherBytesIsSaidInTheSummary) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    const QByteArray raw = noise(100000), jpeg = noise(40000);
    TestSupport::writeFile(dir.path(), "card/DCIM/IMG_0029.CR2", raw);
    TestSupport::writeFile(dir.path(), "card/DCIM/IMG_0029.JPG", jpeg);
    TestSupport::writeFile(dir.path(), "card/DCIM/IMG_0030.JPG", noise(30000));
    // A damaged copy of the same size under the RAW's name (its tail zeros,
    // as a killed copy of old left it), in the primary only.
    QByteArray damaged = raw;
    damaged.replace(50000, 50000, QByteArray(50000, '\0'));
    TestSupport::writeFile(dir.path(), "primary/IMG_0029.CR2", damaged);
    IngestOptions options = optionsIn(dir.path(), &settings);

    const IngestResult result = importNow(options);
    EXPECT_EQ(result.failed, QStringList());
    EXPECT_EQ(result.copied, 2);
    EXPECT_EQ(result.besideDifferent, 1);
    EXPECT_EQ(result.differing, QStringList{dir.filePath("primary/IMG_0029.CR2")});
    EXPECT_EQ(IngestSheet::summary(result),
              "2 photos copied and verified \u00B7 1 beside a different file of the same name");
    // The other file stays as it was; the card's photo is there whole, beside it.
    EXPECT_EQ(TestSupport::readAll(dir.filePath("primary/IMG_0029.CR2")), damaged);
    EXPECT_EQ(TestSupport::readAll(dir.filePath("primary/IMG_0029-2.CR2")), raw);
    EXPECT_EQ(TestSupport::readAll(dir.filePath("primary/IMG_0029-2.JPG")), jpeg);
    EXPECT_EQ(TestSupport::readAll(dir.filePath("backup/IMG_0029.CR2")), raw);

    // Again: everything is there; the taken name is said again.
    const IngestResult again = importNow(options);
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.skipped, 2);
    EXPECT_EQ(again.besideDifferent, 1);
    EXPECT_EQ(IngestSheet::summary(again),
              "0 photos copied and verified \u00B7 2 already there \u00B7 1 beside a different file of the same name");

    // Skipping off asks for a second set: nothing is compared, nothing said.
    options.skipExisting = false;
    const IngestResult second = importNow(options);
    EXPECT_EQ(second.besideDifferent, 0);
    EXPECT_EQ(second.copied, 2);
}
