// Reading export files back the way the export checks judge them: the
// property table of real files (checked against exiftool), the displayed
// size, fingerprints and the rules of the verification step.

#include "checks/ExportMatrix.h"
#include "imaging/ImageDecoding.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ExportMatrix;

namespace {

// Counts as success only when the program ends within 60 seconds, without a crash and with exit
// code 0. A program that can't be started makes waitForFinished return false, so a missing tool
// reads as a failed run.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Asks exiftool for JSON (-j) with plain numbers instead of display text (-n), so an orientation
// comes as 6 and a latitude as decimal degrees. The JSON is an array with one object per file,
// hence first(). Output that is not JSON ends as an empty object.
QJsonObject exiftool(const QString& file) {
    QProcess p;
    p.start("exiftool", {"-j", "-n", file});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array().first().toObject();
}

// A 600 x 400 sRGB JPEG, left half red and right half blue.
QString writeJPEG(const QString& path, int width = 600, int height = 400) {
    QImage image(width, height, QImage::Format_RGB32);
    // The whole picture starts blue, so the loops need to paint only the left half: x from 0 to
    // 299 at the default width of 600.
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    // The colour space goes into the JPEG as its profile, which PropsReadIPTCAndColour reads back
    // as ProfileName.
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
    // functions. A failed save is recorded and the path is returned all the same.
    EXPECT_TRUE(image.save(path, "JPEG", 90));
    return path;
}

TEST(ExportVerify, PropsOfNothingIsEmpty) {
    QTemporaryDir dir;
    // Two ways of having no picture: no file at all, and a file whose name says JPEG but whose
    // content does not. Both give an empty table.
    EXPECT_TRUE(props(dir.filePath("missing.jpg")).isEmpty());
    TestSupport::writeFile(dir.path(), "text.jpg", "not an image at all");
    EXPECT_TRUE(props(dir.filePath("text.jpg")).isEmpty());
    // A default QSizeF is -1 x -1, so this pins the answer for a missing file to a true zero size.
    EXPECT_EQ(orientedSize(dir.filePath("missing.jpg")), QSizeF(0, 0));
    EXPECT_FALSE(referenceThumbnail(dir.filePath("text.jpg")));
}

// What the table says of real camera files agrees with exiftool.
TEST(ExportVerify, PropsAgreeWithExiftool) {
    for (const QString name : {"jpeg/camera/Canon EOS 7D.jpg", "jpeg/gps/Apple iPhone 4.jpg", "heic/IMG_2927.HEIC"}) {
        const QString file = TestSupport::fixture(name);
        const QVariantMap p = props(file);
        const QJsonObject e = exiftool(file);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(p.value("PixelWidth").toInt(), e.value("ImageWidth").toInt());
        EXPECT_EQ(p.value("PixelHeight").toInt(), e.value("ImageHeight").toInt());
        // The table groups its values in nested maps under keys in braces. A missing group turns
        // into an empty map, so the lookups below give empty values and the comparison fails
        // cleanly.
        const QVariantMap tiff = p.value("{TIFF}").toMap();
        EXPECT_EQ(tiff.value("Model").toString(), e.value("Model").toString());
        EXPECT_EQ(tiff.value("Make").toString(), e.value("Make").toString());
        EXPECT_EQ(p.value("{Exif}").toMap().value("DateTimeOriginal").toString(),
                  e.value("DateTimeOriginal").toString());
        // Position is compared only where exiftool finds one, so files without GPS data still
        // check the other properties.
        if (e.contains("GPSLatitude")) {
            const QVariantMap gps = p.value("{GPS}").toMap();
            // The table holds the latitude as a magnitude with its hemisphere in LatitudeRef,
            // while exiftool can give a southern one as a negative number, hence the abs. A
            // millionth of a degree is about 11 cm on the ground.
            EXPECT_NEAR(gps.value("Latitude").toDouble(), std::abs(e.value("GPSLatitude").toDouble()), 1e-6);
            EXPECT_EQ(gps.value("LatitudeRef").toString(), e.value("GPSLatitudeRef").toString());
        }
    }
}

TEST(ExportVerify, PropsReadIPTCAndColour) {
    QTemporaryDir dir;
    const QString file = writeJPEG(dir.filePath("a.jpg"));
    // Without -overwrite_original exiftool would leave a backup next to the file. Naming Keywords
    // twice adds two entries to the list. All later checks read these tags, so a failed write
    // stops the test here.
    ASSERT_TRUE(run("exiftool", {"-q", "-overwrite_original", "-IPTC:ObjectName=Export test", "-IPTC:Keywords=kelvo",
                                 "-IPTC:Keywords=dog", "-IPTC:City=Ljubljana", "-GPSLatitude=46.05",
                                 "-GPSLatitudeRef=S", "-GPSLongitude=14.5", "-GPSLongitudeRef=E", file}));
    const QVariantMap p = props(file);
    const QVariantMap iptc = p.value("{IPTC}").toMap();
    EXPECT_EQ(iptc.value("ObjectName").toString(), "Export test");
    EXPECT_EQ(iptc.value("City").toString(), "Ljubljana");
    // Repeated keywords must come back as a list of separate entries, in the order they were
    // written.
    EXPECT_EQ(iptc.value("Keywords").toStringList(), (QStringList{"kelvo", "dog"}));
    // The southern latitude stays positive at 46.05, and only the S beside it tells the
    // hemisphere.
    EXPECT_NEAR(p.value("{GPS}").toMap().value("Latitude").toDouble(), 46.05, 1e-6);
    EXPECT_EQ(p.value("{GPS}").toMap().value("LatitudeRef").toString(), "S");
    EXPECT_EQ(p.value("ColorModel").toString(), "RGB");
    EXPECT_EQ(p.value("Depth").toInt(), 8);
    EXPECT_FALSE(p.value("HasAlpha").toBool());
    // Only part of the profile name is required, so its exact wording is free to differ.
    EXPECT_TRUE(p.value("ProfileName").toString().contains("sRGB")) << p.value("ProfileName").toString().toStdString();

    // An 8-bit grey image is saved as a JPEG with a single channel, which must be told from RGB.
    QImage grey(64, 32, QImage::Format_Grayscale8);
    grey.fill(128);
    ASSERT_TRUE(grey.save(dir.filePath("g.jpg"), "JPEG"));
    EXPECT_EQ(props(dir.filePath("g.jpg")).value("ColorModel").toString(), "Gray");
    // PNG is used here because JPEG can't store transparency.
    QImage alpha(16, 16, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    ASSERT_TRUE(alpha.save(dir.filePath("t.png"), "PNG"));
    EXPECT_TRUE(props(dir.filePath("t.png")).value("HasAlpha").toBool());
}

TEST(ExportVerify, OrientedSizeTurnsOnlyQuarterTurns) {
    QTemporaryDir dir;
    const QString file = writeJPEG(dir.filePath("o.jpg"));
    // Orientation 3 is a half turn and 4 a mirroring, and both keep width and height. 6 and 8 are
    // quarter turns, so 600 x 400 is shown as 400 x 600.
    const struct {
        int orientation;
        QSizeF size;
    } cases[] = {{1, {600, 400}}, {3, {600, 400}}, {4, {600, 400}}, {6, {400, 600}}, {8, {400, 600}}};
    for (const auto& c : cases) {
        // The same file is used for every case: each run replaces the tag of the case before and
        // leaves the pixels as they are, so only the tag can change the result.
        ASSERT_TRUE(run("exiv2", {"-M", QString("set Exif.Image.Orientation %1").arg(c.orientation), file}));
        EXPECT_EQ(orientedSize(file), c.size) << c.orientation;
    }
}

// A HEIF picture comes turned by its own transforms: its shown size is the
// decoded picture's, whatever its EXIF tag says, and is turned only once.
TEST(ExportVerify, HeifSizeIsTheTurnedPicture) {
    for (const QString name : {"heic/2021-02-13-1929.heic", "heic/Issue 487.heic", "heic/IMG_2927.HEIC",
                               "heic/Issue 437 (dotnet).heic", "heic/Stonehenge.heic", "heic/cheers_1440x960.heic"}) {
        const QString file = TestSupport::fixture(name);
        SCOPED_TRACE(name.toStdString());
        // The expected size is taken from the decoded picture, so no sizes need listing for the
        // samples. The check before the comparison matters because the result is dereferenced
        // there.
        const auto decoded = Decode::fullResolution(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(orientedSize(file), QSizeF(decoded->image.size()));
    }
}

// RAW files that no decoder opens still have their shape from their metadata,
// as exiftool reads it (the sensor's size, turned by the EXIF orientation).
TEST(ExportVerify, RawShapeFromMetadata) {
    for (const QString name : {"raw/canon-cr2/CanonRaw.cr2", "raw/canon-cr3/canon-r6.cr3", "raw/canon-cr3/fixture.cr3",
                               "raw/canon-cr3/Canon-R6-pruned.CR3", "raw/dng/fixture-Leica-M10.dng"}) {
        const QString file = TestSupport::fixture(name);
        SCOPED_TRACE(name.toStdString());
        const QJsonObject e = exiftool(file);
        double w = e.value("ImageWidth").toDouble(), h = e.value("ImageHeight").toDouble();
        // Orientations 5 to 8 include a quarter turn, so the sides trade places: 6000 x 4000 with
        // orientation 8 counts as 4000 x 6000. A missing tag reads as 0 and swaps nothing.
        if (e.value("Orientation").toInt() > 4)
            std::swap(w, h);
        const QSizeF size = metadataSize(file);
        // An empty size has to be ruled out first: 0 x 0 is not taller than wide, so it would
        // agree with any landscape file in the next check.
        ASSERT_FALSE(size.isEmpty());
        // Compares only whether the picture is taller than it is wide. The pixel counts themselves
        // may differ from exiftool's.
        EXPECT_EQ(size.width() < size.height(), w < h) << size.width() << "x" << size.height();
    }
    QTemporaryDir dir;
    TestSupport::writeFile(dir.path(), "text.dng", "not a raw file");
    EXPECT_TRUE(metadataSize(dir.filePath("text.dng")).isEmpty());
}

TEST(ExportVerify, Fingerprints) {
    QTemporaryDir dir;
    const QString file = writeJPEG(dir.filePath("f.jpg"));
    const auto print = referenceThumbnail(file);
    ASSERT_TRUE(print);
    ASSERT_EQ(print->size(), fingerprintBytes);
    EXPECT_EQ(meanDiff(*print, *print), 0);
    // A fingerprint that is empty or of another length can't be compared and gives 255, the
    // largest difference two bytes can have, so it never passes as a match.
    EXPECT_EQ(meanDiff({}, *print), 255);
    EXPECT_EQ(meanDiff(*print, print->left(100)), 255);
    // Left half red, right half blue, whatever the encoder did to the edge.
    const auto at = [&](int x, int y, int c) { return int(uchar((*print)[(y * 32 + x) * 4 + c])); };
    // A fingerprint has 32 pixels to a row and 4 bytes to a pixel, with red at offset 0 and blue
    // at offset 2. This reads byte (16 * 32 + 4) * 4 = 2064. Columns 4 and 28 lie well away from
    // the colour edge in the middle.
    EXPECT_GT(at(4, 16, 0), 200);
    EXPECT_LT(at(4, 16, 2), 60);
    EXPECT_GT(at(28, 16, 2), 200);
    EXPECT_LT(at(28, 16, 0), 60);
    // The picture in memory, and a rendering turned upright from the file, agree.
    QImage image(file);
    // This path starts from a decoded image instead of the file. The limit of 3 below leaves room
    // for small differences in scaling.
    const auto memory = thumbnail(image);
    ASSERT_TRUE(memory);
    EXPECT_LT(meanDiff(*print, *memory), 3);
    // Only the tag changes, not the pixels, so the fingerprint can differ only if
    // referenceThumbnail applies the orientation.
    ASSERT_TRUE(run("exiv2", {"-M", "set Exif.Image.Orientation 3", file}));
    const auto turned = referenceThumbnail(file);
    ASSERT_TRUE(turned);
    // With the sides swapped, red and blue each change by about 255 in every pixel. That averages
    // about 170 over three colours or 127 over four bytes, well above 100 either way.
    EXPECT_GT(meanDiff(*print, *turned), 100);  // red and blue swapped sides
}

// Facts that break no rule when judged against expect(). The two belong together: change a value
// here and its partner there must follow, or every case in RulesTable gains an extra problem.
FileFacts good() {
    FileFacts f;
    f.name = "a.jpg";
    f.extension = "jpg";
    f.width = 2048;
    f.height = 1365;
    f.bytes = 500000;
    f.profile = "sRGB IEC61966-2.1";
    f.title = "Export test";
    f.exifDate = "2026:06:01 10:05:00";
    f.fingerprint = Fingerprint(fingerprintBytes, '\x40');
    return f;
}

// The expectation that good() meets, with the byte limit equal to the file's size and the same
// fingerprint as source, so the starting difference is 0.
Expectation expect() {
    Expectation e;
    e.extension = "jpg";
    e.formatTitle = "JPEG";
    e.metadata = "all";
    e.expectLong = 2048;
    e.maxBytes = 500000;
    e.source1 = Fingerprint(fingerprintBytes, '\x40');
    return e;
}

TEST(ExportVerify, RulesTable) {
    // Each case changes the matching pair and names every problem that must follow. The long edge
    // may be off by one pixel, so 2047 and 2049 pass and 2046 does not. Fingerprints filled with
    // 0x40 and 0x60 differ by 32 in each byte, which is over the limit of 20.
    const struct {
        const char* what;
        std::function<void(FileFacts&, Expectation&)> change;
        QStringList problems;
    } cases[] = {
        {"clean", [](FileFacts&, Expectation&) {}, {}},
        {"2047 within slack", [](FileFacts& f, Expectation&) { f.width = 2047; }, {}},
        {"2049 within slack", [](FileFacts& f, Expectation&) { f.width = 2049; }, {}},
        {"2046 too small", [](FileFacts& f, Expectation&) { f.width = 2046; }, {"long edge 2046 not 2048"}},
        {"no long edge asked",
         [](FileFacts& f, Expectation& e) {
             f.width = 3000;
             // Without an expected long edge no width is wrong, not even 3000.
             e.expectLong.reset();
         },
         {}},
        {"unreadable",
         [](FileFacts& f, Expectation&) {
             // A zero size is reported as a file that does not open, but the other rules still
             // run, so the long edge and the colour are listed too.
             f.width = f.height = 0;
             f.profile = "?";
         },
         {"does not open", "long edge 0 not 2048", "colour ?"}},
        {"extension", [](FileFacts& f, Expectation&) { f.extension = "JPG"; }, {"extension JPG"}},
        {"flipped", [](FileFacts& f, Expectation& e) { e.portrait = true; }, {"orientation flipped (2048x1365)"}},
        {"square never flipped",
         [](FileFacts& f, Expectation& e) {
             // At 2048 x 2048 neither side is longer, so asking for portrait can't be
             // contradicted.
             f.height = 2048;
             e.portrait = true;
         },
         {}},
        {"tag", [](FileFacts& f, Expectation&) { f.orientationTag = 6; }, {"orientation tag 6"}},
        {"colour", [](FileFacts& f, Expectation&) { f.profile = "Display P3"; }, {"colour Display P3"}},
        {"looks different",
         [](FileFacts& f, Expectation&) { f.fingerprint = Fingerprint(fingerprintBytes, '\x60'); },
         {"looks different (diff 32.0 > 20)"}},
        {"JPEG needs its title", [](FileFacts& f, Expectation&) { f.title.clear(); }, {"IPTC title missing"}},
        {"HEIC needs none",
         [](FileFacts& f, Expectation& e) {
             // The extension changes on both sides, which leaves the missing title as the only
             // thing that could be reported.
             f.title.clear();
             f.extension = e.extension = "heic";
             e.formatTitle = "HEIC";
         },
         {}},
        {"PNG needs none",
         [](FileFacts& f, Expectation& e) {
             f.title.clear();
             f.extension = e.extension = "png";
             e.formatTitle = "PNG";
         },
         {}},
        {"no location",
         [](FileFacts& f, Expectation& e) {
             // Title and date stay in place: under noLocation the coordinates are the only
             // problem.
             f.gps = true;
             e.metadata = "noLocation";
         },
         {"GPS present"}},
        {"none with date", [](FileFacts& f, Expectation& e) { e.metadata = "none"; }, {"metadata present"}},
        {"none clean",
         [](FileFacts& f, Expectation& e) {
             e.metadata = "none";
             f.title.clear();
             f.exifDate.clear();
         },
         {}},
        {"exactly at the limit", [](FileFacts& f, Expectation&) { f.bytes = 500000; }, {}},
        {"one byte over", [](FileFacts& f, Expectation&) { f.bytes = 500001; }, {"500 kB over 500 kB"}},
    };
    for (const auto& c : cases) {
        FileFacts f = good();
        Expectation e = expect();
        c.change(f, e);
        // The whole list is compared, so an extra problem or another order fails as well. In the
        // last case the limit works in bytes: 500001 is too many although both sizes print as 500
        // kB.
        EXPECT_EQ(verify(f, e).problems, c.problems) << c.what;
    }
}

TEST(ExportVerify, LinesAndReportRows) {
    FileFacts f = good();
    Expectation e = expect();
    // Without a source fingerprint there is nothing to compare. The difference is then -1, which
    // prints as -1.0 and does not count as a problem.
    e.source1.reset();
    const Verdict pass = verify(f, e);
    EXPECT_EQ(pass.diff, -1);
    EXPECT_EQ(pass.line("JPEG", "jpg-2048", f), "PASS JPEG jpg-2048  (2048x1365, 500 kB, diff -1.0)");
    // The row keeps the exact byte count, where the line above rounds to kB. The format comes from
    // the expectation, the measured values from the facts.
    EXPECT_EQ(pass.reportRow("jpg-2048", "IMG_1.JPG", f, e),
              "jpg-2048,IMG_1.JPG,a.jpg,JPEG,2048,1365,500000,sRGB IEC61966-2.1,no,2026:06:01 10:05:00,Export "
              "test,-1.0,PASS");
    // A comma and quotes force the title into CSV quoting: the field is wrapped in quotes and each
    // inner quote is doubled. The orientation tag makes the same file fail, so its line lists
    // problems instead of sizes.
    f.title = "a, \"b\"";
    f.orientationTag = 3;
    const Verdict fail = verify(f, e);
    EXPECT_EQ(fail.line("JPEG", "x", f), "FAIL JPEG x  (orientation tag 3)");
    EXPECT_TRUE(fail.reportRow("x", "s", f, e).contains(",\"a, \"\"b\"\"\",-1.0,FAIL"));
}

}  // namespace
