#pragma once
// What the menu items show and allow, as functions of the library's state,
// and the few menu actions that are more than one library call. The menu bar
// binds these to its actions; keeping them here lets them be checked without
// widgets.

#include "model/MarkStore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class Library;

namespace Commands {

// The label of a storage choice, shared with the settings window's pickers.
QString storageLabel(MarkStorage storage);

// Mounted memory cards (removable or ejectable volumes with a DCIM folder),
// by mount point, in path order.
QStringList memoryCards();

// The folder a drop on the main window opens: only the first item counts; a
// folder stands for itself, anything else (or what cannot be read) for its
// parent. Nothing when the drop holds no item or its first item is not a
// local file: a web link is never read as a path.
std::optional<QString> dropFolder(const QList<QUrl>& urls);

// The state the menus read, taken at one moment.
struct State {
    bool hasPhotos = false;  // "needs photos"
    bool hasFolder = false;  // "Keep Marks In"
    MarkStorage storage = MarkStorage::sidecars;
    bool canWriteSidecars = false;  // storage is not sidecars
    QString writeSidecarsTitle;
    QString photoModeTitle;
    bool slideshowRunning = false;
    QString slideshowTitle;
    bool canSlideshowPicks = false;  // something is picked
    bool canFillToTarget = false;    // a target and some analysis
    bool hasSuggestedRejects = false;

    static State of(const Library& library);
};

QString writeSidecarsTitle(int unwritten);

// From compare back to the loupe; otherwise into compare (the library's mode
// change puts the previous mode back when there is nothing to compare).
void startCompare(Library& library);
// Photo full screen on or off; turning it on from the grid or the map shows
// the loupe first. Nothing without photos.
void togglePhotoMode(Library& library);
// The import sheet with the first mounted card as its source, or without one.
void openImport(Library& library);

}  // namespace Commands
