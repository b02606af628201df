/*
 * Exports generated pictures and fixture files into temporary folders and checks the files that
 * appear there. Most tests build a Photo and an ExportOptions with small helpers, pass them
 * through one wrapper to PhotoExporter::exportPhoto, and then compare names, sizes, corner colours
 * or error values. Where originals must survive, a snapshot of hashes and dates is taken before
 * the exports and compared afterwards, so it has to come before the first export. The name and
 * size rules are also checked on their own, through static functions that need no picture.
 */
#include "checks/ExportEdgeTest.h"
#include "export/PhotoExporter.h"
#include "model/Model.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds the Photo by hand, without a library scan. A raw path goes in front of the display file
// in files, so IMG_0001.JPG with IMG_0001.CR2 gives the CR2 first. Passing the same path twice
// lists it twice, which the tests do for a RAW that has no JPEG beside it.
Photo photoOf(const QString& file, std::optional<QString> raw = std::nullopt) {
    Photo p;
    p.displayURL = file;
    p.rawURL = raw;
    p.files = {file};
    if (raw)
        p.files.prepend(*raw);
    p.name = QFileInfo(file).fileName();
    return p;
}

// Sets a long edge of 640 so that exports stay small and quick. A test that needs another size
// must change resize as well as the number, because resize decides which number counts.
ExportOptions optionsFor(ExportFormat format, ExportConflict rule = ExportConflict::number) {
    ExportOptions o;
    o.format = format;
    o.ifExists = rule;
    o.resize = ExportResize::longEdge;
    o.longEdge = 640;
    return o;
}

// Leaves the optional arguments of exportPhoto empty, so the result depends on the photo, the
// folder, the options and the protected paths alone.
ExportResult run(const Photo& photo, const QString& folder, const ExportOptions& options,
                 const QSet<QString>& protectedPaths = {}) {
    return PhotoExporter::exportPhoto(photo, folder, std::nullopt, options, std::nullopt, std::nullopt, protectedPaths);
}

// The hash catches changed bytes, and the date catches a file rewritten with the same bytes. The
// defaulted comparison needs both to match.
struct FileState {
    QByteArray sha;
    QDateTime mtime;
    bool operator==(const FileState&) const = default;
};

// Records the files below root by full path, subfolders included. Hidden files are listed too,
// because a leftover whose name begins with a dot would otherwise go unseen.
std::map<QString, FileState> snapshot(const QString& root) {
    std::map<QString, FileState> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        files[f] = {QCryptographicHash::hash(TestSupport::readAll(f), QCryptographicHash::Sha256),
                    QFileInfo(f).lastModified()};
    }
    return files;
}

// Has to return void because it uses ASSERT_TRUE. A failed copy marks the test as failed and
// leaves this helper, but the calling test carries on.
void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(f);
        // QFile::copy does not create folders, so the parent of the target must exist first.
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(f, target)) << f.toStdString();
    }
}

// Lossy formats move a channel by a few steps.
bool near(const ExportEdgeTest::RGB& a, const ExportEdgeTest::RGB& b) {
    // A difference of 8 still passes and 9 does not: 200 matches 208 but not 209. One channel
    // outside the limit is enough to fail.
    return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 8 && std::abs(a.blue - b.blue) <= 8;
}

// Sorted by name, so a whole folder can be compared with a fixed list. Hidden files are included,
// so an unexpected leftover breaks that comparison.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

// A file name may take 255 bytes. One goes to the dot, seven are kept for a number suffix and the
// rest to the extension, so "jpg" leaves 255 - 1 - 7 - 3 = 244 bytes for the name.
TEST(PhotoExporterNames, FittingNamesLeaveRoomForEverySuffix) {
    struct Case {
        QString name;
        QString ext;
        qsizetype bytes;  // UTF-8 length of the result
    };
    // Each of these characters takes three bytes, and only whole ones may stay: 81 of them make
    // 243 bytes, while 82 would make 246 and pass the limit of 244.
    const QString cjk = QString(83, QChar(0x5199));  // 249 bytes
    // Each emoji here is two code points, which is four UTF-16 units and eight UTF-8 bytes. After
    // 60 letters there are 184 bytes left, room for exactly 23 of them.
    const QString emoji = QString(60, 'a') + QString::fromUtf8("👍🏽").repeated(40);
    const Case cases[] = {
        {QString(251, 'a'), "jpg", 244},
        {QString(244, 'a'), "jpg", 244},
        {QString(10, 'a'), "heic", 10},
        {cjk, "jpg", 243},
        {"", "jpg", 5},
    };
    for (const Case& c : cases) {
        const QString fitted = PhotoExporter::fittingName(c.name, c.ext);
        EXPECT_EQ(fitted.toUtf8().size(), c.bytes) << c.name.toStdString();
        // Repeats the sum for the finished name, so it also covers extensions of another length,
        // such as "heic".
        EXPECT_LE(fitted.toUtf8().size() + 1 + 7 + c.ext.toUtf8().size(), 255);
    }
    EXPECT_EQ(PhotoExporter::fittingName("", "jpg"), "photo");
    EXPECT_EQ(PhotoExporter::fittingName(QString::fromUtf8("Čevapčići 東京"), "jpg"),
              QString::fromUtf8("Čevapčići 東京"));
    // A skin-toned emoji is one character: it is kept or dropped whole.
    const QString cut = PhotoExporter::fittingName(emoji, "jpg");
    // The result must be a plain prefix of the input. What remains after the 60 letters must
    // divide by four units, since a remainder would mean an emoji was cut between its base and its
    // skin tone.
    EXPECT_TRUE(emoji.startsWith(cut));
    EXPECT_EQ((cut.size() - 60) % 4, 0);
}

TEST(PhotoExporterNames, UniqueNamesNumberBeforeTheExtension) {
    QTemporaryDir dir;
    EXPECT_EQ(PhotoExporter::uniqueURL(dir.filePath("a.jpg")), dir.filePath("a.jpg"));
    TestSupport::writeFile(dir.path(), "a.jpg");
    TestSupport::writeFile(dir.path(), "a-2.jpg");
    EXPECT_EQ(PhotoExporter::uniqueURL(dir.filePath("a.jpg")), dir.filePath("a-3.jpg"));
    TestSupport::writeFile(dir.path(), "README");
    EXPECT_EQ(PhotoExporter::uniqueURL(dir.filePath("README")), dir.filePath("README-2"));
}

TEST(PhotoExporterNames, TargetLongEdgeNeverEnlarges) {
    struct Case {
        ExportResize resize;
        int value;
        int n;
        int expected;
    };
    // The results show the limits at both ends. A long edge of 0 is raised to 16, and a percentage
    // of -5 counts as 1, which gives 40 of 4000. One percent of 10 is still 1 pixel, half of 4001
    // is cut to 2000, and 9000 or 500 percent stop at the original size.
    const Case cases[] = {
        {ExportResize::original, 0, 4000, 4000}, {ExportResize::longEdge, 2048, 4000, 2048},
        {ExportResize::longEdge, 0, 4000, 16},   {ExportResize::longEdge, 9000, 4000, 4000},
        {ExportResize::percent, 1, 10, 1},       {ExportResize::percent, 500, 4000, 4000},
        {ExportResize::percent, 50, 4001, 2000}, {ExportResize::percent, -5, 4000, 40},
    };
    for (const Case& c : cases) {
        ExportOptions o;
        o.resize = c.resize;
        // The same value goes into both fields, so a function that read the wrong one for the
        // chosen resize would not be noticed by these cases, only one that ignored resize limits.
        o.longEdge = c.value;
        o.percent = c.value;
        EXPECT_EQ(PhotoExporter::targetLongEdge(c.n, o), c.expected) << c.value << " of " << c.n;
    }
}

// The export has the same folder, base name and extension as its source, so the two collide under
// every rule. No protected paths are passed, which means the exporter has to recognise the source
// from the photo itself. Even skip and replace must then write a numbered copy.
TEST(PhotoExporter, NeverReplacesThePhotoItselfWhateverTheRule) {
    QTemporaryDir dir;
    const QString original = dir.filePath("IMG_1.jpg");
    ExportEdgeTest::write(ExportEdgeTest::quadrants(800, 600), original, ExportEdgeTest::ImageType::jpeg, 1);
    const auto before = snapshot(dir.path());
    for (ExportConflict rule : allExportConflicts) {
        const ExportResult r = run(photoOf(original), dir.path(), optionsFor(ExportFormat::jpeg, rule));
        ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
        EXPECT_EQ(r.value().kind, ExportOutcome::Kind::written);
        EXPECT_EQ(QFileInfo(r.value().url).fileName(), "IMG_1-2.jpg");
        // Frees the name again, so the next rule also ends at IMG_1-2.jpg. It also brings the
        // folder back to the state the final snapshot comparison expects.
        QFile::remove(r.value().url);
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The steps build on each other in one output folder: the first export creates IMG_1.png, number
// adds IMG_1-2.png, and skip and replace then meet both files. Reordering them changes the
// expected names.
TEST(PhotoExporter, SecondRunFollowsTheRuleForEarlierExports) {
    QTemporaryDir shoot, out;
    const QString original = shoot.filePath("IMG_1.jpg");
    ExportEdgeTest::write(ExportEdgeTest::quadrants(800, 600), original, ExportEdgeTest::ImageType::jpeg, 1);
    const Photo photo = photoOf(original);
    ASSERT_TRUE(run(photo, out.path(), optionsFor(ExportFormat::png)).ok());
    const QString first = out.filePath("IMG_1.png");
    const QDateTime firstTime = QFileInfo(first).lastModified();

    const ExportResult numbered = run(photo, out.path(), optionsFor(ExportFormat::png, ExportConflict::number));
    ASSERT_TRUE(numbered.ok());
    EXPECT_EQ(numbered.value().url, out.filePath("IMG_1-2.png"));

    const ExportResult skipped = run(photo, out.path(), optionsFor(ExportFormat::png, ExportConflict::skip));
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped.value().kind, ExportOutcome::Kind::skipped);
    // A skipped export still reports a path, that of the file already there, and leaves its date
    // alone.
    EXPECT_EQ(skipped.value().url, first);
    EXPECT_EQ(QFileInfo(first).lastModified(), firstTime);

    QFile(first).resize(10);  // a damaged earlier export is replaced whole
    const ExportResult replaced = run(photo, out.path(), optionsFor(ExportFormat::png, ExportConflict::replace));
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(replaced.value().url, first);
    EXPECT_GT(QFileInfo(first).size(), 10);
    // Replace reuses the old name, so there are still two files and no temporary one. The hyphen
    // sorts before the dot, which puts IMG_1-2.png first.
    EXPECT_EQ(filesIn(out.path()), QStringList({"IMG_1-2.png", "IMG_1.png"}));

    // A protected path is numbered even under replace.
    const ExportResult guarded = run(photo, out.path(), optionsFor(ExportFormat::png, ExportConflict::replace),
                                     {PhotoExporter::protectedKey(out.filePath("./img_1.PNG"))});
    ASSERT_TRUE(guarded.ok());
    EXPECT_EQ(guarded.value().url, out.filePath("IMG_1-3.png"));
}

// Failures come back as values holding a code and a text that names the file. An unreadable source
// is named by its own file name, a failed write by the name the export would have had.
TEST(PhotoExporter, DamagedPhotoAndUnwritableFolderAreNamedFailures) {
    QTemporaryDir dir, out;
    const QString damaged = TestSupport::writeFile(dir.path(), "broken.jpg", QByteArray("\xFF\xD8\xFF garbage", 12));
    const ExportResult r = run(photoOf(damaged), out.path(), optionsFor(ExportFormat::jpeg));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (ExportError{ExportErrorCode::unreadable, "Could not read broken.jpg"}));

    // Stands after the unreadable case, so that part is still checked when the tests run as root.
    // Root ignores the missing write permission, and the export below would succeed.
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "root writes into read-only folders; run as a user to check that case";
    const QString good = dir.filePath("IMG_2.jpg");
    ExportEdgeTest::write(ExportEdgeTest::quadrants(200, 100), good, ExportEdgeTest::ImageType::jpeg, 1);
    TestSupport::setMode(out.path(), 0555);
    const ExportResult denied = run(photoOf(good), out.path(), optionsFor(ExportFormat::tiff));
    // Write permission is restored before the assertions, because a failing ASSERT returns at once
    // and would leave the folder read-only.
    TestSupport::setMode(out.path(), 0755);
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), (ExportError{ExportErrorCode::notWritten, "Could not write IMG_2.tif"}));
    // Covers both failures, since they share this output folder: neither may leave a partial or
    // hidden file.
    EXPECT_TRUE(filesIn(out.path()).isEmpty());
}

TEST(PhotoExporter, EveryOrientationComesOutUpright) {
    QTemporaryDir dir;
    const QImage picture = ExportEdgeTest::quadrants(320, 200);
    // The expected colours are read back from a PNG, which is lossless, through the same corners
    // function as the exports. The reference therefore passes through the same sampling as the
    // results.
    const ExportEdgeTest::Corners want = ExportEdgeTest::corners([&] {
        const QString f = dir.filePath("reference.png");
        ExportEdgeTest::write(picture, f, ExportEdgeTest::ImageType::png, 1);
        return f;
    }());
    for (int orientation : {1, 2, 3, 6, 8}) {
        const QString source = dir.filePath(QStringLiteral("o%1.jpg").arg(orientation));
        // The picture is stored turned and tagged with the matching orientation, so an exporter
        // that ignores the tag puts the colours in the wrong corners.
        ExportEdgeTest::write(ExportEdgeTest::store(picture, orientation), source, ExportEdgeTest::ImageType::jpeg,
                              orientation);
        for (ExportFormat format : allExportFormats) {
            // A format that is not available here is left out and does not count as a failure.
            if (!ExportFormats::isAvailable(format))
                continue;
            const ExportResult r = run(photoOf(source), dir.path(), optionsFor(format));
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
            const auto got = ExportEdgeTest::corners(r.value().url);
            EXPECT_TRUE(near(got.topLeft, want.topLeft)) << orientation << " " << toString(format).toStdString();
            EXPECT_TRUE(near(got.topRight, want.topRight)) << orientation << " " << toString(format).toStdString();
            EXPECT_TRUE(near(got.bottomLeft, want.bottomLeft)) << orientation << " " << toString(format).toStdString();
            const auto exif = TestSupport::exifOf(r.value().url);
            const auto it = exif.find("Exif.Image.Orientation");
            // Once the pixels are upright the tag must be absent or 1. With the old value kept, a
            // viewer would turn the picture a second time.
            EXPECT_TRUE(it == exif.end() || it->second == "1") << toString(format).toStdString();
        }
    }
}

// A JPEG exported at half its size or less is decoded at a reduced scale:
// the picture still comes out upright, at the target size (a percentage of
// the full picture, not of the reduced one) and with its colours.
TEST(PhotoExporter, SmallTargetsOfALargeJPEGKeepSizeOrientationAndColour) {
    QTemporaryDir dir;
    const QImage picture = ExportEdgeTest::quadrants(1600, 1000);
    const ExportEdgeTest::Corners want = ExportEdgeTest::corners([&] {
        const QString f = dir.filePath("reference.png");
        ExportEdgeTest::write(picture, f, ExportEdgeTest::ImageType::png, 1);
        return f;
    }());
    struct Case {
        ExportResize resize;
        int value;
        QSize upright;
    };
    // All targets lie below half of the 1600 pixel edge. At 700 the short edge is 1000 * 700 /
    // 1600 = 437.5, rounded up to 438. At 25 percent the result must be 400 wide; taken from a
    // picture already halved to 800 it would be 200.
    const Case cases[] = {{ExportResize::longEdge, 700, {700, 438}},
                          {ExportResize::longEdge, 200, {200, 125}},
                          {ExportResize::percent, 25, {400, 250}},
                          {ExportResize::percent, 5, {80, 50}}};
    for (int orientation : {1, 6, 8}) {
        const QString source = dir.filePath(QStringLiteral("big%1.jpg").arg(orientation));
        ExportEdgeTest::write(ExportEdgeTest::store(picture, orientation), source, ExportEdgeTest::ImageType::jpeg,
                              orientation);
        for (const Case& c : cases) {
            ExportOptions o = optionsFor(ExportFormat::jpeg);
            o.resize = c.resize;
            o.longEdge = c.value;
            o.percent = c.value;
            const ExportResult r = run(photoOf(source), dir.path(), o);
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
            // QImage does not apply an orientation tag on loading, so this is the size of the
            // stored pixels. For orientations 6 and 8 it matches only if they were really turned.
            const QImage out(r.value().url);
            const std::string what = std::to_string(orientation) + " " + std::to_string(c.value);
            EXPECT_EQ(out.size(), c.upright) << what;
            const auto got = ExportEdgeTest::corners(r.value().url);
            EXPECT_TRUE(near(got.topLeft, want.topLeft)) << what;
            EXPECT_TRUE(near(got.topRight, want.topRight)) << what;
            EXPECT_TRUE(near(got.bottomLeft, want.bottomLeft)) << what;
        }
    }
}

// A RAW file exported small is the same picture as exported whole, upright,
// only smaller.
TEST(PhotoExporter, SmallTargetOfARawIsTheSamePictureSmaller) {
    QTemporaryDir dir;
    const QString raw = dir.filePath("colorchart.dng");
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("raw/dng/colorchart.dng"), raw));
    ExportOptions full = optionsFor(ExportFormat::jpeg);
    full.resize = ExportResize::original;
    const ExportResult big = run(photoOf(raw), dir.filePath("."), full);
    ASSERT_TRUE(big.ok()) << big.error().text.toStdString();
    // Both exports go to the same folder, and the number rule gives the second its own name.
    // Otherwise it would overwrite the first before the two are compared below.
    const ExportResult small = run(photoOf(raw), dir.path(), optionsFor(ExportFormat::jpeg));
    ASSERT_TRUE(small.ok()) << small.error().text.toStdString();
    const QSize bigSize = QImage(big.value().url).size(), smallSize = QImage(small.value().url).size();
    // An image that fails to load has an empty size, and the comparisons after this would then say
    // nothing.
    ASSERT_FALSE(bigSize.isEmpty());
    EXPECT_EQ(std::max(smallSize.width(), smallSize.height()), 640);
    EXPECT_EQ(smallSize.width() > smallSize.height(), bigSize.width() > bigSize.height());
    const auto want = ExportEdgeTest::corners(big.value().url);
    const auto got = ExportEdgeTest::corners(small.value().url);
    EXPECT_TRUE(near(got.topLeft, want.topLeft));
    EXPECT_TRUE(near(got.topRight, want.topRight));
    EXPECT_TRUE(near(got.bottomLeft, want.bottomLeft));
    EXPECT_TRUE(near(got.bottomRight, want.bottomRight));
}

// A RAW that LibRaw cannot develop is exported from the camera JPEG beside
// it, and the outcome says so; one it develops says nothing of the kind.
TEST(PhotoExporter, AFailedDevelopmentSaysWhatTheExportCameFrom) {
    QTemporaryDir dir;
    const QString canon = TestSupport::fixture("shoot/DCIM/100CANON");
    for (const char* name : {"IMG_0001.CR2", "IMG_0001.JPG"})
        ASSERT_TRUE(QFile::copy(canon + "/" + name, dir.filePath(name)));
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("raw/dng/colorchart.dng"), dir.filePath("colorchart.dng")));
    QDir().mkpath(dir.filePath("out"));
    // The first photo pairs a JPEG with its CR2 and expects the fallback to be reported. The
    // second is a DNG standing for both and expects none. Its default QSize is invalid, which
    // marks the size as not checked.
    const struct {
        Photo photo;
        RawFallback fallback;
        QSize size;  // of the exported picture
    } cases[] = {
        {photoOf(dir.filePath("IMG_0001.JPG"), dir.filePath("IMG_0001.CR2")), RawFallback::cameraJPEG, QSize(640, 427)},
        {photoOf(dir.filePath("colorchart.dng"), dir.filePath("colorchart.dng")), RawFallback::none, QSize()},
    };
    ExportOptions o = optionsFor(ExportFormat::jpeg);
    o.developRAW = true;
    for (const auto& c : cases) {
        const ExportResult r = run(c.photo, dir.filePath("out"), o);
        ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
        EXPECT_EQ(r.value().fallback, c.fallback) << c.photo.name.toStdString();
        if (c.size.isValid()) {
            EXPECT_EQ(QImage(r.value().url).size(), c.size) << c.photo.name.toStdString();
        }
    }
}

// A whole shoot exported into its own folders in every format, under the
// rule that replaces: no original changes by a byte or in its date.
TEST(PhotoExporter, ExportingAShootIntoItselfLeavesEveryOriginalAlone) {
    QTemporaryDir dir;
    copyTree(TestSupport::fixture("jpeg/camera"), dir.filePath("jpeg"));
    copyTree(TestSupport::fixture("heic"), dir.filePath("heic"));
    QDir().mkpath(dir.filePath("raw"));
    QFile::copy(TestSupport::fixture("raw/canon-cr2/CanonRaw.cr2"), dir.filePath("raw/CanonRaw.cr2"));
    QFile::copy(TestSupport::fixture("raw/dng/colorchart.dng"), dir.filePath("raw/colorchart.dng"));
    const auto before = snapshot(dir.path());
    // Under replace, an export could land on another original in the same folder, not just on its
    // own source. The keys of all originals are therefore collected before the first export.
    QSet<QString> protectedPaths;
    for (const auto& [file, state] : before)
        protectedPaths.insert(PhotoExporter::protectedKey(file));

    int written = 0;
    for (const auto& [file, state] : before) {
        // Every format once per folder, JPEG for the rest: the encoders are
        // checked elsewhere, here only where they write.
        const bool first = file == before.begin()->first || file.contains("/heic/IMG") || file.endsWith(".dng");
        for (ExportFormat format : allExportFormats) {
            if (!ExportFormats::isAvailable(format) || (!first && format != ExportFormat::jpeg))
                continue;
            ExportOptions o = optionsFor(format, ExportConflict::replace);
            o.longEdge = 160;
            o.developRAW = file.endsWith(".cr2") || file.endsWith(".dng");
            const Photo photo = o.developRAW ? photoOf(file, file) : photoOf(file);
            const ExportResult r = run(photo, QFileInfo(file).path(), o, protectedPaths);
            if (r.ok() && r.value().kind == ExportOutcome::Kind::written) {
                ++written;
                // Each written file joins the protected set, so a later export that wants the same
                // name is numbered and does not replace it.
                protectedPaths.insert(PhotoExporter::protectedKey(r.value().url));
            }
        }
    }
    // A failed export is tolerated in the loop, so this count keeps the test from passing without
    // having written much. One JPEG per original would not be enough; further formats must have
    // succeeded too.
    EXPECT_GT(written, int(before.size()));
    const auto after = snapshot(dir.path());
    // The folders now hold the exports as well, so only the paths known from before are compared.
    // The presence check comes first because at() throws for a missing path.
    for (const auto& [file, state] : before) {
        ASSERT_TRUE(after.count(file)) << file.toStdString();
        EXPECT_EQ(after.at(file), state) << file.toStdString();
    }
    // Nothing half-written is left behind.
    for (const auto& [file, state] : after)
        EXPECT_FALSE(QFileInfo(file).fileName().startsWith(".kelvo-")) << file.toStdString();
}
