// The export checks empty the work folder they are given: only a folder that
// is plainly theirs may be emptied, and the real modes say so on the command
// line.

#include "checks/ExportEdgeTest.h"
#include "checks/ExportFlowTest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ExportEdgeTest::claimWorkFolder;

namespace {

// The mode is passed with each claim because a folder belongs to the mode that marked it, not to
// every mode.
const QString mode = QStringLiteral("--exportedge");

// The outcome of a claim: a folder and no reason when it was granted, or no folder and the reason
// when it was refused.
struct Claim {
    std::optional<QString> folder;
    QString why;
};

// Turns the Result into a Claim, so that a test can check the folder and print the reason if the
// check fails.
Claim claim(const QString& folder, const QStringList& keepOut = {}) {
    const Result<QString> claimed = claimWorkFolder(folder, mode, keepOut);
    if (!claimed.ok())
        return {std::nullopt, claimed.error().text};
    return {claimed.value(), QString()};
}

bool hasMark(const QString& folder) {
    return QFile::exists(folder + QLatin1Char('/') + QLatin1String(ExportEdgeTest::workFolderMark));
}

}  // namespace

TEST(WorkFolderClaim, AbsentOrEmptyFoldersAreTakenAndMarked) {
    QTemporaryDir scratch;
    // The parent folder is missing too, so the claim has to create the whole path.
    const QString absent = scratch.filePath("new/work");
    const QString empty = scratch.filePath("empty");
    QDir().mkpath(empty);
    for (const QString& folder : {absent, empty}) {
        const Claim c = claim(folder);
        ASSERT_TRUE(c.folder) << qPrintable(c.why);
        EXPECT_TRUE(hasMark(*c.folder));
        // The mark must be the only entry. Hidden entries are listed as well, or a stray dot file
        // would go unnoticed.
        EXPECT_EQ(QDir(*c.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    }
}

TEST(WorkFolderClaim, AnEarlierRunsFolderIsEmptiedEvenWhereItLeftFoldersReadOnly) {
    QTemporaryDir scratch;
    const QString work = scratch.filePath("work");
    // This first claim leaves the mark that allows the second one to empty the folder.
    ASSERT_TRUE(claim(work).folder);
    TestSupport::writeFile(work, "out/a.jpg");
    TestSupport::writeFile(work, "locked/half.jpg");
    // Mode 0555 takes away write permission, and files can't be removed from such a folder by an
    // ordinary user. Emptying has to restore the permission before it can delete half.jpg.
    TestSupport::setMode(work + "/locked", 0555);

    const Claim again = claim(work);
    ASSERT_TRUE(again.folder) << qPrintable(again.why);
    EXPECT_FALSE(QFile::exists(work + "/out/a.jpg"));
    EXPECT_FALSE(QFile::exists(work + "/locked"));
    // The mark must be there after the emptying too, or the next run would find its own folder
    // closed to it.
    EXPECT_TRUE(hasMark(work));
}

TEST(WorkFolderClaim, FoldersThatAreNotTheModesOwnAreLeftAlone) {
    QTemporaryDir scratch;
    const QString photos = scratch.filePath("Shoot");
    TestSupport::writeFile(photos, "DCIM/IMG_0001.JPG");
    const QString other = scratch.filePath("other");
    TestSupport::writeFile(other, ".hidden");
    const QString otherMode = scratch.filePath("flow");
    // This folder carries a valid mark, but from another mode, which shows that having some mark
    // is not enough.
    ASSERT_TRUE(claimWorkFolder(otherMode, QStringLiteral("--exportflow"), {}).ok());
    TestSupport::writeFile(otherMode, "shoot/a.jpg");
    const QString file = TestSupport::writeFile(scratch.path(), "plain.txt");

    // The keepOut list names the photo folders. A work folder may not be one of them, lie inside
    // one or contain one, and a path such as DCIM/.. must be resolved before it is compared.
    const struct {
        const char* what;
        QString folder;
        QStringList keepOut;
    } cases[] = {
        {"a folder with files and no mark", photos, {}},
        {"a folder holding only a hidden file", other, {}},
        {"another mode's folder", otherMode, {}},
        {"a file", file, {}},
        {"the root", QStringLiteral("/"), {}},
        {"the home folder", QDir::homePath(), {}},
        {"a folder around the home folder", QFileInfo(QDir::homePath()).path(), {}},
        {"the photo folder itself", scratch.filePath("empty-shoot"), {scratch.filePath("empty-shoot")}},
        {"a folder inside the photo folder", photos + "/work", {photos}},
        {"a folder around the photo folder", scratch.path(), {photos}},
        {"the photo folder by another spelling", photos + "/DCIM/..", {photos}},
    };
    // An empty folder would normally be accepted, so here the keepOut list is the only ground for
    // refusal.
    QDir().mkpath(scratch.filePath("empty-shoot"));
    for (const auto& c : cases) {
        const Claim got = claim(c.folder, c.keepOut);
        EXPECT_FALSE(got.folder) << c.what;
        EXPECT_FALSE(got.why.isEmpty()) << c.what;
    }
    // A refusal must change nothing: the files are still there, and the refused folder inside the
    // photos was not created.
    EXPECT_TRUE(QFile::exists(photos + "/DCIM/IMG_0001.JPG"));
    EXPECT_TRUE(QFile::exists(other + "/.hidden"));
    EXPECT_TRUE(QFile::exists(otherMode + "/shoot/a.jpg"));
    EXPECT_FALSE(QFile::exists(photos + "/work"));
}

TEST(WorkFolderClaim, TheModesRefuseAFolderOfPhotosAndPrintUsageWithoutArguments) {
    QTemporaryDir scratch;
    const QString photos = scratch.filePath("Shoot");
    const QString original = TestSupport::writeFile(photos, "IMG_0001.JPG", "photo");
    // Too few arguments give the usage line. With enough of them the folder is judged: one holds
    // photos without a mark, the other lies inside the photo folder.
    const struct {
        QStringList args;
        QString firstLine;
    } cases[] = {
        {{"--exportedge"}, "usage: Kelvo --exportedge <work folder>"},
        {{"--exportflow", photos}, "usage: Kelvo --exportflow <photo folder> <work folder>"},
        {{"--exportedge", photos}, "FAIL work folder: "},
        {{"--exportflow", photos, photos + "/work"}, "FAIL work folder: "},
    };
    for (const auto& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The binary runs without a display, and its settings, data and cache go to the scratch
        // folder, so the user's own stay out of the test.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", scratch.filePath("c"));
        env.insert("XDG_DATA_HOME", scratch.filePath("d"));
        env.insert("XDG_CACHE_HOME", scratch.filePath("k"));
        p.setProcessEnvironment(env);
        p.start(TestSupport::kelvoBinary(), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Only the start is compared, since the reason follows the prefix of a refusal.
        EXPECT_TRUE(out.startsWith(c.firstLine)) << qPrintable(out);
        EXPECT_EQ(p.exitCode(), 1) << qPrintable(c.args.join(' '));
    }
    EXPECT_EQ(TestSupport::readAll(original), QByteArray("photo"));
    EXPECT_FALSE(QFile::exists(photos + "/work"));
}

TEST(ExportFlowMemory, FootprintSeesAnAllocationAndPrintsWholeMebibytes) {
    EXPECT_EQ(ExportFlowTest::mb(0), "0 MB");
    // One byte short of 6 MiB, 6291455 bytes, still prints as 5 MB: the value is rounded down.
    EXPECT_EQ(ExportFlowTest::mb((5u << 20) + (1u << 20) - 1), "5 MB");
    const std::uint64_t before = ExportFlowTest::footprint();
    ASSERT_GT(before, 0u);
    // Touched pages count; 256 MB stands far above the noise of the process.
    std::vector<char> block(256u << 20, 1);
    const std::uint64_t during = ExportFlowTest::footprint();
    // Printing an element here keeps the block in use until after the second measurement. Asking
    // for 200 of the 256 MB leaves room for memory released in the meantime.
    EXPECT_GT(during, before + (200u << 20)) << block[12345];
}
