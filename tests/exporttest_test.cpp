// The --exporttest mode run as the real binary: its usage line, a folder
// without stills, and a real shoot, which it only reads.

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Ran = TestSupport::KelvoRun;

QByteArray treeHash(const QString& root) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& f : files) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        h.addData(f.toUtf8());
        h.addData(file.readAll());
    }
    return h.result();
}

TEST(ExportTestMode, UsageAndEmptyFolders) {
    QTemporaryDir tmp, empty;
    const Ran usage = TestSupport::runKelvo({"--exporttest"}, tmp.path());
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.out, "usage: Kelvo --exporttest <folder>\n");
    TestSupport::writeFile(empty.path(), "CLIP.MOV", "no still here");
    const Ran none = TestSupport::runKelvo({"--exporttest", empty.path()}, tmp.path());
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "no photos in folder\n");
    // Whatever it made for itself is gone again.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(ExportTestMode, ReadsTheShootOnlyAndCleansUp) {
    QTemporaryDir tmp, photos;
    // The camera folder's stills, and in place of its RAWs, which have no
    // image data to develop, a RAW that LibRaw develops in full.
    const QString shoot = photos.path();
    for (const char* name : {"IMG_0001.JPG", "IMG_0004.JPG"})
        ASSERT_TRUE(QFile::copy(TestSupport::fixture(QStringLiteral("shoot/DCIM/100CANON/") + name),
                                QDir(shoot).filePath(name)));
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("raw/dng/colorchart.dng"), QDir(shoot).filePath("colorchart.dng")));
    const QByteArray before = treeHash(shoot);
    const Ran run = TestSupport::runKelvo({"--exporttest", shoot}, tmp.path());
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("PASS JPEG long edge 800")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("PASS prefix + number"));
    EXPECT_FALSE(run.out.contains("FAIL ")) << run.out.toStdString();
    EXPECT_EQ(treeHash(shoot), before);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

}  // namespace
