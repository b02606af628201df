/*
 * Keeps the state of one open folder and emits no signals, so callers set it and read it back. A
 * scan is identified by its shared ScanProgress, which beginScan creates and isCurrentScan
 * compares, so results of a cancelled or replaced scan can be told apart. The folder list is flat
 * rows; collapsed and selected folders are held as paths, which adoptTree reconciles with a
 * rebuilt tree.
 */
#include "library/FolderState.h"

#include <algorithm>

FolderState::FolderState() = default;
FolderState::~FolderState() = default;

std::optional<Photo> FolderState::photo(qint64 id) const {
    // An id is a position in the list, so it names a photo only until the next setPhotos.
    if (id < 0 || id >= photos_.size())
        return std::nullopt;
    return photos_[id];
}

std::optional<QString> FolderState::key(qint64 id) const {
    if (id < 0 || id >= photoKeys_.size())
        return std::nullopt;
    return photoKeys_[id];
}

void FolderState::setPhotos(QList<Photo> photos, QStringList keys) {
    photos_ = std::move(photos);
    photoKeys_ = std::move(keys);
    int clips = 0;
    for (const Photo& p : std::as_const(photos_))
        clips += p.isVideo ? 1 : 0;
    videoCount_ = clips;
}

// ---------------------------------------------------------------- the scan

void FolderState::setLoading(bool loading, bool streaming) {
    isLoading_ = loading;
    streaming_ = streaming;
}

void FolderState::setLoadingCounts(int photos, int folders) {
    loadingPhotos_ = photos;
    loadingFolders_ = folders;
}

// Replacing the pointer makes isCurrentScan false for the previous progress but does not set its
// cancelled flag; cancelScan does that.
const std::shared_ptr<ScanProgress>& FolderState::beginScan(bool reopen) {
    scan_ = std::make_shared<ScanProgress>();
    scanStarted_ = false;
    scanKeys_.clear();
    sidecarMarks_.clear();
    askedAboutSize_ = reopen;
    return scan_;
}

void FolderState::cancelScan() {
    // Flag first, then reset: other holders of the shared progress see the cancel only through the
    // flag.
    if (scan_)
        scan_->setCancelled(true);
    scan_.reset();
}

bool FolderState::isCurrentScan(const std::shared_ptr<ScanProgress>& progress) const {
    return progress && scan_ == progress && !progress->cancelled();
}

void FolderState::addScanKeys(const QStringList& keys) {
    for (const QString& key : keys)
        scanKeys_.insert(key);
}

bool FolderState::shouldAskAboutSize(int limit) {
    // With a limit of 5000, 5000 photos do not ask and 5001 do.
    if (askedAboutSize_ || photos_.size() <= limit)
        return false;
    askedAboutSize_ = true;
    return true;
}

bool FolderState::setSkippedNote(std::optional<QString> note) {
    if (note == skippedNote_)
        return false;
    skippedNote_ = std::move(note);
    return true;
}

FolderState::Walker FolderState::walker() const {
    return walker_ ? walker_ : Walker(&PhotoScanner::walk);
}

// ---------------------------------------------------------------- folder list

QList<FolderNode> FolderState::visibleFolderRows() const {
    QList<FolderNode> rows;
    for (const FolderNode& node : folderTree_) {
        // One collapsed ancestor at any depth hides a row; a collapsed row itself stays visible.
        const bool hidden = std::any_of(node.ancestors.cbegin(), node.ancestors.cend(),
                                        [&](const QString& a) { return collapsedFolders_.contains(a); });
        if (!hidden)
            rows.append(node);
    }
    return rows;
}

void FolderState::toggleCollapsed(const QString& path) {
    if (!collapsedFolders_.remove(path))
        collapsedFolders_.insert(path);
}

void FolderState::adoptTree(QList<FolderNode> tree) {
    QSet<QString> paths;
    for (const FolderNode& node : tree)
        paths.insert(node.path);
    folderTree_ = std::move(tree);
    collapsedFolders_ &= paths;
    if (paths.contains(selectedFolder_))
        return;
    // The slash keeps siblings out: for "/a/b", "/a/b/c" matches but "/a/bc" does not.
    const QString prefix = selectedFolder_ + u'/';
    QString chosen;
    for (const FolderNode& node : std::as_const(folderTree_))
        if (node.path.startsWith(prefix)) {
            chosen = node.path;
            break;
        }
    // Empty when no row lies below the old selection.
    selectedFolder_ = chosen;
}

int FolderState::countFolders(const QList<Photo>& photos) {
    QSet<QString> folders;
    for (const Photo& p : photos)
        folders.insert(p.folder);
    return int(folders.size());
}
