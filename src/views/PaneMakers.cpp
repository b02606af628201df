/*
 * Fills the tables of makers that the main window, its sheets and the settings window build their
 * widgets from. The lambdas registered here capture nothing and run only when a widget is asked
 * for, so registering them builds nothing and needs no library yet. Each gets the library at that
 * later moment, takes from it what its widget needs and returns the widget. In the pane and sheet
 * tables a later entry for the same kind replaces the earlier one.
 */
#include "views/PaneMakers.h"

#include "app/core/KeyBindings.h"
#include "library/Library.h"
#include "views/ActionBar.h"
#include "views/CodeReplacementSettings.h"
#include "views/CompareView.h"
#include "views/ExportPhotosSheet.h"
#include "views/Filmstrip.h"
#include "views/FilterLink.h"
#include "views/FolderSidebar.h"
#include "views/FrameSettings.h"
#include "views/GPXNoteBar.h"
#include "views/GridPane.h"
#include "views/InspectorPane.h"
#include "views/LoupeLink.h"
#include "views/LoupePane.h"
#include "views/MapPane.h"
#include "views/MarkLink.h"
#include "views/MetadataSheet.h"
#include "views/NoMatchesView.h"
#include "views/Panes.h"
#include "views/SearchField.h"
#include "views/SettingsView.h"
#include "views/ShortcutSettings.h"
#include "views/ShortcutsSheet.h"
#include "views/ThumbnailCache.h"
#include "views/ThumbsLink.h"

namespace PaneMakers {

// Has to run before the first pane is made: Panes::make looks a maker up once per call, so a
// placeholder already handed out is not swapped when the real maker arrives. The filter bar and
// the burst, assist, target and camera filter panels are absent here because the pane table starts
// out with them.
void installBrowsingPanes() {
    // One thumbnail cache for the grid and the filmstrip, so switching between
    // them never decodes a cell twice.
    Panes::install(Panes::Kind::loupe, [](Library& library, QWidget* parent) -> QWidget* {
        return LoupeLink::makeLoupe(library, ThumbnailCache::of(library.pipeline()), parent);
    });
    // The cache is looked up through the library's pipeline when the grid is made, so none has to
    // exist at install time.
    Panes::install(Panes::Kind::grid, [](Library& library, QWidget* parent) -> QWidget* {
        return ThumbsLink::makeGrid(library, ThumbnailCache::of(library.pipeline()), parent);
    });
    Panes::install(Panes::Kind::filmstrip, [](Library& library, QWidget* parent) -> QWidget* {
        return ThumbsLink::makeFilmstrip(library, ThumbnailCache::of(library.pipeline()), parent);
    });
    Panes::install(Panes::Kind::map,
                   [](Library& library, QWidget* parent) -> QWidget* { return new MapPane(library, parent); });
    Panes::install(Panes::Kind::compare,
                   [](Library& library, QWidget* parent) -> QWidget* { return CompareView::make(library, parent); });
    Panes::install(Panes::Kind::actionBar, [](Library& library, QWidget* parent) -> QWidget* {
        return MarkLink::makeActionBar(library, parent);
    });
    Panes::install(Panes::Kind::inspector,
                   [](Library& library, QWidget* parent) -> QWidget* { return new InspectorPane(library, parent); });
    Panes::install(Panes::Kind::folderSidebar,
                   [](Library& library, QWidget* parent) -> QWidget* { return new FolderSidebar(library, parent); });
    Panes::install(Panes::Kind::searchField, [](Library& library, QWidget* parent) -> QWidget* {
        return FilterLink::makeSearchField(library, parent);
    });
    GPXNoteBar::install();
    Panes::install(Panes::Kind::noMatches, [](Library& library, QWidget* parent) -> QWidget* {
        return FilterLink::makeNoMatchesView(library, parent);
    });
    // The request stays unnamed because this sheet is built from the key bindings and the close
    // action alone.
    Sheets::install(AppSheet::Kind::shortcuts,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new ShortcutsSheet(KeyBindings::of(library), std::move(dismiss), parent);
                    });
    // A page maker gets the library but no parent, so the page starts without one and its caller
    // has to place it.
    SettingsView::installPage(QStringLiteral("shortcuts"),
                              [](Library& library) -> QWidget* { return new ShortcutSettings(library); });
    // The sheet that writes IPTC fields from the photo menu.
    Sheets::install(AppSheet::Kind::metadata,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new MetadataSheet(library, std::move(dismiss), parent);
                    });
    // The export sheets of the File menu.
    ExportPhotosSheet::install();
    // Its text codes are kept in the settings window's Metadata tab.
    SettingsView::installPage(QStringLiteral("metadata"), [](Library& library) -> QWidget* {
        // This page and the frame page get only the settings, not the library, so what they edit
        // has to live there.
        return new CodeReplacementSettings(library.settings());
    });
    // The camera-detail frame's style, which the exports read when they frame.
    SettingsView::installPage(QStringLiteral("frame"),
                              [](Library& library) -> QWidget* { return new FrameSettings(library.settings()); });
}

}  // namespace PaneMakers
