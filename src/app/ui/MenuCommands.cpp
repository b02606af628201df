/*
 * Builds the menu bar once and from then on keeps it in step with the library. Items are created
 * through add() and toggle(), which register each action under its first title. Every click ends
 * in a call on the library, a helper or a hook, and the library's change signals lead back to
 * refresh(), which recomputes titles, check marks and enabling. Because refresh() looks actions up
 * by title without a null check, the whole menu must be built before it first runs, and a title
 * changed in one place must be changed in both.
 */
#include "app/ui/MenuCommands.h"

#include "app/core/AppUpdater.h"
#include "app/core/Commands.h"
#include "app/core/KeyBindings.h"
#include "app/core/Support.h"
#include "app/ui/QuitGuard.h"
#include "library/Assistant.h"
#include "library/CullSession.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "library/Screen.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "views/HelpWindow.h"
#include "views/OpenPanel.h"
#include "views/Panes.h"
#include "views/SheetHost.h"
#include "views/UpdateSettings.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

QKeySequence keys(QKeyCombination combination) {
    return QKeySequence(combination);
}

}  // namespace

// The window becomes the QObject parent, so this object dies with it, while the library and the
// updater are held by reference and must outlive it. The updater is chosen from the hooks_ member,
// not from the parameter, which has been moved from by then; this relies on hooks_ being declared
// before updater_.
MenuCommands::MenuCommands(QMainWindow& window, Library& library, Hooks hooks)
    : QObject(&window),
      window_(window),
      library_(library),
      hooks_(std::move(hooks)),
      updater_(hooks_.updater ? *hooks_.updater : AppUpdater::shared()) {
    QMenuBar* bar = window_.menuBar();
    // Titles carry no '&': a mnemonic would take Alt+letter keys away from the views.
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    QMenu* photo = bar->addMenu(QStringLiteral("Photo"));
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    menus_ = {file, edit, photo, help};
    // The handlers capture this reference; it refers to the library itself, so they stay valid
    // after the constructor returns for as long as the library lives.
    Library& lib = library_;

    // ---- File
    add(file, QStringLiteral("Open Folder…"), keys(Qt::CTRL | Qt::Key_O),
        [this] { OpenPanel::run(&window_, library_); });
    add(file, QStringLiteral("Import from Card or Folder…"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_I),
        [&lib] { Commands::openImport(lib); });
    add(file, QStringLiteral("Close Folder"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_W), [&lib] { lib.closeFolder(); });
    file->addSeparator();
    keepMarks_ = file->addMenu(QStringLiteral("Keep Marks In"));
    // An action group is exclusive by default, so checking one storage unchecks the others.
    auto* storageGroup = new QActionGroup(keepMarks_);
    for (MarkStorage storage : allMarkStorages) {
        QAction* choice = keepMarks_->addAction(Commands::storageLabel(storage));
        choice->setCheckable(true);
        storageGroup->addAction(choice);
        // Kept by storage value so that refresh() can find the action for the library's current
        // storage without comparing labels.
        storageChoices_.insert(int(storage), choice);
        connect(choice, &QAction::triggered, this, [this, storage] {
            library_.saving().setStorage(storage);
            refresh();  // the checked choice is the library's, also when it refused
        });
    }
    // Registered under the title for a count of 0. refresh() later changes the visible text, but
    // the lookup key stays this one. With no store the click does nothing.
    add(file, Commands::writeSidecarsTitle(0), {}, [&lib] {
        if (const auto store = lib.storageState().store())
            lib.saving().writeSidecars(store);
    });
    file->addSeparator();
    // Sheet items do not open a dialog themselves: they set the library's sheet with the wanted
    // kind. A new item of this sort also needs a row in the sheets table in refresh(), or it stays
    // on while another sheet is working.
    add(file, QStringLiteral("Export Photos…"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::exportPhotos}); });
    add(file, QStringLiteral("Export List as CSV…"), {},
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::exportList}); });
    add(file, QStringLiteral("Contact Sheet (PDF)…"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::contactSheet}); });
    add(file, QStringLiteral("Create Client Gallery…"), {},
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::clientGallery}); });
    add(file, QStringLiteral("Import Client Selection…"), {},
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::clientSelection}); });
    file->addSeparator();
    // Ending the run is the application's: its quit writes what is pending
    // (the library flushes its store and waits for its queued writes).
    add(file, QStringLiteral("Quit"), keys(Qt::CTRL | Qt::Key_Q), [this] {
        // Unsaved marks are settled before quit() is called; if the user chooses to keep the
        // application open, nothing else happens.
        if (QuitGuard::mayQuit(&window_, library_))
            QApplication::quit();
    });

    // ---- Edit
    add(edit, QStringLiteral("Undo"), keys(Qt::CTRL | Qt::Key_Z), [this] { undoOrRedo(false); });
    add(edit, QStringLiteral("Redo"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { undoOrRedo(true); });
    edit->addSeparator();
    add(edit, QStringLiteral("Settings…"), keys(Qt::CTRL | Qt::Key_Comma), [this] {
        // The hook is optional, and calling an empty std::function would throw.
        if (hooks_.openSettings)
            hooks_.openSettings();
    });

    // ---- Photo
    add(photo, QStringLiteral("Compare"), keys(Qt::CTRL | Qt::ALT | Qt::Key_C),
        [&lib] { Commands::startCompare(lib); });
    add(photo, QStringLiteral("Photo Full Screen"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
        [&lib] { Commands::togglePhotoMode(lib); });
    add(photo, QStringLiteral("Edit Metadata…"), keys(Qt::CTRL | Qt::Key_K),
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::metadata}); });
    add(photo, QStringLiteral("Camera Clocks…"), {},
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::cameraClocks}); });
    add(photo, QStringLiteral("Match GPX Track…"), {}, [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::gpx}); });
    photo->addSeparator();
    add(photo, QStringLiteral("Auto Cull…"), keys(Qt::CTRL | Qt::ALT | Qt::Key_A),
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::autoCull}); });
    add(photo, QStringLiteral("Reject Assist Suggestions"), {}, [&lib] { lib.assistant().applySuggestions(); });
    add(photo, QStringLiteral("Fill Picks to Target"), {}, [&lib] { lib.assistant().fillToTarget(); });
    toggle(
        photo, QStringLiteral("Lock Zoom While Browsing"), [&lib] { return lib.view().lockZoom(); },
        [&lib](bool on) { lib.setLockZoom(on); });
    // One item both starts and stops: a running slideshow is stopped, whichever item started it,
    // and otherwise one starts that is not limited to picks. refresh() changes the title to match.
    add(photo, QStringLiteral("Slideshow"), keys(Qt::CTRL | Qt::Key_Return), [&lib] {
        if (lib.sessionState().slideshow())
            lib.cullSession().stopSlideshow();
        else
            lib.cullSession().startSlideshow(false);
    });
    add(photo, QStringLiteral("Slideshow of Picks"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
        [&lib] { lib.cullSession().startSlideshow(true); });
    photo->addSeparator();
    // These three view flags are written through screen() and reported by viewChanged, while the
    // other toggles are written on the library directly and reported by settingChanged. The masks
    // at the end of the constructor follow that split.
    toggle(
        photo, QStringLiteral("Show Clipping"), [&lib] { return lib.view().showClipping(); },
        [&lib](bool on) { lib.screen().setShowClipping(on); });
    toggle(
        photo, QStringLiteral("Show Focus Peaking"), [&lib] { return lib.view().showPeaking(); },
        [&lib](bool on) { lib.screen().setShowPeaking(on); });
    toggle(
        photo, QStringLiteral("Show RAW Render"), [&lib] { return lib.view().showRaw(); },
        [&lib](bool on) { lib.screen().setShowRaw(on); });
    toggle(
        photo, QStringLiteral("Face Close-ups"), [&lib] { return lib.view().showFaces(); },
        [&lib](bool on) { lib.setShowFaces(on); });
    photo->addSeparator();
    toggle(
        photo, QStringLiteral("Thumbnails in Photo Full Screen"), [&lib] { return lib.view().fullScreenFilmstrip(); },
        [&lib](bool on) { lib.setFullScreenFilmstrip(on); });
    toggle(
        photo, QStringLiteral("Auto-hide Full Screen Overlays"), [&lib] { return lib.view().autoHideOverlays(); },
        [&lib](bool on) { lib.setAutoHideOverlays(on); });

    // ---- Help: the help page is Kelvo's own, the mail and the community
    // page open in the user's own programs.
    add(help, QStringLiteral("Keyboard Shortcuts"), {},
        [&lib] { lib.setSheet(AppSheet{.kind = AppSheet::Kind::shortcuts}); });
    // Both help entries ask for the window with the same arguments and differ only in the section
    // shown.
    add(help, QStringLiteral("Kelvo FAQ"), {},
        [this] { HelpWindow::of(&window_, KeyBindings::of(library_)).showSection(HelpWindow::Section::faq); });
    add(help, QStringLiteral("What's New in Kelvo"), {},
        [this] { HelpWindow::of(&window_, KeyBindings::of(library_)).showSection(HelpWindow::Section::whatsNew); });
    help->addSeparator();
    add(help, QStringLiteral("Send Feedback…"), {}, [this] { Feedback::send(&window_); });
    add(help, QStringLiteral("Join the Kelvo Discord"), {}, [] { QDesktopServices::openUrl(Support::discordUrl()); });
    help->addSeparator();
    // Without a signing key the package manager brings updates, and the item says so.
    add(help, QStringLiteral("Check for Updates…"), {}, [this] {
        // Asked at click time, so the item follows the updater's present state instead of the one
        // at start-up.
        if (updater_.updatesOn())
            updater_.checkForUpdates();
        else
            UpdateWindows::showPackageManagerNote(&window_);
    });
    UpdateWindows::attach(updater_);
    connect(&updater_, &AppUpdater::canCheckChanged, this, &MenuCommands::refresh);

    // Shortcuts of disabled actions do not fire, so enabling must be current
    // before any key arrives, not only when a menu opens.
    for (auto signal :
         {&Library::folderChanged, &Library::photosChanged, &Library::storageChanged, &Library::currentChanged})
        connect(&library_, signal, this, &MenuCommands::refresh);
    connect(&library_, &Library::marksChanged, this, &MenuCommands::refresh);
    // Only settings that a toggle mirrors cause a refresh. A new toggle needs its flag in this
    // mask or the view mask below; without it the check mark lags until another signal or an
    // opening menu refreshes it.
    connect(&library_, &Library::settingChanged, this, [this](SettingChanges changes) {
        if (changes & (SettingChange::lockZoom | SettingChange::showFaces | SettingChange::fullScreenFilmstrip |
                       SettingChange::autoHideOverlays))
            refresh();
    });
    // Photo mode and slideshow matter here for the titles of their items, the other three flags
    // for check marks.
    connect(&library_, &Library::viewChanged, this, [this](ViewChanges changes) {
        if (changes & (ViewChange::photoMode | ViewChange::slideshow | ViewChange::showClipping |
                       ViewChange::showPeaking | ViewChange::showRaw))
            refresh();
    });
    connect(&library_, &Library::detailsChanged, this, [this](DetailChanges changes) {
        if (changes & (DetailChange::target | DetailChange::analysis | DetailChange::assistNotes))
            refresh();
    });
    // Opening a menu recomputes everything too, which covers state whose change sent none of the
    // signals connected above.
    for (QMenu* m : menus_)
        connect(m, &QMenu::aboutToShow, this, &MenuCommands::refresh);
    // Sheet items go off when work in a sheet starts and come back when it ends, so both moments
    // need a refresh.
    connect(&SheetWork::shared(), &SheetWork::changed, this, &MenuCommands::refresh);
    refresh();
}

// An item without a handler is created disabled. The title is the key for action() and refresh(),
// so it must be unique across all four menus: a second item with the same title would replace the
// first in the table, and the first would no longer be updated.
QAction* MenuCommands::add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run) {
    QAction* a = menu->addAction(title);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    if (run)
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    else
        a->setEnabled(false);
    actions_.insert(title, a);
    return a;
}

// Qt flips a checkable action before it emits triggered, so the setter receives the new state. The
// getter is stored and polled by refresh(), which puts the check mark back if the library did not
// take the value.
QAction* MenuCommands::toggle(QMenu* menu, const QString& title, std::function<bool()> value,
                              std::function<void(bool)> set) {
    QAction* a = menu->addAction(title);
    a->setCheckable(true);
    // Written through the library's setter so that its side effects happen.
    connect(a, &QAction::triggered, this, [set = std::move(set)](bool on) { set(on); });
    toggles_.append({a, std::move(value)});
    actions_.insert(title, a);
    return a;
}

// Looks up the title given at creation, even after refresh() has changed the visible text; an
// unknown title gives null.
QAction* MenuCommands::action(const QString& title) const {
    return actions_.value(title);
}

// Works from one snapshot of the command state, and the order of the blocks matters. Enabling by
// photos comes first and the later checks on sheets and panes only switch items off. With photos
// open and an export running, Export Photos is enabled by the first loop and disabled by the sheet
// loop; in the reverse order it would end up enabled.
void MenuCommands::refresh() {
    const Commands::State s = Commands::State::of(library_);
    const QStringList needsPhotos = {QStringLiteral("Export Photos…"),
                                     QStringLiteral("Export List as CSV…"),
                                     QStringLiteral("Contact Sheet (PDF)…"),
                                     QStringLiteral("Create Client Gallery…"),
                                     QStringLiteral("Import Client Selection…"),
                                     QStringLiteral("Compare"),
                                     QStringLiteral("Photo Full Screen"),
                                     QStringLiteral("Edit Metadata…"),
                                     QStringLiteral("Camera Clocks…"),
                                     QStringLiteral("Match GPX Track…"),
                                     QStringLiteral("Auto Cull…")};
    for (const QString& title : needsPhotos)
        actions_.value(title)->setEnabled(s.hasPhotos);
    // These sheets need no photos: offered whenever the sheet is in the build.
    for (const char* title : {"Import from Card or Folder…", "Keyboard Shortcuts"})
        actions_.value(QString::fromUtf8(title))->setEnabled(true);
    // A sheet that is only a stand-in, and compare without its view, are
    // not offered: the item stays off until the feature is in the build.
    const std::pair<const char*, AppSheet::Kind> sheets[] = {
        {"Import from Card or Folder…", AppSheet::Kind::ingest},
        {"Export Photos…", AppSheet::Kind::exportPhotos},
        {"Export List as CSV…", AppSheet::Kind::exportList},
        {"Contact Sheet (PDF)…", AppSheet::Kind::contactSheet},
        {"Create Client Gallery…", AppSheet::Kind::clientGallery},
        {"Import Client Selection…", AppSheet::Kind::clientSelection},
        {"Edit Metadata…", AppSheet::Kind::metadata},
        {"Camera Clocks…", AppSheet::Kind::cameraClocks},
        {"Match GPX Track…", AppSheet::Kind::gpx},
        {"Auto Cull…", AppSheet::Kind::autoCull},
        {"Keyboard Shortcuts", AppSheet::Kind::shortcuts},
    };
    // While a sheet copies, exports or writes, no other sheet takes its place.
    const bool sheetRunning = SheetWork::shared().running();
    // A running sheet switches off every row of the table, Keyboard Shortcuts included. Compare
    // and Photo Full Screen have no row and stay usable. The titles pass through fromUtf8 because
    // the ellipsis is not ASCII and the result must equal the key made by add().
    for (const auto& [title, kind] : sheets)
        if (!Sheets::installed(kind) || sheetRunning)
            actions_.value(QString::fromUtf8(title))->setEnabled(false);
    // Compare is a pane, not a sheet, so it has its own test. It can only turn the item off,
    // leaving the photo rule from above in force.
    if (!Panes::installed(Panes::Kind::compare))
        actions_.value(QStringLiteral("Compare"))->setEnabled(false);

    keepMarks_->setEnabled(s.hasFolder);
    // A click has already moved the check mark by the time the library answers. If it kept its old
    // storage, this moves the mark back, and the exclusive group clears the clicked one.
    if (QAction* checked = storageChoices_.value(int(s.storage)))
        checked->setChecked(true);

    // Found under the title for 0, whatever count the visible text shows at the moment.
    QAction* sidecars = actions_.value(Commands::writeSidecarsTitle(0));
    sidecars->setText(s.writeSidecarsTitle);
    sidecars->setEnabled(s.canWriteSidecars);

    // Only the text changes here; enabling was settled in the photo loop above.
    actions_.value(QStringLiteral("Photo Full Screen"))->setText(s.photoModeTitle);
    QAction* slideshow = actions_.value(QStringLiteral("Slideshow"));
    slideshow->setText(s.slideshowTitle);
    slideshow->setEnabled(s.hasPhotos);
    actions_.value(QStringLiteral("Slideshow of Picks"))->setEnabled(s.canSlideshowPicks);
    actions_.value(QStringLiteral("Reject Assist Suggestions"))->setEnabled(s.hasSuggestedRejects);
    actions_.value(QStringLiteral("Fill Picks to Target"))->setEnabled(s.canFillToTarget);

    // setChecked() does not emit triggered, so mirroring a value here never calls the setter and
    // cannot loop back into the library.
    for (const auto& [a, value] : toggles_)
        a->setChecked(value());
    // With updates off the item stays enabled, because a click then shows the package manager
    // note. With updates on it is enabled only while the updater can check.
    actions_.value(QStringLiteral("Check for Updates…"))->setEnabled(!updater_.updatesOn() || updater_.canCheck());
}

// Routes the command by keyboard focus, trying the text widgets in turn and falling through to the
// marks. With no focus widget all the casts give null, so the marks are used.
void MenuCommands::undoOrRedo(bool redo) {
    // Text being edited comes first: Ctrl+Z in the search field undoes the
    // typing there, never a mark.
    QWidget* focus = QApplication::focusWidget();
    // The branch returns even when the field has nothing to undo, so one press too many in a text
    // field does not reach the marks.
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        redo ? line->redo() : line->undo();
        return;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        redo ? text->redo() : text->undo();
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        redo ? plain->redo() : plain->undo();
        return;
    }
    if (qobject_cast<QAbstractSpinBox*>(focus))
        return;  // its text has no undo of its own to reach
    redo ? library_.marks().redo() : library_.marks().undo();
}
