// Finish on copies of the sample shoot: the picks copied byte for byte, the
// rejects in the Trash with records that put them back, nothing else of the
// folder touched, a second run copying nothing again, and a run killed at
// random moments losing nothing. Also the copies' names and the Trash on a
// second volume.

#include "library/Finish.h"
#include "library/Exports.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "model/XMP.h"
#include "platform/Trash.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

using namespace LibraryHarness;

namespace {

const char childVar[] = "KELVO_FINISH_CHILD_FOLDER";

// Trashed files land in the scratch data folder; a child uses its parent's.
const bool dataHomeSet = !qEnvironmentVariableIsEmpty(childVar) || useDataHome();

using Hashes = QMap<QString, QByteArray>;

QByteArray hashOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Every file below the folder, hidden ones too, by relative path.
Hashes hashes(const QString& folder) {
    Hashes out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(folder).relativeFilePath(path), hashOf(path));
    }
    return out;
}

void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
    }
}

// Every record of a Trash: the original place and the trashed file.
QMap<QString, QString> trashRecords(const QString& trash) {
    QMap<QString, QString> out;
    for (const QString& name : QDir(trash + "/info").entryList({"*.trashinfo"}, QDir::Files | QDir::Hidden)) {
        const auto original = Trash::originalPath(trash + "/info/" + name);
        if (original)
            out.insert(*original, trash + "/files/" + name.chopped(int(qstrlen(".trashinfo"))));
    }
    return out;
}

QString shootName(const QString& storage) {
    return QStringLiteral("shoot-") + storage;
}

// The marks the tests give the sample shoot, by file name of the display file.
const QStringList picked = {"DSC_0100.JPG", "IMG_0001.JPG", "IMG_0002.CR3", "MVI_0005.MOV", "DSCN0029.jpg"};
const QStringList rejected = {"IMG_0003.CR3", "DSCN0012.jpg", "DSC_0201.JPG"};

// Opens the shoot in a library kept in the storage and marks it.
void openAndMark(Library& lib, const QString& folder) {
    lib.open(folder);
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    QList<qint64> picks, rejects;
    for (const Photo& p : lib.folder().photos()) {
        const QString name = lastPathComponent(p.displayURL);
        if (picked.contains(name))
            picks.append(p.id);
        if (rejected.contains(name))
            rejects.append(p.id);
    }
    ASSERT_EQ(picks.size(), picked.size());
    ASSERT_EQ(rejects.size(), rejected.size());
    lib.marks().applyMarks(picks, [](Mark& m) {
        m.flag = Flag::pick;
        m.stars = 4;
    });
    lib.marks().applyMarks(rejects, [](Mark& m) { m.flag = Flag::reject; });
    lib.saving().flushStore(true);
    settle(lib);
}

std::optional<FinishResult> finishAndWait(Library& lib, bool trash, const std::optional<QString>& copyTo,
                                          bool keepFolders = false) {
    std::optional<FinishResult> result;
    lib.exports().finish(trash, copyTo, keepFolders, std::nullopt, [&](const FinishResult& r) { result = r; });
    if (!runUntil([&] { return result && !lib.folder().isLoading(); }, 60000))
        return std::nullopt;
    return result;
}

QString stripped(const QString& relative) {
    return lastPathComponent(relative);
}

}  // namespace

// ---------------------------------------------------------------- copy names

TEST(FinishNames, TheSuffixGoesBeforeTheExtensionAndBeforeAClipsM01) {
    const struct {
        const char* file;
        const char* suffix;
        const char* name;
    } cases[] = {
        {"/a/IMG_0001.CR3", "-2", "IMG_0001-2.CR3"},
        {"/a/C0001M01.XML", "-2", "C0001-2M01.XML"},
        {"/a/C0001m01.xml", "-3", "C0001-3m01.xml"},
        {"/a/C0001.MP4", "-2", "C0001-2.MP4"},
        {"/a/notes.xml", "-2", "notes-2.xml"},
        {"/a/README", "-2", "README-2"},
        {"/a/DSC_0100.NEF.xmp", "-2", "DSC_0100.NEF-2.xmp"},  // alone: as any other name
        {"/a/IMG_0001.JPG", "", "IMG_0001.JPG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Finish::name(c.file, c.suffix), QString::fromUtf8(c.name)) << c.file;

    // A name too long for the file system keeps its suffix and extension.
    const QString longStem(250, QChar(0x00E9));  // 500 bytes
    for (const QString& ext : {QStringLiteral(".JPG"), QStringLiteral(".xmp")}) {
        const QString cut = Finish::name("/a/" + longStem + ext, "-12");
        EXPECT_LE(cut.toUtf8().size(), 255);
        EXPECT_TRUE(cut.endsWith("-12" + ext)) << cut.toStdString();
    }
    EXPECT_EQ(Finish::name("/a/" + longStem + ".JPG", "").chopped(4),
              Finish::name("/a/" + longStem + ".xmp", "").chopped(4));

    // A sidecar named after its RAW file keeps following it.
    const QStringList photo = {"/a/DSC_0100.NEF", "/a/DSC_0100.JPG", "/a/DSC_0100.NEF.xmp"};
    EXPECT_EQ(Finish::name(photo[2], photo, "-2"), "DSC_0100-2.NEF.xmp");
    EXPECT_EQ(Finish::name("/a/DSC_0100.xmp", photo, "-2"), "DSC_0100-2.xmp");
    EXPECT_EQ(Finish::name("/a/C0001M01.XML", {"/a/C0001.MP4", "/a/C0001M01.XML"}, "-2"), "C0001-2M01.XML");
}

TEST(FinishNames, OnlyTheSameBytesCountAsAnEarlierCopy) {
    QTemporaryDir dir;
    const QString src = dir.filePath("src"), dst = dir.filePath("dst");
    QDir().mkpath(src);
    QDir().mkpath(dst);
    const QString raw = TestSupport::writeFile(src, "IMG_1.CR3", "raw bytes");
    const QString jpg = TestSupport::writeFile(src, "IMG_1.JPG", "jpeg");
    const QString xmp = TestSupport::writeFile(src, "IMG_1.xmp", "<x/>");
    const QStringList files = {raw, jpg, xmp};
    const QSet<QString> none;

    EXPECT_EQ(Finish::freeSuffix(files, dst, none), "");
    EXPECT_EQ(Finish::freeSuffix({}, dst, none), "");

    // A sidecar alone at the names is another photo's: not free.
    TestSupport::writeFile(dst, "IMG_1.xmp", "<other/>");
    EXPECT_EQ(Finish::freeSuffix(files, dst, none), "-2");
    // Beside an earlier copy of its photo it is replaced.
    QFile::copy(raw, dst + "/IMG_1.CR3");
    EXPECT_EQ(Finish::freeSuffix(files, dst, none), "");
    QFile::copy(jpg, dst + "/IMG_1.JPG");
    EXPECT_EQ(Finish::freeSuffix(files, dst, none), "");
    // ... unless that sidecar belongs to the shoot.
    EXPECT_EQ(Finish::freeSuffix(files, dst, {ExportRun::protectedKey(dst + "/IMG_1.xmp")}), "-2");

    // The same size with other bytes is another photo: every file moves on.
    TestSupport::writeFile(dst, "IMG_1.JPG", "JPEG");
    EXPECT_EQ(Finish::freeSuffix(files, dst, none), "-2");
    TestSupport::writeFile(dst, "IMG_1-2.CR3", "other raw");
    EXPECT_EQ(Finish::freeSuffix(files, dst, none), "-3");

    // The files themselves: a copy folder that is the shoot's own folder.
    EXPECT_EQ(
        Finish::freeSuffix(files, src,
                           {ExportRun::protectedKey(raw), ExportRun::protectedKey(jpg), ExportRun::protectedKey(xmp)}),
        "");

    // An unreadable target is no earlier copy.
    if (!TestSupport::runningAsRoot()) {
        QDir().mkpath(dir.filePath("locked"));
        TestSupport::writeFile(dir.filePath("locked"), "IMG_1.CR3", "raw bytes");
        TestSupport::setMode(dir.filePath("locked/IMG_1.CR3"), 0);
        EXPECT_EQ(Finish::freeSuffix({raw}, dir.filePath("locked"), none), "-2");
    }
}

TEST(FinishNames, CopiesNeverReplaceAFileAndKeepItsDates) {
    QTemporaryDir dir;
    const QString src = TestSupport::writeFile(dir.path(), "a.JPG", "new bytes");
    const QString taken = TestSupport::writeFile(dir.path(), "b.JPG", "old bytes");
    const Result<void> refused = Finish::copyNew(src, taken);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().errnum, EEXIST);
    EXPECT_EQ(TestSupport::readAll(taken), "old bytes");

    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'500'000'000);
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    f.close();
    ASSERT_TRUE(Finish::copyNew(src, dir.filePath("c.JPG")).ok());
    EXPECT_EQ(TestSupport::readAll(dir.filePath("c.JPG")), "new bytes");
    EXPECT_EQ(QFileInfo(dir.filePath("c.JPG")).lastModified(), old);

    ASSERT_TRUE(Finish::copyReplacing(src, taken).ok());
    EXPECT_EQ(TestSupport::readAll(taken), "new bytes");
    // No hidden half-copy is left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// ---------------------------------------------------------------- the Trash

TEST(Trash, AFileGoesToTheHomeTrashWithARecordThatPutsItBack) {
    QTemporaryDir dir;
    const QString name = QStringLiteral("Ünïcode 100% #1.JPG");
    const QString path = TestSupport::writeFile(dir.path(), name, "photo");
    const QString twin = TestSupport::writeFile(dir.filePath("b"), name, "other photo");
    const Result<Trash::Moved> moved = Trash::moveToTrash(path);
    ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
    const Result<Trash::Moved> second = Trash::moveToTrash(twin);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(moved.value().trashedFile).path(), Trash::homeTrash() + "/files");
    EXPECT_NE(moved.value().trashedFile, second.value().trashedFile);
    EXPECT_EQ(TestSupport::readAll(moved.value().trashedFile), "photo");
    EXPECT_EQ(TestSupport::readAll(second.value().trashedFile), "other photo");

    const QByteArray record = TestSupport::readAll(moved.value().infoFile);
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=/")) << record.toStdString();
    EXPECT_TRUE(record.contains("%C3%9Cn%C3%AFcode%20100%25%20%231.JPG")) << record.toStdString();
    EXPECT_TRUE(record.contains("\nDeletionDate=20")) << record.toStdString();
    EXPECT_EQ(Trash::originalPath(moved.value().infoFile), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(Trash::originalPath(second.value().infoFile), QFileInfo(twin).absoluteFilePath());
}

namespace {

// A second volume for the Trash tests: a tmpfs mounted by this test where it
// may (root), else a tmpfs the system has on another device than the
// scratch folders; empty with the reason when there is none.
class SecondVolume {
public:
    SecondVolume() {
        if (TestSupport::runningAsRoot()) {
            QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/kelvo-volume-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                point_ = QString::fromLocal8Bit(pattern);
                QProcess mount;
                mount.start("mount", {"-t", "tmpfs", "-o", "size=64m", "kelvo-test", point_});
                if (mount.waitForFinished(30000) && mount.exitCode() == 0) {
                    mounted_ = true;
                    root_ = point_;
                    return;
                }
                why_ = "cannot mount a tmpfs here: " + QString::fromLocal8Bit(mount.readAllStandardError());
                return;
            }
        }
        // Not root: the system's shared-memory tmpfs, when it is a volume of
        // its own that this user may write.
        struct stat shm, tmp;
        if (::stat("/dev/shm", &shm) == 0 && ::stat(QFile::encodeName(QDir::tempPath()), &tmp) == 0 &&
            shm.st_dev != tmp.st_dev && ::access("/dev/shm", W_OK) == 0) {
            root_ = "/dev/shm";
            shared_ = true;
            trashWasThere_ = QFileInfo::exists(trash());
            return;
        }
        why_ = "needs root to mount a tmpfs, or a writable /dev/shm on another volume";
    }
    ~SecondVolume() {
        if (shared_) {
            // Only what this test made there.
            if (!trashWasThere_)
                QDir(trash()).removeRecursively();
            for (const QString& folder : made_)
                QDir(folder).removeRecursively();
        }
        if (mounted_) {
            QProcess::execute("umount", {point_});
        }
        if (!point_.isEmpty())
            QDir().rmdir(point_);
    }
    const QString& why() const { return why_; }
    const QString& root() const { return root_; }
    // The user's Trash there.
    QString trash() const { return root_ + "/.Trash-" + QString::number(::getuid()); }
    // A scratch folder of this test on the volume.
    QString folder() {
        QByteArray pattern = QFile::encodeName(root_) + "/kelvo-trash-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return {};
        made_.append(QString::fromLocal8Bit(pattern));
        return made_.last();
    }
    bool trashWasThere() const { return trashWasThere_; }

private:
    QString point_, root_, why_;
    bool mounted_ = false, shared_ = false, trashWasThere_ = false;
    QStringList made_;
};

}  // namespace

TEST(Trash, AFileOnAnotherVolumeGoesToThatVolumesTrash) {
    SecondVolume volume;
    if (!volume.why().isEmpty())
        GTEST_SKIP() << volume.why().toStdString();
    if (volume.trashWasThere())
        GTEST_SKIP() << "a Trash of this user exists in /dev/shm already; it is not this test's to change";
    const QString folder = volume.folder();
    ASSERT_FALSE(folder.isEmpty());
    const QString path = TestSupport::writeFile(folder, "DCIM/IMG_0001.CR3", "raw");
    const QString sidecar = TestSupport::writeFile(folder, "DCIM/IMG_0001.xmp", "<x/>");

    for (const QString& file : {path, sidecar}) {
        const Result<Trash::Moved> moved = Trash::moveToTrash(file);
        ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
        EXPECT_EQ(QFileInfo(moved.value().trashedFile).path(), volume.trash() + "/files");
        // Relative to the volume's top, so it holds wherever it is mounted.
        const QByteArray record = TestSupport::readAll(moved.value().infoFile);
        EXPECT_TRUE(record.contains("\nPath=" + QFile::encodeName(QDir(volume.root()).relativeFilePath(file)) + "\n"))
            << record.toStdString();
        EXPECT_EQ(Trash::originalPath(moved.value().infoFile), file);
        // Put back, it is the file it was.
        ASSERT_TRUE(QFile::rename(moved.value().trashedFile, file));
        ::unlink(QFile::encodeName(moved.value().infoFile).constData());
    }
    EXPECT_EQ(TestSupport::readAll(path), "raw");
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(volume.trash()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Where the volume's Trash cannot be made, the file stays and says why.
    QDir(volume.trash()).removeRecursively();
    TestSupport::writeFile(volume.root(), QFileInfo(volume.trash()).fileName(), "not a folder");
    const Result<Trash::Moved> refused = Trash::moveToTrash(path);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().text.contains("no Trash can be made")) << refused.error().text.toStdString();
    EXPECT_EQ(TestSupport::readAll(path), "raw");
    QFile::remove(volume.trash());
}

TEST(Trash, AnAdministratorsSharedTrashIsUsedWhenItIsSafe) {
    if (!TestSupport::runningAsRoot())
        GTEST_SKIP() << "needs root to mount a volume of the test's own (.ci/run runs the Trash tests as root)";
    SecondVolume volume;
    if (!volume.why().isEmpty())
        GTEST_SKIP() << volume.why().toStdString();
    const QString shared = volume.root() + "/.Trash";
    const QString folder = volume.folder();
    const QString a = TestSupport::writeFile(folder, "a.JPG", "a");
    const QString b = TestSupport::writeFile(folder, "b.JPG", "b");

    // Without the sticky bit anybody could swap it: not used.
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    Result<Trash::Moved> moved = Trash::moveToTrash(a);
    ASSERT_TRUE(moved.ok());
    EXPECT_TRUE(moved.value().trashedFile.startsWith(volume.trash() + "/files/"));

    ::chmod(QFile::encodeName(shared).constData(), 01777);
    moved = Trash::moveToTrash(b);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.value().trashedFile, shared + "/" + QString::number(::getuid()) + "/files/b.JPG");
    EXPECT_EQ(Trash::originalPath(moved.value().infoFile), b);
}

// ---------------------------------------------------------------- Finish on the sample shoot

class FinishShoot : public ::testing::TestWithParam<const char*> {};

TEST_P(FinishShoot, PicksCopiedRejectsTrashedNothingElseChanged) {
    const QString storage = QString::fromLatin1(GetParam());
    Fixture f;
    f.settings().set("storage.folders", storage);
    f.settings().set("analyzeAutomatically", false);
    const QString shoot = f.at(shootName(storage));
    const QString copies = f.at("archive");
    copyTree(TestSupport::fixture("shoot"), shoot);
    QDir().mkpath(copies);
    Library& lib = f.library();
    openAndMark(lib, shoot);
    if (HasFatalFailure())
        return;
    const Hashes before = hashes(shoot);
    QStringList rejectFiles, pickFiles;
    for (const Photo& p : lib.folder().photos()) {
        QStringList files = p.files;
        if (QFileInfo::exists(p.sidecarURL()))
            files.append(p.sidecarURL());
        const Flag flag = lib.marks().mark(p.id).flag;
        if (flag == Flag::reject)
            rejectFiles += files;
        else if (flag == Flag::pick)
            pickFiles += files;
    }
    const QMap<QString, QString> trashBefore = trashRecords(Trash::homeTrash());

    auto result = finishAndWait(lib, true, copies);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "3 rejects moved to Trash \u00B7 5 picks copied");
    EXPECT_TRUE(result->failures.isEmpty()) << result->failures.join('\n').toStdString();

    // Every pick's file in the archive with the same bytes; in a store, the
    // copy's sidecar holds the marks.
    for (const QString& file : pickFiles) {
        const QString copy = copies + '/' + lastPathComponent(file);
        const QString relative = QDir(shoot).relativeFilePath(file);
        if (storage != "sidecars" && lowerExtension(file) == "xmp") {
            EXPECT_EQ(sidecarMark(copy).value_or(Mark()).flag, Flag::pick) << copy.toStdString();
            continue;
        }
        EXPECT_EQ(hashOf(copy), before.value(relative)) << copy.toStdString();
    }
    if (storage != "sidecars") {
        // A pick without a sidecar of its own gets one beside its copy.
        EXPECT_EQ(sidecarMark(copies + "/IMG_0001.xmp").value_or(Mark()), (Mark{Flag::pick, 4, std::nullopt}));
    } else {
        EXPECT_EQ(hashOf(copies + "/IMG_0001.xmp"), before.value("DCIM/100CANON/IMG_0001.xmp"));
    }

    // Every reject in the Trash, its record naming its place.
    const QMap<QString, QString> records = trashRecords(Trash::homeTrash());
    for (const QString& file : rejectFiles) {
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
        ASSERT_TRUE(records.contains(file) && !trashBefore.contains(file)) << file.toStdString();
        EXPECT_EQ(hashOf(records.value(file)), before.value(QDir(shoot).relativeFilePath(file)));
    }

    // Nothing else of the folder changed.
    Hashes expected = before;
    for (const QString& file : rejectFiles)
        expected.remove(QDir(shoot).relativeFilePath(file));
    EXPECT_EQ(hashes(shoot), expected);
    // The folder was read again: the rejects are gone from the list.
    EXPECT_EQ(lib.rejectCount(), 0);
    EXPECT_EQ(lib.pickCount(), picked.size());

    // Again: nothing is copied twice.
    const Hashes archived = hashes(copies);
    result = finishAndWait(lib, true, copies);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "0 rejects moved to Trash \u00B7 5 picks copied");
    EXPECT_EQ(hashes(copies), archived);
    EXPECT_EQ(hashes(shoot), expected);

    // The records put the rejects back where they were, as they were.
    for (const QString& file : rejectFiles)
        ASSERT_TRUE(QFile::rename(records.value(file), file)) << file.toStdString();
    EXPECT_EQ(hashes(shoot), before);
}

INSTANTIATE_TEST_SUITE_P(EachStorage, FinishShoot, ::testing::Values("sidecars", "folderFile", "library"));

TEST(FinishRules, ACopyFolderThatIsTheShootItselfChangesNothing) {
    for (const char* storage : {"sidecars", "library"}) {
        Fixture f;
        f.settings().set("storage.folders", QString::fromLatin1(storage));
        f.settings().set("analyzeAutomatically", false);
        const QString shoot = f.at("shoot");
        copyTree(TestSupport::fixture("shoot"), shoot);
        Library& lib = f.library();
        openAndMark(lib, shoot);
        if (HasFatalFailure())
            return;
        const Hashes before = hashes(shoot);
        // Kept sub-folders map every pick onto itself.
        const auto result = finishAndWait(lib, false, shoot, true);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->line, "5 picks copied") << storage;
        EXPECT_EQ(hashes(shoot), before) << storage;
    }
}

TEST(FinishRules, ANameTakenByOtherBytesGetsOneSuffixForAllFiles) {
    Fixture f;
    f.settings().set("analyzeAutomatically", false);
    const QString shoot = f.at("shoot"), copies = f.at("archive");
    TestSupport::writeFile(shoot, "IMG_1.CR3", "raw one");
    TestSupport::writeFile(shoot, "IMG_1.JPG", "jpeg one");
    TestSupport::writeFile(shoot, "sub/C0001.MP4", "clip");
    TestSupport::writeFile(shoot, "sub/C0001M01.XML", "<clip/>");
    // Same sizes, other bytes: another shoot's photo.
    TestSupport::writeFile(copies, "IMG_1.CR3", "raw two");
    TestSupport::writeFile(copies, "C0001.MP4", "CLIP");
    ASSERT_TRUE(f.openAndWait(shoot));
    Library& lib = f.library();
    lib.marks().applyMarks({0, 1}, [](Mark& m) { m.flag = Flag::pick; });
    settle(lib);
    const auto result = finishAndWait(lib, false, copies);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "2 picks copied \u00B7 2 renamed to avoid a name clash");
    EXPECT_EQ(TestSupport::readAll(copies + "/IMG_1.CR3"), "raw two");
    EXPECT_EQ(TestSupport::readAll(copies + "/IMG_1-2.CR3"), "raw one");
    EXPECT_EQ(TestSupport::readAll(copies + "/IMG_1-2.JPG"), "jpeg one");
    EXPECT_EQ(TestSupport::readAll(copies + "/IMG_1-2.xmp").isEmpty(), false);
    EXPECT_EQ(TestSupport::readAll(copies + "/C0001-2.MP4"), "clip");
    EXPECT_EQ(TestSupport::readAll(copies + "/C0001-2M01.XML"), "<clip/>");
    EXPECT_FALSE(QFileInfo::exists(copies + "/IMG_1.JPG"));
}

TEST(FinishRules, NothingAskedDoesNothingAndTrashingNoRejectsSaysSo) {
    Fixture f;
    f.settings().set("analyzeAutomatically", false);
    f.make({"a.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    auto result = finishAndWait(f.library(), false, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "");
    result = finishAndWait(f.library(), true, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "0 rejects moved to Trash");
    // A copy folder named anew in a folder that is there is made.
    f.library().marks().applyMarks({0}, [](Mark& m) { m.flag = Flag::pick; });
    settle(f.library());
    QDir().mkpath(f.at("archive/2026"));
    result = finishAndWait(f.library(), false, f.at("archive/2026/shoot"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "1 picks copied");
    EXPECT_EQ(result->failures, QStringList());
    EXPECT_EQ(TestSupport::readAll(f.at("archive/2026/shoot/a.JPG")), TestSupport::readAll(f.at("a.JPG")));
    // One whose parent is missing too (a drive that is not mounted) is not
    // made under the missing drive's name: each file fails, and says why.
    result = finishAndWait(f.library(), false, f.at("Drive/Archive"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "0 picks copied \u00B7 2 files failed");
    ASSERT_EQ(result->failures.size(), 2);
    EXPECT_EQ(result->failures[0], "a.JPG: cannot make the folder " + f.at("Drive/Archive"));
    EXPECT_FALSE(QFileInfo::exists(f.at("Drive")));
    // One that cannot be made (a file holds its parent's name): each file
    // fails, and says why.
    result = finishAndWait(f.library(), false, f.at("a.JPG/archive"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "0 picks copied \u00B7 2 files failed");
    ASSERT_EQ(result->failures.size(), 2);
    EXPECT_EQ(result->failures[0], "a.JPG: cannot make the folder " + f.at("a.JPG/archive"));
}

TEST(FinishRules, TheExportComesFirstAndKeepsSubFoldersBelowItsFolder) {
    Fixture f;
    f.settings().set("analyzeAutomatically", false);
    const QString shoot = f.at("shoot"), out = f.at("exports");
    TestSupport::copyCameraJpegs(shoot + "/a", 2);
    TestSupport::copyCameraJpegs(shoot + "/b", 1);
    TestSupport::writeFile(shoot, "b/clip.MOV", "not really a clip");
    ASSERT_TRUE(f.openAndWait(shoot));
    Library& lib = f.library();
    QList<qint64> all;
    for (const Photo& p : lib.folder().photos())
        all.append(p.id);
    lib.marks().applyMarks(all, [](Mark& m) { m.flag = Flag::pick; });
    settle(lib);
    const Hashes before = hashes(shoot);
    std::optional<FinishResult> result;
    lib.exports().finish(false, std::nullopt, true, FinishExport{ExportOptions(), out, "Export"},
                         [&](const FinishResult& r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
    // Clips are not exported.
    EXPECT_EQ(result->line, "3 exported as JPEG");
    EXPECT_EQ(QDir(out + "/a").entryList({"*.jpg"}, QDir::Files).size(), 2);
    EXPECT_EQ(QDir(out + "/b").entryList({"*.jpg"}, QDir::Files).size(), 1);
    EXPECT_EQ(hashes(shoot), before);
}

TEST(FinishOnAnotherVolume, RejectsGoToThatVolumesTrashOrAreNamedWhenItHasNone) {
    SecondVolume volume;
    if (!volume.why().isEmpty())
        GTEST_SKIP() << volume.why().toStdString();
    if (volume.trashWasThere())
        GTEST_SKIP() << "a Trash of this user exists on that volume already; it is not this test's to change";
    const QString shoot = volume.folder();
    ASSERT_FALSE(shoot.isEmpty());
    TestSupport::copyCameraJpegs(shoot + "/DCIM/100CANON", 3);
    Fixture f;
    f.settings().set("analyzeAutomatically", false);
    ASSERT_TRUE(f.openAndWait(shoot));
    Library& lib = f.library();
    lib.marks().applyMarks({0, 2}, [](Mark& m) { m.flag = Flag::reject; });
    settle(lib);
    QStringList rejects;
    for (const qint64 id : {0, 2}) {
        const Photo& p = lib.folder().photos()[id];
        rejects << p.files << p.sidecarURL();
    }

    // Nowhere to put them: each file is named, none is gone.
    TestSupport::writeFile(volume.root(), QFileInfo(volume.trash()).fileName(), "not a folder");
    auto result = finishAndWait(lib, true, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "0 rejects moved to Trash \u00B7 4 files failed");
    ASSERT_EQ(result->failures.size(), 4);
    for (const QString& line : result->failures)
        EXPECT_TRUE(line.contains("no Trash can be made on the volume at " + volume.root())) << line.toStdString();
    for (const QString& file : rejects)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    QFile::remove(volume.trash());

    // With a Trash of its own on the volume they go there.
    lib.marks().applyMarks({0, 2}, [](Mark& m) { m.flag = Flag::reject; });
    settle(lib);
    result = finishAndWait(lib, true, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line, "2 rejects moved to Trash");
    const QMap<QString, QString> records = trashRecords(volume.trash());
    for (const QString& file : rejects) {
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_TRUE(records.contains(file)) << file.toStdString();
    }
    EXPECT_TRUE(trashRecords(Trash::homeTrash()).keys().filter(shoot).isEmpty());
}

// ---------------------------------------------------------------- killed while copying

// Not a test by itself: the body of the child the kill test starts.
TEST(FinishChild, OpenMarkAndFinish) {
    const QString folder = qEnvironmentVariable(childVar);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of the kill test";
    application();
    QTemporaryDir config;
    Settings settings(config.filePath(QStringLiteral("settings.json")));
    settings.set("analyzeAutomatically", false);
    Library lib(settings);
    lib.open(folder + "/shoot");
    runUntil([&] { return !lib.folder().isLoading(); });
    QList<qint64> all;
    for (const Photo& p : lib.folder().photos())
        all.append(p.id);
    // Every other photo a reject, the rest picks.
    QList<qint64> picks, rejects;
    for (qint64 id : all)
        (id % 2 ? rejects : picks).append(id);
    lib.marks().applyMarks(picks, [](Mark& m) { m.flag = Flag::pick; });
    lib.marks().applyMarks(rejects, [](Mark& m) { m.flag = Flag::reject; });
    settle(lib);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    bool done = false;
    lib.exports().finish(true, folder + "/archive", true, std::nullopt, [&](const FinishResult&) { done = true; });
    runUntil([&] { return done; }, 600000);
    std::_Exit(0);
}

TEST(FinishKilled, EveryFileIsInItsOldPlaceOrCompleteInItsNewOne) {
    QTemporaryDir dir;
    const QString shoot = dir.filePath("shoot"), archive = dir.filePath("archive");
    copyTree(TestSupport::fixture("shoot"), shoot);
    // Larger pictures, so the copies take long enough to be caught halfway.
    for (int i = 0; i < 8; ++i) {
        QByteArray big(8 << 20, '\0');
        for (int k = 0; k < big.size(); k += 4096)
            big[k] = char(QRandomGenerator::global()->generate());
        TestSupport::writeFile(shoot, QStringLiteral("DCIM/103TEST/BIG_%1.JPG").arg(i), big);
    }
    QDir().mkpath(archive);
    const Hashes original = hashes(shoot);

    const QString trash = Trash::homeTrash();
    int killedMidway = 0;
    int caughtInACopy = 0;  // a hidden half-written copy was left behind
    QSet<QString> halfCopies;
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childVar, dir.path());
        env.insert("XDG_DATA_HOME", dataHome().path());
        // Each child its own caches: what is tested here is Finish, not how
        // the caches of a killed process are read back.
        QTemporaryDir cache;
        env.insert("XDG_CACHE_HOME", cache.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=FinishChild.*"});
        QByteArray said;
        while (!said.contains("ready\n") && child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
        if (!said.contains("ready\n")) {
            child.waitForFinished(10000);
            said += child.readAllStandardOutput();
        }
        // A child that ends before Finish begins has crashed somewhere else
        // in the program: a fault of its own, never a round to skip.
        ASSERT_TRUE(said.contains("ready\n")) << "round " << round << ": the child ended before Finish began (exit "
                                              << child.exitCode() << ", status " << int(child.exitStatus()) << ")\n"
                                              << said.toStdString();
        // Finish starts as soon as the child is ready; its copies take a
        // few tenths of a second.
        QThread::msleep(QRandomGenerator::global()->bounded(0, 120));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        if (child.exitStatus() == QProcess::CrashExit)
            ++killedMidway;

        // Each file of the shoot: still in its place unchanged (its sidecar
        // may have gained a mark), or in the Trash whole, and any copy of it
        // in the archive whole.
        const QMap<QString, QString> records = trashRecords(trash);
        for (auto it = original.constBegin(); it != original.constEnd(); ++it) {
            const QString path = shoot + '/' + it.key();
            const bool sidecar = lowerExtension(path) == "xmp";
            if (QFileInfo::exists(path)) {
                if (!sidecar) {
                    EXPECT_EQ(hashOf(path), it.value()) << "round " << round << " " << it.key().toStdString();
                }
            } else {
                ASSERT_TRUE(records.contains(path)) << "round " << round << " lost " << it.key().toStdString();
                if (!sidecar) {
                    EXPECT_EQ(hashOf(records.value(path)), it.value()) << it.key().toStdString();
                }
            }
            const QString copy = archive + '/' + it.key();
            if (!sidecar && QFileInfo::exists(copy)) {
                EXPECT_EQ(hashOf(copy), it.value()) << "round " << round << " half copy " << copy.toStdString();
            }
        }
        // Nothing in the archive but whole copies of the shoot's files and
        // their sidecars (and hidden copies under way when it was killed).
        bool halfway = false;
        for (const QString& relative : hashes(archive).keys()) {
            if (stripped(relative).startsWith(".kelvo-copy-") && !halfCopies.contains(relative)) {
                halfCopies.insert(relative);
                halfway = true;
            }
            if (stripped(relative).startsWith('.') || relative.endsWith(".xmp"))
                continue;
            EXPECT_TRUE(original.contains(relative)) << relative.toStdString();
        }
        // Put the trashed files back for the next round.
        for (auto it = records.constBegin(); it != records.constEnd(); ++it)
            if (it.key().startsWith(shoot + '/') && !QFileInfo::exists(it.key()))
                QFile::rename(it.value(), it.key());
        QDir(trash + "/info").removeRecursively();
        if (halfway)
            ++caughtInACopy;
    }
    std::cout << "[   NOTE   ] " << killedMidway << " of 8 runs were killed before Finish ended, " << caughtInACopy
              << " of them in the middle of a file\n";

    // Run to its end, Finish completes the archive and takes away what the
    // killed runs left half-written. A hidden copy changed a moment ago is
    // left for next time (it may be one not yet held), so the last kill's
    // must have been still a little while.
    QThread::sleep(3);
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childVar, dir.path());
        env.insert("XDG_DATA_HOME", dataHome().path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=FinishChild.*"});
        ASSERT_TRUE(child.waitForFinished(300000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    }
    const Hashes archived = hashes(archive);
    const Hashes left = hashes(shoot);
    // The rejects went to the Trash; what is left of the shoot are the
    // picks, every one of them archived whole.
    int picksLeft = 0;
    for (auto it = left.constBegin(); it != left.constEnd(); ++it) {
        // Only the photos: the scan leaves the camera's clip database alone.
        if (lowerExtension(it.key()) == "xmp" || stripped(it.key()).startsWith('.') || !it.key().startsWith("DCIM/"))
            continue;
        ++picksLeft;
        EXPECT_EQ(it.value(), original.value(it.key())) << it.key().toStdString();
        EXPECT_EQ(archived.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_GT(picksLeft, 10);
    for (const QString& relative : archived.keys())
        EXPECT_FALSE(stripped(relative).startsWith(".kelvo-copy-")) << relative.toStdString();
}
