// Location state of the open folder: resetting it, and reading the positions
// stored in photo files when the map needs them. GPX tracks and placing build
// on this.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/ViewState.h"

#include "library/DetailsState.h"
#include "library/MarkBook.h"
#include "location/GPXTrack.h"
#include "location/GeoFiles.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include <thread>

namespace {
// Each merge comes this long after the one before, so points read from many files reach the map as
// one change instead of one per file.
constexpr int locateMergeMs = 400;
// The folder's tracks: how deep they are looked for, and the drawn path.
constexpr int gpxFindDepth = 3;
// Applies to the drawn path only. Matching photos to a track uses the gap from the settings
// instead, see matchFolderGPX.
constexpr double gpxPathGapSeconds = 900;
constexpr int gpxPathPoints = 1500;
}  // namespace

// Each table that is emptied gets its own notice. The one for locating is sent only when
// cancelLocate reports that a reading was stopped.
void Library::resetLocations() {
    if (locations_->cancelLocate())
        locationNotice_.add(LocationChange::locating);
    locations_->setSidecarLocations({});
    locationNotice_.add(LocationChange::sidecarLocations);
    locations_->setFileLocations({});
    locationNotice_.add(LocationChange::fileLocations);
    setSelectedKeys({});
}

// Starts the track search for a newly opened folder: the old tracks go at once, the files are
// found and parsed on the reading queue, and the result comes back to applyFolderGPX on the main
// thread.
void Library::findFolderGPX(const QString& folder) {
    locations_->clearGPX(true);
    locationNotice_.add(LocationChange::gpxPath);
    locationNotice_.add(LocationChange::gpxNote);
    locationNotice_.add(LocationChange::folderGPX);
    // Read after clearGPX, so that it is the number in force for this search. It travels with the
    // result, and applyFolderGPX and the placing compare it before they touch any state.
    const quint64 generation = locations_->gpxGeneration();
    // The worker may outlive the Library. The pointer is only carried through the worker and
    // looked at in the posted function, on the main thread.
    QPointer<Library> self(this);
    Background::run(WorkQueue::reading, [self, folder, generation] {
        QStringList files = GPXTrack::find(folder, gpxFindDepth);
        std::shared_ptr<const GPXTrack> track;
        GPXTrack::Path path;
        // Without files the track stays null and the path empty, but the result is still posted,
        // so the folder's lists are set to empty as well.
        if (!files.isEmpty()) {
            track = std::make_shared<const GPXTrack>(GPXTrack::read(files));
            path = track->segments(gpxPathGapSeconds, gpxPathPoints);
        }
        MainThread::post(self, [self, generation, files = std::move(files), track = std::move(track),
                                path = std::move(path)]() mutable {
            if (self)
                self->applyFolderGPX(generation, std::move(files), std::move(track), std::move(path));
        });
    });
}

namespace {

// "Skipped a.gpx: it is not a regular file"; empty when every file was read.
QString skippedText(const QList<GPXTrack::Skipped>& skipped) {
    // Several files share one leading word and are joined by semicolons, as in "Skipped a.gpx:
    // reason; b.gpx: reason". Only the file name is shown, not the path.
    QStringList parts;
    for (const GPXTrack::Skipped& s : skipped)
        parts.append(QFileInfo(s.path).fileName() + QStringLiteral(": ") + s.reason);
    return parts.isEmpty() ? QString() : QStringLiteral("Skipped ") + parts.join(QStringLiteral("; "));
}

}  // namespace

void Library::applyFolderGPX(quint64 generation, QStringList files, std::shared_ptr<const GPXTrack> track,
                             QList<QList<GeoPoint>> path) {
    // A search of a folder opened before (or since closed) is dropped.
    if (generation != locations_->gpxGeneration())
        return;
    locations_->setFolderGPX(std::move(files));
    locations_->setGPXPath(std::move(path));
    locationNotice_.add(LocationChange::folderGPX);
    locationNotice_.add(LocationChange::gpxPath);
    if (track && !track->skipped.isEmpty()) {
        // Told at once, whether or not the other tracks place anything.
        GPXNote note;
        note.text = skippedText(track->skipped);
        showGPXNote(note);
    }
    // Kept only for the placing still to come.
    if (track && locations_->autoMatchGPX() && !locations_->gpxAutoDone())
        locations_->setFolderTrack(std::move(track));
    // Placing needs both the tracks and the capture times, and whichever arrives last starts it:
    // this call when no metadata is being read, otherwise mergeMeta once its last pass has ended.
    if (!details_->readingMeta())
        matchFolderGPX();
}

// Places the folder's photos along its tracks, at most once until the done flag is reset. The work
// list is built here from the main thread's state, the matching runs on the reading queue, and
// placeFromGPX stores the result.
void Library::matchFolderGPX() {
    if (!locations_->autoMatchGPX() || locations_->gpxAutoDone() || locations_->folderGPX().isEmpty() ||
        folder_->isLoading() || folder_->photos().isEmpty())
        return;
    // Set before the work list is built, so a run that finds no photo to place also counts as the
    // one automatic attempt.
    locations_->setGPXAutoDone(true);
    // The search's track when it is still kept; read again only when the
    // placing was switched on after the search.
    const std::shared_ptr<const GPXTrack> kept = locations_->takeFolderTrack();
    // A shift or gap that is no usable number counts as absent.
    const double offsetHours = settings_.doubleValue(QStringLiteral("gpxOffsetHours")).value_or(0);
    const std::optional<double> gapMinutes = settings_.doubleValue(QStringLiteral("gpxMaxGapMinutes"));
    // Minutes become seconds: a setting of 10 gives 600. Zero is accepted; a missing, negative or
    // infinite value gives 300, which is five minutes.
    const double maxGap = gapMinutes && std::isfinite(*gapMinutes) && *gapMinutes >= 0 ? *gapMinutes * 60 : 300;
    // Rounded to whole seconds, then turned into milliseconds: 1.5 hours gives 5400 seconds and
    // 5400000 ms. Beyond 48 hours either way the shift is 0; checking the range first also keeps
    // llround within what it can represent.
    const qint64 offsetMs = std::isfinite(offsetHours) && std::abs(offsetHours) <= 48
                                ? qint64(std::llround(offsetHours * 3600.0)) * 1000
                                : 0;

    std::vector<std::pair<QString, qint64>> work;
    const QList<Photo>& photos = folder_->photos();
    const QStringList& keys = folder_->photoKeys();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (photos[i].isVideo || locations_->location(keys[i]))
            continue;
        // Only photos whose metadata holds a capture date take part. The time itself comes from
        // captureDate, and the GPX shift is added on top of it.
        const auto meta = details_->meta().constFind(keys[i]);
        if (meta == details_->meta().cend() || !meta->captureDate)
            continue;
        work.emplace_back(keys[i], captureDate(photos[i]).toMSecsSinceEpoch() + offsetMs);
    }
    if (work.empty())
        return;
    const QStringList files = locations_->folderGPX();
    const quint64 generation = locations_->gpxGeneration();
    QPointer<Library> self(this);
    Background::run(WorkQueue::reading, [self, files, kept, work = std::move(work), maxGap, generation] {
        const std::shared_ptr<const GPXTrack> track =
            kept ? kept : std::make_shared<const GPXTrack>(GPXTrack::read(files));
        QHash<QString, GeoPoint> matches;
        for (const auto& [key, time] : work)
            if (auto point = track->location(time, maxGap))
                matches.insert(key, *point);
        // Files that could not be read are taken out, so the note names only tracks that were
        // used: three files with one skipped read as "2 GPX tracks".
        QStringList read = files;
        for (const GPXTrack::Skipped& s : track->skipped)
            read.removeAll(s.path);
        MainThread::post(self, [self, matches = std::move(matches), read = std::move(read),
                                skipped = skippedText(track->skipped), generation]() mutable {
            if (self && generation == self->locations_->gpxGeneration())
                self->placeFromGPX(std::move(matches), read, skipped);
        });
    });
}

void Library::placeFromGPX(QHash<QString, GeoPoint> matches, const QStringList& files, const QString& skipped) {
    if (matches.isEmpty())
        return;
    // Photos that left the list or got a location meanwhile are not touched.
    QHash<QString, GeoPoint> still;
    // A key may be listed more than once in the folder; it is looked up the first time only.
    QSet<QString> seen;
    for (const QString& key : folder_->photoKeys()) {
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const auto it = matches.constFind(key);
        if (it != matches.cend() && !locations_->location(key))
            still.insert(key, *it);
    }
    const int changed = setLocations(still);
    if (changed == 0)
        return;
    // Read after setLocations, so that the depth, like the serial stored in the note below,
    // describes the history with the placing already in it.
    locations_->setGPXUndoDepth(int(markBook_->undoStack().size()));
    GPXNote note;
    // Gives "Placed 1 photo from walk.gpx" for a single track and "Placed 12 photos from 2 GPX
    // tracks" for several.
    note.text = QStringLiteral("Placed %1 %2 from %3")
                    .arg(changed)
                    .arg(changed == 1 ? QStringLiteral("photo") : QStringLiteral("photos"))
                    .arg(files.size() == 1 ? QFileInfo(files.first()).fileName()
                                           : QStringLiteral("%1 GPX tracks").arg(files.size()));
    if (!skipped.isEmpty())
        note.text += QStringLiteral(" \u00b7 ") + skipped;
    note.step = markBook_->newestUndoSerial();
    showGPXNote(note);
}

void Library::showGPXNote(const GPXNote& note) {
    locations_->setGPXNote(note);
    locationNotice_.add(LocationChange::gpxNote);
    QPointer<Library> self(this);
    QTimer::singleShot(gpxNoteMs, this, [self, note] {
        // The timer holds a copy of its own note. If another note has replaced it by then, that
        // one stays up for its own timer to remove.
        if (self && self->locations_->gpxNote() == note) {
            self->locations_->setGPXNote(std::nullopt);
            self->locationNotice_.add(LocationChange::gpxNote);
        }
    });
}

void Library::setGPXPath(QList<QList<GeoPoint>> path) {
    locations_->setGPXPath(std::move(path));
    locationNotice_.add(LocationChange::gpxPath);
}

// Takes the note down in either case, and undoes the placing only while it is still the newest
// step. If the note holds serial 7 and the newest step has another serial, only the note goes.
void Library::undoGPXNote() {
    const std::optional<GPXNote> note = locations_->gpxNote();
    if (!note)
        return;
    locations_->setGPXNote(std::nullopt);
    locationNotice_.add(LocationChange::gpxNote);
    // Only the placing's own step, never a change made after it.
    if (note->step != 0 && markBook_->newestUndoSerial() == note->step)
        undo();
}

// Unlike undoGPXNote this leaves the placed photos as they are. The note's timer may still fire
// later and then finds nothing to clear.
void Library::dismissGPXNote() {
    if (!locations_->gpxNote())
        return;
    locations_->setGPXNote(std::nullopt);
    locationNotice_.add(LocationChange::gpxNote);
}

void Library::locateAll() {
    if (locations_->locating())
        return;
    // Photos that pass the current filter are read first, so the points the user is looking at
    // appear before the others.
    const QSet<qint64> shown(browse_->visible().cbegin(), browse_->visible().cend());
    std::vector<GeoPoint::ReadItem> items, rest;
    for (qsizetype id = 0; id < folder_->photos().size(); ++id) {
        const QString& key = folder_->photoKeys()[id];
        // Known photos are left out, so a repeated call reads just what is still missing and ends
        // when nothing is.
        if (locations_->isKnown(key))
            continue;
        (shown.contains(id) ? items : rest).emplace_back(key, folder_->photos()[id].displayURL);
    }
    items.insert(items.end(), rest.begin(), rest.end());
    if (items.empty())
        return;

    auto token = std::make_shared<ScanProgress>();
    auto buffer = std::make_shared<GeoBuffer>();
    locations_->beginLocate(token, int(items.size()));
    locationNotice_.add(LocationChange::locating);
    // The reading holds its items, token and buffer but not the Library, so it can safely run on
    // after the Library is gone.
    Background::run(WorkQueue::io, [items = std::move(items), token, buffer] {
        GeoPoint::readFiles(
            items, [&] { return token->cancelled(); }, [&](GeoPoint::ResultBatch batch) { buffer->add(batch); });
        buffer->setFinished();
    });

    QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
}

void Library::mergeLocations(const std::shared_ptr<ScanProgress>& token,
                             const std::shared_ptr<ResultBuffer<std::optional<GeoPoint>>>& buffer) {
    // Another token means this reading was cancelled or replaced: its results are dropped and no
    // further timer is started.
    if (locations_->locateToken() != token)
        return;
    // Asked before the buffer is emptied. The other way round, a batch added between the two calls
    // would be lost, because the finished flag would end the merging.
    const bool finished = buffer->isFinished();
    const auto batch = buffer->take();
    if (!batch.isEmpty()) {
        locations_->setFileLocations(locations_->withFileLocations(batch, false));
        locations_->addLocated(int(batch.size()));
        locationNotice_.add(LocationChange::fileLocations);
        if (locations_->placing())
            filterChanged();
    }
    if (!finished) {
        QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
        return;
    }
    locations_->endLocate();
    locationNotice_.add(LocationChange::locating);
    // Picks up photos that were added during the reading. It has to follow endLocate, since
    // locateAll returns at once while a reading is under way.
    if (view_->mode() == ViewMode::map)
        locateAll();
}
