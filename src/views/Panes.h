#pragma once
// Where the panes, panels and sheets built elsewhere plug into the main
// window. The culling view, the header bar and the root view ask here for
// each one by kind; until a maker is installed for a kind they get a plain
// empty pane that shows its name and says it is not in this build yet.

#include "library/LibraryTypes.h"

#include <QString>

#include <functional>

class Library;
class QWidget;

namespace Panes {

enum class Kind {
    filterBar,
    folderSidebar,
    inspector,
    noMatches,
    grid,
    map,
    compare,
    loupe,
    gpxNoteBar,
    actionBar,
    filmstrip,
    searchField,
    cameraFilterPanel,
    burstSettings,
    assistPanel,
    targetPanel
};
inline constexpr int kindCount = int(Kind::targetPanel) + 1;

using Maker = std::function<QWidget*(Library& library, QWidget* parent)>;

// Replaces the maker of a kind (the app installs the real panes at start-up).
void install(Kind kind, Maker maker);
bool installed(Kind kind);
// A new widget of the kind, parented to parent.
QWidget* make(Kind kind, Library& library, QWidget* parent);
// "Loupe", "Filmstrip" ...: the name the placeholder shows.
QString name(Kind kind);
// The object name every made widget carries ("pane.loupe"), for tests and styling.
QString objectName(Kind kind);

}  // namespace Panes

namespace Sheets {

// A sheet is built with the library, its request and the action that closes
// it (which clears the library's sheet); it sizes itself.
using Maker =
    std::function<QWidget*(Library& library, const AppSheet& sheet, std::function<void()> dismiss, QWidget* parent)>;
void install(AppSheet::Kind kind, Maker maker);
// False while the sheet is only a stand-in: the menus leave its item off.
bool installed(AppSheet::Kind kind);
QWidget* make(const AppSheet& sheet, Library& library, std::function<void()> dismiss, QWidget* parent);
// The Finish sheet, which the culling view presents itself.
void installFinish(Maker maker);
QWidget* makeFinish(Library& library, std::function<void()> dismiss, QWidget* parent);
QString name(AppSheet::Kind kind);

}  // namespace Sheets
