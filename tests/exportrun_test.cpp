// Export runs over real folders: where the copies go, the export marker,
// the protected originals, stopping between photos with several workers,
// failures that do not end a run, and a stop in the middle of a run of large
// pictures that leaves no part of a file. Each photo is written by the real
// one-photo export.

#include "export/ExportRun.h"
#include "export/ExportSettings.h"
#include "model/PhotoScanner.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

const QString marker = QString::fromLatin1(ExportRun::markerName);

ExportOptions smallJPEG() {
    ExportOptions o;
    o.format = ExportFormat::jpeg;
    o.quality = 0.85;
    o.resize = ExportResize::longEdge;
    o.longEdge = 320;
    return o;
}

// A camera JPEG copied under each of the names (relative to root).
void copyPhotos(const QString& root, const QStringList& names) {
    for (const QString& name : names) {
        const QString to = root + "/" + name;
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg"), to)) << to.toStdString();
    }
}

ExportSummary runExports(const QList<ExportJob>& jobs, const ExportOptions& o,
                         const std::optional<QString>& destination, const QString& folderName, bool keepFolders,
                         const QSet<QString>& protectedPaths, std::shared_ptr<ExportStop> stop,
                         std::function<void(int)> progress, int workers = 1) {
    ExportRun::Plan plan;
    plan.destination = destination;
    plan.folderName = ExportSettings::safeFolderName(folderName);
    plan.keepFolders = keepFolders;
    plan.protectedPaths = protectedPaths;
    plan.stop = std::move(stop);
    plan.progress = std::move(progress);
    plan.workers = workers;
    return ExportRun::run(jobs, plan, [&o](const ExportJob& job, const QString& folder, const QSet<QString>& paths) {
        return ExportRun::exportPhoto(job, folder, o, paths);
    });
}

QList<Photo> scan(const QString& root) {
    return PhotoScanner::scan(root).photos;
}

QList<ExportJob> jobsFor(const QList<Photo>& photos) {
    QList<ExportJob> jobs;
    for (const Photo& p : photos)
        jobs.append(ExportJob{p, QFileInfo(p.name).completeBaseName(), std::nullopt, std::nullopt});
    return jobs;
}

QSet<QString> protectedOf(const QList<Photo>& photos) {
    QSet<QString> set;
    for (const Photo& p : photos) {
        for (const QString& f : p.files)
            set.insert(ExportRun::protectedKey(f));
        set.insert(ExportRun::protectedKey(p.sidecarURL()));
    }
    return set;
}

// Path (relative) -> content hash and modification time of every file below root.
std::map<QString, QByteArray> fingerprint(const QString& root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out[QDir(root).relativeFilePath(path)] =
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() + " " +
            QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
    }
    return out;
}

QStringList filesBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

TEST(ExportRun, EmptyListDoesNothing) {
    QTemporaryDir dir;
    int calls = 0;
    const ExportSummary s =
        runExports({}, smallJPEG(), dir.filePath("out"), "Export", false, {}, nullptr, [&](int) { ++calls; });
    EXPECT_EQ(s, ExportSummary{});
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

// Next to the originals: an export folder in each folder that holds photos,
// marked so a rescan leaves it out; a second run numbers its copies and no
// original changes.
TEST(ExportRun, NextToOriginalsMarksTheExportFolders) {
    QTemporaryDir dir;
    const QString root = dir.path();
    copyPhotos(root, {"IMG_1.JPG", "IMG_2.JPG", "day2/IMG_3.JPG"});
    const auto before = fingerprint(root);
    const QList<Photo> photos = scan(root);
    ASSERT_EQ(photos.size(), 3);

    for (const int workers : {1, 4}) {
        QList<int> reports;
        const ExportSummary s = runExports(
            jobsFor(photos), smallJPEG(), std::nullopt, " Client: Name. ", false, protectedOf(photos), nullptr,
            [&](int n) { reports << n; }, workers);
        EXPECT_EQ(s.exported, 3);
        EXPECT_TRUE(s.failed.isEmpty()) << s.failed.join(", ").toStdString();
        EXPECT_FALSE(s.stopped);
        EXPECT_EQ(reports, (QList<int>{1, 2, 3}));
        // In job order, which is the scan's order.
        QStringList folders;
        for (const Photo& p : photos)
            if (!folders.contains(QFileInfo(p.displayURL).path() + "/Client- Name"))
                folders << QFileInfo(p.displayURL).path() + "/Client- Name";
        EXPECT_EQ(s.folders, folders);
    }
    EXPECT_EQ(filesBelow(root + "/Client- Name"),
              (QStringList{marker, "IMG_1-2.jpg", "IMG_1.jpg", "IMG_2-2.jpg", "IMG_2.jpg"}));
    EXPECT_EQ(filesBelow(root + "/day2/Client- Name"), (QStringList{marker, "IMG_3-2.jpg", "IMG_3.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(root + "/" + marker));
    EXPECT_FALSE(QFileInfo::exists(root + "/day2/" + marker));
    // The exported copies are not photos of the shoot, but their folder opens by itself.
    EXPECT_EQ(scan(root).size(), 3);
    EXPECT_EQ(scan(root + "/Client- Name").size(), 4);
    // Originals untouched.
    for (const auto& [path, print] : before)
        EXPECT_EQ(fingerprint(root).at(path), print) << path.toStdString();
}

// A chosen folder with the sub-folders kept: the tree comes back below it,
// numbers run on across it, and every folder written to is marked.
TEST(ExportRun, ChosenFolderKeepsTheTree) {
    QTemporaryDir dir;
    const QString root = dir.filePath("shoot");
    copyPhotos(root, {"A.JPG", "x/B.JPG", "x/y/C.JPG"});
    const QList<Photo> photos = scan(root);
    QList<ExportJob> jobs = jobsFor(photos);
    ExportOptions o = smallJPEG();
    o.renamePrefix = "Wedding";
    for (qsizetype i = 0; i < jobs.size(); ++i)
        jobs[i].baseName = o.baseName(jobs[i].photo, int(i), int(jobs.size()));
    const QString out = dir.filePath("out");
    const ExportSummary s = runExports(jobs, o, out, "Export", true, protectedOf(photos), nullptr, {}, 3);
    EXPECT_EQ(s.exported, 3);
    EXPECT_EQ(filesBelow(out), (QStringList{marker, "Wedding-001.jpg", "x/" + marker, "x/Wedding-002.jpg",
                                            "x/y/" + marker, "x/y/Wedding-003.jpg"}));
}

// Into the open folder itself, even under replace: numbered copies beside
// the originals, which stay as they were, and no marker that would hide them.
TEST(ExportRun, IntoTheShootItselfProtectsIt) {
    QTemporaryDir dir;
    const QString root = dir.path();
    copyPhotos(root, {"IMG_1.jpg", "sub/IMG_2.jpg"});
    const auto before = fingerprint(root);
    const QList<Photo> photos = scan(root);
    for (const ExportConflict rule : {ExportConflict::replace, ExportConflict::skip, ExportConflict::number}) {
        ExportOptions o = smallJPEG();
        o.ifExists = rule;
        const ExportSummary s =
            runExports(jobsFor(photos), o, root, "Export", false, protectedOf(photos), nullptr, {}, 2);
        // The copy of sub/IMG_2.jpg is no file of the shoot: the skip rule may keep an earlier one.
        EXPECT_EQ(s.exported + s.skipped, 2);
        EXPECT_GE(s.exported, 1);
    }
    for (const auto& [path, print] : before)
        EXPECT_EQ(fingerprint(root).at(path), print) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/" + marker));
    EXPECT_TRUE(QFileInfo::exists(root + "/IMG_1-2.jpg"));
    EXPECT_TRUE(QFileInfo::exists(root + "/IMG_2-2.jpg"));
}

// A folder above the shoot or of the shoot is never marked: a later scan
// would hide the shoot. Every other folder written into is, also one that
// was there before with other files in it, so its copies never come back as
// photos when a folder above is opened.
TEST(ExportRun, MarksEveryFolderButTheShootsAndThoseAboveIt) {
    QTemporaryDir dir;
    const QString root = dir.filePath("2026/shoot");
    copyPhotos(root, {"a/IMG_1.JPG"});
    copyPhotos(dir.filePath("other"), {"THEIRS.JPG"});
    TestSupport::writeFile(dir.filePath("Delivered"), "notes.txt", "for the client");
    const QList<Photo> photos = scan(root);
    const struct {
        QString destination;
        bool marked;
    } cases[] = {
        {dir.path(), false},
        {dir.filePath("2026"), false},
        {root, false},
        {root + "/a", false},
        {dir.filePath("other"), true},
        {dir.filePath("Delivered"), true},
        {dir.filePath("New/Web"), true},
    };
    for (const auto& c : cases) {
        const ExportSummary s =
            runExports(jobsFor(photos), smallJPEG(), c.destination, "Export", false, protectedOf(photos), nullptr, {});
        EXPECT_EQ(s.exported, 1) << c.destination.toStdString();
        EXPECT_EQ(QFileInfo::exists(c.destination + "/" + marker), c.marked) << c.destination.toStdString();
    }
    // A scan from the top finds the shoot and the copies above and inside
    // it, nothing from the marked folders.
    QStringList found;
    for (const Photo& p : scan(dir.path()))
        found << QDir(dir.path()).relativeFilePath(p.displayURL);
    found.sort();
    EXPECT_EQ(found, (QStringList{"2026/IMG_1.jpg", "2026/shoot/IMG_1.jpg", "2026/shoot/a/IMG_1.JPG", "IMG_1.jpg"}))
        << found.join(", ").toStdString();
}

// Stopping from the third report with one worker ends the run at three; with
// several workers the photos under way are finished and counted, and no
// report comes for a photo that was never started.
TEST(ExportRun, StopBetweenPhotos) {
    QTemporaryDir dir;
    QStringList names;
    for (int i = 1; i <= 10; ++i)
        names << QString("IMG_%1.JPG").arg(i);
    copyPhotos(dir.filePath("shoot"), names);
    const QList<Photo> photos = scan(dir.filePath("shoot"));
    for (const int workers : {1, 4}) {
        auto stop = std::make_shared<ExportStop>();
        QList<int> reports;
        const QString out = dir.filePath(QString("out%1").arg(workers));
        const ExportSummary s = runExports(
            jobsFor(photos), smallJPEG(), out, "Export", false, {}, stop,
            [&](int n) {
                reports << n;
                if (n == 3)
                    stop->request();
            },
            workers);
        EXPECT_TRUE(s.stopped);
        const int handled = s.exported + s.skipped + int(s.failed.size());
        EXPECT_EQ(reports.size(), handled);
        EXPECT_EQ(reports.last(), handled);
        if (workers == 1) {
            EXPECT_EQ(handled, 3);
        }
        EXPECT_GE(handled, 3);
        EXPECT_LT(handled, 10);
        EXPECT_EQ(filesBelow(out).size(), s.exported + 1);  // and the marker
    }
}

// A job whose folder cannot be made and a photo that cannot be read fail by
// name, each with its own reason; the jobs after them are exported.
TEST(ExportRun, FailuresAreNamedAndTheRunGoesOn) {
    QTemporaryDir dir;
    const QString root = dir.filePath("shoot");
    copyPhotos(root, {"A.JPG", "blocked/B.JPG", "D.JPG"});
    TestSupport::writeFile(root, "C.JPG", "not a picture");
    TestSupport::writeFile(root, "blocked/Export", "a file where the folder would go");
    const QList<Photo> photos = scan(root);
    ASSERT_EQ(photos.size(), 4);
    const ExportSummary s =
        runExports(jobsFor(photos), smallJPEG(), std::nullopt, "Export", false, protectedOf(photos), nullptr, {}, 2);
    EXPECT_EQ(s.exported, 2);
    ASSERT_EQ(s.reasons.size(), s.failed.size());
    std::map<QString, QString> reasons;
    for (qsizetype i = 0; i < s.failed.size(); ++i)
        reasons[s.failed[i]] = s.reasons[i];
    EXPECT_EQ(reasons, (std::map<QString, QString>{{"B.JPG", "Could not make the folder " + root + "/blocked/Export"},
                                                   {"C.JPG", "Could not read C.JPG"}}));
    EXPECT_EQ(filesBelow(root + "/Export"), (QStringList{marker, "A.jpg", "D.jpg"}));
}

// Two photos of one name meet in one folder under replace, on parallel
// workers: the second still gets its own file.
TEST(ExportRun, SameTargetInOneRunGetsTwoFiles) {
    QTemporaryDir dir;
    const QString root = dir.filePath("shoot");
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names << QString("d%1/IMG_1.JPG").arg(i);
    copyPhotos(root, names);
    const QList<Photo> photos = scan(root);
    ExportOptions o = smallJPEG();
    o.ifExists = ExportConflict::replace;
    const ExportSummary s =
        runExports(jobsFor(photos), o, dir.filePath("out"), "Export", false, protectedOf(photos), nullptr, {}, 6);
    EXPECT_EQ(s.exported, 6);
    EXPECT_EQ(filesBelow(dir.filePath("out")), (QStringList{marker, "IMG_1-2.jpg", "IMG_1-3.jpg", "IMG_1-4.jpg",
                                                            "IMG_1-5.jpg", "IMG_1-6.jpg", "IMG_1.jpg"}));
}

// A run of large pictures stopped while several are being written: every
// file left is whole, nothing temporary stays, the originals are unchanged.
TEST(ExportRun, StopInALargeRunLeavesNoPartialFile) {
    QTemporaryDir dir;
    const QString root = dir.filePath("shoot");
    QDir().mkpath(root);
    QImage big(6000, 4000, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < big.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x)
            line[x] = qRgb((x / 20) % 256, (y / 15) % 256, int(rng.bounded(256)));
    }
    ASSERT_TRUE(big.save(root + "/IMG_0.JPG", "JPEG", 92));
    for (int i = 1; i < 12; ++i)
        ASSERT_TRUE(QFile::copy(root + "/IMG_0.JPG", root + QString("/IMG_%1.JPG").arg(i)));
    const auto before = fingerprint(root);
    const QList<Photo> photos = scan(root);
    ASSERT_EQ(photos.size(), 12);

    ExportOptions o;
    o.format = ExportFormat::jpeg;
    o.quality = 0.9;
    o.resize = ExportResize::original;
    auto stop = std::make_shared<ExportStop>();
    const QString out = dir.filePath("out");
    const ExportSummary s = runExports(
        jobsFor(photos), o, out, "Export", false, protectedOf(photos), stop,
        [&](int n) {
            if (n == 2)
                stop->request();
        },
        4);
    EXPECT_TRUE(s.stopped);
    EXPECT_LT(s.exported, 12);
    const QStringList left = filesBelow(out);
    EXPECT_EQ(left.size(), s.exported + 1);
    for (const QString& name : left) {
        if (name == marker)
            continue;
        EXPECT_TRUE(name.endsWith(".jpg")) << name.toStdString();
        QImageReader reader(out + "/" + name);
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), QSize(6000, 4000)) << name.toStdString() << reader.errorString().toStdString();
    }
    EXPECT_EQ(fingerprint(root), before);
}

}  // namespace
