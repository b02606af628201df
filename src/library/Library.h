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
class Marks;
class Saving;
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
    // ------------------------------------------------------------ operations
    Marks& marks() { return *marks_; }
    const Marks& marks() const { return *marks_; }
    Saving& saving() { return *saving_; }
    const Saving& saving() const { return *saving_; }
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

    // ============================================================ reached by tests and benchmarks
    // through LibraryAccess (tests/support/LibraryAccess.h)
    // ------------------------------------------------------------ open folder and scan
    // Why some files of the open folder are not listed ("2 files skipped:
    // their names are not valid UTF-8").
    static QString skippedNoteText(int skipped);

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
    // Stores a switch a part holds (already set there) and publishes it.
    void writeBoolSetting(bool value, const char* key, SettingChange change);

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
    // the operations on them
    std::unique_ptr<Saving> saving_;
    std::unique_ptr<Marks> marks_;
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
