// Moving through the open folder, the multi-selection made with clicks, the
// folder list, and re-sorting with every id-based table carried over.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

std::optional<Photo> Library::currentPhoto() const {
    return folder_->photo(browse_->current());
}

std::optional<QString> Library::currentKey() const {
    return folder_->key(browse_->current());
}

// ---------------------------------------------------------------- moving

void Library::select(qint64 id) {
    if (id < 0 || id >= folder_->photos().size())
        return;
    // A current photo without an image on screen passes this test and goes through didMove again.
    if (id == browse_->current() && !display_->displayImage().isNull())
        return;  // already on screen
    setCurrent(id);
    didMove();
}

void Library::step(int places) {
    const std::optional<qint64> target = browse_->stepTarget(places);
    if (!target)
        return;
    // Cleared only once there is somewhere to go; a step with no target leaves the multi-selection
    // as it was.
    setSelectedKeys({});
    select(*target);
}

// Drops the multi-selection even when no unrated photo is found; in that case the current photo
// stays and a beep is emitted.
void Library::nextUnrated() {
    if (browse_->visible().isEmpty())
        return;
    setSelectedKeys({});
    const std::optional<qint64> next = browse_->nextMatching([this](qint64 id) {
        const auto it = markBook_->marks().constFind(id);
        // A photo without an entry counts as unrated, and so does one whose mark holds nothing but
        // a colour.
        return it == markBook_->marks().constEnd() || (it->flag == Flag::none && it->stars == 0);
    });
    if (next)
        select(*next);
    else
        emit beep();
}

// ---------------------------------------------------------------- clicks and the selection

void Library::click(qint64 id) {
    Qt::KeyboardModifiers modifiers;
    // Keyboard state exists only in a GUI application. Under a plain QCoreApplication the
    // modifiers stay empty and the click counts as a plain one.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        modifiers = QGuiApplication::keyboardModifiers();
    click(id, modifiers);
}

void Library::click(qint64 id, Qt::KeyboardModifiers modifiers) {
    if (id < 0 || id >= folder_->photos().size())
        return;
    // BrowseState works out both results: the new selection, and the photo to make current, if
    // any. Qt reports the Command key as ControlModifier on macOS.
    BrowseState::Click click = browse_->click(id, folder_->photoKeys(), modifiers & Qt::ShiftModifier,
                                              modifiers & Qt::ControlModifier, locations_->placing());
    setSelectedKeys(std::move(click.selection));
    if (click.select)
        select(*click.select);
}

// The selection is kept by key, so it stays valid when resort gives the photos new ids. Photos
// that share a key are selected together.
bool Library::isSelected(qint64 id) const {
    const std::optional<QString> key = folder_->key(id);
    return key && browse_->selectedKeys().contains(*key);
}

// Without a multi-selection nothing is dimmed, and the current photo is left bright even when it
// is not part of the selection.
bool Library::dimsUnselected(qint64 id) const {
    if (browse_->selectedKeys().isEmpty() || id == browse_->current())
        return false;
    return !isSelected(id);
}

// ---------------------------------------------------------------- folder list

void Library::toggleCollapsed(const QString& path) {
    folder_->toggleCollapsed(path);
    emit folderChanged();
}

void Library::selectFolder(const QString& path) {
    if (path == folder_->selectedFolder())
        return;
    setSelectedFolder(path);
    // A scan still running lists the chosen folder next.
    if (folder_->scan())
        folder_->scan()->setPriority(path);
    filterChanged();
}

void Library::adoptTree(QList<FolderNode> tree) {
    folder_->adoptTree(std::move(tree));
    emit folderChanged();
}

void Library::rebuildFolderTree() {
    if (!folder_->folderURL())
        return;
    // Adopting the new tree can change the selected folder, so the old one is remembered and the
    // photos are filtered again only if it did.
    const QString before = folder_->selectedFolder();
    // cleanPath removes a trailing slash, after which fileName would be empty: "/photos/trip/"
    // gives "trip" as the label of the root.
    adoptTree(FolderNode::tree(folder_->photos(), QFileInfo(QDir::cleanPath(*folder_->folderURL())).fileName(),
                               folder_->compactFolders()));
    if (folder_->selectedFolder() != before)
        filterChanged();
}

// ---------------------------------------------------------------- sorting

void Library::resort() {
    // A reference to the folder's own list, which setPhotos replaces below; it must not be read
    // after that call.
    const QList<Photo>& old = folder_->photos();
    if (old.isEmpty())
        return;
    // Each entry is the old position of the photo that goes to that place: {2, 0, 1} puts the
    // third photo first.
    const std::vector<int> order = SortOrderOps::order(folder_->sortOrder(), old, details_->adjustedDates());
    bool unchanged = true;
    for (size_t i = 0; i < order.size() && unchanged; ++i)
        unchanged = order[i] == int(i);
    if (unchanged)
        return;

    std::vector<qint64> newId(order.size());
    QList<Photo> photos;
    QStringList keys;
    photos.reserve(old.size());
    keys.reserve(old.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // The reverse table, from old id to new. For the order {2, 0, 1} it becomes {1, 2, 0}, so
        // a mark on old photo 0 moves to id 1.
        newId[order[i]] = qint64(i);
        photos.append(old[order[i]]);
        // An id is always the photo's position in the list; the tables of marks and the undo steps
        // depend on that.
        photos.last().id = qint64(i);
        keys.append(folder_->photoKeys()[order[i]]);
    }
    const auto map = [&](qint64 old) -> std::optional<qint64> {
        if (old < 0 || old >= qint64(newId.size()))
            return std::nullopt;
        return newId[old];
    };
    // From here until the history and the current photo are mapped, ids in those tables still mean
    // the old order. Filtering therefore comes last.
    setPhotos(std::move(photos), std::move(keys));
    QHash<qint64, Mark> marks;
    for (auto it = markBook_->marks().cbegin(); it != markBook_->marks().cend(); ++it)
        if (const auto id = map(it.key()))
            marks.insert(*id, it.value());
    setMarks(std::move(marks));
    remapHistory(map);
    // A current id outside the list, such as -1, falls back to the first photo.
    setCurrent(map(browse_->current()).value_or(0));
    refilter();
    prefetchAround();
}

// Rewrites the ids in both stacks and keeps the order of the steps. Location steps refer to keys
// and pass through unchanged.
void Library::remapHistory(const std::function<std::optional<qint64>(qint64)>& map) {
    const auto remap = [&](const QList<UndoStep>& stack) {
        QList<UndoStep> out;
        for (UndoStep step : stack) {
            if (step.kind == UndoStep::Kind::mark) {
                const auto id = map(step.id);
                if (!id)
                    continue;
                step.id = *id;
            } else if (step.kind == UndoStep::Kind::marks) {
                QMap<qint64, Mark> marks;
                // The new map sorts itself by the new ids, so undoing the step goes to its first
                // photo in the new order.
                for (auto it = step.marks.cbegin(); it != step.marks.cend(); ++it)
                    if (const auto id = map(it.key()))
                        marks.insert(*id, it.value());
                // A step with no photo left is dropped; kept, it would make one undo that changes
                // nothing.
                if (marks.isEmpty())
                    continue;
                step.marks = std::move(marks);
            }
            out.append(std::move(step));
        }
        return out;
    };
    markBook_->setUndoStack(remap(markBook_->undoStack()));
    markBook_->setRedoStack(remap(markBook_->redoStack()));
}
