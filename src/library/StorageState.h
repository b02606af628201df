#pragma once
// Where the open folder's marks are kept and how saving them goes: the storage, the store, the files that could not be written.

#include "model/MarkStore.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A save that failed and has not succeeded since: the file that could not be
// written (or, for a store that cannot be used at all, a name for it) and the
// message shown to the user, the file's name and the system's reason.
struct SaveFailure {
    QString file;
    QString message;
    // About the open store itself (unreadable, not available) rather than one
    // write: it lapses when the folder gets another store.
    bool aboutStore = false;
};

// The writes one operation over many photos queued (a bulk mark change, an
// IPTC write, an undo of either): they report together once the last one is
// back, so that a failure early in the batch is not hidden by the successes
// after it. Main thread only.
struct SaveBatch {
    int pending = 0;      // jobs queued and not reported yet
    bool closed = false;  // the operation has queued all its jobs
    // Each write in the order it was reported: the file, and the message
    // shown when it failed.
    QList<std::pair<QString, std::optional<QString>>> results;

    bool done() const { return closed && pending == 0; }
};

class StorageState {
public:
    StorageState();
    ~StorageState();

    MarkStorage storage() const { return storage_; }
    void setStorage(MarkStorage storage) { storage_ = storage; }
    const std::shared_ptr<MarkStore>& store() const { return store_; }
    void setStore(std::shared_ptr<MarkStore> store) { store_ = std::move(store); }
    // The folder storage() and store() belong to; while another folder is
    // being read it is already that one.
    const std::optional<QString>& storageFolder() const { return storageFolder_; }
    void setStorageFolder(std::optional<QString> folder) { storageFolder_ = std::move(folder); }
    int unwrittenSidecars() const { return unwrittenSidecars_; }
    void setUnwrittenSidecars(int count) { unwrittenSidecars_ = count; }
    const std::optional<QString>& sidecarNote() const { return sidecarNote_; }
    void setSidecarNote(std::optional<QString> note) { sidecarNote_ = std::move(note); }
    const std::optional<QDateTime>& lastSaved() const { return lastSaved_; }
    void setLastSaved(QDateTime when) { lastSaved_ = std::move(when); }

    // The newest failure still standing; absent when every failed file has
    // been saved since.
    const std::optional<QString>& saveError() const { return saveError_; }
    // Every failure still standing, oldest first. A failure stands until a
    // later write of the same file succeeds.
    const QList<SaveFailure>& saveFailures() const { return saveFailures_; }
    // A failed write of the file replaces an earlier one of it and becomes
    // the newest; a success clears the file's failure.
    void recordSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore = false);
    // The results of a whole batch at once: each success clears that file's
    // failure, each failure stands as recordSaveResult's do, and the first
    // failure, counted with the others ("; 3 of 10 files failed"), becomes
    // saveError. Whether at least one write succeeded.
    bool recordBatchResults(const QList<std::pair<QString, std::optional<QString>>>& results);
    // Drops the failures about the store itself; whether there were any.
    bool dropStoreFailures();

    // Told once: the settings file found at start could not be used and was
    // kept aside.
    const std::optional<QString>& settingsNote() const { return settingsNote_; }
    void setSettingsNote(std::optional<QString> note) { settingsNote_ = std::move(note); }

    MarkStorage folderStorageDefault() const { return folderStorageDefault_; }
    void setFolderStorageDefault(MarkStorage storage) { folderStorageDefault_ = storage; }
    MarkStorage cardStorageDefault() const { return cardStorageDefault_; }
    void setCardStorageDefault(MarkStorage storage) { cardStorageDefault_ = storage; }
    bool finderTags() const { return finderTags_; }
    void setFinderTags(bool on) { finderTags_ = on; }

    // The batch the operation running on the main thread adds its writes
    // to; none outside such an operation.
    const std::shared_ptr<SaveBatch>& batch() const { return batch_; }
    void setBatch(std::shared_ptr<SaveBatch> batch) { batch_ = std::move(batch); }

    // Writes of sidecars, store files and tags, in order; and the writes
    // into the photo files themselves.
    SerialQueue& io() const { return *io_; }
    SerialQueue& fileIO() const { return *fileIO_; }
    // The pending write of the store file after the last change.
    DelayedWork& storeSave() { return storeSave_; }
    const DelayedWork& storeSave() const { return storeSave_; }

private:
    void updateSaveError();

    MarkStorage storage_ = MarkStorage::sidecars;
    std::shared_ptr<MarkStore> store_;
    std::optional<QString> storageFolder_;
    int unwrittenSidecars_ = 0;
    std::optional<QString> sidecarNote_;
    std::optional<QDateTime> lastSaved_;
    std::optional<QString> saveError_;
    QList<SaveFailure> saveFailures_;
    std::shared_ptr<SaveBatch> batch_;
    std::optional<QString> settingsNote_;
    MarkStorage folderStorageDefault_ = MarkStorage::sidecars;
    MarkStorage cardStorageDefault_ = MarkStorage::library;
    bool finderTags_ = false;
    std::unique_ptr<SerialQueue> io_;
    std::unique_ptr<SerialQueue> fileIO_;
    DelayedWork storeSave_;
};
