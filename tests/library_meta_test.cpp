// The Library's background reading of camera metadata on real folders: which
// photos a pass takes and in which order, what reaches meta and the files'
// locations, the camera filter and the time sort while and after it runs, the
// photos that arrive during a pass, and what opening or closing a folder
// throws away (and keeps) of what was learnt about its photos.

#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/PhotoDetails.h"
#include "model/Model.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace LibraryHarness;

namespace {

void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
}

// A small real JPEG whose EXIF exiftool writes; its file date is set apart.
void shoot(const QString& path, const QStringList& tags, const QString& fileDate = QString()) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 150));
    ASSERT_TRUE(image.save(path, "JPEG"));
    if (!tags.isEmpty()) {
        ASSERT_EQ(QProcess::execute("exiftool", QStringList{"-q", "-overwrite_original"} + tags + QStringList{path}),
                  0);
    }
    if (!fileDate.isEmpty()) {
        ASSERT_EQ(QProcess::execute("touch", {"-d", fileDate, path}), 0);
    }
}

QString exiftoolValue(const QString& file, const QString& tag) {
    QProcess p;
    p.start("exiftool", {"-s3", "-" + tag, file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

const Photo* photoNamed(Library& lib, const QString& name) {
    for (const Photo& p : lib.folder().photos())
        if (p.name == name)
            return &p;
    return nullptr;
}

// Follows one pass after another: how often readingMeta rose, how often meta
// and the files' locations were published in the last pass, and whether meta
// ever lost an entry.
struct Watch {
    int passes = 0;
    int metaPublished = 0;
    int locationsPublished = 0;
    bool metaShrank = false;
    bool locationsBehind = false;
    bool lastReading = false;
    qsizetype lastSize = 0;

    explicit Watch(Library& lib) {
        lastReading = lib.details().readingMeta();
        lastSize = lib.details().meta().size();
        QObject::connect(&lib, &Library::detailsChanged, &lib, [this, &lib](DetailChanges c) {
            if (c & DetailChange::readingMeta) {
                if (lib.details().readingMeta() && !lastReading) {
                    // Publications are counted from the start of each pass.
                    ++passes;
                    metaPublished = locationsPublished = 0;
                }
                lastReading = lib.details().readingMeta();
            }
            if (c & DetailChange::meta) {
                ++metaPublished;
                if (lib.details().meta().size() < lastSize)
                    metaShrank = true;
                // Both tables are assigned by the same merge.
                for (auto it = lib.details().meta().cbegin(); it != lib.details().meta().cend(); ++it)
                    if (!lib.locations().fileLocations().contains(it.key()))
                        locationsBehind = true;
                lastSize = lib.details().meta().size();
            }
        });
        QObject::connect(&lib, &Library::locationsChanged, &lib, [this](LocationChanges c) {
            if (c & LocationChange::fileLocations)
                ++locationsPublished;
        });
    }
};

bool everyPhotoRead(Library& lib) {
    if (lib.details().readingMeta() || lib.folder().photos().isEmpty())
        return false;
    for (const QString& key : lib.folder().photoKeys())
        if (!lib.details().meta().contains(key))
            return false;
    return true;
}

}  // namespace

TEST(CameraMetaPass, TakesUnreadPhotosVisibleFirstEachInListOrder) {
    QList<Photo> photos;
    QStringList keys;
    for (int i = 0; i < 8; ++i) {
        Photo p;
        p.displayURL = QStringLiteral("/shoot/IMG_%1.JPG").arg(i);
        photos.append(p);
        keys.append(QStringLiteral("k%1").arg(i));
    }
    struct Case {
        const char* name;
        QList<qint64> visible;
        QList<int> read;  // photos with metadata already
        QList<int> expected;
    } cases[] = {
        {"nothing visible", {}, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"visible first", {5, 2, 7}, {}, {2, 5, 7, 0, 1, 3, 4, 6}},
        {"read ones left out", {5, 2, 7}, {2, 3}, {5, 7, 0, 1, 4, 6}},
        {"all read", {1}, {0, 1, 2, 3, 4, 5, 6, 7}, {}},
        {"a visible id past the list", {9, 4}, {}, {4, 0, 1, 2, 3, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        DetailsState details;
        QHash<QString, PhotoMeta> meta;
        for (int id : c.read)
            meta.insert(keys[id], PhotoMeta());
        details.setMeta(meta);
        std::vector<ParallelRead::Item> expected;
        for (int id : c.expected)
            expected.emplace_back(keys[id], photos[id].displayURL);
        EXPECT_EQ(details.unreadMeta(photos, keys, c.visible), expected) << c.name;
    }
}

// The reading gives way to what the user does: its thread and the reader
// threads it starts run at a lower priority than the main thread.
TEST(CameraMetaPass, ReadersRunBelowTheMainThread) {
    const auto niceOfThisThread = [] {
        errno = 0;
        return getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
    };
    const int main = niceOfThisThread();
    std::atomic<int> outer = -100, inner = -100;
    Background::run(WorkQueue::reading, [&] {
        outer = niceOfThisThread();
        std::thread([&] { inner = niceOfThisThread(); }).join();
    });
    ASSERT_TRUE(Background::waitForAll(10000));
    EXPECT_GE(outer.load(), main);
    if (main < 10) {
        EXPECT_GT(outer.load(), main) << "a process started at background priority stays there";
    }
    EXPECT_EQ(inner.load(), outer.load());
    EXPECT_EQ(niceOfThisThread(), main) << "the main thread keeps its own";
}

// The card-like shoot: RAW + JPEG pairs, RAW files alone, a clip, GPS-tagged
// JPEGs; one pass reads them all, each pair from its JPEG, as the files say.
TEST(CameraMetaPass, OnePassReadsTheWholeShootAsItsFilesSay) {
    Fixture f;
    copyTree(TestSupport::fixture(QStringLiteral("shoot")), f.root());
    Library& lib = f.library();
    Watch watch(lib);
    lib.open(f.root());
    ASSERT_TRUE(runUntil([&] { return lib.details().readingMeta(); }));
    EXPECT_TRUE(lib.details().meta().isEmpty()) << "nothing is merged before the first merge";
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && everyPhotoRead(lib); }));
    // The state is set before its notice goes out, on a later turn of the
    // event loop.
    ASSERT_TRUE(runUntil([&] { return watch.metaPublished >= 1; }));

    EXPECT_EQ(watch.passes, 1) << "all photos came in the first batch";
    EXPECT_FALSE(watch.metaShrank);
    EXPECT_GE(watch.metaPublished, 1);
    EXPECT_GE(watch.locationsPublished, watch.metaPublished);
    EXPECT_FALSE(watch.locationsBehind) << "each merge publishes the files' locations with the metadata";
    EXPECT_FALSE(lib.details().metaToken());

    const QHash<QString, PhotoMeta>& meta = lib.details().meta();
    EXPECT_EQ(meta.size(), lib.folder().photos().size());
    int located = 0;
    for (const Photo& p : lib.folder().photos()) {
        const auto [expected, where] = PhotoMeta::read(p.displayURL);
        EXPECT_EQ(meta.value(p.key()), expected) << p.name.toStdString();
        ASSERT_TRUE(lib.locations().fileLocations().contains(p.key())) << p.name.toStdString();
        EXPECT_EQ(lib.locations().fileLocations().value(p.key()), where) << p.name.toStdString();
        located += where ? 1 : 0;
    }
    EXPECT_GE(located, 9) << "the COOLPIX sequence carries GPS";

    // A pair is read from its JPEG, which here is another shot than its RAW file.
    const Photo* pair = photoNamed(lib, QStringLiteral("IMG_0001.CR2"));
    ASSERT_NE(pair, nullptr);
    ASSERT_TRUE(pair->displayURL.endsWith(QStringLiteral(".JPG")));
    const auto captured = meta.value(pair->key()).captureDate;
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")),
              exiftoolValue(pair->displayURL, QStringLiteral("DateTimeOriginal")));
    const Photo* burst = photoNamed(lib, QStringLiteral("DSC_0201.JPG"));
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(meta.value(burst->key()).camera, exiftoolValue(burst->displayURL, QStringLiteral("Model")));
    const Photo* clip = photoNamed(lib, QStringLiteral("MVI_0005.MOV"));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(meta.contains(clip->key())) << "clips are read too";

    // Nothing is left to read: asking again starts no pass.
    lib.photoDetails().readMeta();
    EXPECT_FALSE(lib.details().readingMeta());
    runFor(400);
    EXPECT_EQ(watch.passes, 1);
}

TEST(CameraMetaPass, AFileWithoutMetadataGetsAnEmptyEntryAndIsNotReadAgain) {
    Fixture f;
    QFile::copy(TestSupport::fixture(QStringLiteral("jpeg/edge/no_exif.jpg")), f.at(QStringLiteral("no_exif.jpg")));
    QFile::copy(TestSupport::fixture(QStringLiteral("jpeg/camera/Nikon D1X.jpg")), f.at(QStringLiteral("D1X.jpg")));
    Library& lib = f.library();
    Watch watch(lib);
    ASSERT_TRUE(f.openAndWait(f.root()));
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
    const Photo* bare = photoNamed(lib, QStringLiteral("no_exif.jpg"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(lib.details().meta().value(bare->key()), PhotoMeta());
    EXPECT_EQ(lib.locations().fileLocations().value(bare->key(), GeoPoint{1, 1}), std::nullopt)
        << "an entry holding no location";
    const QList<CameraBody> bodies = lib.photoDetails().cameraBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[1], (CameraBody{QStringLiteral("Unknown camera"), 1, std::nullopt, std::nullopt}));

    lib.photoDetails().readMeta();
    EXPECT_FALSE(lib.details().readingMeta());
    EXPECT_EQ(watch.passes, 1);
}

TEST(CameraMetaPass, AnEmptyFolderStartsNoPass) {
    Fixture f;
    QDir().mkpath(f.at("empty"));
    Library& lib = f.library();
    Watch watch(lib);
    ASSERT_TRUE(f.openAndWait(f.at("empty")));
    lib.photoDetails().readMeta();
    runFor(400);
    EXPECT_EQ(watch.passes, 0);
    EXPECT_FALSE(lib.details().readingMeta());
    EXPECT_TRUE(lib.photoDetails().cameraBodies().isEmpty());
}

TEST(CameraMetaPass, IndexFindsThePhotoOfAKey) {
    Fixture f;
    Library& lib = f.library();
    EXPECT_EQ(lib.index(QStringLiteral("/any/IMG_1")), std::nullopt) << "no photos";
    f.make({"IMG_0.JPG", "IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG", "IMG_4.JPG", "IMG_5.JPG", "IMG_6.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    const Photo* fifth = photoNamed(lib, QStringLiteral("IMG_5.JPG"));
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(lib.index(fifth->key()), 5);
    EXPECT_EQ(lib.index(fifth->key() + QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(lib.index(QString()), std::nullopt);
}

// A reading of a file whose place is known already takes its new metadata but
// never replaces the known place.
TEST(CameraMetaPass, AKnownFileLocationIsKeptWhileTheMetadataIsTakenAnew) {
    Fixture f;
    const QString file = f.at(QStringLiteral("GoPro.jpg"));
    QFile::copy(TestSupport::fixture(QStringLiteral("jpeg/gps/GoPro.jpg")), file);
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner);
    Library& lib = f.library();
    ASSERT_TRUE(f.openAndWait(f.root()));
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
    const QString key = lib.folder().photoKeys().value(0);
    const std::optional<GeoPoint> first = lib.locations().fileLocations().value(key);
    ASSERT_TRUE(first.has_value());

    ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-GPSLatitude=10.5", "-GPSLatitudeRef=S",
                                             "-GPSLongitude=20.25", "-GPSLongitudeRef=E",
                                             "-DateTimeOriginal=2031:02:03 04:05:06", file}),
              0);
    lib.photoDetails().setMeta({});
    lib.photoDetails().readMeta();
    ASSERT_TRUE(lib.details().readingMeta());
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
    ASSERT_TRUE(lib.details().meta().value(key).captureDate.has_value());
    EXPECT_EQ(lib.details().meta().value(key).captureDate->date(), QDate(2031, 2, 3));
    EXPECT_EQ(lib.locations().fileLocations().value(key), first);
    EXPECT_NE(PhotoMeta::read(file).second, first) << "the file itself holds the new place";
}

// While the camera filter is on, every merge rebuilds the visible list, so
// the camera's photos come in as their metadata arrives; without it the
// merges leave the list alone.
TEST(CameraMetaPass, OnlyAnActiveCameraFilterRebuildsTheListOnAMerge) {
    Fixture f;
    copyTree(TestSupport::fixture(QStringLiteral("shoot/DCIM")), f.root());
    Library& lib = f.library();
    ASSERT_TRUE(f.openAndWait(f.root()));
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
    const Photo* burst = photoNamed(lib, QStringLiteral("DSC_0201.JPG"));
    ASSERT_NE(burst, nullptr);
    const QString camera = lib.details().meta().value(burst->key()).camera.value_or(QString());
    ASSERT_FALSE(camera.isEmpty());
    QStringList ofCamera;
    for (const Photo& p : lib.folder().photos())
        if (lib.details().meta().value(p.key()).camera == camera)
            ofCamera.append(p.name);
    ASSERT_EQ(ofCamera.size(), 12);

    int rebuiltWhileReading = 0;
    QObject::connect(&lib, &Library::visibleChanged, &lib, [&] {
        if (lib.details().readingMeta())
            ++rebuiltWhileReading;
    });
    for (const bool filtered : {false, true}) {
        ExifFilter filter;
        if (filtered)
            filter.cameras = {camera};
        lib.setExifFilter(filter);
        lib.photoDetails().setMeta({});
        LibraryAccess(lib).refilter();
        const QStringList before = f.visibleNames();
        rebuiltWhileReading = 0;
        lib.photoDetails().readMeta();
        ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
        if (filtered) {
            EXPECT_TRUE(before.isEmpty()) << "no photo has metadata yet";
            EXPECT_GE(rebuiltWhileReading, 1);
            QStringList shown;
            for (qint64 id : lib.browse().visible())
                shown.append(lib.folder().photos()[id].name);
            EXPECT_EQ(shown, ofCamera);
        } else {
            EXPECT_EQ(rebuiltWhileReading, 0);
            EXPECT_EQ(f.visibleNames(), before);
        }
    }
}

// Capture times order the list once a pass has read them, under "Time
// taken" only; the file dates are set the other way round.
TEST(CameraMetaPass, TheTimeSortTakesTheCaptureTimesWhenThePassEnds) {
    for (const SortOrder order : {SortOrder::time, SortOrder::folder}) {
        Fixture f;
        shoot(f.at("A.jpg"), {"-Model=Z 6", "-DateTimeOriginal=2024:05:01 12:00:03"}, "2024-05-01 09:00:00");
        shoot(f.at("B.jpg"), {"-Model=Z 6", "-DateTimeOriginal=2024:05:01 12:00:01"}, "2024-05-01 09:00:02");
        shoot(f.at("C.jpg"), {"-Model=Z 6", "-DateTimeOriginal=2024:05:01 12:00:02"}, "2024-05-01 09:00:01");
        Library& lib = f.library();
        lib.setSortOrder(order);
        ASSERT_TRUE(f.openAndWait(f.root()));
        ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
        EXPECT_EQ(f.names(), order == SortOrder::time ? QStringList({"B.jpg", "C.jpg", "A.jpg"})
                                                      : QStringList({"A.jpg", "B.jpg", "C.jpg"}));
    }
}

// Photos the scan brings while a pass runs are read by a later pass; in the
// end every photo has metadata.
TEST(CameraMetaPass, PhotosArrivingDuringAPassAreReadByALaterOne) {
    Fixture f;
    copyTree(TestSupport::fixture(QStringLiteral("shoot/DCIM")), f.root());
    PacedWalk walk({named({"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0004.JPG"})});
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    Watch watch(lib);
    lib.open(f.root());
    ASSERT_TRUE(runUntil([&] { return lib.details().readingMeta(); }));
    EXPECT_EQ(lib.folder().photos().size(), 2);
    walk.release();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && everyPhotoRead(lib); }));
    EXPECT_GT(lib.folder().photos().size(), 20);
    EXPECT_GE(watch.passes, 2);
    EXPECT_FALSE(watch.metaShrank);
}

// Opening another folder while the first one's metadata is being read: the
// old pass is cancelled through its token, readingMeta is off until the new
// folder's pass starts, and nothing of the old folder reaches meta.
TEST(FolderDetailsReset, APassOfTheOldFolderNeverReachesTheNewOnesMeta) {
    Fixture f;
    copyTree(TestSupport::fixture(QStringLiteral("shoot")), f.at("old"));
    shoot(f.at("new/N1.jpg"), {"-Model=X-T5", "-DateTimeOriginal=2025:01:01 10:00:00"});
    shoot(f.at("new/N2.jpg"), {"-Model=X-T5", "-DateTimeOriginal=2025:01:01 10:00:05"});
    Library& lib = f.library();
    lib.open(f.at("old"));
    ASSERT_TRUE(runUntil([&] { return lib.details().readingMeta(); }));
    const std::shared_ptr<ScanProgress> oldPass = lib.details().metaToken();
    ASSERT_TRUE(oldPass);

    QStringList foreign;
    bool readingBeforeNewPhotos = false;
    QObject::connect(&lib, &Library::detailsChanged, &lib, [&](DetailChanges c) {
        if (c & DetailChange::meta)
            for (auto it = lib.details().meta().cbegin(); it != lib.details().meta().cend(); ++it)
                if (!it.key().contains(QStringLiteral("/new/")))
                    foreign.append(it.key());
        if ((c & DetailChange::readingMeta) && lib.details().readingMeta() && lib.folder().folderURL() != f.at("new"))
            readingBeforeNewPhotos = true;
    });
    lib.open(f.at("new"));
    EXPECT_TRUE(oldPass->cancelled());
    EXPECT_FALSE(lib.details().readingMeta());
    EXPECT_FALSE(lib.details().metaToken());
    EXPECT_TRUE(lib.details().meta().isEmpty());
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && everyPhotoRead(lib); }));
    runFor(700);  // the old pass's merge times have come and gone

    EXPECT_TRUE(foreign.isEmpty()) << foreign.value(0).toStdString();
    EXPECT_FALSE(readingBeforeNewPhotos);
    EXPECT_EQ(lib.details().meta().size(), 2);
    EXPECT_EQ(lib.details().meta().value(lib.folder().photoKeys().value(0)).camera, QStringLiteral("X-T5"));
}

// The analysis stays with the same folder opened again and with a closed
// folder, and goes when another folder opens; the camera metadata and the
// other tables go every time, the clock offsets never.
TEST(FolderDetailsReset, AnalysisStaysForTheSameFolderAndGoesForAnother) {
    Fixture f;
    shoot(f.at("a/A1.jpg"), {"-Model=Z 6", "-DateTimeOriginal=2024:05:01 12:00:03"});
    shoot(f.at("b/B1.jpg"), {"-Model=Z 8", "-DateTimeOriginal=2024:05:02 12:00:03"});
    enum class Step { openSame, openOther, close, resetKeeping, resetDropping };
    struct Case {
        const char* name;
        Step step;
        bool analysisKept;
    } cases[] = {
        {"the same folder again", Step::openSame, true},
        {"another folder", Step::openOther, false},
        {"closing", Step::close, true},
        {"a reset keeping the analysis", Step::resetKeeping, true},
        {"a reset dropping it", Step::resetDropping, false},
    };
    for (const Case& c : cases) {
        f.resetLibrary();
        Library& lib = f.library();
        ASSERT_TRUE(f.openAndWait(f.at("a")));
        ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); })) << c.name;
        const QString key = lib.folder().photoKeys().value(0);
        lib.photoDetails().setCameraOffset(3600, QStringLiteral("Z 6"));
        PhotoAnalysis analysis;
        analysis.sharpness = 0.8;
        lib.assistant().setAnalysis({{key, analysis}});
        lib.assistant().setBursts({{key, BurstInfo{1, 0, 1, {key}}}});
        AssistNote note;
        note.suggestReject = true;
        lib.assistant().setAssistNotes({{key, note}});
        IPTCMeta iptc;
        iptc.title = QStringLiteral("Harbour");
        lib.photoDetails().setIPTC({{key, iptc}});

        switch (c.step) {
            case Step::openSame:
                lib.open(f.at("a"));
                break;
            case Step::openOther:
                lib.open(f.at("b"));
                break;
            case Step::close:
                lib.closeFolder();
                break;
            case Step::resetKeeping:
                lib.photoDetails().resetDetails(true);
                break;
            case Step::resetDropping:
                lib.photoDetails().resetDetails(false);
                break;
        }
        EXPECT_EQ(lib.details().analysis().contains(key), c.analysisKept) << c.name;
        EXPECT_TRUE(lib.details().meta().isEmpty()) << c.name;
        EXPECT_FALSE(lib.details().readingMeta()) << c.name;
        EXPECT_TRUE(lib.details().bursts().isEmpty()) << c.name;
        EXPECT_TRUE(lib.details().assistNotes().isEmpty()) << c.name;
        EXPECT_TRUE(lib.details().iptc().isEmpty()) << c.name;
        EXPECT_TRUE(lib.details().sidecarIPTC().isEmpty()) << c.name;
        EXPECT_FALSE(lib.details().analyzing()) << c.name;
        if (c.step != Step::openOther) {
            EXPECT_EQ(lib.details().cameraOffsets().value(QStringLiteral("Z 6")), 3600) << c.name;
        }
        ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); })) << c.name;
        if (c.step == Step::openSame) {
            // The same folder's stored offsets come back with it.
            EXPECT_EQ(lib.details().cameraOffsets().value(QStringLiteral("Z 6")), 3600) << c.name;
        }
    }
}
