// Opening a folder while its scan streams: the walk runs in the background, a
// main-thread poll takes what it found, each batch is grouped, sorted and has
// its new sidecars read off the main thread, and is then shown or replaces the
// list with the current photo, the marks and the undo history kept by key.

#include "library/CullSession.h"
#include "library/Library.h"
#include "library/Screen.h"

#include "library/Assistant.h"
#include "library/PhotoDetails.h"

#include "library/BrowseState.h"
#include "library/CardState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/MarkBook.h"
#include "library/OpenExternal.h"
#include "library/Saving.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "model/XMP.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <thread>

struct Library::ScanRun {
    std::shared_ptr<ScanProgress> progress;
    QString url;
    bool reopen = false;
    // Touched by one batch's background half at a time: the next poll waits
    // until the batch before it is applied.
    PhotoScanner::StreamingBuild grouping;
};

// What the background half of a batch hands back to the main thread.
struct Library::Batch {
    QList<Photo> photos;  // every photo found so far, sorted, ids set
    QStringList keys;     // their photo keys, by id
    SortOrder order = SortOrder::folder;
    XMP::Sidecars sidecars;
    QStringList replacedSidecars;  // keys whose earlier sidecar lost to another
    QStringList entryKeys;         // keys of the batch's new entries
    QList<FolderNode> tree;
    bool treeCompact = true;
};

namespace {

QString folderName(const QString& url) {
    return QFileInfo(QDir::cleanPath(url)).fileName();
}

QStringList keysOf(const QList<Photo>& photos) {
    QStringList keys;
    keys.reserve(photos.size());
    for (const Photo& p : photos)
        keys.append(p.key());
    return keys;
}

}  // namespace

int Library::pollIntervalMs(qsizetype photos) {
    return int(std::min(double(photos) / 10000.0 + 0.4, 1.5) * 1000.0);
}

void Library::setWalker(Walker walker) {
    folder_->setWalker(std::move(walker));
}

// ---------------------------------------------------------------- open

void Library::open(const QString& folder, bool reopen) {
    // The analysis belongs to the photos: it stays only for the same folder.
    const bool sameFolder = folder_->folderURL() && QDir::cleanPath(*folder_->folderURL()) == QDir::cleanPath(folder);
    // A show plays the photos of the folder it started in.
    if (!sameFolder)
        cullSession_->stopSlideshow();
    if (folder_->scan())
        folder_->scan()->setCancelled(true);
    saving_->setUpStorage(folder);
    if (!reopen)
        places_->findFolderGPX(folder);
    const std::shared_ptr<ScanProgress> scan = folder_->beginScan(reopen);
    setLoading(true, false);
    setLoadingCounts(0, 0);
    setSkippedNote(std::nullopt);
    places_->resetLocations();
    photoDetails_->resetDetails(reopen || sameFolder);

    auto run = std::make_shared<ScanRun>(ScanRun{scan, folder, reopen});
    // The walk holds only its progress object and the path; it stops at its
    // next look at the progress once the scan is cancelled.
    Walker walk = folder_->walker();
    Background::run(WorkQueue::io, [walk, progress = run->progress, folder] { walk(folder, *progress); });
    QTimer::singleShot(firstPollMs, this, [this, run] { poll(run); });
}

void Library::poll(const std::shared_ptr<ScanRun>& run) {
    if (!folder_->isCurrentScan(run->progress))
        return;
    // Taking the entries and reading finished in one locked step: a poll that
    // sees the walk finished also has its last entries.
    bool finished = false;
    std::vector<ScanEntry> entries = run->progress->takePending(&finished);
    setLoadingCounts(run->progress->files(), run->progress->folders());
    const int skipped = run->progress->skippedNames();
    setSkippedNote(skipped > 0 ? std::optional(skippedNoteText(skipped)) : std::nullopt);
    auto next = [this, run, finished] {
        if (!folder_->isCurrentScan(run->progress))
            return;
        if (!finished)
            QTimer::singleShot(pollIntervalMs(folder_->photos().size()), this, [this, run] { poll(run); });
        else
            endScan(run);
    };
    if (entries.empty())
        next();
    else
        ingest(run, std::move(entries), next);
}

void Library::ingest(const std::shared_ptr<ScanRun>& run, std::vector<ScanEntry> entries, std::function<void()> done) {
    const SortOrder order = folder_->sortOrder();
    QHash<QString, QDateTime> dates = details_->adjustedDates();
    const bool compact = folder_->compactFolders();
    const QString rootName = folderName(run->url);
    QPointer<Library> self(this);
    folder_->markScanStarted();

    Background::run(WorkQueue::folder, [=, entries = std::move(entries), dates = std::move(dates)]() mutable {
        Batch batch;
        batch.order = order;
        // The grouping gives each new sidecar its photo's key, "#N" variant
        // included, so a photo whose name differs only in case from another's
        // reads its own sidecar back; store entries saved under a "#N" key
        // are looked up under it.
        PhotoScanner::StreamingBuild::Change change = run->grouping.add(std::move(entries));
        PhotoScanner::StreamingBuild::Listing listing = run->grouping.list(order, dates);
        batch.photos = std::move(listing.photos);
        batch.keys = std::move(listing.keys);
        batch.sidecars = XMP::readAll(change.sidecarsToRead, run->progress.get());
        batch.replacedSidecars = std::move(change.replacedSidecars);
        batch.entryKeys = std::move(change.keys);
        batch.treeCompact = compact;
        batch.tree = FolderNode::tree(batch.photos, rootName, compact);
        MainThread::post([self, run, batch = std::move(batch), done]() mutable {
            if (!self)
                return;
            self->applyBatch(run, std::move(batch));
            done();
        });
    });
}

void Library::applyBatch(const std::shared_ptr<ScanRun>& run, Batch batch) {
    if (!folder_->isCurrentScan(run->progress))
        return;
    // A sidecar an earlier batch read that lost to another (the two came in
    // different batches): what it gave goes, and a mark shown from it gives
    // way to the winner's unless the user has changed it meanwhile.
    QHash<QString, GeoPoint> locations = locations_->sidecarLocations();
    QHash<QString, IPTCMeta> iptc = details_->iptc();
    bool locationsChanged = !batch.sidecars.locations.isEmpty(), iptcChanged = !batch.sidecars.iptc.isEmpty();
    for (const QString& key : std::as_const(batch.replacedSidecars)) {
        const Mark was = folder_->takeSidecarMark(key);
        const qsizetype id = folder_->streaming() ? folder_->photoKeys().indexOf(key) : -1;
        const QHash<qint64, Mark>& shownMarks = markBook_->marks();
        if (const auto shown = id >= 0 ? shownMarks.constFind(id) : shownMarks.constEnd();
            shown != shownMarks.constEnd() && *shown == was)
            markBook_->removeMark(id);
        locationsChanged = locations.remove(key) > 0 || locationsChanged;
        if (details_->dropSidecarIPTC(key))
            iptcChanged = iptc.remove(key) > 0 || iptcChanged;
    }
    for (auto it = batch.sidecars.marks.cbegin(); it != batch.sidecars.marks.cend(); ++it)
        folder_->setSidecarMark(it.key(), it.value());
    if (locationsChanged) {
        for (auto it = batch.sidecars.locations.cbegin(); it != batch.sidecars.locations.cend(); ++it)
            locations.insert(it.key(), it.value());
        locations_->setSidecarLocations(std::move(locations));
        locationNotice_.add(LocationChange::sidecarLocations);
    }
    if (iptcChanged) {
        for (auto it = batch.sidecars.iptc.cbegin(); it != batch.sidecars.iptc.cend(); ++it) {
            details_->addSidecarIPTC(it.key(), it.value());
            iptc.insert(it.key(), it.value());
        }
        photoDetails_->setIPTC(std::move(iptc));
    }
    browse_->clearSearchDocs();
    folder_->addScanKeys(batch.entryKeys);
    overlayStore();

    if (folder_->sortOrder() != batch.order) {  // the user changed the order meanwhile
        batch.photos = SortOrderOps::apply(folder_->sortOrder(), batch.photos, details_->adjustedDates());
        batch.keys = keysOf(batch.photos);
    }
    if (batch.photos.isEmpty())
        return;
    std::optional<QList<FolderNode>> tree;
    if (batch.treeCompact == folder_->compactFolders())
        tree = std::move(batch.tree);
    if (folder_->streaming()) {
        replacePhotos(std::move(batch.photos), std::move(batch.keys), std::move(tree));
    } else {
        setLoading(true, true);
        QHash<qint64, Mark> marks;
        for (qsizetype id = 0; id < batch.keys.size(); ++id) {
            const auto it = folder_->sidecarMarks().constFind(batch.keys[id]);
            if (it != folder_->sidecarMarks().constEnd())
                marks.insert(id, *it);
        }
        showFirstBatch(run->url, std::move(batch.photos), std::move(batch.keys), std::move(marks), run->reopen,
                       std::move(tree));
    }
    if (view_->mode() == ViewMode::map)
        places_->locateAll();
    if (folder_->shouldAskAboutSize(largeFolderLimit))
        setLargeFolder(
            LargeFolder{QUuid::createUuid(), run->url, int(folder_->photos().size()), folder_->folderCount()});
}

void Library::endScan(const std::shared_ptr<ScanRun>& run) {
    folder_->finishScan();
    // The grouping holds every entry and photo of the folder: freeing it
    // here would stall the main thread.
    Background::run(WorkQueue::release,
                    [grouping = std::make_shared<PhotoScanner::StreamingBuild>(std::move(run->grouping))] {});
    setLoading(false, folder_->streaming());
    if (!folder_->streaming())  // nothing was ever shown: the folder opens empty
        showFirstBatch(run->url, {}, {}, {}, run->reopen, std::nullopt);
    folder_->setPendingResume(std::nullopt);
    rememberCurrentPhoto();
    setLoading(false, false);
    // While camera metadata is still read, its end starts the match instead.
    if (!details_->readingMeta())
        places_->matchFolderGPX();
}

// ---------------------------------------------------------------- the store's values win

void Library::overlayStore() {
    const std::shared_ptr<MarkStore>& store = storageState_->store();
    if (!store || store->photos.isEmpty())
        return;
    QSet<QString> keys = folder_->scanKeys();
    if (!folder_->scanStarted())
        keys = QSet<QString>(folder_->photoKeys().cbegin(), folder_->photoKeys().cend());
    QHash<QString, GeoPoint> locations = locations_->sidecarLocations();
    QHash<QString, IPTCMeta> iptc = details_->iptc();
    bool locationsChanged = false, iptcChanged = false;
    for (const QString& key : std::as_const(keys)) {
        const auto entry = store->entry(key);
        if (!entry)
            continue;
        if (entry->mark)
            folder_->setSidecarMark(key, *entry->mark);
        if (entry->noLocation == true) {
            locationsChanged = locations.remove(key) > 0 || locationsChanged;
        } else if (entry->latitude && entry->longitude) {
            locations.insert(key, GeoPoint{*entry->latitude, *entry->longitude});
            locationsChanged = true;
        }
        if (entry->iptc) {
            iptc.insert(key, *entry->iptc);
            details_->addSidecarIPTC(key, *entry->iptc);
            iptcChanged = true;
        }
    }
    if (locationsChanged) {
        locations_->setSidecarLocations(std::move(locations));
        locationNotice_.add(LocationChange::sidecarLocations);
    }
    if (iptcChanged)
        photoDetails_->setIPTC(std::move(iptc));
}

// ---------------------------------------------------------------- the first batch

void Library::showFirstBatch(const QString& url, QList<Photo> photos, QStringList keys, QHash<qint64, Mark> marks,
                             bool keepFolder, std::optional<QList<FolderNode>> tree) {
    // Read before anything below can move (and so remember) a photo of the
    // new folder over the one the user was on last time.
    const std::optional<QString> lastPhoto =
        view_->resumeLastPhoto() ? settings_.stringValue(QStringLiteral("lastPhoto:") + url) : std::nullopt;

    setFolderURL(url);
    setPhotos(std::move(photos), std::move(keys));
    setMarks(std::move(marks));
    setFolderCount(FolderState::countFolders(folder_->photos()));
    if (!keepFolder) {
        setCollapsedFolders({});
        sessionState_->startSession();
    }
    setFolderTree(tree ? std::move(*tree)
                       : FolderNode::tree(folder_->photos(), folderName(url), folder_->compactFolders()));
    const QList<FolderNode>& folderTree = folder_->folderTree();
    const bool folderKept = keepFolder && std::any_of(folderTree.cbegin(), folderTree.cend(), [&](const FolderNode& n) {
                                return n.path == folder_->selectedFolder();
                            });
    if (!folderKept)
        setSelectedFolder(QString());
    setCurrent(0);
    markBook_->clearHistory();
    setMode(ViewMode::loupe);
    setFilter(FilterMode::all);
    setExifFilter(ExifFilter());
    setMarkFilter(MarkFilter());
    setMediaFilter(MediaFilter::all);
    setSearchText(QString());
    view_->setCompareKeys({});
    viewNotice_.add(ViewChange::compareKeys);
    readFolderSettings(url);
    refilter();
    if (!browse_->visible().isEmpty())
        setCurrent(browse_->visible().first());

    folder_->setPendingResume(std::nullopt);
    std::optional<QString> resume;
    if (folder_->requestedPhotoKey())
        resume = folder_->takeRequestedPhotoKey();
    else
        resume = lastPhoto;
    if (resume) {
        folder_->setPendingResume(PendingResume{*resume, currentKey()});
        resumeIfFound(false);
    }
    addRecent(url);
    didMove();
    photoDetails_->readMeta();
    if (details_->analyzeAutomatically())
        assistant_->analyzeAll();
    assistant_->scheduleRegroup();
}

void Library::readFolderSettings(const QString& path) {
    // The target's own rule runs on this assignment and removes a stored
    // value that is no integer.
    photoDetails_->setTarget(settings_.intValue(QStringLiteral("target:") + path));
    const auto stored = settings_.value(QStringLiteral("cameraOffsets:") + path);
    details_->setCameraOffsets(DetailsState::cameraOffsetsFrom(stored));
    detailNotice_.add(DetailChange::cameraOffsets);
}

// ---------------------------------------------------------------- every later batch

void Library::replacePhotos(QList<Photo> photos, QStringList keys, std::optional<QList<FolderNode>> tree) {
    QHash<QString, Mark> oldMarks;
    for (auto it = markBook_->marks().cbegin(); it != markBook_->marks().cend(); ++it)
        if (it.key() >= 0 && it.key() < folder_->photoKeys().size())
            oldMarks.insert(folder_->photoKeys()[it.key()], it.value());
    QHash<QString, qint64> newIds;
    newIds.reserve(keys.size());
    for (qsizetype id = 0; id < keys.size(); ++id)
        newIds.insert(keys[id], id);
    const QStringList oldKeys = folder_->photoKeys();
    const std::optional<QString> oldCurrent = currentKey();

    setPhotos(std::move(photos), std::move(keys));
    QHash<qint64, Mark> marks;
    const QStringList& newKeys = folder_->photoKeys();
    const QHash<QString, Mark>& sidecarMarks = folder_->sidecarMarks();
    for (qsizetype id = 0; id < newKeys.size(); ++id) {
        const QString& key = newKeys[id];
        if (const auto it = oldMarks.constFind(key); it != oldMarks.constEnd())
            marks.insert(id, *it);  // set or cleared while loading: wins
        else if (const auto s = sidecarMarks.constFind(key); s != sidecarMarks.constEnd())
            marks.insert(id, *s);
    }
    setMarks(std::move(marks));
    remapHistory([&](qint64 old) -> std::optional<qint64> {
        if (old < 0 || old >= oldKeys.size())
            return std::nullopt;
        const auto it = newIds.constFind(oldKeys[old]);
        return it == newIds.constEnd() ? std::nullopt : std::optional(*it);
    });
    setFolderCount(FolderState::countFolders(folder_->photos()));
    if (const auto& url = folder_->folderURL())
        adoptTree(tree ? std::move(*tree)
                       : FolderNode::tree(folder_->photos(), folderName(*url), folder_->compactFolders()));

    const auto kept = oldCurrent ? newIds.constFind(*oldCurrent) : newIds.constEnd();
    if (kept != newIds.constEnd()) {
        // The photo on screen survives: no reload, browsing goes on.
        setCurrent(*kept);
        refilter();
        prefetchAround();
    } else {
        setCurrent(0);
        refilter();
        if (!browse_->visible().isEmpty())
            setCurrent(browse_->visible().first());
        didMove();
    }
    resumeIfFound(true);
    photoDetails_->readMeta();
    if (details_->analyzeAutomatically())
        assistant_->analyzeAll();
    assistant_->scheduleRegroup();
}

// ---------------------------------------------------------------- resuming at the last photo

void Library::rememberCurrentPhoto() {
    // The wished photo may still arrive; its remembered key must stay.
    if (folder_->pendingResume())
        return;
    const auto key = currentKey();
    if (folder_->folderURL() && key)
        settings_.set(QStringLiteral("lastPhoto:") + *folder_->folderURL(), *key);
}

bool Library::resumeIfFound(bool move) {
    const std::optional<PendingResume>& pending = folder_->pendingResume();
    if (!pending)
        return true;
    const std::optional<QString> now = currentKey();
    if (pending->shownKey && now != pending->shownKey) {  // the user moved on
        folder_->setPendingResume(std::nullopt);
        rememberCurrentPhoto();
        return true;
    }
    const qsizetype id = folder_->photoKeys().indexOf(pending->key);
    if (id < 0)
        return false;  // a later batch may bring it
    folder_->setPendingResume(std::nullopt);
    if (id != browse_->current() && browse_->visible().contains(id)) {
        setCurrent(id);
        if (move)
            didMove();
    }
    return true;
}

// ---------------------------------------------------------------- stopping and closing

void Library::cancelLoading() {
    folder_->setPendingResume(std::nullopt);
    rememberCurrentPhoto();
    folder_->cancelScan();
    setLoading(false, false);
}

void Library::closeFolder() {
    // A scan still running would bring photos back into the closed folder.
    folder_->cancelScan();
    setLoading(false, false);
    folder_->setPendingResume(std::nullopt);

    saving_->closeStorage();
    stopVideo();
    setPhotoMode(false);
    setPhotos({}, {});
    setMarks({});
    setVisible({}, {});
    screen_->setDisplayImage({});
    setFolderURL(std::nullopt);
    setFolderTree({});
    setCollapsedFolders({});
    setFolderCount(0);
    setSkippedNote(std::nullopt);
    setSelectedFolder(QString());
    places_->resetLocations();
    locations_->clearGPX(false);
    locationNotice_.add(LocationChange::gpxNote);
    photoDetails_->resetDetails(true);
    view_->setCompareKeys({});
    viewNotice_.add(ViewChange::compareKeys);
    // Undo steps name photos of the closed folder by id.
    markBook_->clearHistory();
    if (view_->mode() == ViewMode::map || view_->mode() == ViewMode::compare)
        setMode(ViewMode::loupe);
}

// ---------------------------------------------------------------- recent folders and arguments

void Library::addRecent(const QString& url) {
    cards_->addRecent(url);
    settingNotice_.add(SettingChange::recentFolders);
    settings_.set(QStringLiteral("recentFolders"), QJsonArray::fromStringList(cards_->recentFolders()));
}

void Library::openFromArguments() {
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    openFromArguments(arguments);
}

void Library::openFromArguments(const QStringList& arguments) {
    if (!folder_->photos().isEmpty() || !ExternalOpen::pending().isEmpty())
        return;
    for (const QString& argument : arguments) {
        if (argument.startsWith(u'-'))
            continue;
        const QFileInfo info(argument);
        if (info.isDir()) {
            open(QDir::cleanPath(info.absoluteFilePath()), false);
            return;
        }
    }
}

// ---------------------------------------------------------------- texts

QString Library::skippedNoteText(int skipped) {
    return skipped == 1 ? QStringLiteral("1 file skipped: its name is not valid UTF-8")
                        : QStringLiteral("%1 files skipped: their names are not valid UTF-8").arg(skipped);
}

void Library::setSkippedNote(std::optional<QString> note) {
    if (folder_->setSkippedNote(std::move(note)))
        emit loadingChanged();
}

QString Library::loadingCountText() const {
    const QLocale locale = QLocale::system();
    const int loadingPhotos = folder_->loadingPhotos(), loadingFolders = folder_->loadingFolders();
    const QString photos =
        loadingPhotos == 1 ? QStringLiteral("1 photo") : locale.toString(loadingPhotos) + QStringLiteral(" photos");
    const QString folders =
        loadingFolders == 1 ? QStringLiteral("1 folder") : locale.toString(loadingFolders) + QStringLiteral(" folders");
    return photos + QStringLiteral(" · ") + folders;
}

QString Library::folderLabel(const Photo& photo) const {
    if (!photo.folder.isEmpty())
        return photo.folder;
    return folder_->folderURL() ? folderName(*folder_->folderURL()) : QString();
}
