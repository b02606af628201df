// The culling view's keyboard layer: which library operation a key press
// means, in a fixed order of rules, and the one table that turns a key-map
// action into library calls (keys and extra mouse buttons share it).

#include "views/SessionView.h"

#include "app/core/Commands.h"
#include "app/core/KeyBindings.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/CullSession.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/SessionState.h"
#include "library/ViewState.h"

#include <QApplication>

// True means the press is used up, false lets it go on to others. The rules are tried from top to
// bottom and the first that returns decides, so their order is their priority. Tests written
// outside an act closure use the state at the moment of the press; tests inside one use the state
// when the closure runs.
bool SessionView::handle(const KeyPress& press) {
    using Phase = KeyPress::Phase;
    Library& lib = library_;
    // 1. Releases are not keys of culling (the zoom key's hold has its own monitor).
    if (press.phase == Phase::up)
        return false;
    // 2. Ctrl (the command key here) and Meta belong to the menus.
    if (press.modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    // 3. Typing in a text field: only Escape, which leaves the field.
    if (editingText()) {
        if (press.key != Qt::Key_Escape)
            return false;
        // One Escape both empties the search and leaves the field. The focus widget is looked up
        // when the closure runs and may be null by then. takeFocus comes last so that the
        // following keys reach the culling view.
        act([this] {
            library_.setSearchText(QString());
            if (QWidget* field = QApplication::focusWidget())
                field->clearFocus();
            takeFocus();
        });
        return true;
    }
    // 4. The mode of the moment the key was pressed.
    const ViewMode mode = lib.view().mode();
    const bool grid = mode == ViewMode::grid, map = mode == ViewMode::map, compare = mode == ViewMode::compare;
    // Shift is not tested in this method, so Shift with an arrow acts like the plain arrow.
    const bool option = press.modifiers & Qt::AltModifier;
    // Releases have already returned, so anything that is not down is a repeat.
    const bool down = press.phase == Phase::down;

    // 5. A running slideshow takes Space and Escape.
    if (lib.sessionState().slideshow()) {
        if (press.key == Qt::Key_Space) {
            // Pause and resume are the slideshow's own; its repeats do nothing.
            if (down)
                act([this] { library_.cullSession().toggleSlideshowPause(); });
            // Repeats are used up as well; otherwise a held Space would fall through to rule 6 and
            // move to the next unrated photo. Keys other than Space and Escape do go on to the
            // rules below while the slideshow runs.
            return true;
        }
        if (press.key == Qt::Key_Escape) {
            act([this] { library_.cullSession().stopSlideshow(); });
            return true;
        }
    }

    // 6. Keys with fixed meanings, on every press and every repeat.
    switch (press.key) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int by = press.key == Qt::Key_Left ? -1 : 1;
            // Compare is tested before Alt, so Alt with an arrow in compare still moves within the
            // compared photos and does not step through bursts.
            if (compare) {
                act([this, by] { library_.screen().compareMove(by); });
                return true;
            }
            if (option) {
                act([this, by] { library_.assistant().stepBurst(by); });
                return true;
            }
            act([this, by] { library_.step(by); });
            return true;
        }
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // Up and Down have no meaning in compare but are used up all the same.
            if (compare)
                return true;
            const int sign = press.key == Qt::Key_Up ? -1 : 1;
            // In a grid of 5 columns Up steps by -5 and Down by 5, which is one row; in the other
            // modes the step is -1 or 1. The column count is read when the closure runs.
            act([this, sign, grid] { library_.step(sign * (grid ? library_.view().gridColumns() : 1)); });
            return true;
        }
        case Qt::Key_Space:
            if (compare)
                act([this] { library_.screen().compareNextSet(); });
            else
                act([this] { library_.nextUnrated(); });
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // In the loupe this plays or pauses the clip; from the grid, the map or compare it
            // opens the loupe.
            if (mode == ViewMode::loupe)
                act([this] { library_.screen().toggleVideo(); });
            else
                act([this] { library_.setMode(ViewMode::loupe); });
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // Only compare removes its current photo; elsewhere the key goes on.
            if (compare)
                act([this] { library_.screen().compareRemoveCurrent(); });
            return compare;
        // Each press undoes one layer, the first that applies. In the grid with a search and a
        // selection, the first Escape empties the search and the second drops the selection. The
        // key is used up even when nothing is left to undo.
        case Qt::Key_Escape: {
            // 7. The Escape order, tested now.
            if (lib.display().videoPlayer()) {
                act([this] { library_.screen().stopVideo(); });
            } else if (lib.folder().isLoading() && !lib.folder().streaming()) {
                // A folder whose photos are already streaming in is not cancelled here; Escape
                // goes on to the search and the selection instead.
                act([this] { library_.cancelLoading(); });
            } else if (!lib.browse().searchText().isEmpty()) {
                act([this] { library_.setSearchText(QString()); });
            } else if (!lib.browse().selectedKeys().isEmpty()) {
                act([this] { library_.setSelectedKeys({}); });
            } else if (map) {
                // While photos are being placed, the first Escape ends the placing and the map
                // stays open; the next one leaves for the loupe.
                if (lib.locations().placing())
                    act([this] { library_.places().setPlacing(false); });
                else
                    act([this] { library_.setMode(ViewMode::loupe); });
            } else if (compare) {
                act([this] { library_.setMode(ViewMode::loupe); });
            } else {
                // This last group is tested inside the closure. Zoom is undone before photo mode,
                // and photo mode before the loupe gives way to the grid, so a zoomed photo in
                // photo mode takes three presses to reach the grid.
                act([this] {
                    if (library_.view().zoomed())
                        library_.screen().zoom(ZoomCommand::Kind::fit);
                    else if (library_.view().photoMode())
                        library_.setPhotoMode(false);
                    else if (library_.view().mode() == ViewMode::loupe)
                        library_.setMode(ViewMode::grid);
                });
            }
            return true;
        }
        default:
            break;
    }

    // Lower case makes the letter keys act alike with Shift or Caps Lock. The backslash and
    // question mark rules compare the text as it was typed.
    const QString typed = press.text.toLower();
    // 8. Clip keys while a clip is loaded.
    if (lib.display().videoPlayer()) {
        // These come before the key map, so a loaded clip takes J, K and L away from whatever
        // actions the user gave them. Holding J or L keeps skipping, by -5 or 5 per repeat, while
        // a held K toggles once.
        if (typed == QLatin1String("j") || typed == QLatin1String("l")) {
            const int by = typed == QLatin1String("j") ? -5 : 5;
            act([this, by] { library_.screen().skipVideo(by); });
            return true;
        }
        if (typed == QLatin1String("k")) {
            if (down)
                act([this] { library_.screen().toggleVideo(); });
            return true;
        }
    }
    // 9. The backslash always shows or hides the filter bar.
    if (down && press.text == QLatin1String("\\")) {
        // Down is required so that holding the key does not flip the bar back and forth.
        act([this] { library_.setShowFilterBar(!library_.browse().showFilterBar()); });
        return true;
    }
    // 10. "?" is the shortcut reference unless the user gave it an action.
    if (down && press.text == QLatin1String("?") && !KeyBindings::of(lib).map().action(QStringLiteral("?"))) {
        act([this] { library_.setSheet(AppSheet{.kind = AppSheet::Kind::shortcuts}); });
        return true;
    }
    // Alt changes the typed character on other keyboards' layouts; an
    // Alt+letter is not the letter's action here either.
    if (option || typed.isEmpty())
        return false;
    // 11. A held mark key marks once.
    const auto action = KeyBindings::of(lib).map().action(typed);
    // The repeat of a mapped key is used up without running its action, so holding the pick key
    // does not switch the flag on and off. An unmapped key goes on to others.
    if (press.phase == Phase::repeat)
        return action.has_value();
    // 12.
    if (!action)
        return false;
    // 13. The zoom key's press is stamped now, before its action runs.
    if (*action == KeyAction::zoom) {
        // The stamp is made just for a press that zooms in from the unzoomed loupe. It has to be
        // taken before act, because the action itself changes zoomed(). Any other zoom press
        // clears it, so a stamp from an earlier press cannot be taken for this one.
        if (mode == ViewMode::loupe && !lib.view().zoomed()) {
            zoomHold_.pressed.emplace();
            zoomHold_.pressed->start();
        } else {
            zoomHold_.pressed.reset();
        }
    }
    // 14.
    act([this, a = *action, grid, map, compare] { perform(a, grid, map, compare); });
    return true;
}

// The caller passes the mode as three flags, at most one of them true; with all three false the
// mode is taken to be the loupe. An action that does not fit the mode does nothing, yet handle
// still reports its key as used.
void SessionView::perform(KeyAction action, bool grid, bool map, bool compare) {
    Library& lib = library_;
    const bool loupe = !grid && !map && !compare;
    switch (action) {
        case KeyAction::pick:
            lib.marks().togglePick();
            break;
        case KeyAction::reject:
            lib.marks().toggleReject();
            break;
        case KeyAction::unflag:
            lib.marks().clearFlag();
            break;
        case KeyAction::stars0:
            lib.marks().setStars(0);
            break;
        case KeyAction::stars1:
            lib.marks().setStars(1);
            break;
        case KeyAction::stars2:
            lib.marks().setStars(2);
            break;
        case KeyAction::stars3:
            lib.marks().setStars(3);
            break;
        case KeyAction::stars4:
            lib.marks().setStars(4);
            break;
        case KeyAction::stars5:
            lib.marks().setStars(5);
            break;
        case KeyAction::red:
            lib.marks().setColor(LabelColor::red);
            break;
        case KeyAction::yellow:
            lib.marks().setColor(LabelColor::yellow);
            break;
        case KeyAction::green:
            lib.marks().setColor(LabelColor::green);
            break;
        case KeyAction::blue:
            lib.marks().setColor(LabelColor::blue);
            break;
        case KeyAction::loupe:
            lib.setMode(ViewMode::loupe);
            break;
        case KeyAction::grid:
            // Pressed in the grid this returns to the loupe; from any other mode it opens the
            // grid.
            lib.setMode(grid ? ViewMode::loupe : ViewMode::grid);
            break;
        case KeyAction::map:
            // The way back from the map is the loupe, even if the map was opened from the grid.
            lib.setMode(map ? ViewMode::loupe : ViewMode::map);
            break;
        case KeyAction::compare:
            // Without the compare view the mode would be refused in silence.
            if (Panes::installed(Panes::Kind::compare))
                Commands::startCompare(lib);
            else
                QApplication::beep();
            break;
        case KeyAction::zoom:
            // The loupe and compare have separate zooms, so the key is sent to the one on show. In
            // the grid and the map it does nothing.
            if (loupe)
                lib.screen().zoom(ZoomCommand::Kind::toggle);
            else if (compare)
                lib.screen().toggleCompareZoom();
            break;
        case KeyAction::zoomIn:
            // Stepwise zoom is for the loupe; compare has just the toggle above.
            if (loupe)
                lib.screen().zoom(ZoomCommand::Kind::zoomIn);
            break;
        case KeyAction::zoomOut:
            if (loupe)
                lib.screen().zoom(ZoomCommand::Kind::zoomOut);
            break;
        case KeyAction::lockZoom:
            // The switches from here on read the current value from a state object and hand its
            // opposite to the library or one of its parts. The value is read when the action runs,
            // so two presses in a row cancel out.
            lib.setLockZoom(!lib.view().lockZoom());
            break;
        case KeyAction::inspector:
            lib.screen().setShowInspector(!lib.view().showInspector());
            break;
        case KeyAction::folders:
            lib.setShowFolders(!lib.folder().showFolders());
            break;
        case KeyAction::photoMode:
            Commands::togglePhotoMode(lib);
            break;
        case KeyAction::nextFace:
            lib.assistant().nextFace();
            break;
        case KeyAction::faces:
            lib.setShowFaces(!lib.view().showFaces());
            break;
        case KeyAction::clipping:
            lib.screen().setShowClipping(!lib.view().showClipping());
            break;
        case KeyAction::peaking:
            lib.screen().setShowPeaking(!lib.view().showPeaking());
            break;
        case KeyAction::raw:
            lib.screen().setShowRaw(!lib.view().showRaw());
            break;
        case KeyAction::collapseBursts:
            // The value is read from the details state but changed through the assistant.
            lib.assistant().setCollapseBursts(!lib.details().collapseBursts());
            break;
        case KeyAction::acceptSuggestion:
            lib.assistant().acceptSuggestion();
            break;
        case KeyAction::metadata:
            lib.setSheet(AppSheet{.kind = AppSheet::Kind::metadata});
            break;
        case KeyAction::slideshow:
            lib.cullSession().startSlideshow(false);
            break;
    }
}
