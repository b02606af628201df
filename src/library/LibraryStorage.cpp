// Where the open folder's marks live, and the debounced writes of its store
// file. Saving single marks and switching the storage build on this.

#include "library/Library.h"

#include "export/ExportSettings.h"
#include "model/XMP.h"
#include "platform/Settings.h"

MarkStorage Library::defaultStorage(const QString& folder) const {
    const bool onCard = ExportSettings::isOnCard(folder) || isMemoryCard(folder);
    return onCard ? cardStorageDefault_ : folderStorageDefault_;
}

MarkStorage Library::resolvedStorage(const QString& folder) const {
    if (const auto own = markStorageFromString(
            settings_.stringValue(QStringLiteral("storage:") + folder).value_or(QString())))
        return *own;
    // A moved or renamed folder finds its file again.
    if (MarkStore::exists(MarkStorage::folderFile, folder))
        return MarkStorage::folderFile;
    if (MarkStore::exists(MarkStorage::library, folder))
        return MarkStorage::library;
    return defaultStorage(folder);
}

void Library::setUpStorage(const QString& folder) {
    flushStore(true);
    setStorage(resolvedStorage(folder));
    store_ = MarkStore::make(storage_, folder);
    storageFolder_ = folder;
    if (store_ && store_->loadError)
        setSaveError(store_->loadError);
    setUnwrittenSidecars(store_ ? store_->unwrittenCount() : 0);
}

void Library::storeChanged() {
    setUnwrittenSidecars(store_ ? store_->unwrittenCount() : 0);
    storeSave_.schedule(150, [this] { flushStore(false); });
}

void Library::flushStore(bool wait) {
    if (!storeSave_.isPending())
        return;  // nothing changed since the last write
    storeSave_.cancel();
    // A store file that could not be read is never overwritten.
    if (!store_ || store_->loadError)
        return;
    const MarkStoreFile snapshot = store_->snapshot();
    const QString file = store_->file;
    QPointer<Library> self(this);
    auto job = [self, snapshot, file] {
        const auto error = MarkStore::write(snapshot, file);
        MainThread::post([self, error] {
            if (self)
                self->reportWrite(error);
        });
    };
    if (wait)
        io_->sync(job);
    else
        io_->async(job);
}

void Library::save(const Photo& photo, const Mark& mark) {
    if (store_) {
        StoredPhoto entry = store_->entry(photo.key()).value_or(StoredPhoto());
        entry.mark = mark;
        entry.unwritten = true;
        store_->setEntry(photo.key(), entry);
        storeChanged();
        // file manager tags: mirrored here when finderTags is on and the
        // storage is not the library file.
        return;
    }
    const QString sidecar = photo.sidecarURL();
    QPointer<Library> self(this);
    io_->async([self, mark, sidecar] {
        const auto error = XMP::write(mark, sidecar);
        MainThread::post([self, error] {
            if (self)
                self->reportWrite(error);
        });
    });
}

// Every write on io reports here: the time, and the failure or its absence.
void Library::reportWrite(const std::optional<QString>& error) {
    lastSaved_ = QDateTime::currentDateTime();
    setSaveError(error);
}
