// Construction of the Library and the assignments of its published fields
// that other feature files share.

#include "library/Library.h"

#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/CardState.h"
#include "library/CullSession.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/Exports.h"
#include "library/FolderState.h"
#include "library/LibraryCalls.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/MemoryCards.h"
#include "library/PhotoDetails.h"
#include "library/Saving.h"
#include "library/Screen.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"

#include "imaging/ImagePipeline.h"

#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QPointer>

// Puts the Library together from state objects, which hold the data, and parts, which work on
// them, and then offers the small setters that other code changes its fields through. Parts get
// references to the state they share and reach back to the Library through lambdas, so the order
// of construction matters. Stored settings are loaded once the parts stand, and watching for cards
// starts last. After that a setter typically changes a state object and then emits a signal or
// adds a notice, so listeners read the new value. This constructor uses the shared image pipeline;
// the other one takes any pipeline.
Library::Library(Settings& settings) : Library(settings, ImagePipeline::shared()) {}

// The state objects are made in the initialiser list because the parts built in the body take
// references to them. The lambdas capture only this and look up their part when called, so they
// may name parts that do not exist yet. The one given to DisplayState uses screen_, which is built
// near the end, so it must not be called before then.
Library::Library(Settings& settings, ImagePipeline& pipeline, QObject* parent)
    : QObject(parent),
      settings_(settings),
      markBook_(std::make_unique<MarkBook>()),
      storageState_(std::make_unique<StorageState>()),
      sessionState_(std::make_unique<SessionState>()),
      cards_(std::make_unique<CardState>()),
      folder_(std::make_unique<FolderState>()),
      browse_(std::make_unique<BrowseState>()),
      display_(std::make_unique<DisplayState>([this](const QString& url) { return screen_->isCurrentURL(url); })),
      view_(std::make_unique<ViewState>()),
      locations_(std::make_unique<LocationState>()),
      details_(std::make_unique<DetailsState>()),
      calls_(std::make_unique<LibraryCalls>()),
      pipeline_(pipeline) {
    // Saving comes before Marks, which takes a reference to it.
    saving_ = std::make_unique<Saving>(settings_, *storageState_, *folder_, *markBook_, *locations_, *details_,
                                       settingNotice_, viewNotice_);
    // Marks gets its way back into the Library as hooks. The one that stores a location goes
    // through places_, which is built further down, so it can only be used once construction is
    // over.
    marks_ = std::make_unique<Marks>(*markBook_, *folder_, *browse_, *view_, *sessionState_, *locations_,
                                     locationNotice_, *saving_,
                                     Marks::Hooks{
                                         .refilter = [this] { refilter(); },
                                         .filterChanged = [this] { filterChanged(); },
                                         .step = [this](int places) { step(places); },
                                         .updateReadyAhead = [this] { updateReadyAhead(); },
                                         .show =
                                             [this](qint64 id) {
                                                 // The current photo is set and announced first;
                                                 // didMove then brings the screen after it, working
                                                 // from the new current photo.
                                                 setCurrent(id);
                                                 didMove();
                                             },
                                         .storeLocation =
                                             [this](const Photo& photo, const std::optional<GeoPoint>& point) {
                                                 return places_->storeLocation(photo, point);
                                             },
                                     });
    // Marks and Saving have change signals of their own. Passing them on lets listeners connect to
    // the Library alone.
    connect(marks_.get(), &Marks::changed, this, &Library::marksChanged);
    connect(saving_.get(), &Saving::changed, this, &Library::storageChanged);
    // What the parts' operations ask of the operations still on the Library.
    LibraryCalls& calls = *calls_;
    // These entries are filled in before calls goes to places_, assistant_ and photoDetails_, so
    // none of the three is built with one of them still unset.
    calls.filterChanged = [this] { filterChanged(); };
    calls.setSelectedKeys = [this](QSet<QString> keys) { setSelectedKeys(std::move(keys)); };
    calls.currentPhoto = [this] { return currentPhoto(); };
    calls.currentKey = [this] { return currentKey(); };
    calls.select = [this](qint64 id) { select(id); };
    calls.step = [this](int places) { step(places); };
    calls.resort = [this] { resort(); };
    calls.folderLabel = [this](const Photo& photo) { return folderLabel(photo); };
    calls.pickCount = [this] { return pickCount(); };
    calls.pushUndo = [this](UndoStep step) { marks_->pushUndo(std::move(step)); };
    calls.undo = [this] { marks_->undo(); };
    calls.editsBlocked = [this] { return saving_->editsBlocked(); };
    calls.applyMarks = [this](const QList<qint64>& ids, const std::function<void(Mark&)>& change) {
        return marks_->applyMarks(ids, change);
    };
    calls.update = [this](bool advance, const std::function<void(Mark&)>& change) { marks_->update(advance, change); };
    calls.save = [this](const Photo& photo, const Mark& mark) { saving_->save(photo, mark); };
    // The signal is emitted on marks_ itself, so direct listeners of Marks hear it as well as
    // those of the Library, which the connection above passes it on to.
    calls.marksChanged = [this](const QList<qint64>& ids) { emit marks_->changed(ids); };
    calls.sessionMarked = [this](bool byHand, int count) { sessionMarked(byHand, count); };
    calls.noteSaveResult = [this](const QString& file, const std::optional<QString>& message, bool aboutStore) {
        saving_->noteSaveResult(file, message, aboutStore);
    };
    calls.queueSidecarWrite = [this](const QString& sidecar, std::function<Result<void>()> write) {
        saving_->queueSidecarWrite(sidecar, std::move(write));
    };
    calls.storeChanged = [this] { saving_->storeChanged(); };
    calls.beginSaveBatch = [this] { return saving_->beginSaveBatch(); };
    calls.endSaveBatch = [this](const std::shared_ptr<SaveBatch>& batch) { saving_->endSaveBatch(batch); };
    // This entry and the next two go straight to screen_, which does not exist yet; they work only
    // after it has been built below.
    calls.setOverlayImage = [this](QImage image) { screen_->setOverlayImage(std::move(image)); };
    calls.zoom = [this](ZoomCommand::Kind kind) { screen_->zoom(kind); };
    calls.loadFullRes = [this](bool urgent) { screen_->loadFullRes(urgent); };
    places_ = std::make_unique<Locations>(Locations::Parts{*locations_, *folder_, *browse_, *view_, *details_,
                                                           *storageState_, *markBook_, settings_, locationNotice_,
                                                           viewNotice_, settingNotice_, calls});
    assistant_ =
        std::make_unique<Assistant>(Assistant::Parts{*details_, *folder_, *browse_, *view_, *display_, *markBook_,
                                                     settings_, detailNotice_, settingNotice_, viewNotice_, calls});
    // This has to follow the two parts above, since it takes references to both places_ and
    // assistant_.
    photoDetails_ = std::make_unique<PhotoDetails>(PhotoDetails::Parts{*details_, *folder_, *browse_, *locations_,
                                                                       *storageState_, settings_, detailNotice_,
                                                                       locationNotice_, *places_, *assistant_, calls});
    // The parts that own their operations.
    exports_ = std::make_unique<Exports>(*folder_, *markBook_, *details_, *locations_, *storageState_, viewNotice_,
                                         Exports::Hooks{
                                             .flushStore = [this](bool wait) { saving_->flushStore(wait); },
                                             .reopen = [this](const QString& folder) { open(folder, true); },
                                             .stopVideo = [this] { screen_->stopVideo(); },
                                         });
    memoryCards_ = std::make_unique<MemoryCards>(
        *cards_, *folder_,
        MemoryCards::Hooks{
            .open = [this](const QString& folder) { open(folder, false); },
            .setSheet = [this](std::optional<AppSheet> sheet) { setSheet(std::move(sheet)); },
        });
    connect(memoryCards_.get(), &MemoryCards::changed, this, &Library::memoryCardsChanged);
    // This part and the screen need each other. The screen takes a reference to it, so it is built
    // first, and its own way to the screen runs through hooks that look screen_ up when called.
    cullSession_ = std::make_unique<CullSession>(*sessionState_, *view_, *folder_, *browse_, *markBook_, viewNotice_,
                                                 CullSession::Hooks{
                                                     .setMode = [this](ViewMode mode) { setMode(mode); },
                                                     .setPhotoMode = [this](bool on) { setPhotoMode(on); },
                                                     .select = [this](qint64 id) { select(id); },
                                                     .clearSelection = [this] { setSelectedKeys({}); },
                                                     .zoomToFit = [this] { screen_->zoom(ZoomCommand::Kind::fit); },
                                                     .pickCount = [this] { return pickCount(); },
                                                 });
    connect(cullSession_.get(), &CullSession::beep, this, &Library::beep);
    connect(cullSession_.get(), &CullSession::slideshowStarted, this, &Library::slideshowStarted);
    // From here on the lambdas above that lead to screen_ can be used.
    screen_ = std::make_unique<Screen>(
        *display_, *view_, *folder_, *browse_, *sessionState_, *cullSession_, *locations_, pipeline_, viewNotice_,
        locationNotice_,
        Screen::Hooks{
            .rememberCurrentPhoto = [this] { rememberCurrentPhoto(); },
            .analyzeCurrent = [this] { assistant_->analyzeCurrent(); },
            .locateAll = [this] { places_->locateAll(); },
            .setPlacing = [this](bool on) { places_->setPlacing(on); },
            .select = [this](qint64 id) { select(id); },
            .setSelectedKeys = [this](QSet<QString> keys) { setSelectedKeys(std::move(keys)); },
            .currentBurst = [this] { return assistant_->currentBurst(); },
            .burst = [this](qint64 id) { return assistant_->burst(id); },
        });
    connect(screen_.get(), &Screen::changed, this, &Library::displayChanged);
    // The parts hold references to the same state objects, so they see the loaded values although
    // they were built earlier.
    loadSettings();
    storageState_->setSettingsNote(settings_.takeLoadProblem());
    details_->setAssistSettings(Assistant::loadAssistSettings(settings_));
    loadRecentFolders();
    // The pipeline outlives every Library; a callback left by a released one
    // finds its Library gone and does nothing.
    QPointer<Screen> screen(screen_.get());
    // Assigning replaces the callback set before: with two Libraries on one pipeline, the one
    // built last hears of decoded photos. The guard follows the Screen, because that is the object
    // the callback uses.
    pipeline_.onDecoded = [screen](const QString& url) {
        if (screen)
            screen->decoded(url);
    };
    // Watching starts last because the hooks of memoryCards_ open folders and show sheets, which
    // needs a complete Library.
    memoryCards_->watch();
}

// All of this happens in the body, while the parts and the state they refer to are still alive;
// the members are destroyed only afterwards. The flush is told to wait, so the marks are handed
// over before saving_ goes.
Library::~Library() {
    // Marks of the last 0.15 s would otherwise never reach the store file.
    saving_->flushStore(true);
    // Background reads hold only their tokens; cancelled, they stop at their
    // next look instead of reading a whole folder for nobody. The parts cancel
    // the reads they hold as they go.
    if (folder_->scan())
        folder_->scan()->setCancelled(true);
    assistant_->stopAnalysis();
}

// Folders that cannot be found now are left out of the list in memory only. With three stored and
// one on a drive that is not connected, two are offered; if the drive is back at the next start
// and nothing has rewritten the list, all three are.
void Library::loadRecentFolders() {
    QStringList kept;
    for (const QString& path : settings_.stringListValue(QStringLiteral("recentFolders")).value_or(QStringList()))
        if (FileSystem::exists(path))
            kept.append(path);
    // The stored list stays as it is until the next open rewrites it.
    cards_->setRecentFolders(kept);
}

// ---------------------------------------------------------------- published-field helpers

void Library::setPhotos(QList<Photo> photos, QStringList keys) {
    // Both lists must have the same length and order, as an id is used as the index into either of
    // them. When 500 photos give way to 200, ids from 200 up would point past the end.
    folder_->setPhotos(std::move(photos), std::move(keys));
    // The visible lists are rebuilt after the new photos are in; until then no
    // listener that reacts to these signals may find ids past the new list.
    browse_->keepIdsBelow(folder_->photos().size());
    emit photosChanged();
}

void Library::setMarks(QHash<qint64, Mark> marks) {
    // No signal is emitted here: marksChanged comes from Marks::changed, connected in the
    // constructor.
    marks_->setAll(std::move(marks));
}

// This changes and announces the current photo but does not touch the screen; a caller that wants
// the picture to follow calls didMove afterwards.
void Library::setCurrent(qint64 id) {
    browse_->setCurrent(id);
    emit currentChanged();
}

// Both lists are replaced before the one signal, so no listener can find the new visible photos
// next to the old map photos.
void Library::setVisible(QList<qint64> visible, QList<qint64> mapVisible) {
    browse_->setVisible(std::move(visible), std::move(mapVisible));
    emit visibleChanged();
}

// The five folder setters share one signal without saying which field changed, and emit it even
// when the value is the same. A caller that sets several of them therefore causes several signals,
// the early ones with part of the fields still old.
void Library::setFolderURL(std::optional<QString> url) {
    folder_->setFolderURL(std::move(url));
    emit folderChanged();
}

void Library::setFolderTree(QList<FolderNode> tree) {
    folder_->setFolderTree(std::move(tree));
    emit folderChanged();
}

void Library::setCollapsedFolders(QSet<QString> paths) {
    folder_->setCollapsedFolders(std::move(paths));
    emit folderChanged();
}

void Library::setSelectedFolder(const QString& path) {
    folder_->setSelectedFolder(path);
    emit folderChanged();
}

void Library::setFolderCount(int count) {
    folder_->setFolderCount(count);
    emit folderChanged();
}

// Progress, counts and the large folder prompt share loadingChanged, so a listener has to read
// whichever of them it shows.
void Library::setLoading(bool loading, bool streaming) {
    folder_->setLoading(loading, streaming);
    emit loadingChanged();
}

void Library::setLoadingCounts(int photos, int folders) {
    folder_->setLoadingCounts(photos, folders);
    emit loadingChanged();
}

// An empty optional takes the prompt away.
void Library::setLargeFolder(std::optional<LargeFolder> prompt) {
    folder_->setLargeFolder(std::move(prompt));
    emit loadingChanged();
}

// The selection is held by key and not by id: ids are positions in the photo list and may mean
// other photos once that list is replaced.
void Library::setSelectedKeys(QSet<QString> keys) {
    browse_->setSelectedKeys(std::move(keys));
    emit selectionChanged();
}

// View fields are reported by adding to viewNotice_ instead of emitting a signal here; an empty
// optional closes the sheet.
void Library::setSheet(std::optional<AppSheet> sheet) {
    view_->setSheet(std::move(sheet));
    viewNotice_.add(ViewChange::sheet);
}

// This and the five functions after it hand over to screen_, so that hooks and other Library code
// can keep calling the Library. None of them may run before the constructor has built the screen.
void Library::setMode(ViewMode mode) {
    screen_->setMode(mode);
}

void Library::setPhotoMode(bool on) {
    screen_->setPhotoMode(on);
}

void Library::didMove() {
    screen_->didMove();
}

void Library::updateReadyAhead() {
    screen_->updateReadyAhead();
}

void Library::prefetchAround() {
    screen_->prefetchAround();
}

void Library::stopVideo() {
    screen_->stopVideo();
}

void Library::sessionMarked(bool byHand, int count) {
    sessionState_->sessionMarked(byHand, count);
}
