// Moving through the open folder, the multi-selection made with clicks, the
// folder list, and re-sorting with every id-based table carried over.

#include "library/Library.h"

#include "library/DetailsState.h"
#include "library/LocationState.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

std::optional<Photo> Library::currentPhoto() const {
    if (current_ < 0 || current_ >= photos_.size())
        return std::nullopt;
    return photos_[current_];
}

std::optional<QString> Library::currentKey() const {
    if (current_ < 0 || current_ >= photoKeys_.size())
        return std::nullopt;
    return photoKeys_[current_];
}

// ---------------------------------------------------------------- moving

void Library::select(qint64 id) {
    if (id < 0 || id >= photos_.size())
        return;
    if (id == current_ && !displayImage_.isNull())
        return;  // already on screen
    setCurrent(id);
    didMove();
}

void Library::step(int places) {
    if (visible_.isEmpty())
        return;
    setSelectedKeys({});
    const qsizetype p = visible_.indexOf(current_);
    qsizetype target;
    if (p >= 0) {
        target = p + places;
    } else {
        // The current photo is hidden: count from where it would stand.
        const qsizetype q = std::upper_bound(visible_.cbegin(), visible_.cend(), current_) - visible_.cbegin();
        target = places > 0 ? q - 1 + places : q + places;
    }
    target = std::clamp<qsizetype>(target, 0, visible_.size() - 1);
    select(visible_[target]);
}

void Library::nextUnrated() {
    if (visible_.isEmpty())
        return;
    setSelectedKeys({});
    const qsizetype n = visible_.size();
    qsizetype start = std::upper_bound(visible_.cbegin(), visible_.cend(), current_) - visible_.cbegin();
    if (start >= n)
        start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 id = visible_[(start + i) % n];
        const auto it = marks_.constFind(id);
        const bool unrated = it == marks_.constEnd() || (it->flag == Flag::none && it->stars == 0);
        if (unrated && id != current_) {
            select(id);
            return;
        }
    }
    emit beep();
}

// ---------------------------------------------------------------- clicks and the selection

void Library::click(qint64 id) {
    Qt::KeyboardModifiers modifiers;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        modifiers = QGuiApplication::keyboardModifiers();
    click(id, modifiers);
}

void Library::click(qint64 id, Qt::KeyboardModifiers modifiers) {
    if (id < 0 || id >= photos_.size())
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool command = modifiers & Qt::ControlModifier;
    const QString key = photoKeys_[id];
    QSet<QString> working = selectedKeys_;
    if (working.isEmpty())
        if (const auto k = currentKey())
            working.insert(*k);

    if (locations_->placing() && !shift) {
        // Placing picks the photos a click on the map will place.
        QSet<QString> keys = selectedKeys_;
        if (command) {
            if (!keys.remove(key))
                keys.insert(key);
        } else {
            keys = keys == QSet<QString>{key} ? QSet<QString>() : QSet<QString>{key};
        }
        setSelectedKeys(std::move(keys));
        select(id);
        return;
    }
    if (command) {
        if (working.contains(key)) {
            working.remove(key);
            const bool wasCurrent = id == current_;
            if (working.size() > 1) {
                setSelectedKeys(working);
                if (wasCurrent) {
                    const auto first = std::find_if(photoKeys_.cbegin(), photoKeys_.cend(),
                                                    [&](const QString& k) { return working.contains(k); });
                    if (first != photoKeys_.cend())
                        select(first - photoKeys_.cbegin());
                }
            } else {
                setSelectedKeys({});
                if (!working.isEmpty()) {
                    const qsizetype at = photoKeys_.indexOf(*working.cbegin());
                    if (at >= 0)
                        select(at);
                }
            }
        } else {
            working.insert(key);
            setSelectedKeys(working);
            select(id);
        }
        return;
    }
    if (shift) {
        const qsizetype a = visible_.indexOf(current_);
        const qsizetype b = visible_.indexOf(id);
        if (a < 0 || b < 0) {
            setSelectedKeys({});
            select(id);
            return;
        }
        for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i)
            working.insert(photoKeys_[visible_[i]]);
        setSelectedKeys(working.size() > 1 || locations_->placing() ? working : QSet<QString>());
        select(id);
        return;
    }
    setSelectedKeys({});
    select(id);
}

bool Library::isSelected(qint64 id) const {
    if (id < 0 || id >= photoKeys_.size())
        return false;
    return selectedKeys_.contains(photoKeys_[id]);
}

bool Library::dimsUnselected(qint64 id) const {
    if (selectedKeys_.isEmpty() || id == current_)
        return false;
    return !isSelected(id);
}

// ---------------------------------------------------------------- folder list

QList<FolderNode> Library::visibleFolderRows() const {
    QList<FolderNode> rows;
    for (const FolderNode& node : folderTree_) {
        const bool hidden = std::any_of(node.ancestors.cbegin(), node.ancestors.cend(),
                                        [&](const QString& a) { return collapsedFolders_.contains(a); });
        if (!hidden)
            rows.append(node);
    }
    return rows;
}

void Library::toggleCollapsed(const QString& path) {
    QSet<QString> collapsed = collapsedFolders_;
    if (!collapsed.remove(path))
        collapsed.insert(path);
    setCollapsedFolders(std::move(collapsed));
}

void Library::selectFolder(const QString& path) {
    if (path == selectedFolder_)
        return;
    setSelectedFolder(path);
    // A scan still running lists the chosen folder next.
    if (scan_)
        scan_->setPriority(path);
    filterChanged();
}

// Installs a rebuilt tree: collapsed rows that are gone are forgotten, and a
// selected folder that is no longer a row gives way to the first row below it.
void Library::adoptTree(QList<FolderNode> tree) {
    QSet<QString> paths;
    for (const FolderNode& node : tree)
        paths.insert(node.path);
    setFolderTree(std::move(tree));
    setCollapsedFolders(collapsedFolders_ & paths);
    if (paths.contains(selectedFolder_))
        return;
    const QString prefix = selectedFolder_ + u'/';
    QString chosen;
    for (const FolderNode& node : std::as_const(folderTree_))
        if (node.path.startsWith(prefix)) {
            chosen = node.path;
            break;
        }
    setSelectedFolder(chosen);
}

void Library::rebuildFolderTree() {
    if (!folderURL_)
        return;
    const QString before = selectedFolder_;
    adoptTree(FolderNode::tree(photos_, QFileInfo(QDir::cleanPath(*folderURL_)).fileName(), compactFolders_));
    if (selectedFolder_ != before)
        filterChanged();
}

// ---------------------------------------------------------------- sorting

void Library::resort() {
    if (photos_.isEmpty())
        return;
    const std::vector<int> order = SortOrderOps::order(sortOrder_, photos_, details_->adjustedDates());
    bool unchanged = true;
    for (size_t i = 0; i < order.size() && unchanged; ++i)
        unchanged = order[i] == int(i);
    if (unchanged)
        return;

    std::vector<qint64> newId(order.size());
    QList<Photo> photos;
    QStringList keys;
    photos.reserve(photos_.size());
    keys.reserve(photos_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newId[order[i]] = qint64(i);
        photos.append(photos_[order[i]]);
        photos.last().id = qint64(i);
        keys.append(photoKeys_[order[i]]);
    }
    const auto map = [&](qint64 old) -> std::optional<qint64> {
        if (old < 0 || old >= qint64(newId.size()))
            return std::nullopt;
        return newId[old];
    };
    setPhotos(std::move(photos), std::move(keys));
    QHash<qint64, Mark> marks;
    for (auto it = marks_.cbegin(); it != marks_.cend(); ++it)
        if (const auto id = map(it.key()))
            marks.insert(*id, it.value());
    setMarks(std::move(marks));
    remapHistory(map);
    setCurrent(map(current_).value_or(0));
    refilter();
    prefetchAround();
}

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
                for (auto it = step.marks.cbegin(); it != step.marks.cend(); ++it)
                    if (const auto id = map(it.key()))
                        marks.insert(*id, it.value());
                if (marks.isEmpty())
                    continue;
                step.marks = std::move(marks);
            }
            out.append(std::move(step));
        }
        return out;
    };
    setUndoStack(remap(undoStack_));
    setRedoStack(remap(redoStack_));
}
