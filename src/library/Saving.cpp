// Where the open folder's marks live and how each change reaches it: sidecars
// are written at once on io, a store file 0.15 s after the last change in one
// write. Every write on io reports back to the main thread; a failure never
// takes a mark back. Also switching the storage and writing a store's
// entries into sidecars.

#include "library/Saving.h"

#include "library/CardState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"

#include "export/ExportSettings.h"
#include "export/FinderTags.h"
#include "model/XMP.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

Saving::Saving(Settings& settings, StorageState& storage, const FolderState& folder, const MarkBook& book,
               const LocationState& locations, const DetailsState& details,
               CoalescedNotice<SettingChanges>& settingNotice, CoalescedNotice<ViewChanges>& viewNotice)
    : settings_(settings),
      storage_(storage),
      folder_(folder),
      book_(book),
      locations_(locations),
      details_(details),
      settingNotice_(settingNotice),
      viewNotice_(viewNotice) {
    installTerminationHook();
}

Saving::~Saving() = default;

void Saving::installTerminationHook() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        flushStore(true);
        storage_.io().drain();
        storage_.fileIO().drain();
    });
}

bool Saving::editsBlocked() const {
    return (folder_.scan() && !folder_.streaming()) || folder_.folderURL() != storage_.storageFolder();
}

MarkStorage Saving::defaultStorage(const QString& folder) const {
    const bool onCard =
        ExportSettings::isOnCard(folder, CardState::mountedMemoryCards()) || CardState::isMemoryCard(folder);
    return onCard ? storage_.cardStorageDefault() : storage_.folderStorageDefault();
}

MarkStorage Saving::resolvedStorage(const QString& folder) const {
    if (const auto own =
            markStorageFromString(settings_.stringValue(QStringLiteral("storage:") + folder).value_or(QString())))
        return *own;
    // A moved or renamed folder finds its file again.
    if (MarkStore::exists(MarkStorage::folderFile, folder))
        return MarkStorage::folderFile;
    if (MarkStore::exists(MarkStorage::library, folder))
        return MarkStorage::library;
    return defaultStorage(folder);
}

void Saving::setUpStorage(const QString& folder) {
    flushStore(true);
    publishStorage(resolvedStorage(folder));
    storage_.setStore(MarkStore::make(storage_.storage(), folder));
    storage_.setStorageFolder(folder);
    dropStoreFailures();
    const std::shared_ptr<MarkStore>& store = storage_.store();
    if (store && store->loadError)
        noteSaveResult(store->file, store->loadError, true);
    setUnwrittenSidecars(store ? store->unwrittenCount() : 0);
}

void Saving::storeChanged() {
    const std::shared_ptr<MarkStore>& store = storage_.store();
    setUnwrittenSidecars(store ? store->unwrittenCount() : 0);
    QPointer<Saving> self(this);
    storage_.storeSave().schedule(storeSaveDelayMs, [self] {
        if (self)
            self->writeStore(false);
    });
}

void Saving::flushStore(bool wait) {
    if (!storage_.storeSave().isPending())
        return;  // nothing changed since the last write
    storage_.storeSave().cancel();
    writeStore(wait);
}

// The pending change itself: the debounce has already fired or was taken over.
void Saving::writeStore(bool wait) {
    // A store file that could not be read is never overwritten.
    const std::shared_ptr<MarkStore>& store = storage_.store();
    if (!store || store->loadError)
        return;
    const MarkStoreFile snapshot = store->snapshot();
    const QString file = store->file;
    const QString shown = storeShownName(*store);
    QPointer<Saving> self(this);
    auto job = [self, snapshot, file, shown] {
        const auto error = failureText(MarkStore::write(snapshot, file));
        MainThread::post([self, file, shown, error] {
            if (self)
                self->reportWrite(file, shown, error);
        });
    };
    if (wait)
        storage_.io().sync(job);
    else
        storage_.io().async(job);
}

void Saving::save(const Photo& photo, const Mark& mark) {
    if (storage_.storage() != MarkStorage::sidecars) {
        const std::shared_ptr<MarkStore>& store = storage_.store();
        if (!store) {
            // The folder was meant to stay untouched (a card, the library
            // file): the mark lives in memory only, and the user is told.
            noteSaveResult(
                QStringLiteral("store:") + storage_.storageFolder().value_or(QString()),
                QStringLiteral("Marks cannot be saved: the %1 is not available")
                    .arg(storage_.storage() == MarkStorage::library ? QStringLiteral("library file")
                                                                    : QString::fromLatin1(MarkStore::folderFileName)),
                true);
            return;
        }
        StoredPhoto entry = store->entry(photo.key()).value_or(StoredPhoto());
        entry.mark = mark;
        entry.unwritten = true;
        store->setEntry(photo.key(), entry);
        storeChanged();
        if (storage_.finderTags() && storage_.storage() != MarkStorage::library)
            tagFiles({{photo.files, mark}});
        return;
    }
    const QString sidecar = photo.sidecarURL();
    queueSidecarWrite(sidecar, [mark, sidecar] { return XMP::write(mark, sidecar); });
    // Behind the sidecar on the same serial queue, as before.
    if (storage_.finderTags())
        tagFiles({{photo.files, mark}});
}

void Saving::tagFiles(QList<std::pair<QStringList, Mark>> items) {
    if (items.isEmpty())
        return;
    QPointer<Saving> self(this);
    storage_.io().async([self, items = std::move(items)] {
        // One line for the whole job: the first failure, and how many photos
        // it stands for when there were more.
        std::optional<Error> first;
        int failed = 0;
        for (const auto& [files, mark] : items) {
            const Result<void> tagged = FinderTags::apply(mark, files);
            if (!tagged.ok()) {
                ++failed;
                if (!first)
                    first = tagged.error();
            }
        }
        std::optional<QString> message;
        if (first) {
            message = QStringLiteral("File manager tags could not be saved: ") + first->text;
            if (items.size() > 1)
                *message += QStringLiteral("; %1 of %2 photos failed").arg(failed).arg(items.size());
        }
        MainThread::post([self, message] {
            // One entry for all tag writes: the next one that works clears it.
            if (self)
                self->noteSaveResult(QStringLiteral("tags:"), message);
        });
    });
}

void Saving::queueSidecarWrite(const QString& sidecar, std::function<Result<void>()> write) {
    QPointer<Saving> self(this);
    std::shared_ptr<SaveBatch> batch = storage_.batch();
    if (batch)
        ++batch->pending;
    // A sidecar that is a link is written through only into the open folder.
    const std::optional<QString> root = folder_.folderURL();
    storage_.io().async([self, sidecar, write = std::move(write), batch, root] {
        auto error = root ? failureText(FileSystem::linkStaysInside(sidecar, *root)) : std::nullopt;
        if (!error)
            error = failureText(write());
        MainThread::post([self, sidecar, error, batch] {
            if (self)
                self->reportWrite(sidecar, lastPathComponent(sidecar), error, batch);
        });
    });
}

// Every write on io reports here: the time of a write that succeeded, and
// the failure or its absence. A failure stands until a later write of the
// same file succeeds, so one photo's good save never hides another's lost
// marks; a failed write leaves the time of the last good one.
void Saving::reportWrite(const QString& file, const QString& shownName, const std::optional<QString>& error,
                         const std::shared_ptr<SaveBatch>& batch) {
    const auto message = error ? std::optional(failureMessage(shownName, *error)) : std::nullopt;
    if (batch) {
        batch->results.append({file, message});
        --batch->pending;
        if (batch->done())
            finishSaveBatch(*batch);
        return;
    }
    if (!error)
        storage_.setLastSaved(QDateTime::currentDateTime());
    noteSaveResult(file, message);
}

std::shared_ptr<SaveBatch> Saving::beginSaveBatch() {
    if (storage_.batch())
        return nullptr;  // inside another batch operation: its batch takes the writes
    auto batch = std::make_shared<SaveBatch>();
    storage_.setBatch(batch);
    return batch;
}

void Saving::endSaveBatch(const std::shared_ptr<SaveBatch>& batch) {
    if (!batch)
        return;
    storage_.setBatch(nullptr);
    batch->closed = true;
    if (batch->done())
        finishSaveBatch(*batch);
}

void Saving::finishSaveBatch(const SaveBatch& batch) {
    if (batch.results.isEmpty())
        return;
    if (storage_.recordBatchResults(batch.results))
        storage_.setLastSaved(QDateTime::currentDateTime());
    emit changed();
}

QString Saving::failureMessage(const QString& shownName, const QString& reason) {
    if (reason.startsWith(shownName))
        return reason;
    return shownName + QStringLiteral(" could not be saved: ") + reason;
}

QString Saving::storeShownName(const MarkStore& store) const {
    // The library file's own name is a digest nobody would recognise.
    return store.storage == MarkStorage::library ? QStringLiteral("The library file") : lastPathComponent(store.file);
}

void Saving::setSidecarNote(std::optional<QString> note) {
    storage_.setSidecarNote(std::move(note));
    emit changed();
}

void Saving::setLastSaved(QDateTime when) {
    storage_.setLastSaved(std::move(when));
    emit changed();
}

// ---------------------------------------------------------------- switching

void Saving::setStorage(MarkStorage storage) {
    if (!folder_.folderURL() || storage == storage_.storage())
        return;
    const QString folder = *folder_.folderURL();
    std::shared_ptr<MarkStore> next;
    if (storage != MarkStorage::sidecars) {
        next = MarkStore::make(storage, folder);
        if (next && next->loadError) {
            // Filling and writing it would replace a file that exists but
            // could not be read, and the marks in it with it. The switch is
            // refused, and not remembered for the folder either.
            noteSaveResult(next->file, next->loadError, true);
            return;
        }
    }
    settings_.set(QStringLiteral("storage:") + folder, toString(storage));
    const std::shared_ptr<MarkStore> old = storage_.store();
    flushStore(false);

    if (storage == MarkStorage::sidecars) {
        publishStorage(MarkStorage::sidecars);
        storage_.setStore(nullptr);
        dropStoreFailures();
        setUnwrittenSidecars(0);
        if (old)
            writeSidecars(old);
        return;
    }

    if (!next)
        return;  // no place for the file: everything stays as it was
    QHash<QString, StoredPhoto> entries;
    if (old)
        for (const auto& [key, entry] : old->entries())
            entries.insert(key, entry);
    QSet<QString> present;
    for (qsizetype id = 0; id < folder_.photos().size(); ++id) {
        const QString& key = folder_.photoKeys()[id];
        present.insert(key);
        StoredPhoto entry = entries.value(key);
        if (const auto m = book_.marks().constFind(id); m != book_.marks().constEnd())
            entry.mark = *m;
        const QHash<QString, GeoPoint>& sidecarLocations = locations_.sidecarLocations();
        if (const auto l = sidecarLocations.constFind(key); l != sidecarLocations.constEnd()) {
            entry.latitude = l->latitude;
            entry.longitude = l->longitude;
            entry.noLocation.reset();
        }
        if (const auto i = details_.iptc().constFind(key); i != details_.iptc().constEnd() && !i->isEmpty())
            entry.iptc = *i;
        if (!old)
            entry.unwritten.reset();  // the sidecars already hold these values
        entries.insert(key, entry);
    }
    next->replaceAll(entries, present);
    publishStorage(storage);
    storage_.setStore(next);
    storage_.storeSave().cancel();
    dropStoreFailures();
    // Written at once, but queued behind the jobs already on io: a write of
    // the old store still waiting there must not land after this newer one,
    // and the window must not wait for thousands of sidecar writes.
    QPointer<Saving> self(this);
    const std::shared_ptr<MarkStore>& store = storage_.store();
    storage_.io().async([self, snapshot = store->snapshot(), file = store->file, shown = storeShownName(*store)] {
        const auto error = failureText(MarkStore::write(snapshot, file));
        MainThread::post([self, file, shown, error] {
            if (self)
                self->reportWrite(file, shown, error);
        });
    });
    setUnwrittenSidecars(store->unwrittenCount());
}

void Saving::writeSidecars(const std::shared_ptr<MarkStore>& from) {
    if (!from)
        return;
    flushStore(false);
    struct Item {
        QString key;
        QString sidecar;
        StoredPhoto entry;
    };
    QList<Item> items;
    for (const Photo& photo : folder_.photos()) {
        const QString key = photo.key();
        if (const auto entry = from->entry(key))
            items.append(Item{key, photo.sidecarURL(), *entry});
    }
    QPointer<Saving> self(this);
    const std::optional<QString> root = folder_.folderURL();
    storage_.io().async([self, items, from, root] {
        QStringList written;
        QList<std::pair<QString, std::optional<QString>>> results;  // sidecar, failure
        for (const Item& item : items) {
            auto error = root ? failureText(FileSystem::linkStaysInside(item.sidecar, *root)) : std::nullopt;
            if (!error)
                error = failureText(XMP::writeStored(item.entry, item.sidecar));
            results.append({item.sidecar, error});
            if (!error)
                written.append(item.key);
        }
        const int failed = int(items.size() - written.size());
        MainThread::post([self, from, written, failed, results] {
            if (!self)
                return;
            from->markWritten(written);
            const std::shared_ptr<MarkStore>& store = self->storage_.store();
            if (store == from) {
                self->storeChanged();
            } else if (store && store->file == from->file) {
                // The folder has come back to this file meanwhile: its store
                // holds newer content, which an old snapshot must not replace.
                store->markWritten(written);
                self->storeChanged();
            } else if (!from->loadError) {
                (void)MarkStore::write(from->snapshot(), from->file);
            }
            SaveBatch batch;
            for (const auto& [sidecar, error] : results)
                batch.results.append({sidecar, error ? std::optional(failureMessage(lastPathComponent(sidecar), *error))
                                                     : std::nullopt});
            self->finishSaveBatch(batch);
            const QString count = QString::number(written.size());
            self->setSidecarNote(failed == 0 ? count + QStringLiteral(" XMP sidecars written")
                                             : count + QStringLiteral(" XMP sidecars written, ") +
                                                   QString::number(failed) + QStringLiteral(" failed"));
            QTimer::singleShot(sidecarNoteMs, self.data(), [self] {
                if (self)
                    self->setSidecarNote(std::nullopt);
            });
        });
    });
}

void Saving::closeStorage() {
    flushStore(false);
    storage_.setStore(nullptr);
    storage_.setStorageFolder(std::nullopt);
    setUnwrittenSidecars(0);
}

void Saving::writePending() {
    flushStore(true);
    storage_.io().drain();
    storage_.fileIO().drain();
    // The writes report back through the main thread's queue.
    QCoreApplication::sendPostedEvents();
}

// ---------------------------------------------------------------- published fields

void Saving::noteSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore) {
    storage_.recordSaveResult(file, message, aboutStore);
    emit changed();
}

void Saving::dropStoreFailures() {
    if (storage_.dropStoreFailures())
        emit changed();
}

void Saving::dismissSettingsNote() {
    storage_.setSettingsNote(std::nullopt);
    viewNotice_.add(ViewChange::settingsNote);
}

void Saving::setUnwrittenSidecars(int count) {
    storage_.setUnwrittenSidecars(count);
    emit changed();
}

void Saving::publishStorage(MarkStorage storage) {
    storage_.setStorage(storage);
    emit changed();
}

// ---------------------------------------------------------------- defaults and tags

void Saving::setFinderTags(bool on) {
    storage_.setFinderTags(on);
    settings_.set(QStringLiteral("finderTags"), on);
    settingNotice_.add(SettingChange::finderTags);
}

void Saving::setFolderStorageDefault(MarkStorage storage) {
    storage_.setFolderStorageDefault(storage);
    settings_.set(QStringLiteral("storage.folders"), toString(storage));
    settingNotice_.add(SettingChange::folderStorageDefault);
}

void Saving::setCardStorageDefault(MarkStorage storage) {
    storage_.setCardStorageDefault(storage);
    settings_.set(QStringLiteral("storage.cards"), toString(storage));
    settingNotice_.add(SettingChange::cardStorageDefault);
}

bool Saving::canWriteAllFinderTags() const {
    return storage_.finderTags() && !folder_.photos().isEmpty() && storage_.storage() != MarkStorage::library;
}

// For a switch turned on after culling.
void Saving::writeAllFinderTags() {
    // The library file keeps everything out of the folder, tags too.
    if (storage_.storage() == MarkStorage::library || editsBlocked())
        return;
    // Taken now, so that marks made while the job waits do not change it;
    // they are tagged as they are saved.
    QList<std::pair<QStringList, Mark>> items;
    const QHash<qint64, Mark>& marks = book_.marks();
    for (const Photo& photo : folder_.photos())
        if (const auto m = marks.constFind(photo.id); m != marks.constEnd())
            items.append({photo.files, *m});
    // Behind the sidecar and store writes already queued.
    tagFiles(std::move(items));
}
