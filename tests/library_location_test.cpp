// Where photos were taken, changed through the Library: the sidecar, the
// store and the image files as the settings say, one undo step per change,
// the notes that offer to undo only their own step, and the folder's GPX
// tracks placing photos once when it opens.

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/MarkBook.h"
#include "library/PhotoDetails.h"
#include "library/StorageState.h"
#include "location/GPXSummary.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace LibraryHarness;

namespace {

// Places photos through the Library and follows each location to where it ends up: the in-memory
// tables, a sidecar, the folder's store file or the image itself. Direct placing goes through
// lib.places(), while lib.locations() holds the resulting notes, tables and count of pending file
// writes. Sidecars are looked at after settle, and image files only after the pending writes have
// also run down to zero. The later tests generate GPX tracks from the photos' own capture times
// and let opening the folder do the placing.
const bool dataHomeSet = useDataHome();

// The two points differ by more than half a degree both ways, far beyond the tolerances used
// below, so one can never pass for the other.
const GeoPoint bled{46.3683, 14.1146};
const GeoPoint piran{45.5283, 13.5683};

// Reads the file from disk each time. A missing sidecar and one without a location both give
// nullopt.
std::optional<GeoPoint> sidecarPoint(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return XMP::readLocation(QString::fromUtf8(f.readAll()));
}

// QFile::copy takes the permissions of the source along, so a read-only fixture would give a photo
// that cannot have a location written into it. The owner's write bit is therefore set afterwards.
// The target must not exist yet.
void copyFixture(const QString& fixture, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    ASSERT_TRUE(QFile::copy(TestSupport::fixture(fixture), to));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// Ids serve as positions in the photo list, so the id must be within the open folder. The list is
// fetched anew on each call and the Photo returned is a copy.
Photo photo(Library& lib, qint64 id) {
    return lib.folder().photos()[id];
}

// Counts writes into image files. Sidecar writes are waited for with settle.
bool writesDone(Library& lib) {
    return lib.locations().pendingFileWrites() == 0;
}

}  // namespace

// The arguments are the photos to place, the photos in all, and those within the track that
// already have a location. With 0, 12 and 11 nothing is left but a hint makes sense; with 0, 12
// and 0 the track matched no photo.
TEST(GPXSummaryText, TheSentences) {
    EXPECT_EQ(gpxSummary(3, 12, 1),
              "3 of 12 photos will be placed. 1 photo taken during this track already has a location and stays as "
              "it is.");
    EXPECT_EQ(gpxSummary(0, 12, 11),
              "Nothing left to place: 11 photos taken during this track already have a location. Untick \"Only "
              "photos without a location\" to place them again.");
    EXPECT_EQ(gpxSummary(0, 12, 0), "No photos were taken while this track was recorded.");
    EXPECT_EQ(gpxSummary(5, 40, 0), "5 of 40 photos will be placed.");
    // The noun after the total stays plural even for one photo; only the sentence about located
    // photos switches between singular and plural.
    EXPECT_EQ(gpxSummary(1, 1, 0), "1 of 1 photos will be placed.");
    EXPECT_EQ(gpxSummary(2, 9, 4),
              "2 of 9 photos will be placed. 4 photos taken during this track already have a location and stay as "
              "they are.");
}

TEST(LibraryLocation, SidecarPlacingWithUndoAndRedo) {
    Fixture f;
    f.make({"IMG_1.JPG", "IMG_2.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    const Photo one = photo(lib, 0);

    // The result is an optional inside an optional. The outer one is empty when nothing changed;
    // the inner one is the location the photo had before, empty if it had none.
    const auto first = lib.places().storeLocation(one, bled);
    ASSERT_TRUE(first);
    EXPECT_FALSE(*first);                                 // no earlier location
    EXPECT_FALSE(lib.places().storeLocation(one, bled));  // the same point: nothing
    settle(lib);
    EXPECT_FALSE(lib.storageState().saveError());
    EXPECT_EQ(lib.location(one), bled);
    ASSERT_TRUE(sidecarPoint(f.at("IMG_1.xmp")));
    // The table holds the exact point, but the sidecar holds it as text, so it is compared with a
    // tolerance of about a tenth of a metre.
    EXPECT_NEAR(sidecarPoint(f.at("IMG_1.xmp"))->latitude, bled.latitude, 1e-6);

    lib.places().storeLocation(one, std::nullopt);
    settle(lib);
    EXPECT_FALSE(sidecarPoint(f.at("IMG_1.xmp")));
    // Removing a location that is already gone changes nothing, so the outer optional is empty, as
    // it is for a repeated point.
    EXPECT_FALSE(lib.places().storeLocation(one, std::nullopt));

    // Two photos as one step; one undo takes both back, redo puts them again.
    lib.setSelectedKeys({lib.folder().photoKeys()[0], lib.folder().photoKeys()[1]});
    lib.places().setLocation(piran, lib.places().targetPhotos(), false);
    ASSERT_TRUE(lib.locations().placedNote());
    EXPECT_EQ(lib.locations().placedNote()->count, 2);
    // One step for two photos. It also shows that the three changes made through storeLocation
    // above pushed no steps of their own.
    EXPECT_EQ(lib.markBook().undoStack().size(), 1);
    lib.undo();
    EXPECT_FALSE(lib.location(photo(lib, 0)));
    EXPECT_FALSE(lib.location(photo(lib, 1)));
    // The note offers to undo this step, so it goes when the step is undone by other means.
    EXPECT_FALSE(lib.locations().placedNote());
    lib.redo();
    EXPECT_EQ(lib.location(photo(lib, 1)), piran);
    settle(lib);
    EXPECT_TRUE(sidecarPoint(f.at("IMG_2.xmp")));

    // onlyMissing leaves photos that have one.
    const qsizetype steps = lib.markBook().undoStack().size();
    // Both photos are at piran by now, so no photo qualifies, and no empty step may be pushed that
    // a later undo would spend itself on.
    lib.places().setLocation(bled, lib.places().targetPhotos(), true);
    EXPECT_EQ(lib.markBook().undoStack().size(), steps);
    EXPECT_EQ(lib.location(photo(lib, 0)), piran);

    // Drops act only on photos of the open folder.
    lib.places().place({lib.folder().photoKeys()[0], "/elsewhere/img_9"}, bled);
    EXPECT_EQ(lib.location(photo(lib, 0)), bled);
    EXPECT_EQ(lib.locations().placedNote()->count, 1);
    // Dragging a selected photo takes the whole selection along, here two keys. Without a
    // selection it is the photo alone, and an id beyond the list gives nothing.
    EXPECT_EQ(lib.places().dragKeys(0).size(), 2);
    lib.setSelectedKeys({});
    EXPECT_EQ(lib.places().dragKeys(1), QStringList{lib.folder().photoKeys()[1]});
    EXPECT_TRUE(lib.places().dragKeys(7).isEmpty());
}

// Looks at the entry right after storeLocation, with no waiting: the store object has to be up to
// date when the call returns, whenever its file is saved.
TEST(LibraryLocation, StoreFileEntries) {
    Fixture f;
    f.make({"IMG_1.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    ASSERT_TRUE(lib.storageState().store());
    lib.places().storeLocation(photo(lib, 0), bled);
    auto entry = lib.storageState().store()->entry(photo(lib, 0).key());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->latitude, bled.latitude);
    EXPECT_EQ(entry->longitude, bled.longitude);
    EXPECT_EQ(entry->unwritten, true);
    EXPECT_FALSE(entry->noLocation);
    lib.places().storeLocation(photo(lib, 0), std::nullopt);
    entry = lib.storageState().store()->entry(photo(lib, 0).key());
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->latitude);
    // Removal leaves a mark of its own instead of just dropping the coordinates, so that a removed
    // location can be told from one that was never set.
    EXPECT_EQ(entry->noLocation, true);
    EXPECT_TRUE(QFileInfo::exists(f.at("IMG_1.xmp")) == false);
}

// One real JPEG and one file that only bears the name of one go through the same batch, so success
// and fallback are seen side by side.
TEST(LibraryLocation, IntoTheImageFilesAndBackToTheSidecarOnFailure) {
    Fixture f;
    copyFixture("jpeg/camera/Nikon D70.jpg", f.at("DSC_1.JPG"));
    TestSupport::writeFile(f.root(), "DSC_2.JPG", "this is no picture");
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    lib.places().setEmbedLocation(true);
    const Photo good = photo(lib, 0), bad = photo(lib, 1);
    // Both names below depend on the folder order, so it is confirmed before anything is written.
    ASSERT_EQ(QFileInfo(good.displayURL).fileName(), "DSC_1.JPG");

    lib.places().setLocation(bled, {good, bad}, false);
    // Counts the photos whose point is meant for the image file. The bad one is included, since
    // its failure shows only when the write is tried.
    EXPECT_EQ(lib.locations().placedNote()->inFiles, 2);
    EXPECT_EQ(lib.locations().pendingFileWrites(), 2);
    // The new place is visible at once, while both file writes are still pending.
    EXPECT_EQ(lib.location(good), bled);
    EXPECT_FALSE(lib.locations().sidecarLocations().contains(good.key()));
    // The image writes must finish first: the sidecar for the bad file is written only after its
    // image write has failed, so settling earlier could miss it.
    ASSERT_TRUE(runUntil([&] { return writesDone(lib); }));
    settle(lib);

    const auto inFile = GeoPoint::fromFile(good.displayURL);
    ASSERT_TRUE(inFile);
    // EXIF keeps coordinates as fractions of degrees, minutes and seconds, so the tolerance is
    // wider than for the sidecar, roughly one metre.
    EXPECT_NEAR(inFile->latitude, bled.latitude, 1e-5);
    EXPECT_FALSE(QFileInfo::exists(f.at("DSC_1.xmp")));
    // The file that could not take it: unchanged, the sidecar holds it, and so
    // does the table that shows it.
    EXPECT_EQ(TestSupport::readAll(f.at("DSC_2.JPG")), QByteArray("this is no picture"));
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_EQ(*lib.storageState().saveError(), "Can't read DSC_2.JPG \u00B7 saved to the sidecar instead");
    EXPECT_TRUE(sidecarPoint(f.at("DSC_2.xmp")));
    // The point has moved from the table of file locations to that of sidecar locations. If it
    // stayed in the first, the Library would claim something the image does not hold.
    EXPECT_EQ(lib.locations().sidecarLocations().value(bad.key()), bled);
    EXPECT_FALSE(lib.locations().fileLocations().value(bad.key()).has_value());

    // Undo takes the point out of the JPEG again.
    lib.undo();
    // Undo writes to the image again, so it needs the same two waits as the placing did.
    ASSERT_TRUE(runUntil([&] { return writesDone(lib); }));
    settle(lib);
    EXPECT_FALSE(GeoPoint::fromFile(good.displayURL));
    EXPECT_FALSE(lib.location(good));
    EXPECT_FALSE(lib.location(bad));
}

TEST(LibraryLocation, NotesUndoOnlyTheirOwnStep) {
    Fixture f;
    f.make({"IMG_1.JPG", "IMG_2.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    // The return value counts photos that changed. The key gone matches no photo, so two entries
    // give 1.
    EXPECT_EQ(lib.places().setLocations({{photo(lib, 0).key(), bled}, {"gone", piran}}), 1);
    ASSERT_TRUE(lib.locations().placedNote());
    lib.setStars(3);  // a newer change
    // The star rating is now the newest step. Undoing that would take back the wrong change, so
    // the call leaves both the location and the stars as they are.
    lib.places().undoPlacedNote();
    EXPECT_EQ(lib.location(photo(lib, 0)), bled);
    EXPECT_EQ(lib.mark(lib.browse().current()).stars, 3);
    // The photo is at bled already, so nothing changes and the count is 0.
    EXPECT_EQ(lib.places().setLocations({{photo(lib, 0).key(), bled}}), 0);

    lib.places().setLocations({{photo(lib, 1).key(), piran}});
    // This time nothing came after the placing, so the note's step is the newest one and can be
    // undone.
    lib.places().undoPlacedNote();
    EXPECT_FALSE(lib.location(photo(lib, 1)));
    EXPECT_FALSE(lib.locations().placedNote());
}

// Uses one Library to learn the capture times and a second one, opened after the track exists, to
// do the placing.
TEST(LibraryLocation, FolderTracksPlacePhotosOnceWithAnUndoableNote) {
    Fixture f;
    copyFixture("jpeg/camera/Nikon D70.jpg", f.at("DSC_1.JPG"));
    copyFixture("jpeg/camera/Canon EOS 7D.jpg", f.at("IMG_2.JPG"));
    // A video beside the two pictures. It must stay without a location and out of the note's
    // count.
    TestSupport::writeFile(f.root(), "clip/MVI_3.MOV", "x");
    // First read the capture times, then write a track that covers them.
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& probe = f.library();
    // Both conditions are needed: reading may not have begun yet when readingMeta is false, and
    // the first entries arrive before reading ends.
    ASSERT_TRUE(runUntil([&] { return !probe.details().readingMeta() && probe.details().meta().size() >= 2; }));
    QByteArray points;
    for (qsizetype i = 0; i < probe.folder().photos().size(); ++i) {
        const Photo p = photo(probe, i);
        if (p.isVideo)
            continue;
        const qint64 t = probe.photoDetails().captureDate(p).toMSecsSinceEpoch();
        // One track point a minute before the picture and one a minute after, both at the same
        // place, so the capture time lies inside the track and the position between them is not in
        // doubt.
        for (qint64 d : {-60000ll, 60000ll}) {
            // GPX times are in UTC. With Qt::UTC the ISO text ends in Z, so it cannot be taken for
            // local time.
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(t + d, Qt::UTC);
            // The index becomes the decimal of the latitude: photo 0 gets 46.0 and photo 1 gets
            // 46.1.
            points += "<trkpt lat=\"46." + QByteArray::number(i) + "\" lon=\"14.5\"><time>" +
                      at.toString(Qt::ISODate).toLatin1() + "</time></trkpt>";
        }
    }
    // The first Library goes before the track is written, so the next opening is a fresh one that
    // has to find the file itself.
    f.resetLibrary();
    // Three folders down is still searched; a later test puts a track four down and expects it to
    // be ignored.
    TestSupport::writeFile(f.root(), "1/2/3/walk.gpx", "<gpx><trk><trkseg>" + points + "</trkseg></trk></gpx>");

    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    ASSERT_TRUE(runUntil([&] { return lib.locations().gpxNote().has_value(); }));
    EXPECT_EQ(lib.locations().gpxNote()->text, "Placed 2 photos from walk.gpx");
    EXPECT_EQ(lib.locations().folderGPX(), QStringList{f.at("1/2/3/walk.gpx")});
    EXPECT_EQ(lib.locations().gpxPath().size(), 2);  // the two photos were taken years apart
    for (qsizetype i = 0; i < lib.folder().photos().size(); ++i)
        EXPECT_EQ(lib.location(photo(lib, i)).has_value(), !photo(lib, i).isVideo);
    ASSERT_FALSE(lib.markBook().undoStack().isEmpty());
    // Both locations sit in a single step, so one undo would take back the whole placing.
    EXPECT_EQ(lib.markBook().undoStack().last().locations.size(), 2);

    // A mark after the placing: the note's Undo leaves both alone.
    lib.setStars(2);
    // The stars are newer than the placing, so the note is dismissed without undoing anything.
    lib.places().undoGPXNote();
    EXPECT_FALSE(lib.locations().gpxNote());
    EXPECT_EQ(lib.mark(lib.browse().current()).stars, 2);
    for (qsizetype i = 0; i < lib.folder().photos().size(); ++i)
        EXPECT_EQ(lib.location(photo(lib, i)).has_value(), !photo(lib, i).isVideo);
}

// As it was found: a FIFO named a.gpx in a shoot stopped the placing for good,
// a thread waiting in its open. Now it and a link to /dev/zero are passed
// over, named in the note, and the real track places the photos.
TEST(LibraryLocation, TracksThatAreNoPlainFilesAreNamedInTheNote) {
    Fixture f;
    copyFixture("jpeg/camera/Nikon D70.jpg", f.at("DSC_1.JPG"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& probe = f.library();
    ASSERT_TRUE(runUntil([&] { return !probe.details().readingMeta() && !probe.details().meta().isEmpty(); }));
    const qint64 t = probe.photoDetails().captureDate(photo(probe, 0)).toMSecsSinceEpoch();
    QByteArray points;
    // The same bracket of a minute either side, for the single photo of this test.
    for (qint64 d : {-60000ll, 60000ll})
        points += "<trkpt lat=\"46.1\" lon=\"14.5\"><time>" +
                  QDateTime::fromMSecsSinceEpoch(t + d, Qt::UTC).toString(Qt::ISODate).toLatin1() + "</time></trkpt>";
    f.resetLibrary();
    TestSupport::writeFile(f.root(), "walk.gpx", "<gpx><trk><trkseg>" + points + "</trkseg></trk></gpx>");
    // Opening a FIFO for reading blocks until something writes to it, so the kind of file has to
    // be known before it is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.at("a.gpx")).constData(), 0600), 0);
    // Reading /dev/zero never reaches an end. The check must look at the target of the link, as
    // the name itself looks like an ordinary track.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(f.at("zero.gpx")).constData()), 0);

    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    // A note alone is not enough; a step other than 0 shows that the placing has been done. On a
    // timeout the note's text is printed to show how far it got.
    ASSERT_TRUE(runUntil([&] { return lib.locations().gpxNote() && lib.locations().gpxNote()->step != 0; }))
        << (lib.locations().gpxNote() ? lib.locations().gpxNote()->text.toStdString() : "no note");
    EXPECT_EQ(lib.locations().gpxNote()->text,
              "Placed 1 photo from walk.gpx \u00b7 Skipped a.gpx: it is not a regular file; zero.gpx: it is not a "
              "regular file");
    EXPECT_TRUE(lib.location(photo(lib, 0)).has_value());
}

// Two reasons for finding nothing, in one run: the track under a is four folders down, and the one
// in b belongs to a folder that is no longer open.
TEST(LibraryLocation, TracksTooDeepOrOfAnotherFolderAreNotUsed) {
    Fixture f;
    f.make({"a/IMG_1.JPG", "b/IMG_2.JPG"});
    TestSupport::writeFile(f.root(), "a/1/2/3/4/walk.gpx",
                           "<gpx><trkpt lat=\"46\" lon=\"14\"><time>2026-01-01T10:00:00Z</time></trkpt></gpx>");
    TestSupport::writeFile(f.root(), "b/walk.gpx",
                           "<gpx><trkpt lat=\"46\" lon=\"14\"><time>2026-01-01T10:00:00Z</time></trkpt></gpx>");
    Library& lib = f.library();
    lib.open(f.at("b"));
    // Follows at once, so whatever the search in b still delivers has to be dropped and not added
    // to a.
    lib.open(f.at("a"));  // before b's search can end
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    // There is no event to wait for when nothing is expected, so late results get half a second to
    // show up.
    runFor(500);
    EXPECT_TRUE(lib.locations().folderGPX().isEmpty());
    EXPECT_TRUE(lib.locations().gpxPath().isEmpty());
}

// Serials identify a step where the stack size cannot: once the limit is reached, each push drops
// an old step and the size stays the same.
TEST(UndoSerials, EveryStepHasItsOwnEvenAtTheCap) {
    MarkBook book;
    std::set<quint64> seen;
    for (int i = 0; i < MarkBook::undoLimit + 5; ++i) {
        book.pushUndo(UndoStep::forMark(i, Mark()));
        // insert reports false in second when the serial was seen before, so a repeat fails at the
        // very step that caused it.
        EXPECT_TRUE(seen.insert(book.newestUndoSerial()).second);
    }
    EXPECT_EQ(book.undoStack().size(), MarkBook::undoLimit);
    const quint64 top = book.newestUndoSerial();
    // Moves the newest step over to redo and pushes another in its place. The stack is as tall as
    // before, yet the new top must not pass for the step that was there.
    book.addRedo(*book.takeUndo());
    book.pushUndo(UndoStep::forMark(1, Mark()));
    EXPECT_NE(book.newestUndoSerial(), top);
}
