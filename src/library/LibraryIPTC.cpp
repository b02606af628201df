// Writing IPTC fields to many photos at once: text codes expanded once, each
// photo's "{name}" variables filled in, the chosen fields merged into what the
// photo has, and the result stored where the folder keeps its marks: the store
// file, or the photo's sidecar written on io. Writing IPTC has no undo; marks
// and the undo history are left alone.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Saving.h"
#include "library/StorageState.h"

#include "model/XMP.h"
#include "platform/FileNames.h"

#include <QLocale>

QHash<QString, QString> Library::variables(const Photo& photo, int seq) const {
    // Dates in one fixed form whatever the user's language, in the
    // machine's time zone.
    const QDateTime date = captureDate(photo).toLocalTime();
    const QLocale posix = QLocale::c();
    const PhotoMeta meta = details_->meta().value(photo.key());
    return {
        {QStringLiteral("filename"), photo.name},
        {QStringLiteral("name"), removingExtension(photo.name)},
        {QStringLiteral("folder"), folderLabel(photo)},
        {QStringLiteral("date"), posix.toString(date, QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("time"), posix.toString(date, QStringLiteral("HH:mm:ss"))},
        {QStringLiteral("year"), posix.toString(date, QStringLiteral("yyyy"))},
        {QStringLiteral("camera"), meta.camera.value_or(QString())},
        {QStringLiteral("lens"), meta.lens.value_or(QString())},
        {QStringLiteral("iso"), meta.iso ? QString::number(*meta.iso) : QString()},
        {QStringLiteral("seq"), QString::number(seq)},
    };
}

Result<void> Library::applyIPTC(const IPTCMeta& values, const QSet<IPTCField>& fields, bool addKeywords,
                                const QList<Photo>& photos) {
    // The photos on screen may still be the previous folder's while the
    // storage already is the next one's.
    if (saving_->editsBlocked())
        return Error{
            QStringLiteral("The folder is still loading: nothing was written. Write again once it has loaded.")};
    const IPTCMeta expanded = values.expanded(CodeReplacements::load(settings_));
    // Remembered before the variables are filled in, so that a keyword with
    // a placeholder comes back as the placeholder.
    if (fields.contains(IPTCField::keywords))
        RecentKeywords::add(expanded.keywords, settings_);

    const bool inStore = storageState_->storage() != MarkStorage::sidecars;
    const std::shared_ptr<MarkStore>& store = storageState_->store();
    if (inStore && !store && !photos.isEmpty()) {
        // A card or the library file that is not available: the values live
        // in memory only, and the user is told, as for marks.
        saving_->noteSaveResult(
            QStringLiteral("store:") + storageState_->storageFolder().value_or(QString()),
            QStringLiteral("Metadata cannot be saved: the %1 is not available")
                .arg(storageState_->storage() == MarkStorage::library ? QStringLiteral("library file")
                                                                      : QString::fromLatin1(MarkStore::folderFileName)),
            true);
    }

    QHash<QString, IPTCMeta> table = details_->iptc();
    const std::shared_ptr<SaveBatch> batch = saving_->beginSaveBatch();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const Photo& photo = photos[i];
        const QString key = photo.key();
        IPTCMeta merged = table.value(key);
        merged.merge(expanded.substituting(variables(photo, int(i) + 1)), fields, addKeywords);
        table.insert(key, merged);
        if (inStore) {
            if (!store)
                continue;
            // Kept even when it has become empty: the entry is what tells a
            // later sidecar writing to clear the fields there too.
            StoredPhoto entry = store->entry(key).value_or(StoredPhoto());
            entry.iptc = merged;
            entry.unwritten = true;
            store->setEntry(key, entry);
        } else {
            const QString sidecar = photo.sidecarURL();
            saving_->queueSidecarWrite(sidecar, [merged, sidecar] { return XMP::writeIPTC(merged, sidecar); });
        }
    }
    saving_->endSaveBatch(batch);
    if (!photos.isEmpty()) {
        setIPTC(std::move(table));  // also drops the search documents
        if (inStore && store)
            saving_->storeChanged();
    }
    if (!browse_->searchText().isEmpty())
        filterChanged();
    return {};
}
