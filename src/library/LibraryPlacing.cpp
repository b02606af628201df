// Changing where photos were taken: one photo at a time through
// storeLocation, which picks the image files, the sidecar or the store and
// hands back the earlier location for the undo history; the operations the
// map, the GPX placing and undo build on it.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"

#include "location/FileGPS.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QPointer>
#include <QTimer>

namespace {

// The outer optional tells whether the key has an entry, the inner one what that entry says. A
// missing entry and an entry holding no location therefore compare as different, which the
// rollback in writeIntoFiles depends on.
bool sameEntry(const std::optional<std::optional<GeoPoint>>& a, const std::optional<std::optional<GeoPoint>>& b) {
    return a == b;
}

}  // namespace

bool Library::locationKnown(const Photo& photo) const {
    return locations_->isKnown(photo.key());
}

// Tests the same conditions under which storeLocation chooses the image files. The two must stay
// in step, because setLocation and setLocations use this answer to count how many photos went into
// files.
bool Library::placesIntoFiles(const Photo& photo) const {
    return storageState_->storage() == MarkStorage::sidecars && locations_->embedLocation() &&
           FileGPS::files(photo).has_value();
}

// The outer optional is empty when nothing changed, so callers record no undo entry. Otherwise the
// inner one is the earlier location, itself empty when the photo had none: placing a photo without
// a location returns a set outer optional around an empty inner one.
std::optional<std::optional<GeoPoint>> Library::storeLocation(const Photo& photo,
                                                              const std::optional<GeoPoint>& point) {
    const QString key = photo.key();
    const auto sidecarIt = locations_->sidecarLocations().constFind(key);
    // Copied out before the calls below change the map, since it serves both as the undo value and
    // for restoring after a failed write.
    const std::optional<GeoPoint> sidecarBefore =
        sidecarIt != locations_->sidecarLocations().cend() ? std::optional(*sidecarIt) : std::nullopt;

    const std::optional<QStringList> files =
        storageState_->storage() == MarkStorage::sidecars && locations_->embedLocation() ? FileGPS::files(photo)
                                                                                         : std::nullopt;
    if (files) {
        const std::optional<GeoPoint> shown = locations_->location(key);
        // Placing on the same point is skipped only when no sidecar entry exists. With one, the
        // write still runs, so that the location moves into the files and the sidecar's copy is
        // removed.
        if (shown && !sidecarBefore && point && *point == *shown)
            return std::nullopt;
        if (!shown && !point)
            return std::nullopt;
        const auto fileIt = locations_->fileLocations().constFind(key);
        const std::optional<std::optional<GeoPoint>> fileBefore =
            fileIt != locations_->fileLocations().cend() ? std::optional(*fileIt) : std::nullopt;
        // The new location shows at once, before any file is written; the main-thread half of
        // writeIntoFiles takes it back if the write fails.
        locations_->setFileLocation(key, std::optional<std::optional<GeoPoint>>(point));
        locations_->setSidecarLocation(key, std::nullopt);
        locationNotice_.add(LocationChange::fileLocations);
        locationNotice_.add(LocationChange::sidecarLocations);
        writeIntoFiles(photo, *files, point, sidecarBefore.has_value(), fileBefore, sidecarBefore);
        return std::optional<std::optional<GeoPoint>>(shown);
    }

    // Outside the image files only the sidecar entry is compared, not a location read from the
    // file. In store mode this same map holds the store's values, put there by overlayStore.
    if (point && sidecarBefore && *sidecarBefore == *point)
        return std::nullopt;
    if (!point && !sidecarBefore)
        return std::nullopt;
    locations_->setSidecarLocation(key, point);
    locationNotice_.add(LocationChange::sidecarLocations);
    saveLocation(photo, point);
    return std::optional<std::optional<GeoPoint>>(sidecarBefore);
}

void Library::saveLocation(const Photo& photo, const std::optional<GeoPoint>& point) {
    if (storageState_->storage() != MarkStorage::sidecars) {
        const std::shared_ptr<MarkStore>& store = storageState_->store();
        if (!store)
            return;  // a folder kept untouched: the location lives in memory, as its marks do
        // Starts from the existing entry, so that a mark or other details stored for the photo
        // survive a change of location.
        StoredPhoto entry = store->entry(photo.key()).value_or(StoredPhoto());
        entry.latitude = point ? std::optional(point->latitude) : std::nullopt;
        entry.longitude = point ? std::optional(point->longitude) : std::nullopt;
        // A cleared location is recorded explicitly rather than just left out: overlayStore drops
        // a location read from a sidecar only when this is true, so without it the old one would
        // return at the next opening.
        entry.noLocation = point ? std::nullopt : std::optional(true);
        entry.unwritten = true;
        store->setEntry(photo.key(), entry);
        storeChanged();
        return;
    }
    const QString sidecar = photo.sidecarURL();
    queueSidecarWrite(sidecar, [point, sidecar] { return XMP::writeLocation(point, sidecar); });
}

void Library::writeIntoFiles(const Photo& photo, const QStringList& files, const std::optional<GeoPoint>& point,
                             bool clearSidecar, const std::optional<std::optional<GeoPoint>>& fileBefore,
                             const std::optional<GeoPoint>& sidecarBefore) {
    // Raised here and lowered once in the posted half, on success and failure alike, so the count
    // covers writes still queued as well as the one running.
    locations_->addPendingFileWrites(1);
    locationNotice_.add(LocationChange::pendingFileWrites);
    const QString key = photo.key();
    const QString sidecar = photo.sidecarURL();
    QPointer<Library> self(this);
    SerialQueue* io = &storageState_->io();
    const std::optional<QString> root = folder_->folderURL();
    // Image files are written on fileIO, one photo after another; the
    // sidecar is touched only through io, its one writer.
    storageState_->fileIO().async([=] {
        std::optional<QString> failure;
        for (const QString& file : files) {
            // The first failure ends the loop, and the files after it are not touched.
            failure = failureText(FileGPS::write(point, file));
            if (failure)
                break;
        }
        std::optional<QString> message;
        bool inSidecar = false;
        if (failure) {
            std::optional<QString> sidecarError;
            // The wait makes capturing locals by reference sound and has the result ready for the
            // next line. It also means work on io must never wait for fileIO, or the two queues
            // would block each other.
            io->sync([&] {
                sidecarError = root ? failureText(FileSystem::linkStaysInside(sidecar, *root)) : std::nullopt;
                if (!sidecarError)
                    sidecarError = XMP::writeLocation(point, sidecar);
            });
            inSidecar = !sidecarError;
            // The failure is still reported when the sidecar took the location, with a note saying
            // where it went.
            message = inSidecar ? *failure + QStringLiteral(" \u00B7 saved to the sidecar instead") : *failure;
        } else if (clearSidecar) {
            // The sidecar's old location goes only after all the files are written, so a failed
            // write cannot leave the photo without either.
            io->sync([&] {
                if (!root || FileSystem::linkStaysInside(sidecar, *root).ok())
                    (void)XMP::writeLocation(std::nullopt, sidecar);
            });
        }
        MainThread::post([self, key, point, failure, inSidecar, message, files, fileBefore, sidecarBefore] {
            if (!self)
                return;
            Library& lib = *self;
            lib.locations_->addPendingFileWrites(-1);
            lib.locationNotice_.add(LocationChange::pendingFileWrites);
            if (failure) {
                // The files kept what they had: show that, and the point only
                // where it was saved.
                const auto fileIt = lib.locations_->fileLocations().constFind(key);
                const std::optional<std::optional<GeoPoint>> now =
                    fileIt != lib.locations_->fileLocations().cend() ? std::optional(*fileIt) : std::nullopt;
                // Rolls back only while the map still holds this write's own point. If the photo
                // was placed at A and then at B before A's write failed, the entry is B and stays.
                if (sameEntry(now, std::optional<std::optional<GeoPoint>>(point)))
                    lib.locations_->setFileLocation(key, fileBefore);
                if (inSidecar)
                    lib.locations_->setSidecarLocation(key, point);
                else if (!lib.locations_->sidecarLocations().contains(key))
                    lib.locations_->setSidecarLocation(key, sidecarBefore);
                lib.locationNotice_.add(LocationChange::fileLocations);
                lib.locationNotice_.add(LocationChange::sidecarLocations);
            }
            lib.storageState_->setLastSaved(QDateTime::currentDateTime());
            lib.noteSaveResult(QStringLiteral("gps:") + files.value(0), message);
        });
    });
}

// The selected photos in folder order, or the current photo when nothing is selected. While
// placing, an empty selection gives an empty list, so the photo on screen is not moved unasked.
QList<Photo> Library::targetPhotos() const {
    const QSet<QString>& selected = browse_->selectedKeys();
    QList<Photo> out;
    if (!selected.isEmpty()) {
        const QList<Photo>& photos = folder_->photos();
        const QStringList& keys = folder_->photoKeys();
        for (qsizetype i = 0; i < photos.size(); ++i)
            if (selected.contains(keys[i]))
                out.append(photos[i]);
        return out;
    }
    if (locations_->placing())
        return out;
    if (auto photo = currentPhoto())
        out.append(*photo);
    return out;
}

void Library::setLocation(const std::optional<GeoPoint>& point, const QList<Photo>& photos, bool onlyMissing) {
    QHash<QString, std::optional<GeoPoint>> recorded;
    int inFiles = 0;
    for (const Photo& photo : photos) {
        const QString key = photo.key();
        if (onlyMissing) {
            if (locations_->sidecarLocations().contains(key))
                continue;
            const auto fileIt = locations_->fileLocations().constFind(key);
            // An entry with an empty inner value means the file is known to have no location, so
            // the photo still counts as missing one.
            if (fileIt != locations_->fileLocations().cend() && fileIt->has_value())
                continue;
        }
        const bool intoFiles = placesIntoFiles(photo);
        // Photos that did not change are left out of both counts: of five photos with two already
        // at the point, three are recorded and the note says three.
        if (auto before = storeLocation(photo, point)) {
            recorded.insert(key, *before);
            inFiles += intoFiles ? 1 : 0;
        }
    }
    if (recorded.isEmpty())
        return;
    // The count and the remaining selection are worked out first, because the undo step takes over
    // the recorded map.
    const int count = int(recorded.size());
    QSet<QString> selected = browse_->selectedKeys();
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        selected.remove(it.key());
    pushUndo(UndoStep::forLocations(std::move(recorded)));
    if (locations_->placing()) {
        // Placed photos leave the selection while those that did not change stay selected.
        setSelectedKeys(std::move(selected));
        filterChanged();
    }
    if (point)
        showPlacedNote(count, inFiles);
}

// Keys that match no photo are ignored and repeated ones count once. Photos that already have a
// location are moved too, as onlyMissing is false.
void Library::place(const QStringList& keys, const GeoPoint& point) {
    // Only photos of the open folder: dropped text may name anything.
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    QList<Photo> photos;
    const QStringList& all = folder_->photoKeys();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (wanted.contains(all[i]))
            photos.append(folder_->photos()[i]);
    if (!point.isValid())
        return;
    setLocation(point, photos, false);
}

// Dragging a selected photo carries the whole selection, in no fixed order; dragging an unselected
// one carries that photo alone. An id out of range gives an empty list.
QStringList Library::dragKeys(qint64 id) const {
    if (id < 0 || id >= folder_->photos().size())
        return {};
    const QString key = folder_->photoKeys()[id];
    const QSet<QString>& selected = browse_->selectedKeys();
    if (selected.contains(key))
        return QStringList(selected.cbegin(), selected.cend());
    return {key};
}

// Gives each photo its own point, with one undo step for the whole run. Returns how many photos
// changed, which can be fewer than the points passed in.
int Library::setLocations(const QHash<QString, GeoPoint>& points) {
    QHash<QString, std::optional<GeoPoint>> recorded;
    int inFiles = 0;
    const QList<Photo>& photos = folder_->photos();
    const QStringList& keys = folder_->photoKeys();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const auto it = points.constFind(keys[i]);
        // A key met twice is stored once, so the undo step keeps the location from before the run.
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
    pushUndo(UndoStep::forLocations(std::move(recorded)));
    if (locations_->placing())
        filterChanged();
    showPlacedNote(count, inFiles);
    return count;
}

void Library::showPlacedNote(int count, int inFiles) {
    PlacedNote note;
    note.count = count;
    note.inFiles = inFiles;
    // Must run after pushUndo, so that the newest serial is the step this note speaks of.
    note.step = markBook_->newestUndoSerial();
    locations_->setPlacedNote(note);
    locationNotice_.add(LocationChange::placedNote);
    QPointer<Library> self(this);
    QTimer::singleShot(placedNoteMs, this, [self, note] {
        // A different note shown meanwhile is left alone; its own timer removes it.
        if (self && self->locations_->placedNote() == note) {
            self->locations_->setPlacedNote(std::nullopt);
            self->locationNotice_.add(LocationChange::placedNote);
        }
    });
}

void Library::undoPlacedNote() {
    const std::optional<PlacedNote> note = locations_->placedNote();
    if (!note)
        return;
    locations_->setPlacedNote(std::nullopt);
    locationNotice_.add(LocationChange::placedNote);
    // Undoes only while the placing is still the newest step. If the note holds step 7 and a later
    // change made step 8, the note just disappears and the later change stays.
    if (note->step != 0 && markBook_->newestUndoSerial() == note->step)
        undo();
}
