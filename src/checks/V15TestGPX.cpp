// The "gpx" section: the Match GPX sentence, map lines and snapping, gap
// bridging and finding track files, then folders with photos and a track
// opened in a real Library, their marks kept in the library file so that
// placing is also shown to write nothing into the folder.

#include "checks/FolderFingerprint.h"
#include "checks/V15Test.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "location/GPXSummary.h"
#include "location/GPXTrack.h"
#include "model/MarkStore.h"
#include "model/Meta.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace V15Test {

namespace {

// Capture time of the photos that should fall inside the test track. The track's points are placed
// relative to it, so photos and track move together when it changes.
const char* const t0Text = "2026:12:07 11:45:25";
// A fixed start for tracks built in memory, which are never compared with a photo and so need no
// date parsing.
constexpr qint64 t1Ms = 1800000000000ll;

// The camera date carries no time zone, so it goes through the application's own parser and the
// track is built around that result. If parsing failed, the current time would still give a
// well-formed track, but one that misses the photos.
qint64 t0Ms() {
    const auto t = PhotoMeta::parseDate(QString::fromLatin1(t0Text));
    return t ? t->toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

// Each entry is latitude, longitude and seconds from the photos' time, negative for earlier.
// Seventeen significant digits bring a double back unchanged after reading.
QByteArray track(const QList<std::tuple<double, double, int>>& points) {
    QByteArray text =
        "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
        "<trk><trkseg>";
    for (const auto& [lat, lon, seconds] : points) {
        // In UTC the ISO form ends in "Z". A local time would be written without any zone and
        // could be read as a different moment.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(t0Ms() + qint64(seconds) * 1000, Qt::UTC);
        text += "<trkpt lat=\"" + QByteArray::number(lat, 'g', 17) + "\" lon=\"" + QByteArray::number(lon, 'g', 17) +
                "\"><time>" + at.toString(Qt::ISODate).toLatin1() + "</time></trkpt>";
    }
    return text + "</trkseg></trk></gpx>";
}

// Two points, one minute before and one minute after the photos' time, so a photo taken at that
// time lies halfway. One taken an hour or more away is outside the track.
QByteArray walk() {
    return track({{46.36, 14.09, -60}, {46.37, 14.1, 60}});
}

// The parent folders are created first because some of the track files go into nested folders that
// do not exist yet.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    (void)FileSystem::writeAtomically(path, bytes);
}

// Offsets are seconds after the fixed start. Each point lies 0.001° north of the one before, so a
// latitude tells which point it was: number 4999, counted from 0, is at 46.36 + 4.999 = 51.359.
GPXTrack pts(const QList<int>& offsets) {
    GPXTrack t;
    for (qsizetype i = 0; i < offsets.size(); ++i)
        t.points.push_back({t1Ms + qint64(offsets[i]) * 1000, {46.36 + double(i) * 0.001, 14.09}});
    return t;
}

// Lists the number of points in each line, so "[3, 2]" means two lines with three and two points.
QString counts(const GPXTrack::Path& lines) {
    QStringList n;
    for (const auto& line : lines)
        n.append(QString::number(line.size()));
    return u'[' + n.join(QStringLiteral(", ")) + u']';
}

QString pointText(const std::optional<GeoPoint>& p) {
    return p ? QStringLiteral("(%1, %2)").arg(p->latitude, 0, 'f', 7).arg(p->longitude, 0, 'f', 7)
             : QStringLiteral("none");
}

// Must run before the folder is opened, so that its marks go to the library file from the start.
// The clean-up at the end calls forget() for each folder set up this way.
void library(const QString& folder) {
    Settings::shared().set(storageKey(folder), toString(MarkStorage::library));
}

QString noteText(const Library& lib) {
    return lib.locations().gpxNote() ? lib.locations().gpxNote()->text : QString();
}

// A photo that is not in the list gives the same answer as one without a location.
bool hasLocation(const Library& lib, const QString& name) {
    const auto p = named(lib, name);
    return p && lib.location(*p).has_value();
}

}  // namespace

void gpx(const QString& folder) {
    // Steps A to D call the track code directly; E to J each open a folder in a Library. F reopens
    // the folder that E left behind, so the two must keep their order.
    Settings& settings = Settings::shared();

    // A. The sheet's sentence.
    check(QStringLiteral("GPX sheet: all already placed"),
          gpxSummary(0, 12, 11).startsWith(QStringLiteral("Nothing left to place: 11 photos")));
    check(QStringLiteral("GPX sheet: none in the track's time"),
          gpxSummary(0, 12, 0) == QStringLiteral("No photos were taken while this track was recorded."));
    // The arguments are the photos to be placed, the photos in total, and those taken during the
    // track that already have a location: 3, 12 and 1 here.
    check(QStringLiteral("GPX sheet: some placed, one kept"),
          gpxSummary(3, 12, 1) == QStringLiteral("3 of 12 photos will be placed. 1 photo taken during this track "
                                                 "already has a location and stays as it is."));

    // B. Map lines and snapping.
    const GPXTrack::Path split = pts({0, 30, 60, 86400, 86430}).segments(900, 1500);
    // The step from 60 to 86400 seconds is far above the allowed 900, so the line breaks there.
    // Both parts stay under the 1500 point limit and keep all their points.
    check(QStringLiteral("GPX path: a new line after a long gap"), counts(split) == u"[3, 2]", counts(split));
    QList<int> many;
    for (int i = 0; i < 5000; ++i)
        many.append(i);
    // The points are one second apart, so no gap splits them and only the limit of 100 acts. First
    // and last must survive the thinning, as a map line would otherwise stop short of the real
    // start or end.
    const GPXTrack::Path thin = pts(many).segments(900, 100);
    check(QStringLiteral("GPX path: a long line is thinned, ends kept"),
          thin.size() == 1 && thin[0].size() == 100 && thin[0].first() == GeoPoint{46.36, 14.09} &&
              std::abs(thin[0].last().latitude - 51.359) < 0.000000001);
    const GPXTrack::Path line{{{46.0, 14.0}, {46.0, 14.01}}};
    // The click is 0.0002° north of the line, about 22 m and inside the limit of 50. It must land
    // at longitude 14.005, between the two points, so snapping goes to the segment and not to the
    // nearest recorded point.
    const auto near = GPXTrack::snap({46.0002, 14.005}, line, 50);
    check(QStringLiteral("GPX path: a click next to it snaps onto it"),
          near && std::abs(near->latitude - 46.0) < 0.000001 && std::abs(near->longitude - 14.005) < 0.00001,
          pointText(near));
    // Here the distance is 0.01° of latitude, about 1.1 km.
    check(QStringLiteral("GPX path: a click far away doesn't snap"), !GPXTrack::snap({46.01, 14.005}, line, 50));
    check(QStringLiteral("GPX path: no path, no snap"), !GPXTrack::snap({46.0, 14.0}, {}, 50));

    // C. Bridging a gap.
    GPXTrack stop;
    // Both gaps last 1500 seconds, but the first ends about 7 m from where it began and the second
    // about 13 km away. The times asked for below, 700 and 2200 seconds, each lie 700 after one
    // point and 800 before the next, beyond the tolerance of 300. Only the distance moved can
    // therefore decide between them.
    stop.points = {{t1Ms, {46.3, 14.0}}, {t1Ms + 1500000, {46.30005, 14.00005}}, {t1Ms + 3000000, {46.4, 14.1}}};
    check(QStringLiteral("GPX: a 25 min stop on one spot places"), stop.location(t1Ms + 700000, 300).has_value());
    check(QStringLiteral("GPX: a 25 min gap that moved 13 km doesn't"), !stop.location(t1Ms + 2200000, 300));

    // D. Finding track files.
    const QString find = folder + QStringLiteral("/find");
    // All the files hold the same valid track, so only name and place decide. Those four folders
    // down, in a hidden folder or with another ending must be left out.
    for (const char* rel : {"a.gpx", "1/b.GPX", "1/2/3/c.gpx", "1/2/3/4/too-deep.gpx", ".hidden/d.gpx", "notes.txt"})
        write(find + u'/' + QString::fromLatin1(rel), walk());
    QStringList names;
    for (const QString& f : GPXTrack::find(find, 3))
        names.append(QFileInfo(f).fileName());
    QStringList quoted;
    for (const QString& n : names)
        quoted.append(u'"' + n + u'"');
    const QSet<QString> found(names.cbegin(), names.cend());
    // The set ignores order and repeats, so the count is compared too; a file listed twice would
    // fail.
    check(QStringLiteral("finds .gpx up to three levels down, any case"),
          names.size() == 3 && found == QSet<QString>{"a.gpx", "b.GPX", "c.gpx"},
          u'[' + quoted.join(QStringLiteral(", ")) + u']');

    // E. Placing on opening.
    const QString trip = folder + QStringLiteral("/trip");
    // P1 and P2 share the time in the middle of the track, but P2 brings its own position. P3 is
    // three hours later.
    photo(trip + QStringLiteral("/P1.jpg"), QString::fromLatin1(t0Text), std::nullopt, 600, 400);
    photo(trip + QStringLiteral("/P2.jpg"), QString::fromLatin1(t0Text), GeoPoint{45.0, 13.0}, 600, 400);
    photo(trip + QStringLiteral("/P3.jpg"), QStringLiteral("2026:12:07 14:45:25"), std::nullopt, 600, 400);
    write(trip + QStringLiteral("/walk.gpx"), walk());
    library(trip);
    // Taken once photos and track are in place and before the folder is opened, so any file the
    // Library adds or changes makes the later comparison fail.
    const auto before = StoreTest::fingerprint(trip);
    if (auto lib = open(trip, 3)) {
        // Placing can finish after open() has returned, so the loop runs until the note appears,
        // for up to 5 seconds. The check after it reports a timeout.
        waitUntil([&] { return lib->locations().gpxNote().has_value(); }, 5);
        check(QStringLiteral("GPX: placed"), lib->locations().gpxNote().has_value(), noteText(*lib));
        // The space after "photo" rules out the plural, so exactly one photo must have been
        // placed.
        check(QStringLiteral("GPX: note counts one photo"),
              noteText(*lib).startsWith(QStringLiteral("Placed 1 photo ")), noteText(*lib));
        check(QStringLiteral("GPX: photo in the track's time placed"), hasLocation(*lib, QStringLiteral("P1")));
        const auto p2 = named(*lib, QStringLiteral("P2"));
        const auto p2At = p2 ? lib->location(*p2) : std::nullopt;
        check(QStringLiteral("GPX: a photo's own GPS is kept"), p2At && std::abs(p2At->latitude - 45.0) < 0.001);
        check(QStringLiteral("GPX: three hours away is not placed"), !hasLocation(*lib, QStringLiteral("P3")));
        // Writes may still be queued at this point. Comparing the folder before they are finished
        // could miss one that arrives late.
        settle(0.4, *lib);
        check(QStringLiteral("GPX in library mode: nothing written to the folder"),
              StoreTest::fingerprint(trip) == before);
        QStringList files;
        for (const QString& f : lib->locations().folderGPX())
            files.append(QFileInfo(f).fileName());
        check(QStringLiteral("GPX: Match GPX Track starts with the found file"),
              files == QStringList{QStringLiteral("walk.gpx")});
        check(QStringLiteral("GPX: the folder's path is drawn on the map"),
              counts(lib->locations().gpxPath()) == u"[2]", counts(lib->locations().gpxPath()));
        // The folder is closed while the map is showing, so the list of map photos has to be
        // filled at that moment. Without entries here, the last check of this block would prove
        // nothing.
        lib->setMode(ViewMode::map);
        check(QStringLiteral("Map: photos listed for the map"), !lib->browse().mapVisible().isEmpty());
        lib->closeFolder();
        check(QStringLiteral("GPX: closing the folder clears the path"),
              lib->locations().gpxPath().isEmpty() && lib->locations().folderGPX().isEmpty());
        check(QStringLiteral("Map: closing the folder from Map leaves no stale photo indices (crash)"),
              lib->browse().mapVisible().isEmpty());
    }

    // F. Reopening.
    if (auto lib = open(trip, 3)) {
        // This Library is new, so the location can only have come from what the first one stored.
        check(QStringLiteral("GPX: location kept after reopening"), hasLocation(*lib, QStringLiteral("P1")));
        // There is no event to wait for when nothing should happen, so the loop gets a fixed time
        // in which a second placing would show itself.
        runLoop(1.5);
        check(QStringLiteral("GPX: reopening places nothing twice"), !lib->locations().gpxNote());
        lib->closeFolder();
    }

    // G. The time shift.
    const QString shifted = folder + QStringLiteral("/shifted");
    // Taken one hour before the middle of the track. The shift of 1.0 set below brings it back
    // inside the two minutes.
    photo(shifted + QStringLiteral("/S1.jpg"), QStringLiteral("2026:12:07 10:45:25"), std::nullopt, 600, 400);
    write(shifted + QStringLiteral("/walk.gpx"), walk());
    library(shifted);
    // Set before opening, because placing starts with the folder.
    settings.set(QStringLiteral("gpxOffsetHours"), 1.0);
    if (auto lib = open(shifted, 1)) {
        waitUntil([&] { return lib->locations().gpxNote().has_value(); }, 5);
        check(QStringLiteral("GPX: time shift from the GPX sheet"), lib->locations().gpxNote().has_value());
        lib->closeFolder();
    }
    settings.set(QStringLiteral("gpxOffsetHours"), 0.0);

    // H. Placing switched off.
    const QString off = folder + QStringLiteral("/off");
    photo(off + QStringLiteral("/O1.jpg"), QString::fromLatin1(t0Text), std::nullopt, 600, 400);
    write(off + QStringLiteral("/walk.gpx"), walk());
    library(off);
    // Switches off the placing only; the track is still expected on the map.
    settings.set(QStringLiteral("autoMatchGPX"), false);
    if (auto lib = open(off, 1)) {
        runLoop(1.5);
        const QList<Photo>& photos = lib->folder().photos();
        check(QStringLiteral("GPX setting off: nothing placed"),
              !lib->locations().gpxNote() && (photos.isEmpty() || !lib->location(photos.first())));
        check(QStringLiteral("GPX setting off: the path is still drawn"), !lib->locations().gpxPath().isEmpty());
        lib->closeFolder();
    }
    settings.set(QStringLiteral("autoMatchGPX"), true);

    // I. The note's Undo after a newer change.
    const QString later = folder + QStringLiteral("/later");
    photo(later + QStringLiteral("/L1.jpg"), QString::fromLatin1(t0Text), std::nullopt, 600, 400);
    write(later + QStringLiteral("/walk.gpx"), walk());
    library(later);
    if (auto lib = open(later, 1)) {
        waitUntil([&] { return lib->locations().gpxNote().has_value(); }, 5);
        // The pick is made after the automatic placing and is therefore the newer change. Undoing
        // the note must then do nothing at all: both the pick and the location have to be there
        // afterwards.
        lib->togglePick();
        lib->places().undoGPXNote();
        const QList<Photo>& photos = lib->folder().photos();
        check(QStringLiteral("GPX note Undo leaves a newer change alone"),
              !photos.isEmpty() && lib->mark(0).flag == Flag::pick && lib->location(photos.first()).has_value());
        lib->closeFolder();
    }

    // J. A damaged track file.
    const QString broken = folder + QStringLiteral("/broken");
    photo(broken + QStringLiteral("/B1.jpg"), QString::fromLatin1(t0Text), std::nullopt, 600, 400);
    // The text breaks off inside a tag, so it cannot be read as XML. If the folder failed to open,
    // open() would already have printed the failure.
    write(broken + QStringLiteral("/bad.gpx"), "<gpx><trkpt lat=");
    library(broken);
    if (auto lib = open(broken, 1)) {
        runLoop(1);
        check(QStringLiteral("damaged .gpx: folder opens, nothing placed"), !lib->locations().gpxNote());
        lib->closeFolder();
    }

    // K. Clean-up.
    for (const QString& f : {broken, later, off, shifted, trip})
        forget(f);
}

}  // namespace V15Test
