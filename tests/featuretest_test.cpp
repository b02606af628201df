// The --featuretest mode as the real binary runs it.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The status of -1 remains when the program did not finish in time, so it can't be mistaken for
// the usual failure code of 1.
struct Ran {
    int status = -1;
    QString out;
};

// Runs the binary with its temporary files inside home, where the caller can look for leftovers.
// KELVO_PDF is set only when a copy of the contact sheet is wanted.
Ran run(const QStringList& arguments, const QTemporaryDir& home, const QString& pdfCopy = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!pdfCopy.isEmpty())
        env.insert("KELVO_PDF", pdfCopy);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", home.filePath("tmp"));
    // The folder has to exist before the start, since setting TMPDIR does not create it.
    QDir().mkpath(home.filePath("tmp"));
    p.setProcessEnvironment(env);
    p.start(TestSupport::kelvoBinary(), arguments);
    if (!p.waitForFinished(300000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

}  // namespace

TEST(FeatureTest, WithoutFolderPrintsUsageAndFails) {
    QTemporaryDir home;
    const Ran r = run({"--featuretest"}, home);
    EXPECT_EQ(r.out, "usage: Kelvo --featuretest <folder>\n");
    EXPECT_EQ(r.status, 1);
}

TEST(FeatureTest, FolderWithoutPhotosFailsTheAnalysisChecksAndLeavesNothingBehind) {
    QTemporaryDir home;
    // Kept apart from home, so that the temporary files of the run don't land in the folder being
    // examined.
    QTemporaryDir empty;
    const Ran r = run({"--featuretest", empty.path()}, home);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains("FAIL analysis saved and reloaded\n"));
    EXPECT_TRUE(r.out.contains("FAIL feature prints survive\n"));
    // An empty sheet is one page: not the two the check asks for.
    EXPECT_TRUE(r.out.contains("  contact sheet: 0 photos, 1 pages, "));
    // The page count agrees with the layout here, yet the check fails because it wants two pages.
    EXPECT_TRUE(r.out.contains("FAIL contact sheet PDF  (1 pages, the layout gives 1)\n")) << r.out.toStdString();
    for (const char* gpx :
         {"GPX read", "GPX interpolates", "GPX nearest within gap", "GPX gap too long", "GPX outside track"})
        EXPECT_TRUE(r.out.contains(QStringLiteral("PASS %1\n").arg(QLatin1String(gpx)))) << gpx;
    // Its work folder is gone again.
    EXPECT_TRUE(QDir(home.filePath("tmp")).entryList({"kelvo-featuretest-*"}, QDir::AllEntries).isEmpty());
}

TEST(FeatureTest, ContactSheetOfTheCameraPhotosSpansPagesAndIsCopiedWhereAsked) {
    QTemporaryDir home;
    const QString copy = home.filePath("proof.pdf");
    // An older file already stands at the target, so the copy has to replace it.
    TestSupport::writeFile(home.path(), "proof.pdf", "old");
    const Ran r = run({"--featuretest", TestSupport::fixture("jpeg/camera")}, home, copy);
    // Nine photos at six a page.
    EXPECT_TRUE(r.out.contains("  contact sheet: 9 photos, 2 pages, ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("PASS contact sheet PDF  (2 pages, the layout gives 2)\n")) << r.out.toStdString();
    // The PDF signature at the start shows that the old content is gone.
    EXPECT_TRUE(TestSupport::readAll(copy).startsWith("%PDF-"));
}
