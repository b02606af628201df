// Exports started from the library: the jobs it builds from its tables, a
// background run with progress on the main thread and the exportRun notice,
// stopping it, and the shoot's own files, which no export may take. The
// photos are written by the real one-photo export.

#include "export/ExportRun.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/PhotoDetails.h"
#include "model/XMP.h"
#include "support/ExportsAccess.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

const bool dataHomeSet = useDataHome();

void copyPhotos(const Fixture& f, const QStringList& names, const QString& source = "jpeg/camera/Canon EOS 7D.jpg") {
    for (const QString& name : names) {
        QDir().mkpath(QFileInfo(f.at(name)).path());
        ASSERT_TRUE(QFile::copy(TestSupport::fixture(source), f.at(name)));
    }
}

ExportOptions small() {
    ExportOptions o;
    o.resize = ExportResize::longEdge;
    o.longEdge = 256;
    return o;
}

// The library's run with each photo written by the one-photo export.
bool exportPhotos(Library& lib, const QList<Photo>& photos, const ExportOptions& o,
                  const std::optional<QString>& destination, const QString& folderName,
                  std::function<void(int)> progress = {}, std::function<void(const ExportSummary&)> done = {}) {
    ExportRun::Plan plan;
    plan.destination = destination;
    plan.folderName = folderName;
    plan.workers = 4;
    return ExportsAccess(lib.exports())
        .runExport(
            ExportsAccess(lib.exports()).exportJobs(photos, o), plan,
            [o](const ExportJob& job, const QString& folder, const QSet<QString>& paths) {
                return ExportRun::exportPhoto(job, folder, o, paths);
            },
            std::move(progress), std::move(done));
}

QByteArray hashOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST(LibraryExport, JobsCountStillsAndTakeStoredValues) {
    Fixture f;
    copyPhotos(f, {"A.JPG", "B.JPG"});
    copyPhotos(f, {"G.JPG"}, "jpeg/gps/Apple iPhone 4.jpg");
    TestSupport::writeFile(f.root(), "CLIP.MOV", "not really a clip");
    ASSERT_TRUE(XMP::writeLocation(GeoPoint{46.05, 14.5}, f.at("B.xmp")).ok());
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    ASSERT_TRUE(runUntil([&] { return !lib.locations().sidecarLocations().isEmpty(); }));
    IPTCMeta iptc;
    iptc.title = "Title";
    const QList<Photo> photos = lib.folder().photos();
    lib.photoDetails().setIPTC({{photos[f.idOf("A.JPG")].key(), iptc}});

    ExportOptions o = small();
    o.renamePrefix = "Trip";
    const QList<ExportJob> jobs = ExportsAccess(lib.exports())
                                      .exportJobs({photos[f.idOf("A.JPG")], photos[f.idOf("CLIP.MOV")],
                                                   photos[f.idOf("B.JPG")], photos[f.idOf("G.JPG")]},
                                                  o);
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0].baseName, "Trip-001");
    EXPECT_EQ(jobs[1].baseName, "Trip-002");
    EXPECT_EQ(jobs[2].baseName, "Trip-003");
    EXPECT_EQ(jobs[0].iptc, iptc);
    EXPECT_FALSE(jobs[1].iptc);
    EXPECT_EQ(jobs[1].location, (GeoPoint{46.05, 14.5}));
    EXPECT_FALSE(jobs[2].location);  // its own file's GPS is not a stored location
    const QSet<QString> paths = ExportsAccess(lib.exports()).protectedPaths();
    EXPECT_TRUE(paths.contains(ExportRun::protectedKey(f.at("A.JPG"))));
    EXPECT_TRUE(paths.contains(ExportRun::protectedKey(f.at("A.xmp"))));
    EXPECT_TRUE(paths.contains(ExportRun::protectedKey(f.at("CLIP.MOV"))));
}

// A run in the background: progress comes on the main thread, one report a
// photo, the notice goes out, and the copies are written next to the originals.
TEST(LibraryExport, RunsInTheBackgroundWithProgress) {
    Fixture f;
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names << QString("IMG_%1.JPG").arg(i);
    copyPhotos(f, names);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    int notices = 0;
    QObject::connect(&lib, &Library::viewChanged, [&](ViewChanges c) {
        if (c.testFlag(ViewChange::exportRun))
            ++notices;
    });
    QList<int> reports;
    bool onMain = true;
    std::optional<ExportSummary> result;
    ASSERT_TRUE(exportPhotos(
        lib, lib.folder().photos(), small(), std::nullopt, "Export",
        [&](int n) {
            reports << n;
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        [&](const ExportSummary& s) { result = s; }));
    EXPECT_TRUE(lib.exports().exportRunning());
    EXPECT_FALSE(exportPhotos(lib, lib.folder().photos(), small(), std::nullopt, "Export"));  // one at a time
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(reports.size(), 8);
    EXPECT_EQ(reports.last(), 8);
    EXPECT_EQ(result->exported, 8);
    EXPECT_FALSE(result->stopped);
    EXPECT_FALSE(lib.exports().exportRunning());
    EXPECT_EQ(lib.exports().exportProgress(), qMakePair(8, 8));
    EXPECT_EQ(lib.exports().lastExport(), result);
    EXPECT_GE(notices, 2);
    EXPECT_EQ(QDir(f.at("Export")).entryList(QDir::Files).size(), 8);
    EXPECT_TRUE(QFileInfo::exists(f.at("Export/.kelvo-export")));
}

// Stop from the progress of the second photo: the run ends with the photos
// under way finished, and a stop asked before it starts exports nothing.
TEST(LibraryExport, StopEndsTheRunBetweenPhotos) {
    Fixture f;
    QStringList names;
    for (int i = 1; i <= 24; ++i)
        names << QString("IMG_%1.JPG").arg(i);
    copyPhotos(f, names);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    std::optional<ExportSummary> result;
    ASSERT_TRUE(exportPhotos(
        lib, lib.folder().photos(), small(), f.at("out"), "Export",
        [&](int n) {
            if (n == 2)
                lib.exports().stopExport();
        },
        [&](const ExportSummary& s) { result = s; }));
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
    EXPECT_TRUE(result->stopped);
    EXPECT_LT(result->exported, 24);
    EXPECT_EQ(QDir(f.at("out")).entryList(QDir::Files).size(), result->exported);

    result.reset();
    QDir(f.at("out")).removeRecursively();
    ASSERT_TRUE(exportPhotos(lib, lib.folder().photos(), small(), f.at("out"), "Export", {},
                             [&](const ExportSummary& s) { result = s; }));
    lib.exports().stopExport();
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
    EXPECT_TRUE(result->stopped);
    EXPECT_EQ(result->exported, 0);
    EXPECT_FALSE(QFileInfo::exists(f.at("out")));

    // Clips only: nothing to do, nothing made, no stop to report.
    result.reset();
    int reports = 0;
    ASSERT_TRUE(exportPhotos(
        lib, {}, small(), f.at("none"), "Export", [&](int) { ++reports; },
        [&](const ExportSummary& s) { result = s; }));
    lib.exports().stopExport();
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
    EXPECT_EQ(*result, ExportSummary{});
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(QFileInfo::exists(f.at("none")));
}

// The open folder, or one of its sub-folders, as the destination under the
// replace rule: every original and sidecar stays as it was.
TEST(LibraryExport, NeverWritesOverTheShoot) {
    Fixture f;
    copyPhotos(f, {"IMG_1.jpg", "sub/IMG_1.jpg", "sub/IMG_2.jpg"});
    TestSupport::writeFile(f.root(), "sub/IMG_2.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    std::map<QString, QByteArray> before;
    for (const QString name : {"IMG_1.jpg", "sub/IMG_1.jpg", "sub/IMG_2.jpg", "sub/IMG_2.xmp"})
        before[name] = hashOf(f.at(name));
    ExportOptions o = small();
    o.ifExists = ExportConflict::replace;
    for (const QString& destination : {f.root(), f.at("sub")}) {
        std::optional<ExportSummary> result;
        ASSERT_TRUE(exportPhotos(lib, lib.folder().photos(), o, destination, "Export", {},
                                 [&](const ExportSummary& s) { result = s; }));
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
        EXPECT_EQ(result->exported, 3);
    }
    for (const auto& [name, hash] : before)
        EXPECT_EQ(hashOf(f.at(name)), hash) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(f.at(".kelvo-export")));
    EXPECT_FALSE(QFileInfo::exists(f.at("sub/.kelvo-export")));
}

}  // namespace
