#pragma once
// The one central object of the application: everything about the open
// folder, the browsing choices and the general settings, and the operations
// every view, menu and key goes through. Main thread only; background work
// reports back here and is applied only while its token is still current.
//
// Features are added in separate source files grouped by feature
// (LibraryOpen.cpp, LibraryFilter.cpp, ...). Views observe the signals below,
// each of which names a group of fields; they re-read what they show.

#include "imaging/ImagePipeline.h"
#include "library/Changes.h"
#include "library/LibraryTypes.h"
#include "model/GeoPoint.h"
#include "model/FolderTree.h"
#include "model/MarkStore.h"
#include "model/Meta.h"
#include "model/Metadata.h"
#include "model/Model.h"
#include "model/PhotoScanner.h"
#include "platform/CoalescedNotice.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QMediaPlayer>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>


class Settings;
class MarkBook;
class StorageState;
class SessionState;
class CardState;
class FolderState;
class BrowseState;
class DisplayState;
class ViewState;
class LocationState;
class DetailsState;

struct AssistNote;
struct AssistSettings;
struct BurstInfo;
struct PhotoAnalysis;
enum class BurstSplit;

class VideoPlayback;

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

class Library : public QObject {
    Q_OBJECT
public:
    // Reads the settings from the store it is given (tests and check modes pass
    // an isolated one); opens nothing and starts no background work.
    // The pipeline makes the pictures this Library shows; the process has one.
    explicit Library(Settings& settings, ImagePipeline& pipeline = ImagePipeline::shared(), QObject* parent = nullptr);
    ~Library() override;

    Settings& settings() const { return settings_; }

    // ------------------------------------------------------------ parts
    const MarkBook& markBook() const { return *markBook_; }
    const StorageState& storageState() const { return *storageState_; }
    const SessionState& sessionState() const { return *sessionState_; }
    const CardState& cards() const { return *cards_; }
    const FolderState& folder() const { return *folder_; }
    const BrowseState& browse() const { return *browse_; }
    const DisplayState& display() const { return *display_; }
    const ViewState& view() const { return *view_; }
    const LocationState& locations() const { return *locations_; }
    const DetailsState& details() const { return *details_; }

    // ------------------------------------------------------------ open folder and scan
    const std::optional<QString>& folderURL() const { return folderURL_; }
    const QList<Photo>& photos() const { return photos_; }
    // photoKeys()[id] is photos()[id].key(), kept beside the list so that
    // per-photo tables are looked up without building keys again.
    const QStringList& photoKeys() const { return photoKeys_; }
    int videoCount() const { return videoCount_; }
    // The playing (or paused) clip of the loupe; null while none plays.
    // Published as ViewChange::videoPlayer.
    QMediaPlayer* videoPlayer() const;
    bool isLoading() const { return isLoading_; }
    int loadingPhotos() const { return loadingPhotos_; }
    int loadingFolders() const { return loadingFolders_; }
    bool streaming() const { return streaming_; }
    const std::optional<LargeFolder>& largeFolder() const { return largeFolder_; }
    void setLargeFolder(std::optional<LargeFolder> prompt);
    const std::optional<QString>& requestedPhotoKey() const { return requestedPhotoKey_; }
    void setRequestedPhotoKey(std::optional<QString> key) { requestedPhotoKey_ = std::move(key); }
    const std::optional<PendingResume>& pendingResume() const { return pendingResume_; }
    const std::shared_ptr<ScanProgress>& scan() const { return scan_; }

    // ------------------------------------------------------------ marks, undo and storage
    const QHash<qint64, Mark>& marks() const { return marks_; }
    // The photo's mark; the empty mark outside the list or without an entry.
    Mark mark(qint64 id) const;
    const QList<UndoStep>& undoStack() const { return undoStack_; }
    const QList<UndoStep>& redoStack() const { return redoStack_; }
    // Records a step (the oldest beyond 1000 are dropped) and empties redo.
    void pushUndo(UndoStep step);
    void togglePick();
    void toggleReject();
    void clearFlag();
    void setStars(int stars);
    void setColor(LabelColor color);
    void undo();
    void redo();
    // Stores the photo's new mark in the folder's storage.
    void save(const Photo& photo, const Mark& mark);
    // While another folder is being read and none of it is shown yet, the
    // photos on screen belong to the old folder but the storage already to
    // the new one: marks, undo and IPTC changes wait.
    bool editsBlocked() const { return (scan_ && !streaming_) || folderURL_ != storageFolder_; }
    MarkStorage storage() const { return storage_; }
    const std::shared_ptr<MarkStore>& store() const { return store_; }
    int unwrittenSidecars() const { return unwrittenSidecars_; }
    const std::optional<QString>& sidecarNote() const { return sidecarNote_; }
    const std::optional<QDateTime>& lastSaved() const { return lastSaved_; }
    // The newest failure still standing; absent when every failed file has
    // been saved since.
    const std::optional<QString>& saveError() const { return saveError_; }
    // Every failure still standing, oldest first. A failure stands until a
    // later write of the same file succeeds.
    const QList<SaveFailure>& saveFailures() const { return saveFailures_; }
    // Told once: the settings file found at start could not be used and was
    // kept aside. Published as ViewChange::settingsNote.
    const std::optional<QString>& settingsNote() const { return settingsNote_; }
    void dismissSettingsNote();
    // Why some files of the open folder are not listed ("2 files skipped:
    // their names are not valid UTF-8"); absent when none were left out.
    const std::optional<QString>& skippedNote() const { return skippedNote_; }
    static QString skippedNoteText(int skipped);
    MarkStorage folderStorageDefault() const { return folderStorageDefault_; }
    void setFolderStorageDefault(MarkStorage storage);
    MarkStorage cardStorageDefault() const { return cardStorageDefault_; }
    void setCardStorageDefault(MarkStorage storage);
    bool finderTags() const { return finderTags_; }
    void setFinderTags(bool on);
    SerialQueue& io() { return *io_; }
    SerialQueue& fileIO() { return *fileIO_; }

    // ------------------------------------------------------------ visible list and filters
    const QList<qint64>& visible() const { return visible_; }
    const QList<qint64>& mapVisible() const { return mapVisible_; }
    FilterMode filter() const { return filter_; }
    void setFilter(FilterMode mode);
    const ExifFilter& exifFilter() const { return exifFilter_; }
    void setExifFilter(const ExifFilter& filter);
    const MarkFilter& markFilter() const { return markFilter_; }
    void setMarkFilter(const MarkFilter& filter);
    MediaFilter mediaFilter() const { return mediaFilter_; }
    void setMediaFilter(MediaFilter filter);
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    bool showFilterBar() const { return showFilterBar_; }
    void setShowFilterBar(bool on);

    void refilter();
    // Refilters, then keeps the current photo or moves to the next visible one.
    void filterChanged();
    // Marks, media and Assist view back to all; search, camera filter and folder stay.
    void clearFilters();
    int activeFilterCount() const;
    bool nothingMatches() const;
    int pickCount() const;
    int rejectCount() const;
    int unratedCount() const;
    int pickedStillCount() const;
    QString itemsText() const;
    QString countsText() const;
    // 1-based position of the current photo among the visible ones.
    int position() const;
    // The photo's location as known: sidecar or store first, then its files.
    std::optional<GeoPoint> location(const Photo& photo) const;
    std::optional<GeoPoint> location(const QString& key) const;

    // ------------------------------------------------------------ navigation and selection
    qint64 current() const { return current_; }
    std::optional<Photo> currentPhoto() const;
    std::optional<QString> currentKey() const;
    const QSet<QString>& selectedKeys() const { return selectedKeys_; }
    void setSelectedKeys(QSet<QString> keys);

    void select(qint64 id);
    void step(int places);
    void nextUnrated();
    // A click on a thumbnail or pin; Shift extends, Ctrl adds or removes.
    void click(qint64 id);
    void click(qint64 id, Qt::KeyboardModifiers modifiers);
    bool isSelected(qint64 id) const;
    bool dimsUnselected(qint64 id) const;

    // ------------------------------------------------------------ folder list and sorting
    SortOrder sortOrder() const { return sortOrder_; }
    void setSortOrder(SortOrder order);
    bool showFolders() const { return showFolders_; }
    void setShowFolders(bool on);
    bool compactFolders() const { return compactFolders_; }
    void setCompactFolders(bool on);
    const QList<FolderNode>& folderTree() const { return folderTree_; }
    const QSet<QString>& collapsedFolders() const { return collapsedFolders_; }
    const QString& selectedFolder() const { return selectedFolder_; }
    int folderCount() const { return folderCount_; }

    QList<FolderNode> visibleFolderRows() const;
    void toggleCollapsed(const QString& path);
    void selectFolder(const QString& path);
    void rebuildFolderTree();
    void resort();

    // ------------------------------------------------------------ current photo and view
    void setMode(ViewMode mode);
    void setPhotoMode(bool on);
    void setShowInspector(bool on);
    void setAutoAdvance(bool on);
    void setGridColumns(int columns);
    void setLockZoom(bool on);
    const QImage& displayImage() const { return displayImage_; }
    bool displayIsPlaceholder() const { return displayIsPlaceholder_; }
    bool displayFailed() const { return displayFailed_; }
    const std::optional<double>& lastDecodeMs() const { return lastDecodeMs_; }
    DecodeSource lastSource() const { return lastSource_; }
    const QImage& fullImage() const { return fullImage_; }
    const std::optional<DecodeSource>& fullSource() const { return fullSource_; }
    bool fullLoading() const { return fullLoading_; }
    const PhotoInfo& info() const { return info_; }
    // The long edge in pixels of the current photo's full-resolution image
    // (of the file it is decoded from, which for a RAW+JPEG pair is the JPEG),
    // once read; none before, so nothing read for another photo stands in.
    std::optional<int> fullLongEdge() const;
    ImagePipeline& pipeline() const { return pipeline_; }
    const QList<double>& histogram() const { return histogram_; }
    int readyAhead() const { return readyAhead_; }
    int aheadTotal() const { return aheadTotal_; }
    int previewRequest() const { return previewRequest_; }
    const OnScreenKey& onScreen() const { return onScreen_; }
    void setFullScreenFilmstrip(bool on);
    void setAutoHideOverlays(bool on);
    void setResumeLastPhoto(bool on);

    // Shows the current photo after a move.
    void didMove();
    void prefetchAround();
    void updateReadyAhead();
    // The display URLs to decode ahead, most wanted first (what prefetchAround
    // hands to the image pipeline).
    QStringList prefetchList() const;
    // Clip playback, all through these three so at most one player exists.
    // Starts, pauses or resumes the current clip (loupe only).
    void toggleVideo();
    // Pauses and discards the player; nothing without one.
    void stopVideo();
    // Moves the playing clip by `seconds` (negative: back), within the clip.
    void skipVideo(double seconds);
    // Puts a decode of the current photo's display file on screen.
    void show(const DecodedImagePtr& decoded, const QString& url);
    // The pipeline's call after every display decode that produced an image.
    void decoded(const QString& url);
    void loadInfo(const Photo& photo);
    void applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge = std::nullopt);
    void applyHistogram(const QList<double>& bins, const QString& url);
    void scheduleFullResPrefetch(const Photo& photo);
    void loadFullRes(bool urgent);
    void applyFull(const QImage& image, DecodeSource source, const QString& url);
    void zoom(ZoomCommand::Kind kind);
    void zoomReported(bool zoomed, int percent);
    void resetZoom();

    // ------------------------------------------------------------ RAW display and overlays
    void setShowRaw(bool on);
    void setShowClipping(bool on);
    void setShowPeaking(bool on);
    const QImage& overlayImage() const { return overlayImage_; }
    int overlayToken() const { return overlayToken_; }
    bool rawMode() const;
    void rawModeChanged();
    void loadRawStats(const Photo& photo);
    void updateOverlay();

    // ------------------------------------------------------------ compare and faces
    void setShowFaces(bool on);

    // ------------------------------------------------------------ slideshow and session
    const std::optional<SlideshowState>& slideshow() const { return slideshow_; }
    double slideshowInterval() const { return slideshowInterval_; }
    void setSlideshowInterval(double seconds);
    bool slideshowLoops() const { return slideshowLoops_; }
    void setSlideshowLoops(bool on);
    const SessionStats& session() const { return session_; }
    void sessionSaw(const QString& key);
    void sessionMarked(bool byHand, int count);
    void sessionTick();
    void scheduleSlide();
    void stopSlideshow();

    // ------------------------------------------------------------ recent folders and cards
    const QStringList& recentFolders() const { return recentFolders_; }
    const std::optional<QString>& insertedCard() const { return insertedCard_; }
    void setInsertedCard(std::optional<QString> card);
    int cardsChanged() const { return cardsChanged_; }
    bool offerInsertedCards() const { return offerInsertedCards_; }
    void setOfferInsertedCards(bool on);
    // Whether a removable or ejectable volume holds the folder and an item
    // named "DCIM" lies directly inside it. Any thread.
    static bool isMemoryCard(const QString& folder);
    // Mount points of the mounted memory cards.
    static QStringList mountedMemoryCards();
    void watchMemoryCards();
    void cardMounted(const QString& volume);
    void cardUnmounted(const QString& volume);

    // ------------------------------------------------------------ locations
    void setEmbedLocation(bool on);
    void setPlacing(bool on);
    void setAutoMatchGPX(bool on);

    void resetLocations();
    void findFolderGPX(const QString& folder);
    void matchFolderGPX();
    void locateAll();

    // ------------------------------------------------------------ camera metadata, IPTC, target
    void setMeta(QHash<QString, PhotoMeta> meta);
    void setIPTC(QHash<QString, IPTCMeta> iptc);
    void setTarget(std::optional<int> target);

    void readMeta();
    void setCameraOffset(double seconds, const QString& body);
    // Drops what was learnt about the folder's photos and stops those reads.
    void resetDetails(bool keepAnalysis);
    IPTCMeta iptcMeta(const Photo& photo) const;
    QList<Photo> selectionOrCurrent() const;
    // Id of the first photo with the key.
    std::optional<qint64> index(const QString& key) const;

    // ------------------------------------------------------------ analysis, bursts, Assist
    void setAnalysis(QHash<QString, PhotoAnalysis> analysis);
    void setAnalyzeAutomatically(bool on);
    void setBursts(QHash<QString, BurstInfo> bursts);
    void setGroupBursts(bool on);
    void setBurstGap(double seconds);
    void setBurstSplit(BurstSplit split);
    void setCollapseBursts(bool on);
    void setAssistNotes(QHash<QString, AssistNote> notes);
    void setAssistSettings(const AssistSettings& settings);

    static AssistSettings loadAssistSettings(const Settings& settings);
    void saveAssistSettings();
    void analyzeAll();
    void analyzeCurrent();
    void regroup();
    void scheduleRegroup();
    void updateAssist();
    std::optional<AssistNote> note(qint64 id) const;
    std::optional<BurstInfo> burst(qint64 id) const;
    // Every burst reduced to one member: its first pick, else its best, else its first.
    QList<qint64> collapse(const QList<qint64>& ids) const;

    // ------------------------------------------------------------ search
    QString buildSearchDocument(const Photo& photo) const;
    void searchChanged();

    // ------------------------------------------------------------ sheets
    void setSheet(std::optional<AppSheet> sheet);

    // ------------------------------------------------------------ opening a folder
    void open(const QString& folder, bool reopen = false);
    void cancelLoading();
    void closeFolder();
    // Opens the first existing folder named by the arguments (program path
    // excluded), unless photos are open or outside requests are waiting.
    void openFromArguments();
    void openFromArguments(const QStringList& arguments);
    // A single photo file from outside: its folder opens at that photo.
    void openExternal(const QString& file);
    QString loadingCountText() const;
    QString folderLabel(const Photo& photo) const;

    // ------------------------------------------------------------ storage
    MarkStorage defaultStorage(const QString& folder) const;
    MarkStorage resolvedStorage(const QString& folder) const;
    void setUpStorage(const QString& folder);
    void storeChanged();
    void flushStore(bool wait);
    // Switches the open folder to another storage, carrying its marks,
    // locations and IPTC values over; remembered for the folder.
    void setStorage(MarkStorage storage);
    // Writes the store's entries of the listed photos into their sidecars on io.
    void writeSidecars(const std::shared_ptr<MarkStore>& from);
    // The result line of a sidecar writing stays this long.
    static constexpr int sidecarNoteMs = 6000;
    static constexpr int storeSaveDelayMs = 150;

    // How a folder is walked; PhotoScanner::walk unless replaced (tests pace
    // the delivery of a real walk with it).
    using Walker = std::function<void(const QString& folder, ScanProgress& progress)>;
    void setWalker(Walker walker) { walker_ = std::move(walker); }

    // Poll timing of a running scan, in milliseconds.
    static constexpr int firstPollMs = 200;
    static int pollIntervalMs(qsizetype photos);
    // Photos above this count raise the large-folder prompt.
    static constexpr int largeFolderLimit = 5000;
    static constexpr int undoLimit = 1000;
    static constexpr int recentLimit = 6;

signals:
    void folderChanged();     // folderURL, folderTree, collapsedFolders, selectedFolder, folderCount
    void photosChanged();     // photos, videoCount: every id may name another photo now
    void visibleChanged();    // visible, mapVisible
    void currentChanged();    // current
    // Marks of these photo ids changed; an empty list means the whole table.
    void marksChanged(const QList<qint64>& ids);
    void selectionChanged();  // selectedKeys
    void loadingChanged();    // isLoading, streaming, loadingPhotos, loadingFolders, largeFolder, skippedNote
    void filtersChanged();    // filter, markFilter, mediaFilter, exifFilter, searchText
    // The next four gather their changes over one turn of the event loop and
    // go out once after it, with every field that changed in it.
    // A persisted setting (or the recent folders).
    void settingChanged(SettingChanges changes);
    // View state that is not persisted (mode, zoom, overlays switches, sheet ...).
    void viewChanged(ViewChanges changes);
    void displayChanged();    // the current photo's images, details and ready-ahead counts
    void storageChanged();    // storage, unwrittenSidecars, sidecarNote, lastSaved, saveError
    // Per-photo details: meta, readingMeta, iptc, analysis, bursts, assistNotes, cameraOffsets, target ...
    void detailsChanged(DetailChanges changes);
    // sidecarLocations, fileLocations, locating, gpxNote, gpxPath
    void locationsChanged(LocationChanges changes);
    void memoryCardsChanged(); // insertedCard, cardsChanged
    // Nothing qualified (next unrated photo): the shell sounds the system beep.
    void beep();

private:
    struct ScanRun;
    struct Batch;

    // construction
    void loadSettings();
    void loadRecentFolders();
    void installTerminationHook();

    // published-field helpers
    void setPhotos(QList<Photo> photos, QStringList keys);
    void setMarks(QHash<qint64, Mark> marks);
    void setCurrent(qint64 id);
    void setVisible(QList<qint64> visible, QList<qint64> mapVisible);
    void setFolderURL(std::optional<QString> url);
    void setFolderTree(QList<FolderNode> tree);
    void setCollapsedFolders(QSet<QString> paths);
    void setSelectedFolder(const QString& path);
    void setFolderCount(int count);
    void setLoading(bool loading, bool streaming);
    void setLoadingCounts(int photos, int folders);
    void setUndoStack(QList<UndoStep> steps);
    void setRedoStack(QList<UndoStep> steps);
    void setRecentFolders(QStringList folders);
    // Records a failed write of the file (replacing an earlier one of it) or
    // clears it after a success, then publishes saveError.
    void noteSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore = false);
    void recordSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore = false);
    void dropStoreFailures();
    void publishSaveError();
    void setUnwrittenSidecars(int count);
    void publishStorage(MarkStorage storage);
    void setDisplayImage(QImage image);
    void setOverlayImage(QImage image);
    void setReadyAhead(int ready, int total);
    void writeBoolSetting(bool Library::*field, bool value, const char* key, SettingChange change);
    // Stores a switch a part holds (already set there) and publishes it.
    void writeBoolSetting(bool value, const char* key, SettingChange change);

    // display
    bool isCurrentURL(const QString& url) const;
    void fullResFailed(const QString& url);

    // marking
    void update(bool advance, const std::function<void(Mark&)>& change);
    std::optional<UndoStep> revert(const UndoStep& step);
    // What a write job on io posts back: the file, its name as the user
    // knows it, and the failure or its absence.
    void reportWrite(const QString& file, const QString& shownName, const std::optional<QString>& error);
    // "IMG_1.xmp could not be saved: No space left on device"; a reason that
    // already names the file is kept as it is.
    static QString failureMessage(const QString& shownName, const QString& reason);
    QString storeShownName(const MarkStore& store) const;
    void writeStore(bool wait);
    void setSidecarNote(std::optional<QString> note);
    void setLastSaved(QDateTime when);

    // opening
    void poll(const std::shared_ptr<ScanRun>& run);
    void ingest(const std::shared_ptr<ScanRun>& run, std::vector<ScanEntry> entries,
                std::function<void()> done);
    void applyBatch(const std::shared_ptr<ScanRun>& run, Batch batch);
    void endScan(const std::shared_ptr<ScanRun>& run);
    bool isCurrentScan(const std::shared_ptr<ScanProgress>& progress) const;
    void overlayStore();
    void show(const QString& url, QList<Photo> photos, QStringList keys, QHash<qint64, Mark> marks,
              bool keepFolder, std::optional<QList<FolderNode>> tree);
    void replacePhotos(QList<Photo> photos, QStringList keys, std::optional<QList<FolderNode>> tree);
    void addRecent(const QString& url);
    void rememberCurrentPhoto();
    bool resumeIfFound(bool move);
    void startSession();
    void readFolderSettings(const QString& path);

    // sorting and folder list
    void remapHistory(const std::function<std::optional<qint64>(qint64)>& map);
    void adoptTree(QList<FolderNode> tree);
    static int countFolders(const QList<Photo>& photos);

    // camera metadata
    struct MetaPass;
    void mergeMeta(const std::shared_ptr<MetaPass>& pass);
    void mergeLocations(const std::shared_ptr<ScanProgress>& token,
                        const std::shared_ptr<ResultBuffer<std::optional<GeoPoint>>>& buffer);

    // memory cards
    void checkMounts();

    Settings& settings_;

    // Declared before the fields, so that they outlive every change made while
    // the library is taken down.
    CoalescedNotice<SettingChanges> settingNotice_{this, [this](SettingChanges c) { emit settingChanged(c); }};
    CoalescedNotice<ViewChanges> viewNotice_{this, [this](ViewChanges c) { emit viewChanged(c); }};
    CoalescedNotice<DetailChanges> detailNotice_{this, [this](DetailChanges c) { emit detailsChanged(c); }};
    CoalescedNotice<LocationChanges> locationNotice_{this, [this](LocationChanges c) { emit locationsChanged(c); }};

    // the parts that own the state
    std::unique_ptr<MarkBook> markBook_;
    std::unique_ptr<StorageState> storageState_;
    std::unique_ptr<SessionState> sessionState_;
    std::unique_ptr<CardState> cards_;
    std::unique_ptr<FolderState> folder_;
    std::unique_ptr<BrowseState> browse_;
    std::unique_ptr<DisplayState> display_;
    std::unique_ptr<ViewState> view_;
    std::unique_ptr<LocationState> locations_;
    std::unique_ptr<DetailsState> details_;

    // open folder and scan
    std::optional<QString> folderURL_;
    QList<Photo> photos_;
    QStringList photoKeys_;
    int videoCount_ = 0;
    VideoPlayback* video_ = nullptr;  // a child: the one clip player
    QHash<qint64, Mark> marks_;
    QList<qint64> visible_;
    qint64 current_ = 0;
    bool isLoading_ = false;
    int loadingPhotos_ = 0;
    int loadingFolders_ = 0;
    bool streaming_ = false;
    std::optional<LargeFolder> largeFolder_;
    std::optional<PendingResume> pendingResume_;
    std::optional<QString> requestedPhotoKey_;
    std::shared_ptr<ScanProgress> scan_;
    bool scanStarted_ = false;  // the running scan has handed over entries
    QSet<QString> scanKeys_;    // keys of every entry it handed over
    QHash<QString, Mark> sidecarMarks_;
    bool askedAboutSize_ = false;

    // view
    std::optional<SlideshowState> slideshow_;
    DelayedWork slideshowWork_;
    double slideshowInterval_ = 4.0;
    bool slideshowLoops_ = true;
    FilterMode filter_ = FilterMode::all;
    SortOrder sortOrder_ = SortOrder::folder;
    bool showFolders_ = true;
    bool compactFolders_ = true;
    QList<FolderNode> folderTree_;
    QSet<QString> collapsedFolders_;
    QString selectedFolder_;
    int folderCount_ = 0;
    QImage displayImage_;
    bool displayIsPlaceholder_ = false;
    bool displayFailed_ = false;
    std::optional<double> lastDecodeMs_;
    DecodeSource lastSource_ = DecodeSource::embedded;
    DecodedImagePtr shownDecode_;
    QImage fullImage_;
    std::optional<DecodeSource> fullSource_;
    bool fullLoading_ = false;
    PhotoInfo info_;
    std::optional<int> fullLongEdge_;
    QString fullLongEdgeURL_;
    QList<double> histogram_;
    DelayedWork rawStatsWork_;
    int readyAhead_ = 0;
    int aheadTotal_ = 0;

    // saving
    std::optional<QDateTime> lastSaved_;
    std::optional<QString> saveError_;
    QList<SaveFailure> saveFailures_;
    std::optional<QString> settingsNote_;
    std::optional<QString> skippedNote_;
    void setSkippedNote(std::optional<QString> note);
    MarkStorage folderStorageDefault_ = MarkStorage::sidecars;
    MarkStorage cardStorageDefault_ = MarkStorage::library;
    MarkStorage storage_ = MarkStorage::sidecars;
    std::shared_ptr<MarkStore> store_;
    std::optional<QString> storageFolder_;  // the folder storage_ and store_ belong to
    int unwrittenSidecars_ = 0;
    std::optional<QString> sidecarNote_;
    DelayedWork storeSave_;

    // cards, session, locations
    QStringList recentFolders_;
    std::optional<QString> insertedCard_;
    int cardsChanged_ = 0;
    bool offerInsertedCards_ = true;
    SessionStats session_;
    QSet<QString> selectedKeys_;
    QList<qint64> mapVisible_;
    int previewRequest_ = 0;
    OnScreenKey onScreen_;

    ExifFilter exifFilter_;
    MarkFilter markFilter_;
    MediaFilter mediaFilter_ = MediaFilter::all;
    bool showFilterBar_ = true;
    QString searchText_;
    QImage overlayImage_;
    int overlayToken_ = 0;
    mutable QHash<QString, QString> searchDocs_;
    bool finderTags_ = false;

    // machinery
    QList<UndoStep> undoStack_;
    QList<UndoStep> redoStack_;
    DelayedWork fullResPrefetch_;
    // When the last move happened and in which direction: a held arrow key
    // outruns the neighbours' decodes, so the look-ahead then reaches further.
    qint64 lastMoveMs_ = -1;
    qint64 lastMovePosition_ = -1;
    int travel_ = 0;  // +1 or -1 while stepping fast, else 0
    std::optional<std::pair<QString, bool>> fullRequest_;
    std::unique_ptr<SerialQueue> io_;
    std::unique_ptr<SerialQueue> fileIO_;
    ImagePipeline& pipeline_;
    QSet<QString> mounts_;  // mount points seen by the card watcher
    Walker walker_;
};
