// Marking many photos from outside the culling flow: file-manager tags for
// every marked photo at once (for a switch turned on after culling), and a
// client's list of names applied as picks or a colour label in one undo step.

#include "library/Library.h"

#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"

#include "platform/FileNames.h"

bool Library::canWriteAllFinderTags() const {
    return storageState_->finderTags() && !folder_->photos().isEmpty() &&
           storageState_->storage() != MarkStorage::library;
}

void Library::writeAllFinderTags() {
    // The library file keeps everything out of the folder, tags too.
    if (storageState_->storage() == MarkStorage::library || editsBlocked())
        return;
    // Taken now, so that marks made while the job waits do not change it;
    // they are tagged as they are saved.
    QList<std::pair<QStringList, Mark>> items;
    const QHash<qint64, Mark>& marks = markBook_->marks();
    for (const Photo& photo : folder_->photos())
        if (const auto m = marks.constFind(photo.id); m != marks.constEnd())
            items.append({photo.files, *m});
    // Behind the sidecar and store writes already queued.
    tagFiles(std::move(items));
}

namespace {

// The part of a name a client's list and a photo agree on: no surrounding
// white space, no extension, any case.
QString selectionKey(const QString& name) {
    return removingExtension(name.trimmed()).toLower();
}

}  // namespace

ClientSelectionResult Library::applyClientSelection(const QStringList& names, ClientSelectionKind kind) {
    ClientSelectionResult result;
    if (editsBlocked())
        return result;  // the photos on screen are not the folder being opened
    QHash<QString, qint64> byName;
    for (const Photo& photo : folder_->photos())
        byName.insert(selectionKey(photo.name), photo.id);  // a later namesake wins
    QList<qint64> ids;
    for (const QString& name : names) {
        const QString key = selectionKey(name);
        if (key.isEmpty())
            continue;
        if (const auto found = byName.constFind(key); found != byName.constEnd())
            ids.append(*found);
        else
            result.missing.append(name);
    }
    result.matched = int(ids.size());
    if (kind.kind == ClientSelectionKind::Kind::pick)
        applyMarks(ids, [](Mark& m) { m.flag = Flag::pick; });
    else
        applyMarks(ids, [color = kind.color](Mark& m) { m.color = color; });
    return result;
}
