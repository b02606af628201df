#pragma once
// The one central object of the application: everything about the open
// folder, the browsing choices and the general settings, and the operations
// every view, menu and key goes through. Main thread only; background work
// reports back here and is applied only while its token is still current.
//
// Features are added in separate source files grouped by feature
// (LibraryOpen.cpp, LibraryFilter.cpp, ...). Views observe the signals below,
// each of which names a group of fields; they re-read what they show.

#include "imaging/RawData.h"
#include "library/Changes.h"
#include "library/LibraryTypes.h"
#include "model/FolderTree.h"
#include "model/GeoPoint.h"
#include "model/Meta.h"
#include "model/Metadata.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"
#include "platform/MainThread.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ImagePipeline;
class QImage;
class ScanProgress;
class Settings;
struct FolderNode;
struct ScanEntry;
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
class Locations;
class PhotoDetails;
class Assistant;
struct LibraryCalls;
class Exports;
class MemoryCards;
class CullSession;
class Screen;
struct CameraBody;
struct SaveBatch;

struct AssistNote;
struct AssistSettings;
struct AutoCullApplied;
struct AutoCullOptions;
struct AutoCullPlan;
struct BurstInfo;
struct GPXTrack;
namespace Grouping {
struct Item;
}
struct FaceInfo;
struct PhotoAnalysis;
enum class BurstSplit;
class MarkStore;
enum class MarkStorage;

class Library : public QObject {
    Q_OBJECT
public:
    // Reads the settings from the store it is given (tests and check modes pass
    // an isolated one); opens nothing and starts no background work.
    // The pipeline makes the pictures this Library shows; the process has one,
    // which the first form takes.
    explicit Library(Settings& settings);
    Library(Settings& settings, ImagePipeline& pipeline, QObject* parent = nullptr);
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
    Locations& places() { return *places_; }
    const Locations& places() const { return *places_; }
    PhotoDetails& photoDetails() { return *photoDetails_; }
    const PhotoDetails& photoDetails() const { return *photoDetails_; }
    Assistant& assistant() { return *assistant_; }
    const Assistant& assistant() const { return *assistant_; }
    Exports& exports() const { return *exports_; }
    MemoryCards& memoryCards() const { return *memoryCards_; }
    CullSession& cullSession() const { return *cullSession_; }
    Screen& screen() const { return *screen_; }

    // ------------------------------------------------------------ open folder and scan
    void setLargeFolder(std::optional<LargeFolder> prompt);

    // ------------------------------------------------------------ marks, undo and storage
    // The photo's mark; the empty mark outside the list or without an entry.
    Mark mark(qint64 id) const;
    void togglePick();
    void toggleReject();
    void clearFlag();
    void setStars(int stars);
    void setColor(LabelColor color);
    void undo();
    void redo();
    // Stores the photo's new mark in the folder's storage.
    void save(const Photo& photo, const Mark& mark);
    // Takes the settings note (StorageState::settingsNote) away, published
    // as ViewChange::settingsNote.
    void dismissSettingsNote();
    void setFolderStorageDefault(MarkStorage storage);
    void setCardStorageDefault(MarkStorage storage);
    void setFinderTags(bool on);
    // File-manager tags for every marked photo at once; nothing in library
    // storage, which never writes to the folder.
    void writeAllFinderTags();
    // Whether "Tag all marked photos now" has something to do.
    bool canWriteAllFinderTags() const;
    // Marks the photos a client named as picks or with a label, as one undo step.
    ClientSelectionResult applyClientSelection(const QStringList& names, ClientSelectionKind kind);

    // ------------------------------------------------------------ visible list and filters
    void setFilter(FilterMode mode);
    void setExifFilter(const ExifFilter& filter);
    void setMarkFilter(const MarkFilter& filter);
    void setMediaFilter(MediaFilter filter);
    void setSearchText(const QString& text);
    void setShowFilterBar(bool on);

    // Refilters, then keeps the current photo or moves to the next visible one.
    void filterChanged();
    // Marks, media and Assist view back to all; search, camera filter and folder stay.
    void clearFilters();
    bool nothingMatches() const;
    int pickCount() const;
    int rejectCount() const;
    int unratedCount() const;
    int pickedStillCount() const;
    QString itemsText() const;
    QString countsText() const;
    // The photo's location as known: sidecar or store first, then its files.
    std::optional<GeoPoint> location(const Photo& photo) const;
    std::optional<GeoPoint> location(const QString& key) const;

    // ------------------------------------------------------------ navigation and selection
    std::optional<Photo> currentPhoto() const;
    std::optional<QString> currentKey() const;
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
    void setSortOrder(SortOrder order);
    void setShowFolders(bool on);
    void setCompactFolders(bool on);

    void toggleCollapsed(const QString& path);
    void selectFolder(const QString& path);

    // ------------------------------------------------------------ current photo and view
    // The view mode (Screen::setMode); many panes switch it.
    void setMode(ViewMode mode);
    void setPhotoMode(bool on);
    void setAutoAdvance(bool on);
    void setGridColumns(int columns);
    void setLockZoom(bool on);
    ImagePipeline& pipeline() const { return pipeline_; }
    void setFullScreenFilmstrip(bool on);
    void setAutoHideOverlays(bool on);
    void setResumeLastPhoto(bool on);

    // ------------------------------------------------------------ compare and faces
    void setShowFaces(bool on);

    // ------------------------------------------------------------ slideshow and session
    void setSlideshowInterval(double seconds);
    void setSlideshowLoops(bool on);

    // ------------------------------------------------------------ recent folders and cards
    void setOfferInsertedCards(bool on);

    // ------------------------------------------------------------ camera metadata, IPTC, target
    QList<Photo> selectionOrCurrent() const;
    // Id of the first photo with the key.
    std::optional<qint64> index(const QString& key) const;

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
    // A request from outside (local paths; only the first counts), in place
    // of any sheet: a folder opens; a photo of the open folder or one of its
    // sub-folders is shown at once, filters cleared when they hide it; any
    // other photo opens its folder at that photo.
    void openExternal(const QStringList& paths);
    QString loadingCountText() const;
    QString folderLabel(const Photo& photo) const;

    // ------------------------------------------------------------ storage
    void flushStore(bool wait);
    // Writes the store file and every queued sidecar now, and takes in their
    // results, so saveFailures() tells what is still not saved.
    void writePending();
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

    // Poll timing of a running scan, in milliseconds.
    static constexpr int firstPollMs = 200;
    // Photos above this count raise the large-folder prompt.
    static constexpr int largeFolderLimit = 5000;

signals:
    void folderChanged();   // folderURL, folderTree, collapsedFolders, selectedFolder, folderCount
    void photosChanged();   // photos, videoCount: every id may name another photo now
    void visibleChanged();  // visible, mapVisible
    void currentChanged();  // current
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
    void displayChanged();  // the current photo's images, details and ready-ahead counts
    void storageChanged();  // storage, unwrittenSidecars, sidecarNote, lastSaved, saveError
    // Per-photo details: meta, readingMeta, iptc, analysis, bursts, assistNotes, cameraOffsets, target ...
    void detailsChanged(DetailChanges changes);
    // sidecarLocations, fileLocations, locating, gpxNote, gpxPath
    void locationsChanged(LocationChanges changes);
    void memoryCardsChanged();  // insertedCard, cardsChanged
    // Nothing qualified (next unrated photo): the shell sounds the system beep.
    void beep();
    // A slideshow began: the shell hides the mouse pointer until it moves.
    void slideshowStarted();

private:
    friend class LibraryAccess;

    // ============================================================ used only inside the library
    // ------------------------------------------------------------ folder list and sorting
    void rebuildFolderTree();

    // ------------------------------------------------------------ current photo and view
    // The entry points of the other parts into the Screen.
    void prefetchAround();
    void stopVideo();

    // ------------------------------------------------------------ search
    // The ids whose documents hold every needle (SearchQuery::needles),
    // building the missing documents.
    QList<qint64> searchMatches(const QList<qint64>& ids, const QList<QByteArray>& needles) const;
    void searchChanged();

    // ------------------------------------------------------------ storage
    MarkStorage defaultStorage(const QString& folder) const;
    MarkStorage resolvedStorage(const QString& folder) const;
    void setUpStorage(const QString& folder);
    void storeChanged();

    // ============================================================ reached by tests and benchmarks
    // through LibraryAccess (tests/support/LibraryAccess.h)
    // ------------------------------------------------------------ marks, undo and storage
    // Records a step (the oldest beyond MarkBook::undoLimit are dropped) and empties redo.
    void pushUndo(UndoStep step);
    // While another folder is being read and none of it is shown yet, the
    // photos on screen belong to the old folder but the storage already to
    // the new one: marks, undo and IPTC changes wait.
    bool editsBlocked() const;
    // Why some files of the open folder are not listed ("2 files skipped:
    // their names are not valid UTF-8").
    static QString skippedNoteText(int skipped);
    // Changes the marks of many photos as one undo step; how many changed.
    int applyMarks(const QList<qint64>& ids, const std::function<void(Mark&)>& change);

    // ------------------------------------------------------------ visible list and filters
    void refilter();

    // ------------------------------------------------------------ folder list and sorting
    void resort();

    // ------------------------------------------------------------ current photo and view
    // Shows the current photo after a move (Screen::didMove).
    void didMove();
    void updateReadyAhead();

    // ------------------------------------------------------------ slideshow and session
    void sessionMarked(bool byHand, int count);

    // ------------------------------------------------------------ search
    QString buildSearchDocument(const Photo& photo) const;
    QString buildSearchDocument(const Photo& photo, const QString& key) const;

    // ------------------------------------------------------------ storage
    void setWalker(Walker walker);
    static int pollIntervalMs(qsizetype photos);

    // ============================================================ machinery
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
    // Records a failed write of the file (replacing an earlier one of it) or
    // clears it after a success, then publishes saveError.
    void noteSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore = false);
    void dropStoreFailures();
    void setUnwrittenSidecars(int count);
    void publishStorage(MarkStorage storage);
    // Stores a switch a part holds (already set there) and publishes it.
    void writeBoolSetting(bool value, const char* key, SettingChange change);

    // marking
    void update(bool advance, const std::function<void(Mark&)>& change);
    std::optional<UndoStep> revert(const UndoStep& step);
    // What a write job on io posts back: the file, its name as the user
    // knows it, and the failure or its absence.
    // A batch's write (batch set) waits for the batch's others, see SaveBatch.
    void reportWrite(const QString& file, const QString& shownName, const std::optional<QString>& error,
                     const std::shared_ptr<SaveBatch>& batch = nullptr);
    // Queues a sidecar write on io, joining the open batch when there is one;
    // `write` runs there and returns the failure.
    void queueSidecarWrite(const QString& sidecar, std::function<std::optional<QString>()> write);
    // Writes file-manager tags for marks on io, behind what is queued there,
    // and shows a failure as any failed save is shown.
    void tagFiles(QList<std::pair<QStringList, Mark>> items);
    // Opens a batch for the writes that follow, or returns none when one is
    // open already (whose opener ends it); endSaveBatch takes that result.
    std::shared_ptr<SaveBatch> beginSaveBatch();
    void endSaveBatch(const std::shared_ptr<SaveBatch>& batch);
    void finishSaveBatch(const SaveBatch& batch);
    // "IMG_1.xmp could not be saved: No space left on device"; a reason that
    // already names the file is kept as it is.
    static QString failureMessage(const QString& shownName, const QString& reason);
    QString storeShownName(const MarkStore& store) const;
    void writeStore(bool wait);
    void setSidecarNote(std::optional<QString> note);
    void setLastSaved(QDateTime when);

    // opening
    void poll(const std::shared_ptr<ScanRun>& run);
    void ingest(const std::shared_ptr<ScanRun>& run, std::vector<ScanEntry> entries, std::function<void()> done);
    void applyBatch(const std::shared_ptr<ScanRun>& run, Batch batch);
    void endScan(const std::shared_ptr<ScanRun>& run);
    void overlayStore();
    void showFirstBatch(const QString& url, QList<Photo> photos, QStringList keys, QHash<qint64, Mark> marks,
                        bool keepFolder, std::optional<QList<FolderNode>> tree);
    void replacePhotos(QList<Photo> photos, QStringList keys, std::optional<QList<FolderNode>> tree);
    void addRecent(const QString& url);
    void rememberCurrentPhoto();
    bool resumeIfFound(bool move);
    void readFolderSettings(const QString& path);

    // sorting and folder list
    void remapHistory(const std::function<std::optional<qint64>(qint64)>& map);
    void adoptTree(QList<FolderNode> tree);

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
    // the operations of the parts, and what they ask of the Library
    std::unique_ptr<LibraryCalls> calls_;
    std::unique_ptr<Locations> places_;
    std::unique_ptr<Assistant> assistant_;
    std::unique_ptr<PhotoDetails> photoDetails_;
    std::unique_ptr<Exports> exports_;
    std::unique_ptr<MemoryCards> memoryCards_;
    std::unique_ptr<CullSession> cullSession_;
    std::unique_ptr<Screen> screen_;

    // open folder and scan
    void setSkippedNote(std::optional<QString> note);

    // machinery
    ImagePipeline& pipeline_;
};
