// Kelvo's hidden temporaries on real folders: the ones a killed process
// left are removed when the folder opens, the ones a running process holds
// (a second Kelvo, for real a second process) stay, and nothing that merely
// looks alike is touched: marker files, other programs' names, links,
// folders, another user's files.

#include "platform/Temporaries.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace LibraryHarness;

namespace {

const char childVar[] = "KELVO_TEMPORARIES_CHILD_FOLDER";

QStringList hiddenIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names = names.filter(QRegularExpression("^\\."));
    names.sort();
    return names;
}

// A child that makes one temporary of each kind in the folder, says their
// names and waits to be killed; running, it holds them.
struct Writer {
    QProcess child;
    QStringList names;
    explicit Writer(const QString& folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childVar, folder);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=TemporariesChild.*"});
        QByteArray said;
        while (!said.contains("ready\n") && child.waitForReadyRead(30000))
            said += child.readAllStandardOutput();
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith('.'))
                names << QString::fromUtf8(line);
    }
    void kill() {
        // Only a child still running: a pid of 0 would mean the whole group.
        if (child.state() == QProcess::NotRunning || child.processId() <= 0)
            return;
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
    }
    ~Writer() { kill(); }
};

}  // namespace

// Not a test by itself: the body of the writer child.
TEST(TemporariesChild, MakeAndHold) {
    const QString folder = qEnvironmentVariable(childVar);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of the temporaries tests";
    std::vector<Temporaries::Held> held;
    for (const auto kind : {Temporaries::Kind::write, Temporaries::Kind::copy, Temporaries::Kind::edit}) {
        Result<Temporaries::Held> made = Temporaries::make(QFile::encodeName(folder), kind, "IMG_0001.JPG");
        if (!made.ok())
            std::_Exit(2);
        ::write(made.value().fd(), "half a file", 11);
        std::printf("%s\n", made.value().name().toUtf8().constData());
        held.push_back(std::move(made.value()));
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST(Temporaries, NamesAreKelvosOwnExactly) {
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {".kelvo-a1B2c3", true},         {".kelvo-copy-0a1b2c3d", true}, {".kelvo-0A1B2C-IMG_0001.JPG", true},
        {".kelvo-export", false},        {".kelvo-check", false},        {".kelvo-a1B2c", false},
        {".kelvo-a1B2c3d", false},       {".kelvo-a1B2-3", false},       {".kelvo-copy-0a1b2c3", false},
        {".kelvo-copy-0A1B2C3D", false}, {".kelvo-0A1B2C-", false},      {".kelvo-0a1b2c-IMG.JPG", false},
        {"kelvo-a1B2c3", false},         {".Kelvo-a1B2c3", false},       {"IMG_0001.JPG", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Temporaries::isTemporaryName(c.name), c.ours) << c.name;
    // And what make() gives is one.
    QTemporaryDir dir;
    for (const auto kind : {Temporaries::Kind::write, Temporaries::Kind::copy, Temporaries::Kind::edit}) {
        Result<Temporaries::Held> made = Temporaries::make(QFile::encodeName(dir.path()), kind, "IMG_0001.JPG");
        ASSERT_TRUE(made.ok());
        EXPECT_TRUE(Temporaries::isTemporaryName(made.value().name().toUtf8())) << made.value().name().toStdString();
    }
    // Dropped unmoved, they are gone.
    EXPECT_EQ(hiddenIn(dir.path()), QStringList());
}

TEST(Temporaries, OpeningAFolderRemovesOnlyWhatAKilledKelvoLeft) {
    QTemporaryDir dir;
    const QString shoot = dir.filePath("shoot"), inner = shoot + "/DCIM/100CANON";
    QDir().mkpath(inner);
    QFile::copy(TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg"), inner + "/IMG_0001.JPG");

    // Left by writers that were killed, in the folder and a sub-folder.
    QStringList stale;
    for (const QString& folder : {shoot, inner}) {
        Writer killed(folder);
        ASSERT_EQ(killed.names.size(), 3);
        killed.kill();
        stale << killed.names;
    }
    // Held by a writer that is still running.
    Writer running(inner);
    ASSERT_EQ(running.names.size(), 3);

    // Alike, and not Kelvo's temporaries (or not to be touched).
    const QStringList alike = {".kelvo-check", ".kelvo-abc", ".other-a1B2c3", ".kelvo-a1B2c3.xmp"};
    for (const QString& name : alike)
        TestSupport::writeFile(inner, name, "keep");
    TestSupport::writeFile(dir.path(), "outside.txt", "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("outside.txt")).constData(),
                        QFile::encodeName(inner + "/.kelvo-LiNk00").constData()),
              0);
    QDir().mkpath(inner + "/.kelvo-Dir000");
    TestSupport::writeFile(inner, ".kelvo-Other0", "another user's");
    const bool otherOwner = TestSupport::runningAsRoot();
    if (otherOwner) {
        ASSERT_EQ(::chown(QFile::encodeName(inner + "/.kelvo-Other0").constData(), 65534, 65534), 0);
    }

    // An export folder, with its marker: opened as a destination.
    const QString exported = dir.filePath("exported");
    TestSupport::writeFile(exported, ".kelvo-export", "");
    {
        Writer killed(exported);
        ASSERT_EQ(killed.names.size(), 3);
        killed.kill();
    }

    // A temporary is left alone the moment it is made (it may not be held
    // yet), so the killed ones must have been still a little while.
    QThread::sleep(3);
    const QStringList before = hiddenIn(inner);

    application();
    QTemporaryDir config;
    Settings settings(config.filePath("settings.json"));
    settings.set("analyzeAutomatically", false);
    Library lib(settings);
    lib.open(shoot);
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }, 60000));
    EXPECT_EQ(lib.folder().photos().size(), 1);

    for (const QString& name : stale.mid(0, 3))
        EXPECT_FALSE(QFileInfo::exists(shoot + '/' + name)) << name.toStdString();
    for (const QString& name : stale.mid(3))
        EXPECT_FALSE(QFileInfo::exists(inner + '/' + name)) << name.toStdString();
    QStringList kept = before;
    for (const QString& name : stale.mid(3))
        kept.removeAll(name);
    if (!otherOwner)
        kept.removeAll(".kelvo-Other0");  // our own then: stale like the others
    EXPECT_EQ(hiddenIn(inner), kept);
    for (const QString& name : running.names)
        EXPECT_EQ(TestSupport::readAll(inner + '/' + name), "half a file") << name.toStdString();
    EXPECT_EQ(TestSupport::readAll(dir.filePath("outside.txt")), "keep");
    EXPECT_EQ(hiddenIn(shoot), QStringList());

    EXPECT_EQ(Temporaries::removeStale(exported).size(), 3);
    EXPECT_EQ(hiddenIn(exported), QStringList{".kelvo-export"});
}
