// The --exportmatrix mode run as the real binary: its usage line, the output
// folders it refuses to clear, an empty photo folder, the choice of samples
// and one real photo taken through every case, with its report.

#include "checks/ExportMatrix.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Ran = TestSupport::KelvoRun;

QStringList linesStarting(const QString& out, const QString& prefix) {
    QStringList found;
    for (const QString& l : out.split('\n'))
        if (l.startsWith(prefix))
            found << l;
    return found;
}

// A small sRGB JPEG, with a capture date when one is given.
void writeJPEG(const QString& path, int width, int height, const QString& date = {}) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    ASSERT_TRUE(image.save(path, "JPEG", 90));
    if (!date.isEmpty()) {
        QProcess p;
        p.start("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=" + date, path});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0);
    }
}

// The layout tags of a RAW file's main image are in its TIFF table, so the
// check that an export copied none of them has something to find.
TEST(ExportMatrixMode, RawLayoutTagsAreRead) {
    const struct {
        const char* file;
        int photometric;
        int compression;
    } rows[] = {{"raw/dng/colorchart.dng", 32803, 1}, {"raw/kodak-kdc/RAW_KODAK_DC50_é.KDC", 2, 1}};
    for (const auto& row : rows) {
        const QVariantMap tiff = ExportMatrix::props(TestSupport::fixture(row.file)).value("{TIFF}").toMap();
        EXPECT_EQ(tiff.value("PhotometricInterpretation"), row.photometric) << row.file;
        EXPECT_EQ(tiff.value("Compression"), row.compression) << row.file;
    }
    const QVariantMap jpeg = ExportMatrix::props(TestSupport::fixture("jpeg/camera/Nikon D70.jpg"));
    EXPECT_FALSE(jpeg.value("{TIFF}").toMap().contains("PhotometricInterpretation"));
}

TEST(ExportMatrixMode, UsageLineBeforeAnythingIsMade) {
    QTemporaryDir tmp;
    for (const QStringList& args : {QStringList{"--exportmatrix"}, QStringList{"--exportmatrix", tmp.path()}}) {
        const Ran r = TestSupport::runKelvo(args, tmp.path());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "usage: Kelvo --exportmatrix <photo folder> <output folder>\n");
    }
    EXPECT_TRUE(QDir(tmp.path()).isEmpty());
}

// A folder the mode did not make is never cleared: one holding other files,
// the photo folder itself, or one that holds it or lies inside it.
TEST(ExportMatrixMode, RefusesFoldersItDidNotMake) {
    QTemporaryDir tmp, photos, other;
    writeJPEG(photos.filePath("a.jpg"), 64, 48);
    TestSupport::writeFile(other.path(), "keep/me.txt", "mine");
    ASSERT_TRUE(QFile::link(photos.path(), tmp.filePath("photos-link")));
    const struct {
        QString output;
        QString why;
    } rows[] = {{other.path(), " is not empty and was not made by --exportmatrix)"},
                {photos.path(), " overlaps the photo folder "},
                {tmp.filePath("photos-link"), " overlaps the photo folder "},
                {photos.filePath("out"), " overlaps the photo folder "},
                {QDir::homePath(), " holds the home folder)"}};
    for (const auto& row : rows) {
        const Ran r = TestSupport::runKelvo({"--exportmatrix", photos.path(), row.output}, tmp.path());
        EXPECT_EQ(r.code, 1) << qPrintable(row.output);
        EXPECT_TRUE(r.out.startsWith("FAIL output folder can be cleared  (")) << qPrintable(r.out);
        EXPECT_TRUE(r.out.section('\n', 0, 0).contains(row.why)) << qPrintable(r.out);
        EXPECT_TRUE(r.out.endsWith(" failed · files and report.csv in " + QDir(row.output).absolutePath() + "\n"));
    }
    EXPECT_EQ(TestSupport::readAll(other.filePath("keep/me.txt")), "mine");
    EXPECT_TRUE(QFile::exists(photos.filePath("a.jpg")));
    EXPECT_FALSE(QFile::exists(photos.filePath("out")));
}

// No samples: the stored-settings checks still run, the report is only its
// header, and a second run may clear the folder the first one made.
TEST(ExportMatrixMode, EmptyFolderRunsTheStoredSettingsChecks) {
    QTemporaryDir tmp, photos, parent;
    const QString out = parent.filePath("matrix");
    for (int run = 0; run < 2; ++run) {
        const Ran r = TestSupport::runKelvo({"--exportmatrix", photos.path(), out}, tmp.path());
        EXPECT_EQ(r.code, 0) << qPrintable(r.out);
        EXPECT_EQ(linesStarting(r.out, "Samples:"), QStringList{"Samples: "});
        EXPECT_EQ(linesStarting(r.out, "PASS ").size(), 2) << qPrintable(r.out);
        EXPECT_TRUE(r.out.contains("PASS Finish reads the export settings  ("));
        EXPECT_TRUE(r.out.contains("PASS memory card forces a folder\n"));
        EXPECT_TRUE(r.out.endsWith("\n\n2 passed, 0 failed · files and report.csv in " + out + "\n"));
        EXPECT_EQ(TestSupport::readAll(out + "/report.csv"),
                  "case,source,output,format,width,height,bytes,colour,gps,exif_date,iptc_title,diff,result");
    }
    // The settings it wrote went to a folder of its own, which is gone again.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter("kelvo-").isEmpty());
}

// The JPEG sample is the first with a capture date; a portrait already
// chosen is not chosen again; every case of the one sample runs and passes.
TEST(ExportMatrixMode, ChoosesSamplesAndRunsEveryCase) {
    QTemporaryDir tmp, photos, parent;
    writeJPEG(photos.filePath("a.jpg"), 900, 600);
    writeJPEG(photos.filePath("b.jpg"), 600, 900, "2026:12:01 10:00:00");
    const QString out = parent.filePath("matrix");
    const Ran r = TestSupport::runKelvo({"--exportmatrix", photos.path(), out}, tmp.path());
    EXPECT_EQ(r.code, 0) << qPrintable(r.out);
    EXPECT_EQ(linesStarting(r.out, "Samples:"), QStringList{"Samples: JPEG b.jpg"});
    EXPECT_TRUE(r.out.contains("  JPEG: b.jpg, oriented 600x900, camera-look source 600x900 (full)\n"))
        << qPrintable(r.out);
    EXPECT_TRUE(linesStarting(r.out, "FAIL ").isEmpty()) << qPrintable(r.out);
    for (const char* name :
         {"PASS JPEG JPEG full size  (600x900, ", "PASS JPEG GPS from Kelvo written  (lat 46.0569)",
          "PASS JPEG IPTC title/keywords/creator/copyright/city\n",
          "PASS JPEG capture date kept  (2026:12:01 10:00:00)", "PASS JPEG JPEG long edge 2048  (600x900",
          "PASS JPEG JPEG 50%  (300x450", "PASS JPEG remove location keeps title, drops city/country\n",
          "PASS JPEG remove all: no camera make/model/lens", "PASS JPEG JPEG max 500 kB fits\n",
          "PASS JPEG prefix name  (Client-005)", "PASS JPEG existing file gets -2  (b-2.jpg)",
          "PASS JPEG skip existing\n", "PASS JPEG replace existing\n"})
        EXPECT_TRUE(r.out.contains(name)) << name;
    EXPECT_FALSE(r.out.contains("developed from RAW in"));
    const QStringList rows = QString::fromUtf8(TestSupport::readAll(out + "/report.csv")).split('\n');
    // Header, then one row per verified file: 3 per format, 2 metadata cases, the size limits.
    ASSERT_GE(rows.size(), 1 + 3 * 2 + 2 + 2);
    EXPECT_TRUE(rows[1].startsWith("JPEG full size,b.jpg,jpg-full.jpg,JPEG,600,900,")) << qPrintable(rows[1]);
    EXPECT_TRUE(rows[1].contains(",sRGB built-in,yes,2026:12:01 10:00:00,Matrix title,")) << qPrintable(rows[1]);
    EXPECT_TRUE(rows[1].endsWith(",PASS"));
    EXPECT_TRUE(QFile::exists(out + "/JPEG/b.jpg"));
    EXPECT_TRUE(QFile::exists(out + "/JPEG/b-2.jpg"));
}

// One sample per RAW format however many files of it there are, each
// developed and compared with a real develop of its own. A RAW file that
// cannot be read fails each of its exports with the engine's reason, and
// nothing that depends on them runs.
TEST(ExportMatrixMode, OneSamplePerRawFormat) {
    QTemporaryDir tmp, photos, parent;
    const QString kdc = TestSupport::fixture("raw/kodak-kdc/RAW_KODAK_DC50_é.KDC");
    ASSERT_TRUE(QFile::copy(kdc, photos.filePath("a.KDC")));
    ASSERT_TRUE(QFile::copy(kdc, photos.filePath("b.KDC")));
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("raw/canon-crw/CanonRaw.crw"), photos.filePath("c.crw")));
    const QString out = parent.filePath("matrix");
    const Ran r = TestSupport::runKelvo({"--exportmatrix", photos.path(), out}, tmp.path());
    EXPECT_EQ(r.code, 1) << qPrintable(r.out);
    EXPECT_EQ(linesStarting(r.out, "Samples:"), QStringList{"Samples: RAW KDC a.KDC, RAW CRW c.crw"});
    for (const char* name : {"PASS RAW KDC develop from RAW matches a real develop  (to develop ",
                             "PASS RAW KDC develop from RAW keeps the RAW's shape  (raw 768x512, out 768x512)",
                             "PASS RAW KDC develop from RAW is not the camera-look file\n",
                             "FAIL RAW CRW jpg-full written  (Could not read c.crw)\n",
                             "FAIL RAW CRW raw-developed written  (Could not read c.crw)\n"})
        EXPECT_TRUE(r.out.contains(name)) << name;
    EXPECT_TRUE(linesStarting(r.out, "FAIL RAW KDC").isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(linesStarting(r.out, "PASS RAW CRW JPEG").isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(linesStarting(r.out, "  RAW CRW developed from RAW in ").isEmpty());
    EXPECT_EQ(linesStarting(r.out, "  RAW KDC developed from RAW in ").size(), 1);
    EXPECT_TRUE(QFile::exists(out + "/RAW_KDC/raw-developed.jpg"));
    EXPECT_TRUE(QDir(out + "/RAW_CRW").exists());
}

}  // namespace
