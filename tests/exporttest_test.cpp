// The --exporttest mode run as the real binary: its usage line, a folder
// without stills, and a real shoot, which it only reads.

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Ran {
    int code = -1;
    QString out;
};

Ran kelvo(const QStringList& args, const QString& tmp) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", tmp);
    // Qt makes a runtime folder in the temporary folder when none is set.
    static QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(TestSupport::kelvoBinary(), args);
    p.waitForFinished(300000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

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
    const Ran usage = kelvo({"--exporttest"}, tmp.path());
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.out, "usage: Kelvo --exporttest <folder>\n");
    TestSupport::writeFile(empty.path(), "CLIP.MOV", "no still here");
    const Ran none = kelvo({"--exporttest", empty.path()}, tmp.path());
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "no photos in folder\n");
    // Whatever it made for itself is gone again.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(ExportTestMode, ReadsTheShootOnlyAndCleansUp) {
    QTemporaryDir tmp;
    const QString shoot = TestSupport::fixture("shoot/DCIM/100CANON");
    const QByteArray before = treeHash(shoot);
    const Ran run = kelvo({"--exporttest", shoot}, tmp.path());
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("PASS JPEG long edge 800")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("PASS prefix + number"));
    EXPECT_FALSE(run.out.contains("FAIL ")) << run.out.toStdString();
    EXPECT_EQ(treeHash(shoot), before);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

}  // namespace
