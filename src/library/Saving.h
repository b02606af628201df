#pragma once
// Where the open folder's marks live and how each change reaches it:
// sidecars are written at once on the storage's io queue, a store file a
// moment after the last change in one write. Every write reports back to the
// main thread; a failure never takes a mark back, it stands in the
// StorageState until a later write of the same file succeeds. Also switching
// a folder's storage, writing a store's entries into sidecars, the storage
// defaults and file-manager tags. Main thread only.

#include "library/Changes.h"
#include "model/MarkStore.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DetailsState;
class FolderState;
class LocationState;
class MarkBook;
class Settings;
class StorageState;
struct SaveBatch;

class Saving : public QObject {
    Q_OBJECT
public:
    // The result line of a sidecar writing stays this long.
    static constexpr int sidecarNoteMs = 6000;
    // How long the store file waits after a change for the next one.
    static constexpr int storeSaveDelayMs = 150;

    // The folder, marks, locations and IPTC values are read when a storage
    // switch carries them over; the settings keep the defaults and each
    // folder's own choice.
    Saving(Settings& settings, StorageState& storage, const FolderState& folder, const MarkBook& book,
           const LocationState& locations, const DetailsState& details, CoalescedNotice<SettingChanges>& settingNotice,
           CoalescedNotice<ViewChanges>& viewNotice);
    ~Saving() override;

    const StorageState& state() const { return storage_; }

    // While another folder is being read and none of it is shown yet, the
    // photos on screen belong to the old folder but the storage already to
    // the new one: marks, undo and IPTC changes wait.
    bool editsBlocked() const;

    // ------------------------------------------------------------ what the user asks for
    // Switches the open folder to another storage, carrying its marks,
    // locations and IPTC values over; remembered for the folder.
    void setStorage(MarkStorage storage);
    // Writes the store's entries of the listed photos into their sidecars on io.
    void writeSidecars(const std::shared_ptr<MarkStore>& from);
    // Writes a store change still waiting for its delay now (waiting for the
    // write when asked); nothing when none is waiting.
    void flushStore(bool wait);
    // Writes the store file and every queued sidecar now, and takes in their
    // results, so saveFailures() tells what is still not saved.
    void writePending();
    // Takes the settings note (StorageState::settingsNote) away, published
    // as ViewChange::settingsNote.
    void dismissSettingsNote();
    // The open folder keeps its storage; the defaults apply to folders opened later.
    void setFolderStorageDefault(MarkStorage storage);
    void setCardStorageDefault(MarkStorage storage);
    void setFinderTags(bool on);
    // File-manager tags for every marked photo at once; nothing in library
    // storage, which never writes to the folder.
    void writeAllFinderTags();
    // Whether "Tag all marked photos now" has something to do.
    bool canWriteAllFinderTags() const;

    // ------------------------------------------------------------ what the library's operations use
    // Stores the photo's new mark in the folder's storage.
    void save(const Photo& photo, const Mark& mark);
    // The storage a folder opens with: its own choice, an existing file of
    // it, else the default for where it lies.
    MarkStorage defaultStorage(const QString& folder) const;
    MarkStorage resolvedStorage(const QString& folder) const;
    // The folder's storage and store, as it is about to be read.
    void setUpStorage(const QString& folder);
    // No storage at all: the folder is closed.
    void closeStorage();
    // The store changed: its file is written after storeSaveDelayMs.
    void storeChanged();
    // Queues a sidecar write on io, joining the open batch when there is one;
    // `write` runs there.
    void queueSidecarWrite(const QString& sidecar, std::function<Result<void>()> write);
    // Writes file-manager tags for marks on io, behind what is queued there,
    // and shows a failure as any failed save is shown.
    void tagFiles(QList<std::pair<QStringList, Mark>> items);
    // Opens a batch for the writes that follow, or returns none when one is
    // open already (whose opener ends it); endSaveBatch takes that result.
    std::shared_ptr<SaveBatch> beginSaveBatch();
    void endSaveBatch(const std::shared_ptr<SaveBatch>& batch);
    // Records a failed write of the file (replacing an earlier one of it) or
    // clears it after a success, then publishes the change.
    void noteSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore = false);
    void setLastSaved(QDateTime when);
    // "IMG_1.xmp could not be saved: No space left on device"; a reason that
    // already names the file is kept as it is.
    static QString failureMessage(const QString& shownName, const QString& reason);

signals:
    // storage, unwrittenSidecars, sidecarNote, lastSaved, saveError
    void changed();

private:
    // What a write job on io posts back: the file, its name as the user
    // knows it, and the failure or its absence.
    // A batch's write (batch set) waits for the batch's others, see SaveBatch.
    void reportWrite(const QString& file, const QString& shownName, const std::optional<QString>& error,
                     const std::shared_ptr<SaveBatch>& batch = nullptr);
    void finishSaveBatch(const SaveBatch& batch);
    QString storeShownName(const MarkStore& store) const;
    // The pending change itself: the debounce has already fired or was taken over.
    void writeStore(bool wait);
    void dropStoreFailures();
    void setUnwrittenSidecars(int count);
    void publishStorage(MarkStorage storage);
    void setSidecarNote(std::optional<QString> note);
    // A pending store file and every queued write must reach the disk before
    // the process ends.
    void installTerminationHook();

    Settings& settings_;
    StorageState& storage_;
    const FolderState& folder_;
    const MarkBook& book_;
    const LocationState& locations_;
    const DetailsState& details_;
    CoalescedNotice<SettingChanges>& settingNotice_;
    CoalescedNotice<ViewChanges>& viewNotice_;
};
