// Card import on real files: the checked copy (exclusive creation, the
// read-back past the page cache, a damaged copy caught), the name patterns
// and name cleaning, and whole runs over card folders made of real camera
// files, clips and sidecars.

#include "ingest/Ingester.h"
#include "model/XMP.h"
#include "platform/MainThread.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::writeFile;

namespace {

QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 4096) & 0xff);
    return bytes;
}

QStringList listing(const QString& folder) {
    QStringList names;
    const QDir root(folder);
    for (const QString& name : root.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo info(root.filePath(name));
        if (info.isDir())
            for (const QString& inner : listing(info.filePath()))
                names << name + '/' + inner;
        else
            names << name;
    }
    names.sort();
    return names;
}

Mark markIn(const QString& sidecar) {
    return XMP::read(XMP::readText(sidecar).value_or(QString())).value_or(Mark{});
}

// Runs the import and lets the progress it posted arrive: a block posted
// after the run comes after all of them.
IngestResult importNow(const IngestOptions& options, IngestProgress& progress) {
    LibraryHarness::application();
    IngestResult result = Ingester::run(options, progress);
    bool arrived = false;
    MainThread::post([&] { arrived = true; });
    EXPECT_TRUE(LibraryHarness::runUntil([&] { return arrived; }));
    return result;
}

}  // namespace

// ---------------------------------------------------------------- patterns

TEST(IngestPatterns, ExpandFillsTheVariablesInOrder) {
    const QDateTime when(QDate(2024, 3, 3), QTime(9, 5, 7));
    struct Case {
        QString pattern, name;
        int seq;
        std::optional<QString> camera;
        QString expected;
    } cases[] = {
        {"{yyyy}-{MM}-{dd}", "", 1, {}, "2024-03-03"},
        {"{date}_{time}", "", 1, {}, "2024-03-03_090507"},
        {"{seq}", "", 7, {}, "0007"},
        {"{seq}", "", 12345, {}, "12345"},
        {"{camera}", "", 1, {}, "camera"},
        {"{camera}", "", 1, QString("My Camera 2"), "My-Camera-2"},
        {"{name}", "IMG_0001", 1, {}, "IMG_0001"},
        {"{Name}{foo}", "IMG_0001", 1, {}, "{Name}{foo}"},
        {"shoot_{name}", "C0001", 1, {}, "shoot_C0001"},
        {"{name}", "x{seq}", 3, {}, "x0003"},  // variables inside the name expand too
        {"{yyyy}/{name}", "", 1, {}, "2024/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ingester::expand(c.pattern, c.name, when, c.seq, c.camera), c.expected) << c.pattern.toStdString();
}

TEST(IngestPatterns, SanitizeMakesOneSafeName) {
    struct Case {
        QString text, expected;
        bool usable;
    } cases[] = {
        {"a/b:c", "a-b-c", true},
        {"a//b", "a--b", true},
        {"\\?%*|\"<>", "--------", true},
        {"  x  ", "x", true},
        {"\tx\u00A0", "x", true},  // tabs and other space separators
        {"   ", "", false},
        {"x\n", "x\n", true},  // a line break is no white space here
        {QString("a") + QChar(0) + "b", "a-b", true},
        {"..", "..", false},
        {".", ".", false},
        {".hidden", ".hidden", false},
        {"IMG_0001", "IMG_0001", true},
    };
    for (const Case& c : cases) {
        const QString cleaned = Ingester::sanitize(c.text);
        EXPECT_EQ(cleaned, c.expected) << c.text.toStdString();
        EXPECT_EQ(Ingester::isUsableName(cleaned), c.usable) << c.text.toStdString();
    }
}

TEST(IngestPatterns, TargetNamesKeepTheClipPartAndTheExtensionsCase) {
    struct Case {
        QString source, base, suffix, expected;
    } cases[] = {
        {"/c/C0001M01.XML", "C0001", "-2", "C0001-2M01.XML"},
        {"/c/C0001.MP4", "C0001", "-2", "C0001-2.MP4"},
        {"/c/C0001.THM", "shoot_C0001", "", "shoot_C0001.THM"},
        {"/c/C0001M01.XML", "shoot_C0001", "", "shoot_C0001M01.XML"},
        {"/c/IMG_1.cr2", "A", "-3", "A-3.cr2"},
        {"/c/notes", "A", "", "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ingester::targetName(c.source, c.base, c.suffix), c.expected) << c.source.toStdString();
}

// ---------------------------------------------------------------- the checked copy

TEST(CheckedCopy, CopiesEverySizeWholeAndVerified) {
    QTemporaryDir dir;
    for (const qint64 size : {qint64(0), qint64(1), qint64(4 << 20), qint64((4 << 20) + 1), qint64(9 << 20) + 17}) {
        const QByteArray bytes = pattern(size);
        const QString source = writeFile(dir.path(), QString("src-%1").arg(size), bytes);
        const QString target = dir.filePath(QString("dst-%1").arg(size));
        const QDateTime old(QDate(2020, 5, 6), QTime(7, 8, 9));
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        f.close();
        for (const bool verify : {true, false}) {
            QFile::remove(target);
            const auto error = Ingester::copy(source, target, verify);
            EXPECT_FALSE(error) << size << ' ' << (error ? error->text.toStdString() : "");
            EXPECT_EQ(TestSupport::readAll(target), bytes) << size;
            EXPECT_EQ(QFileInfo(target).lastModified(), old) << size;
            EXPECT_EQ(Ingester::hashFile(target), Ingester::hashFile(source));
        }
    }
}

TEST(CheckedCopy, NeverWritesOverAnExistingFile) {
    QTemporaryDir dir;
    const QString source = writeFile(dir.path(), "IMG_0001.JPG", pattern(1000));
    const QString target = writeFile(dir.path(), "out/IMG_0001.JPG", "someone else's file");
    const auto error = Ingester::copy(source, target, true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Ingester::cannotCreateCode);
    EXPECT_EQ(error->text, "Cannot create IMG_0001.JPG");
    EXPECT_EQ(TestSupport::readAll(target), "someone else's file");

    // A folder that is not there cannot take a file either.
    const auto missing = Ingester::copy(source, dir.filePath("no/such/IMG_0001.JPG"), true);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, Ingester::cannotCreateCode);
    EXPECT_EQ(missing->text, "Cannot create IMG_0001.JPG");
}

TEST(CheckedCopy, AFolderThatDoesNotAllowWritingGivesCannotCreate) {
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "root writes into any folder; CI runs this as an unprivileged user";
    QTemporaryDir dir;
    const QString source = writeFile(dir.path(), "IMG_0001.JPG", pattern(1000));
    QDir().mkpath(dir.filePath("locked"));
    TestSupport::setMode(dir.filePath("locked"), 0555);
    const auto error = Ingester::copy(source, dir.filePath("locked/IMG_0001.JPG"), true);
    TestSupport::setMode(dir.filePath("locked"), 0755);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Ingester::cannotCreateCode);
    EXPECT_EQ(error->text, "Cannot create IMG_0001.JPG");
}

TEST(CheckedCopy, ACopyDamagedOnTheDiskIsCaught) {
    QTemporaryDir dir;
    const QByteArray bytes = pattern((4 << 20) + 3);
    const QString source = writeFile(dir.path(), "IMG_0001.CR2", bytes);
    const QString target = dir.filePath("IMG_0001-copy.CR2");
    int calls = 0;
    // One byte in the middle of the copy changes after it reached the disk,
    // as a failing card reader or disk would change it; written through a
    // descriptor of its own and flushed, so only a read of the file itself
    // can see it.
    const auto error = Ingester::copy(source, target, true, [&](const QString& path, const QString&) {
        ++calls;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const char flipped = char(bytes[2 << 20] ^ 0x20);
        ASSERT_EQ(::pwrite(fd, &flipped, 1, 2 << 20), 1);
        ::fdatasync(fd);
        ::close(fd);
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Ingester::mismatchCode);
    EXPECT_EQ(error->text, "The copy does not match the original (checksum)");
    // Nothing is left under the target's name, nor under a hidden one.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"IMG_0001.CR2"});

    // Without verify the same damage goes unseen: the check is what finds it.
    EXPECT_FALSE(Ingester::copy(source, target, false, [&](const QString&, const QString&) { ++calls; }));
    EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------- runs

namespace {

// A card folder of real files: a RAW + JPEG pair with its sidecar, two
// JPEGs, a clip with its camera XML and thumbnail, and a still with its
// motion clip.
class Card {
public:
    Card() {
        card = dir.filePath("card");
        const QString folder = card + "/DCIM/100TEST/";
        QDir().mkpath(folder);
        const QString jpegs = TestSupport::fixture("jpeg/camera");
        QFile::copy(jpegs + "/Canon EOS 7D.jpg", folder + "IMG_0001.JPG");
        QFile::copy(TestSupport::fixture("raw/canon-cr2/CanonRaw.cr2"), folder + "IMG_0002.CR2");
        QFile::copy(jpegs + "/Canon EOS D60.jpg", folder + "IMG_0002.JPG");
        QFile::copy(jpegs + "/Nikon D1X.jpg", folder + "IMG_0003.JPG");
        QFile::copy(TestSupport::fixture("video/small_video.mp4"), folder + "IMG_0003.MOV");
        QFile::copy(TestSupport::fixture("video/sample_mpeg4.mp4"), folder + "C0001.MP4");
        writeFile(folder, "C0001M01.XML", "<?xml version=\"1.0\"?><NonRealTimeMeta/>");
        writeFile(folder, "C0001.THM", pattern(5000));
        EXPECT_TRUE(XMP::write(Mark{.flag = Flag::pick, .stars = 2}, folder + "IMG_0002.xmp").ok());
    }
    QString at(const QString& relative) const { return dir.filePath(relative); }
    IngestOptions options(const QString& primary) const {
        return IngestOptions{.source = card,
                             .primary = at(primary),
                             .folderPattern = "",
                             .namePattern = "{name}",
                             .skipExisting = true,
                             .verify = true,
                             .settings = &settings};
    }

    QTemporaryDir dir;
    QString card;
    Settings settings{dir.filePath("settings.json")};
};

const QStringList cardCopies = {"C0001.MP4",    "C0001.THM",    "C0001M01.XML", "IMG_0001.JPG", "IMG_0002.CR2",
                                "IMG_0002.JPG", "IMG_0002.xmp", "IMG_0003.JPG", "IMG_0003.MOV"};

}  // namespace

TEST(IngestRun, CopiesEveryPhotoWithAllItsFilesAndSkipsThemTheSecondTime) {
    Card card;
    if (!QFileInfo::exists(card.at("card/DCIM/100TEST/IMG_0002.CR2")))
        GTEST_SKIP() << "sample RAW missing";
    IngestProgress progress;
    const IngestResult first = importNow(card.options("archive"), progress);
    EXPECT_EQ(first.failed, QStringList());
    EXPECT_EQ(first.copied, 4);
    EXPECT_EQ(first.skipped, 0);
    EXPECT_TRUE(first.verified);
    EXPECT_FALSE(first.stopped);
    EXPECT_EQ(first.openFolder, QDir::cleanPath(card.at("archive")));
    EXPECT_EQ(listing(card.at("archive")), cardCopies);
    for (const QString& name : cardCopies)
        EXPECT_EQ(Ingester::hashFile(card.at("archive/" + name)),
                  Ingester::hashFile(card.at("card/DCIM/100TEST/" + name)))
            << name.toStdString();
    EXPECT_EQ(progress.done(), 4);
    EXPECT_EQ(progress.total(), 4);
    EXPECT_EQ(progress.filesDone(), 9);
    EXPECT_EQ(progress.filesTotal(), 9);
    EXPECT_EQ(progress.bytesDone(), progress.bytesTotal());
    EXPECT_GT(progress.bytesTotal(), 0);

    // Again: every photo is there with the same bytes.
    IngestProgress again;
    const IngestResult second = importNow(card.options("archive"), again);
    EXPECT_EQ(second.failed, QStringList());
    EXPECT_EQ(second.copied, 0);
    EXPECT_EQ(second.skipped, 4);
    EXPECT_EQ(listing(card.at("archive")), cardCopies);

    // Skipping off: a second set beside the first, every name with "-2".
    IngestOptions noSkip = card.options("archive");
    noSkip.skipExisting = false;
    IngestProgress third;
    const IngestResult extra = importNow(noSkip, third);
    EXPECT_EQ(extra.copied, 4);
    QStringList both = cardCopies;
    for (const QString& name : cardCopies) {
        const QString base =
            name.startsWith("C0001M01") ? "C0001-2M01.XML" : QString(name).insert(name.indexOf('.'), "-2");
        both << base;
    }
    both.sort();
    EXPECT_EQ(listing(card.at("archive")), both);
}

TEST(IngestRun, AFileOfTheSameNameAndSizeButOtherBytesIsNotAlreadyThere) {
    Card card;
    const QString source = card.at("card/DCIM/100TEST/IMG_0001.JPG");
    QByteArray other = TestSupport::readAll(source);
    other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
    writeFile(card.at("archive"), "IMG_0001.JPG", other);
    IngestProgress progress;
    const IngestResult result = importNow(card.options("archive"), progress);
    EXPECT_EQ(result.failed, QStringList());
    EXPECT_EQ(result.copied, 4);
    // The other file stays untouched; the card's photo goes beside it.
    EXPECT_EQ(TestSupport::readAll(card.at("archive/IMG_0001.JPG")), other);
    EXPECT_EQ(Ingester::hashFile(card.at("archive/IMG_0001-2.JPG")), Ingester::hashFile(source));
}

TEST(IngestRun, PatternsMakeFoldersAndNames) {
    Card card;
    struct Case {
        QString folderPattern, namePattern;
        QString expectedFile;  // where IMG_0001.JPG goes, below the primary
    } cases[] = {
        {"", "shoot_{name}", "shoot_IMG_0001.JPG"},
        {"", "   ", "IMG_0001.JPG"},                                  // cleans to nothing: the photo's own name
        {"", ".{name}", "IMG_0001.JPG"},                              // a hidden name would vanish from the folder
        {"../{name}/x", "{name}", "x/IMG_0001.JPG"},                  // ".." and empty pieces are dropped
        {".hidden/x/.{yyyy}", "{name}", "x/IMG_0001.JPG"},            // so are pieces a dot would hide
        {"a:b/{camera}", "{name}", "a-b/Canon-EOS-7D/IMG_0001.JPG"},  // the camera of the EXIF data
    };
    int n = 0;
    for (const Case& c : cases) {
        IngestOptions options = card.options(QString("out%1").arg(++n));
        options.folderPattern = c.folderPattern;
        options.namePattern = c.namePattern;
        IngestProgress progress;
        const IngestResult result = importNow(options, progress);
        EXPECT_EQ(result.failed, QStringList()) << c.folderPattern.toStdString();
        EXPECT_TRUE(listing(options.primary).contains(c.expectedFile))
            << c.folderPattern.toStdString() << " " << c.namePattern.toStdString() << ": "
            << listing(options.primary).join(", ").toStdString();
    }
    // The clip's side files keep to its name.
    IngestOptions options = card.options("shoot");
    options.namePattern = "shoot_{name}";
    IngestProgress progress;
    importNow(options, progress);
    const QStringList names = listing(options.primary);
    for (const char* name : {"shoot_C0001.MP4", "shoot_C0001M01.XML", "shoot_C0001.THM", "shoot_IMG_0003.JPG",
                             "shoot_IMG_0003.MOV", "shoot_IMG_0002.xmp"})
        EXPECT_TRUE(names.contains(name)) << name;
}

TEST(IngestRun, ACopyThatFailsItsCheckIsRemovedAndListedAndTheBackupStillTried) {
    Card card;
    IngestOptions options = card.options("primary");
    options.backup = card.at("backup");
    int damaged = 0;
    Ingester::setBeforeVerifyHook([&](const QString& written, const QString& target) {
        if (!target.startsWith(card.at("primary")) || !target.endsWith("IMG_0001.JPG"))
            return;
        ++damaged;
        const int fd = ::open(QFile::encodeName(written).constData(), O_WRONLY);
        const char x = 'x';
        ::pwrite(fd, &x, 1, 100);
        ::fdatasync(fd);
        ::close(fd);
    });
    IngestProgress progress;
    const IngestResult result = importNow(options, progress);
    Ingester::setBeforeVerifyHook({});
    EXPECT_EQ(damaged, 1);
    EXPECT_EQ(result.failed, QStringList{"IMG_0001.JPG: The copy does not match the original (checksum)"});
    EXPECT_FALSE(result.verified);
    EXPECT_EQ(result.copied, 3);
    EXPECT_FALSE(QFileInfo::exists(card.at("primary/IMG_0001.JPG")));
    EXPECT_TRUE(QFileInfo::exists(card.at("backup/IMG_0001.JPG")));
    EXPECT_EQ(listing(card.at("backup")), cardCopies);
}

TEST(IngestRun, StopFinishesThePhotoInHandAndSaysItStopped) {
    Card card;
    IngestOptions options = card.options("archive");
    IngestProgress progress;
    // Stopped during the first photo's first copy: that photo still ends in
    // both destinations, then the run returns.
    options.backup = card.at("backup");
    Ingester::setBeforeVerifyHook([&](const QString&, const QString&) { progress.cancel(); });
    const IngestResult result = importNow(options, progress);
    Ingester::setBeforeVerifyHook({});
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(progress.done(), 1);
    EXPECT_EQ(progress.total(), 4);
    EXPECT_EQ(listing(card.at("archive")), listing(card.at("backup")));

    // Stopped before the first photo: nothing at all.
    IngestProgress early;
    early.cancel();
    const IngestResult none = importNow(card.options("other"), early);
    EXPECT_TRUE(none.stopped);
    EXPECT_EQ(none.copied + none.skipped, 0);
    EXPECT_FALSE(QFileInfo::exists(card.at("other")));
}

TEST(IngestRun, StoredMarksGoIntoTheCopiesSidecars) {
    Card card;
    // The card keeps its marks in Kelvo.json, as it does when chosen so.
    MarkStoreFile file;
    file.folder = card.card;
    file.photos.insert("dcim/100test/img_0001", StoredPhoto{.mark = Mark{.flag = Flag::pick, .stars = 4}});
    file.photos.insert("dcim/100test/img_0002", StoredPhoto{.mark = Mark{.flag = Flag::reject, .stars = 1}});
    ASSERT_TRUE(MarkStore::write(file, card.card + "/Kelvo.json").ok());
    card.settings.set("storage:" + card.card, "folderFile");

    // The pair's sidecar spelled in capitals, as some cameras and tools do:
    // the marks go into its copy, not into a second sidecar beside it.
    ASSERT_TRUE(QFile::rename(card.at("card/DCIM/100TEST/IMG_0002.xmp"), card.at("card/DCIM/100TEST/IMG_0002.XMP")));

    IngestOptions options = card.options("archive");
    options.namePattern = "shoot_{name}";
    IngestProgress progress;
    const IngestResult result = importNow(options, progress);
    ASSERT_EQ(result.failed, QStringList());
    EXPECT_TRUE(listing(options.primary).contains("shoot_IMG_0002.XMP"));
    EXPECT_FALSE(listing(options.primary).contains("shoot_IMG_0002.xmp"));

    const auto exiftool = [](const QString& file) {
        QProcess p;
        p.start("exiftool", {"-s3", "-XMP-xmp:Rating", "-XMP-xmpDM:Pick", "-XMP:Label", file});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    // A new sidecar for the JPEG; the copied sidecar of the pair edited in
    // place (the card's own sidecar said pick, two stars).
    ASSERT_TRUE(QFileInfo::exists(card.at("archive/shoot_IMG_0001.xmp")));
    const QString first = exiftool(card.at("archive/shoot_IMG_0001.xmp"));
    const QString second = exiftool(card.at("archive/shoot_IMG_0002.XMP"));
    EXPECT_TRUE(first.startsWith("4")) << first.toStdString();
    EXPECT_TRUE(second.startsWith("-1")) << second.toStdString();  // a reject
    EXPECT_EQ(markIn(card.at("archive/shoot_IMG_0001.xmp")).flag, Flag::pick);
    EXPECT_EQ(markIn(card.at("archive/shoot_IMG_0002.XMP")).flag, Flag::reject);
    // The card's files are as they were.
    EXPECT_EQ(markIn(card.at("card/DCIM/100TEST/IMG_0002.XMP")).stars, 2);

    // Remembered as sidecars, the same store file is not read.
    card.settings.set("storage:" + card.card, "sidecars");
    EXPECT_TRUE(
        Ingester::storedMarks(card.card, {card.card.toLower() + "/dcim/100test/img_0001"}, card.settings).isEmpty());
}

TEST(IngestRun, AnEmptySourceAndAFolderThatCannotBeMade) {
    Card card;
    QDir().mkpath(card.at("empty"));
    IngestOptions options = card.options("archive");
    options.source = card.at("empty");
    IngestProgress progress;
    const IngestResult empty = importNow(options, progress);
    EXPECT_EQ(empty.copied + empty.skipped, 0);
    EXPECT_EQ(empty.failed, QStringList());
    EXPECT_EQ(empty.openFolder, QDir::cleanPath(card.at("archive")));

    // A file where the destination folder should be.
    writeFile(card.dir.path(), "blocked", "x");
    IngestProgress again;
    const IngestResult blocked = importNow(card.options("blocked"), again);
    EXPECT_EQ(blocked.copied, 0);
    EXPECT_EQ(blocked.failed.size(), 4);
    EXPECT_FALSE(blocked.verified);
}

TEST(IngestRun, EverySidecarOfAPhotoGoesWithItRenamedWithIt) {
    Card card;
    const QString folder = card.at("card/DCIM/101TEST/");
    QDir().mkpath(folder);
    QFile::copy(TestSupport::fixture("raw/canon-cr3/CanonRaw.cr3"), folder + "IMG_0002.CR3");
    QFile::copy(TestSupport::fixture("raw/nikon-nef/Nikon.nef"), folder + "DSC_0100.NEF");
    // Another tool's sidecars, named after the whole file name, and one
    // photo with both kinds.
    QFile::copy(TestSupport::fixture("xmp/darktable/colorbalancergb.xmp"), folder + "IMG_0002.CR3.xmp");
    QFile::copy(TestSupport::fixture("xmp/darktable/demosaic-xtrans-vng.xmp"), folder + "DSC_0100.NEF.xmp");
    QFile::copy(TestSupport::fixture("xmp/digikam/digikam-example.xmp"), folder + "DSC_0100.xmp");
    // A sidecar whose name is not a whole file name of any photo stays.
    writeFile(folder, "DSC_0200.NEF.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    IngestOptions options = card.options("archive");
    options.namePattern = "shoot_{name}";

    IngestProgress progress;
    const IngestResult first = importNow(options, progress);
    EXPECT_EQ(first.failed, QStringList());
    EXPECT_EQ(first.copied, 6);
    const QStringList names = listing(card.at("archive"));
    for (const auto& [from, to] :
         {std::pair{"IMG_0002.CR3.xmp", "shoot_IMG_0002.CR3.xmp"},
          std::pair{"DSC_0100.NEF.xmp", "shoot_DSC_0100.NEF.xmp"}, std::pair{"DSC_0100.xmp", "shoot_DSC_0100.xmp"}}) {
        ASSERT_TRUE(names.contains(to)) << to;
        EXPECT_EQ(TestSupport::readAll(card.at(QString("archive/") + to)), TestSupport::readAll(folder + from)) << to;
    }
    EXPECT_FALSE(names.filter("DSC_0200").size()) << names.join(' ').toStdString();
    EXPECT_EQ(progress.filesTotal(), 9 + 5);

    // Again: every sidecar is there already.
    const IngestResult again = importNow(options, progress);
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.skipped, 6);
    EXPECT_EQ(listing(card.at("archive")), names);

    // A second set: the file's sidecar keeps following its file's new name.
    options.skipExisting = false;
    const IngestResult second = importNow(options, progress);
    EXPECT_EQ(second.failed, QStringList());
    const QStringList both = listing(card.at("archive"));
    EXPECT_TRUE(both.contains("shoot_DSC_0100-2.NEF.xmp")) << both.join(' ').toStdString();
    EXPECT_TRUE(both.contains("shoot_IMG_0002-2.CR3.xmp")) << both.join(' ').toStdString();
    EXPECT_TRUE(both.contains("shoot_DSC_0100-2.xmp")) << both.join(' ').toStdString();
}
