#pragma once
// The open folder: its photos as the scan brings them, the scan itself and the folder list.

#include "library/LibraryTypes.h"
#include "model/FolderTree.h"
#include "model/Model.h"
#include "model/PhotoScanner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FolderState {
public:
    // How a folder is walked; PhotoScanner::walk unless replaced.
    using Walker = std::function<void(const QString& folder, ScanProgress& progress)>;

    FolderState();
    ~FolderState();

    // ------------------------------------------------------------ photos
    const std::optional<QString>& folderURL() const { return folderURL_; }
    const QList<Photo>& photos() const { return photos_; }
    // photoKeys()[id] is photos()[id].key(), kept beside the list so that
    // per-photo tables are looked up without building keys again.
    const QStringList& photoKeys() const { return photoKeys_; }
    int videoCount() const { return videoCount_; }
    // The photo with the id and its key; none outside the list.
    std::optional<Photo> photo(qint64 id) const;
    std::optional<QString> key(qint64 id) const;

    void setFolderURL(std::optional<QString> url) { folderURL_ = std::move(url); }
    // Installs the list and its keys and counts the clips among them.
    void setPhotos(QList<Photo> photos, QStringList keys);

    // ------------------------------------------------------------ the scan
    bool isLoading() const { return isLoading_; }
    int loadingPhotos() const { return loadingPhotos_; }
    int loadingFolders() const { return loadingFolders_; }
    // Photos of the scan are on screen while it still runs.
    bool streaming() const { return streaming_; }
    const std::optional<LargeFolder>& largeFolder() const { return largeFolder_; }
    const std::optional<QString>& requestedPhotoKey() const { return requestedPhotoKey_; }
    const std::optional<PendingResume>& pendingResume() const { return pendingResume_; }
    const std::shared_ptr<ScanProgress>& scan() const { return scan_; }
    // The running scan has handed over entries; the keys of every entry it handed over.
    bool scanStarted() const { return scanStarted_; }
    const QSet<QString>& scanKeys() const { return scanKeys_; }
    // Marks read from the folder's sidecars (and the store over them), by photo key.
    const QHash<QString, Mark>& sidecarMarks() const { return sidecarMarks_; }
    // Why some files of the open folder are not listed; absent when none were left out.
    const std::optional<QString>& skippedNote() const { return skippedNote_; }

    void setLoading(bool loading, bool streaming);
    void setLoadingCounts(int photos, int folders);
    void setLargeFolder(std::optional<LargeFolder> prompt) { largeFolder_ = std::move(prompt); }
    void setRequestedPhotoKey(std::optional<QString> key) { requestedPhotoKey_ = std::move(key); }
    std::optional<QString> takeRequestedPhotoKey() { return std::exchange(requestedPhotoKey_, std::nullopt); }
    void setPendingResume(std::optional<PendingResume> resume) { pendingResume_ = std::move(resume); }
    // A fresh scan with nothing found yet; a reopen does not ask about the size again.
    const std::shared_ptr<ScanProgress>& beginScan(bool reopen);
    // Cancels the running scan, if any, and forgets it.
    void cancelScan();
    // Forgets the scan that has run to its end.
    void finishScan() { scan_.reset(); }
    // Whether background results of the progress are still wanted.
    bool isCurrentScan(const std::shared_ptr<ScanProgress>& progress) const;
    void markScanStarted() { scanStarted_ = true; }
    void addScanKeys(const QStringList& keys);
    void setSidecarMark(const QString& key, const Mark& mark) { sidecarMarks_.insert(key, mark); }
    // Removes the key's sidecar mark and hands it back; the empty mark without one.
    Mark takeSidecarMark(const QString& key) { return sidecarMarks_.take(key); }
    // True once, the first time the list has grown past the limit.
    bool shouldAskAboutSize(int limit);
    // Whether the note changed.
    bool setSkippedNote(std::optional<QString> note);

    Walker walker() const;
    void setWalker(Walker walker) { walker_ = std::move(walker); }

    // ------------------------------------------------------------ folder list and sorting
    SortOrder sortOrder() const { return sortOrder_; }
    bool showFolders() const { return showFolders_; }
    bool compactFolders() const { return compactFolders_; }
    const QList<FolderNode>& folderTree() const { return folderTree_; }
    const QSet<QString>& collapsedFolders() const { return collapsedFolders_; }
    const QString& selectedFolder() const { return selectedFolder_; }
    int folderCount() const { return folderCount_; }
    // The rows of the tree no collapsed row hides.
    QList<FolderNode> visibleFolderRows() const;

    void setSortOrder(SortOrder order) { sortOrder_ = order; }
    void setShowFolders(bool on) { showFolders_ = on; }
    void setCompactFolders(bool on) { compactFolders_ = on; }
    void setFolderTree(QList<FolderNode> tree) { folderTree_ = std::move(tree); }
    void setCollapsedFolders(QSet<QString> paths) { collapsedFolders_ = std::move(paths); }
    void toggleCollapsed(const QString& path);
    void setSelectedFolder(const QString& path) { selectedFolder_ = path; }
    void setFolderCount(int count) { folderCount_ = count; }
    // Installs a rebuilt tree: collapsed rows that are gone are forgotten, and
    // a selected folder that is no longer a row gives way to the first row below it.
    void adoptTree(QList<FolderNode> tree);
    static int countFolders(const QList<Photo>& photos);

private:
    std::optional<QString> folderURL_;
    QList<Photo> photos_;
    QStringList photoKeys_;
    int videoCount_ = 0;
    bool isLoading_ = false;
    int loadingPhotos_ = 0;
    int loadingFolders_ = 0;
    bool streaming_ = false;
    std::optional<LargeFolder> largeFolder_;
    std::optional<PendingResume> pendingResume_;
    std::optional<QString> requestedPhotoKey_;
    std::shared_ptr<ScanProgress> scan_;
    bool scanStarted_ = false;
    QSet<QString> scanKeys_;
    QHash<QString, Mark> sidecarMarks_;
    bool askedAboutSize_ = false;
    std::optional<QString> skippedNote_;
    SortOrder sortOrder_ = SortOrder::folder;
    bool showFolders_ = true;
    bool compactFolders_ = true;
    QList<FolderNode> folderTree_;
    QSet<QString> collapsedFolders_;
    QString selectedFolder_;
    int folderCount_ = 0;
    Walker walker_;
};
