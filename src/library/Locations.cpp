// Where the photos were taken, as the open folder changes it. Reading the
// positions stored in photo files when the map needs them and the folder's GPX
// tracks build the known locations; every change of one photo goes through
// storeLocation, which picks the image files, the sidecar or the store and
// hands back the earlier location for the undo history.

#include "library/Locations.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LibraryCalls.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"
#include "library/ViewState.h"

#include "location/FileGPS.h"
#include "location/GPXTrack.h"
#include "location/GeoFiles.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cmath>

// Keeps the known photo locations in step with their files, working on state_ from the main thread
// while slow reads and writes run on background queues. The map's read fills a shared buffer that
// mergeLocations empties on a timer; a track search comes back through applyFolderGPX and goes on
// to matchFolderGPX, placeFromGPX and setLocations. Manual and automatic placing both end in
// storeLocation, and the caller gathers the earlier locations into one undo step. Late results are
// checked against the read's token or the GPX generation before they are applied. Changes to
// state_ are announced through the notices, so a new setter call here needs its notice too.
Locations::Locations(Parts parts)
    : state_(parts.state),
      folder_(parts.folder),
      browse_(parts.browse),
      view_(parts.view),
      details_(parts.details),
      storage_(parts.storage),
      marks_(parts.marks),
      settings_(parts.settings),
      notice_(parts.notice),
      viewNotice_(parts.viewNotice),
      settingNotice_(parts.settingNotice),
      calls_(parts.calls) {}

Locations::~Locations() = default;

// storeLocation reads the flag on each change, so switching it affects later changes only;
// locations already stored stay where they are.
void Locations::setEmbedLocation(bool on) {
    state_.setEmbedLocation(on);
    settings_.set(QStringLiteral("embedLocation"), on);
    settingNotice_.add(SettingChange::embedLocation);
}

// Switching it on places nothing by itself: matchFolderGPX reads the flag when it is next called.
void Locations::setAutoMatchGPX(bool on) {
    state_.setAutoMatchGPX(on);
    settings_.set(QStringLiteral("autoMatchGPX"), on);
    settingNotice_.add(SettingChange::autoMatchGPX);
}

void Locations::setPlacing(bool on) {
    // Without this return, setting the same value again would clear the user's selection.
    if (on == state_.placing())
        return;
    state_.setPlacing(on);
    viewNotice_.add(ViewChange::placing);
    calls_.setSelectedKeys({});
    calls_.filterChanged();
}

namespace {
// How long results gather before mergeLocations takes them: at 400 ms the list and map are
// refreshed at most about 2.5 times a second, however fast files are read.
constexpr int locateMergeMs = 400;
// The folder's tracks: how deep they are looked for, and the drawn path.
constexpr int gpxFindDepth = 3;
// 900 seconds is 15 minutes. Only the drawn path uses it; matchFolderGPX takes its own largest gap
// from the settings.
constexpr double gpxPathGapSeconds = 900;
constexpr int gpxPathPoints = 1500;
}  // namespace

// Leaves the GPX state to findFolderGPX. The count of pending file writes also stays, because each
// write under way still takes its own one off when it reports back.
void Locations::resetLocations() {
    if (state_.cancelLocate())
        notice_.add(LocationChange::locating);
    state_.setSidecarLocations({});
    notice_.add(LocationChange::sidecarLocations);
    state_.setFileLocations({});
    notice_.add(LocationChange::fileLocations);
    calls_.setSelectedKeys({});
}

void Locations::findFolderGPX(const QString& folder) {
    state_.clearGPX(true);
    notice_.add(LocationChange::gpxPath);
    notice_.add(LocationChange::gpxNote);
    notice_.add(LocationChange::folderGPX);
    // Read after clearGPX, which starts a new generation; a number taken before it would make
    // applyFolderGPX drop this search's own result.
    const quint64 generation = state_.gpxGeneration();
    QPointer<Locations> self(this);
    Background::run(WorkQueue::reading, [self, folder, generation] {
        QStringList files = GPXTrack::find(folder, gpxFindDepth);
        std::shared_ptr<const GPXTrack> track;
        GPXTrack::Path path;
        // With no files the track stays null and the path empty, and both are still handed over,
        // so the result is applied the same way.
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
    QStringList parts;
    for (const GPXTrack::Skipped& s : skipped)
        parts.append(QFileInfo(s.path).fileName() + QStringLiteral(": ") + s.reason);
    return parts.isEmpty() ? QString() : QStringLiteral("Skipped ") + parts.join(QStringLiteral("; "));
}

}  // namespace

void Locations::applyFolderGPX(quint64 generation, QStringList files, std::shared_ptr<const GPXTrack> track,
                               QList<QList<GeoPoint>> path) {
    // A search of a folder opened before (or since closed) is dropped.
    if (generation != state_.gpxGeneration())
        return;
    // Must be set before matchFolderGPX below, which gives up when the list of files is empty.
    state_.setFolderGPX(std::move(files));
    state_.setGPXPath(std::move(path));
    notice_.add(LocationChange::folderGPX);
    notice_.add(LocationChange::gpxPath);
    if (track && !track->skipped.isEmpty()) {
        // Told at once, whether or not the other tracks place anything.
        GPXNote note;
        note.text = skippedText(track->skipped);
        showGPXNote(note);
    }
    // Kept only for the placing still to come.
    if (track && state_.autoMatchGPX() && !state_.gpxAutoDone())
        state_.setFolderTrack(std::move(track));
    // Placing needs capture dates. Run while they are still being read, it would skip the photos
    // without one and use up its single run, so it is then left to a later call.
    if (!details_.readingMeta())
        matchFolderGPX();
}

// Can be called whenever one of its conditions may have changed; it returns without effect until
// all of them hold, then runs once until clearGPX allows it again.
void Locations::matchFolderGPX() {
    if (!state_.autoMatchGPX() || state_.gpxAutoDone() || state_.folderGPX().isEmpty() || folder_.isLoading() ||
        folder_.photos().isEmpty())
        return;
    // Set before the work and not after it, so a second call cannot start another run while the
    // first is in the background. The run counts as done even if no photo matches.
    state_.setGPXAutoDone(true);
    // The search's track when it is still kept; read again only when the
    // placing was switched on after the search.
    const std::shared_ptr<const GPXTrack> kept = state_.takeFolderTrack();
    // A shift or gap that is no usable number counts as absent.
    const double offsetHours = settings_.doubleValue(QStringLiteral("gpxOffsetHours")).value_or(0);
    // Minutes in the settings, seconds for the track: 10 gives 600. Absent, negative or not finite
    // gives 300, which is five minutes; 0 is accepted as it is.
    const std::optional<double> gapMinutes = settings_.doubleValue(QStringLiteral("gpxMaxGapMinutes"));
    const double maxGap = gapMinutes && std::isfinite(*gapMinutes) && *gapMinutes >= 0 ? *gapMinutes * 60 : 300;
    // Hours become whole seconds, then milliseconds: 5.5 gives 19800 s and so 19800000 ms. More
    // than 48 hours either way counts as no shift, and testing for a finite value first keeps
    // llround away from NaN and infinity.
    const qint64 offsetMs = std::isfinite(offsetHours) && std::abs(offsetHours) <= 48
                                ? qint64(std::llround(offsetHours * 3600.0)) * 1000
                                : 0;

    // Gathered here on the main thread, so that the background work needs only keys and times and
    // never reads the folder or the details.
    std::vector<std::pair<QString, qint64>> work;
    const QList<Photo>& photos = folder_.photos();
    const QStringList& keys = folder_.photoKeys();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (photos[i].isVideo || state_.location(keys[i]))
            continue;
        const auto meta = details_.meta().constFind(keys[i]);
        if (meta == details_.meta().cend() || !meta->captureDate)
            continue;
        // The shift moves the photo's time, not the track's: with an offset of 1 hour a photo
        // taken at 10:00 is looked up in the track at 11:00.
        work.emplace_back(keys[i], details_.captureDate(photos[i]).toMSecsSinceEpoch() + offsetMs);
    }
    if (work.empty())
        return;
    const QStringList files = state_.folderGPX();
    const quint64 generation = state_.gpxGeneration();
    QPointer<Locations> self(this);
    Background::run(WorkQueue::reading, [self, files, kept, work = std::move(work), maxGap, generation] {
        const std::shared_ptr<const GPXTrack> track =
            kept ? kept : std::make_shared<const GPXTrack>(GPXTrack::read(files));
        QHash<QString, GeoPoint> matches;
        for (const auto& [key, time] : work)
            if (auto point = track->location(time, maxGap))
                matches.insert(key, *point);
        // Only tracks that were really read are named in the note: three files with one skipped
        // make "2 GPX tracks".
        QStringList read = files;
        for (const GPXTrack::Skipped& s : track->skipped)
            read.removeAll(s.path);
        MainThread::post(self, [self, matches = std::move(matches), read = std::move(read),
                                skipped = skippedText(track->skipped), generation]() mutable {
            if (self && generation == self->state_.gpxGeneration())
                self->placeFromGPX(std::move(matches), read, skipped);
        });
    });
}

void Locations::placeFromGPX(QHash<QString, GeoPoint> matches, const QStringList& files, const QString& skipped) {
    // No note is needed here, since applyFolderGPX has already told of skipped files.
    if (matches.isEmpty())
        return;
    // Photos that left the list or got a location meanwhile are not touched.
    QHash<QString, GeoPoint> still;
    // The folder's list can hold a key more than once; each is looked up only the first time.
    QSet<QString> seen;
    for (const QString& key : folder_.photoKeys()) {
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const auto it = matches.constFind(key);
        if (it != matches.cend() && !state_.location(key))
            still.insert(key, *it);
    }
    const int changed = setLocations(still);
    if (changed == 0)
        return;
    // The depth here and the serial below are read after setLocations has pushed its undo step, so
    // both refer to that step.
    state_.setGPXUndoDepth(int(marks_.undoStack().size()));
    GPXNote note;
    note.text = QStringLiteral("Placed %1 %2 from %3")
                    .arg(changed)
                    .arg(changed == 1 ? QStringLiteral("photo") : QStringLiteral("photos"))
                    .arg(files.size() == 1 ? QFileInfo(files.first()).fileName()
                                           : QStringLiteral("%1 GPX tracks").arg(files.size()));
    if (!skipped.isEmpty())
        note.text += QStringLiteral(" \u00b7 ") + skipped;
    note.step = marks_.newestUndoSerial();
    showGPXNote(note);
}

void Locations::showGPXNote(const GPXNote& note) {
    state_.setGPXNote(note);
    notice_.add(LocationChange::gpxNote);
    QPointer<Locations> self(this);
    QTimer::singleShot(gpxNoteMs, this, [self, note] {
        if (self && self->state_.gpxNote() == note) {
            self->state_.setGPXNote(std::nullopt);
            self->notice_.add(LocationChange::gpxNote);
        }
    });
}

// Replaces the drawn path only; the folder's list of tracks and the automatic placing stay as they
// are.
void Locations::setGPXPath(QList<QList<GeoPoint>> path) {
    state_.setGPXPath(std::move(path));
    notice_.add(LocationChange::gpxPath);
}

void Locations::undoGPXNote() {
    // A copy, because the step is still needed after the stored note is emptied. The note goes
    // even when a newer step keeps the undo from running.
    const std::optional<GPXNote> note = state_.gpxNote();
    if (!note)
        return;
    state_.setGPXNote(std::nullopt);
    notice_.add(LocationChange::gpxNote);
    // Only the placing's own step, never a change made after it.
    if (note->step != 0 && marks_.newestUndoSerial() == note->step)
        calls_.undo();
}

void Locations::dismissGPXNote() {
    if (!state_.gpxNote())
        return;
    state_.setGPXNote(std::nullopt);
    notice_.add(LocationChange::gpxNote);
}

void Locations::locateAll() {
    if (state_.locating())
        return;
    // Visible photos are read first, the others after them, each group in folder order: with
    // photos 0 to 4 and 3 and 1 visible, the order is 1, 3, 0, 2, 4.
    const QSet<qint64> shown(browse_.visible().cbegin(), browse_.visible().cend());
    std::vector<GeoPoint::ReadItem> items, rest;
    for (qsizetype id = 0; id < folder_.photos().size(); ++id) {
        const QString& key = folder_.photoKeys()[id];
        // A photo known to have no location is skipped too, so its file is not read again on every
        // call.
        if (state_.isKnown(key))
            continue;
        (shown.contains(id) ? items : rest).emplace_back(key, folder_.photos()[id].displayURL);
    }
    items.insert(items.end(), rest.begin(), rest.end());
    if (items.empty())
        return;

    auto token = std::make_shared<ScanProgress>();
    auto buffer = std::make_shared<GeoBuffer>();
    state_.beginLocate(token, int(items.size()));
    notice_.add(LocationChange::locating);
    Background::run(WorkQueue::io, [items = std::move(items), token, buffer] {
        // Cancelling does not stop the work at once; the reader asks the token as it goes. The
        // buffer is marked finished after readFiles returns, whether it was cancelled or ran to
        // its end.
        GeoPoint::readFiles(
            items, [&] { return token->cancelled(); }, [&](GeoPoint::ResultBatch batch) { buffer->add(batch); });
        buffer->setFinished();
    });

    QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
}

void Locations::mergeLocations(const std::shared_ptr<ScanProgress>& token,
                               const std::shared_ptr<ResultBuffer<std::optional<GeoPoint>>>& buffer) {
    // Another token, or none, means this read was cancelled or replaced: its results are dropped
    // and its chain of timers ends here.
    if (state_.locateToken() != token)
        return;
    // Asked before the batch is taken. The other way round, results added between the two calls
    // would be lost, because the finished flag would end the polling with them still in the
    // buffer.
    const bool finished = buffer->isFinished();
    const auto batch = buffer->take();
    if (!batch.isEmpty()) {
        state_.setFileLocations(state_.withFileLocations(batch, false));
        state_.addLocated(int(batch.size()));
        notice_.add(LocationChange::fileLocations);
        if (state_.placing())
            calls_.filterChanged();
    }
    if (!finished) {
        QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
        return;
    }
    state_.endLocate();
    notice_.add(LocationChange::locating);
    // Starts another read for photos still unknown, such as those that joined the folder while
    // this one ran; locateAll returns at once if there are none.
    if (view_.mode() == ViewMode::map)
        locateAll();
}

namespace {

// The outer level tells whether the file was read, the inner one whether it holds a location, so
// "not read" and "read, has none" compare as different.
bool sameEntry(const std::optional<std::optional<GeoPoint>>& a, const std::optional<std::optional<GeoPoint>>& b) {
    return a == b;
}

}  // namespace

bool Locations::locationKnown(const Photo& photo) const {
    return state_.isKnown(photo.key());
}

// The same test storeLocation uses to pick the image files. Callers count with it for the placed
// note, so the two have to change together.
bool Locations::placesIntoFiles(const Photo& photo) const {
    return storage_.storage() == MarkStorage::sidecars && state_.embedLocation() && FileGPS::files(photo).has_value();
}

std::optional<std::optional<GeoPoint>> Locations::storeLocation(const Photo& photo,
                                                                const std::optional<GeoPoint>& point) {
    const QString key = photo.key();
    const auto sidecarIt = state_.sidecarLocations().constFind(key);
    // Copied out of the hash, because the entry is changed below while its old value is still
    // needed for the result and for a failed write.
    const std::optional<GeoPoint> sidecarBefore =
        sidecarIt != state_.sidecarLocations().cend() ? std::optional(*sidecarIt) : std::nullopt;

    const std::optional<QStringList> files =
        storage_.storage() == MarkStorage::sidecars && state_.embedLocation() ? FileGPS::files(photo) : std::nullopt;
    if (files) {
        const std::optional<GeoPoint> shown = state_.location(key);
        // The same point is no change only when no sidecar entry exists. With one, the point still
        // has to move into the files and out of the sidecar.
        if (shown && !sidecarBefore && point && *point == *shown)
            return std::nullopt;
        if (!shown && !point)
            return std::nullopt;
        const auto fileIt = state_.fileLocations().constFind(key);
        const std::optional<std::optional<GeoPoint>> fileBefore =
            fileIt != state_.fileLocations().cend() ? std::optional(*fileIt) : std::nullopt;
        // Removing a location leaves an entry that says "has none" and does not erase it, so the
        // photo stays known and locateAll does not read it again.
        state_.setFileLocation(key, std::optional<std::optional<GeoPoint>>(point));
        // A sidecar entry comes before the file's in state_.location, so one left here would hide
        // the new point.
        state_.setSidecarLocation(key, std::nullopt);
        notice_.add(LocationChange::fileLocations);
        notice_.add(LocationChange::sidecarLocations);
        writeIntoFiles(photo, *files, point, sidecarBefore.has_value(), fileBefore, sidecarBefore);
        return std::optional<std::optional<GeoPoint>>(shown);
    }

    // Compared with the sidecar entry alone: a point equal to the one in the photo's file is still
    // stored, and removing does nothing when there is no sidecar entry.
    if (point && sidecarBefore && *sidecarBefore == *point)
        return std::nullopt;
    if (!point && !sidecarBefore)
        return std::nullopt;
    state_.setSidecarLocation(key, point);
    notice_.add(LocationChange::sidecarLocations);
    saveLocation(photo, point);
    // The outer value says that something changed, the inner one what the sidecar entry was. A
    // location held only by the file is not reported, as the file was not touched.
    return std::optional<std::optional<GeoPoint>>(sidecarBefore);
}

void Locations::saveLocation(const Photo& photo, const std::optional<GeoPoint>& point) {
    if (storage_.storage() != MarkStorage::sidecars) {
        const std::shared_ptr<MarkStore>& store = storage_.store();
        if (!store)
            return;  // a folder kept untouched: the location lives in memory, as its marks do
        // Starts from the stored entry, so that its other fields survive the change.
        StoredPhoto entry = store->entry(photo.key()).value_or(StoredPhoto());
        entry.latitude = point ? std::optional(point->latitude) : std::nullopt;
        entry.longitude = point ? std::optional(point->longitude) : std::nullopt;
        // A removal is recorded as such, which tells it apart from an entry that says nothing
        // about the location; setting a point clears the mark.
        entry.noLocation = point ? std::nullopt : std::optional(true);
        entry.unwritten = true;
        store->setEntry(photo.key(), entry);
        calls_.storeChanged();
        return;
    }
    const QString sidecar = photo.sidecarURL();
    calls_.queueSidecarWrite(sidecar, [point, sidecar] { return XMP::writeLocation(point, sidecar); });
}

void Locations::writeIntoFiles(const Photo& photo, const QStringList& files, const std::optional<GeoPoint>& point,
                               bool clearSidecar, const std::optional<std::optional<GeoPoint>>& fileBefore,
                               const std::optional<GeoPoint>& sidecarBefore) {
    // Added here and taken off in the callback below, both on the main thread, so the count needs
    // no lock.
    state_.addPendingFileWrites(1);
    notice_.add(LocationChange::pendingFileWrites);
    const QString key = photo.key();
    const QString sidecar = photo.sidecarURL();
    QPointer<Locations> self(this);
    SerialQueue* io = &storage_.io();
    const std::optional<QString> root = folder_.folderURL();
    // Image files are written on fileIO, one photo after another; the
    // sidecar is touched only through io, its one writer.
    storage_.fileIO().async([=] {
        std::optional<QString> failure;
        // The first failure ends the loop, and the files after it are not written.
        for (const QString& file : files) {
            failure = failureText(FileGPS::write(point, file));
            if (failure)
                break;
        }
        std::optional<QString> message;
        bool inSidecar = false;
        if (failure) {
            std::optional<QString> sidecarError;
            // Waits for io, so sidecarError is set before it is read below. Work on io must
            // therefore never wait for fileIO in turn, or both would stand still.
            io->sync([&] {
                // A link that fails this check counts as a failed save, and the sidecar is not
                // written.
                sidecarError = root ? failureText(FileSystem::linkStaysInside(sidecar, *root)) : std::nullopt;
                if (!sidecarError)
                    sidecarError = failureText(XMP::writeLocation(point, sidecar));
            });
            inSidecar = !sidecarError;
            message = inSidecar ? *failure + QStringLiteral(" \u00B7 saved to the sidecar instead") : *failure;
        } else if (clearSidecar) {
            // Runs only after all image files took the point, so the old sidecar entry is not
            // given up before the new location is stored.
            io->sync([&] {
                if (!root || FileSystem::linkStaysInside(sidecar, *root).ok())
                    (void)XMP::writeLocation(std::nullopt, sidecar);
            });
        }
        MainThread::post([self, key, point, failure, inSidecar, message, files, fileBefore, sidecarBefore] {
            if (!self)
                return;
            Locations& lib = *self;
            lib.state_.addPendingFileWrites(-1);
            lib.notice_.add(LocationChange::pendingFileWrites);
            if (failure) {
                // The files kept what they had: show that, and the point only
                // where it was saved.
                const auto fileIt = lib.state_.fileLocations().constFind(key);
                const std::optional<std::optional<GeoPoint>> now =
                    fileIt != lib.state_.fileLocations().cend() ? std::optional(*fileIt) : std::nullopt;
                // Put back only if the entry is still the one this write set. If the photo was
                // given another point while the write ran, that newer entry stays.
                if (sameEntry(now, std::optional<std::optional<GeoPoint>>(point)))
                    lib.state_.setFileLocation(key, fileBefore);
                // With the point saved to the sidecar, that entry is shown. Otherwise the earlier
                // one returns, unless a newer change has already put one there.
                if (inSidecar)
                    lib.state_.setSidecarLocation(key, point);
                else if (!lib.state_.sidecarLocations().contains(key))
                    lib.state_.setSidecarLocation(key, sidecarBefore);
                lib.notice_.add(LocationChange::fileLocations);
                lib.notice_.add(LocationChange::sidecarLocations);
            }
            lib.storage_.setLastSaved(QDateTime::currentDateTime());
            lib.calls_.noteSaveResult(QStringLiteral("gps:") + files.value(0), message, false);
        });
    });
}

QList<Photo> Locations::targetPhotos() const {
    const QSet<QString>& selected = browse_.selectedKeys();
    QList<Photo> out;
    if (!selected.isEmpty()) {
        const QList<Photo>& photos = folder_.photos();
        const QStringList& keys = folder_.photoKeys();
        for (qsizetype i = 0; i < photos.size(); ++i)
            if (selected.contains(keys[i]))
                out.append(photos[i]);
        return out;
    }
    // While placing, an empty selection means no target; falling back to the current photo would
    // let a click on the map move a photo nobody picked.
    if (state_.placing())
        return out;
    if (auto photo = calls_.currentPhoto())
        out.append(*photo);
    return out;
}

void Locations::setLocation(const std::optional<GeoPoint>& point, const QList<Photo>& photos, bool onlyMissing) {
    QHash<QString, std::optional<GeoPoint>> recorded;
    int inFiles = 0;
    for (const Photo& photo : photos) {
        const QString key = photo.key();
        if (onlyMissing) {
            if (state_.sidecarLocations().contains(key))
                continue;
            // A file that was read and holds no location counts as missing, as does one not read
            // yet.
            const auto fileIt = state_.fileLocations().constFind(key);
            if (fileIt != state_.fileLocations().cend() && fileIt->has_value())
                continue;
        }
        const bool intoFiles = placesIntoFiles(photo);
        if (auto before = storeLocation(photo, point)) {
            recorded.insert(key, *before);
            inFiles += intoFiles ? 1 : 0;
        }
    }
    if (recorded.isEmpty())
        return;
    const int count = int(recorded.size());
    // Only photos that changed leave the selection; those skipped or already at the point stay
    // selected. Worked out before recorded is moved into the undo step.
    QSet<QString> selected = browse_.selectedKeys();
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        selected.remove(it.key());
    calls_.pushUndo(UndoStep::forLocations(std::move(recorded)));
    if (state_.placing()) {
        calls_.setSelectedKeys(std::move(selected));
        calls_.filterChanged();
    }
    if (point)
        showPlacedNote(count, inFiles);
}

void Locations::place(const QStringList& keys, const GeoPoint& point) {
    // Only photos of the open folder: dropped text may name anything.
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    QList<Photo> photos;
    const QStringList& all = folder_.photoKeys();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (wanted.contains(all[i]))
            photos.append(folder_.photos()[i]);
    if (!point.isValid())
        return;
    setLocation(point, photos, false);
}

// The selection is a set, so its keys come in no fixed order; place puts them back into folder
// order.
QStringList Locations::dragKeys(qint64 id) const {
    if (id < 0 || id >= folder_.photos().size())
        return {};
    const QString key = folder_.photoKeys()[id];
    const QSet<QString>& selected = browse_.selectedKeys();
    if (selected.contains(key))
        return QStringList(selected.cbegin(), selected.cend());
    return {key};
}

int Locations::setLocations(const QHash<QString, GeoPoint>& points) {
    QHash<QString, std::optional<GeoPoint>> recorded;
    int inFiles = 0;
    const QList<Photo>& photos = folder_.photos();
    const QStringList& keys = folder_.photoKeys();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const auto it = points.constFind(keys[i]);
        // For a key that occurs twice, the first change is the one recorded, so undo returns to
        // the location from before this call.
        if (it == points.cend() || recorded.contains(keys[i]))
            continue;
        const bool intoFiles = placesIntoFiles(photos[i]);
        if (auto before = storeLocation(photos[i], *it)) {
            recorded.insert(keys[i], *before);
            inFiles += intoFiles ? 1 : 0;
        }
    }
    if (recorded.isEmpty())
        return 0;
    const int count = int(recorded.size());
    calls_.pushUndo(UndoStep::forLocations(std::move(recorded)));
    // The selection is left alone here, unlike in setLocation, since the points come from a list
    // of keys and not from the selected photos.
    if (state_.placing())
        calls_.filterChanged();
    showPlacedNote(count, inFiles);
    return count;
}

void Locations::showPlacedNote(int count, int inFiles) {
    PlacedNote note;
    note.count = count;
    note.inFiles = inFiles;
    // Callers push their undo step first, which makes the newest serial the one this note may take
    // back.
    note.step = marks_.newestUndoSerial();
    state_.setPlacedNote(note);
    notice_.add(LocationChange::placedNote);
    QPointer<Locations> self(this);
    QTimer::singleShot(placedNoteMs, this, [self, note] {
        if (self && self->state_.placedNote() == note) {
            self->state_.setPlacedNote(std::nullopt);
            self->notice_.add(LocationChange::placedNote);
        }
    });
}

void Locations::undoPlacedNote() {
    const std::optional<PlacedNote> note = state_.placedNote();
    if (!note)
        return;
    state_.setPlacedNote(std::nullopt);
    notice_.add(LocationChange::placedNote);
    // With a note for step 7 and a newest step of 8, nothing is undone, since undo would take back
    // the newer change.
    if (note->step != 0 && marks_.newestUndoSerial() == note->step)
        calls_.undo();
}
