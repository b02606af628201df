/*
 * Gives the thumbnail panes their model and commands from one Library, so that a pane needs to
 * know only the interfaces it was handed. A factory makes the link, builds the pane on it, hands
 * the link to the pane as a child and then starts listening. From then on reads and commands go
 * straight to the Library, and the Library's notices come back merged into the one changed signal,
 * with flags that say what to reread.
 */
#include "views/ThumbsLink.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "views/Filmstrip.h"
#include "views/GridPane.h"
#include "views/LocationSection.h"

ThumbsLink::ThumbsLink(Library& library) : lib_(library) {}

ThumbsParts ThumbsLink::parts() {
    return ThumbsParts{.browse = lib_.browse(), .folder = lib_.folder(), .view = lib_.view(), .model = *this};
}

Filmstrip* ThumbsLink::makeFilmstrip(Library& library, ThumbnailCache& thumbnails, QWidget* parent) {
    auto* link = new ThumbsLink(library);
    auto* strip = new Filmstrip(link->parts(), *link, thumbnails, parent);
    // The pane's constructor needs the link, so the link starts without a parent and is adopted
    // here. As a child it is deleted by the pane's base destructor, after the pane's own members,
    // which may still refer to it until then.
    link->setParent(strip);
    link->listen();
    return strip;
}

GridPane* ThumbsLink::makeGrid(Library& library, ThumbnailCache& thumbnails, QWidget* parent) {
    auto* link = new ThumbsLink(library);
    auto* grid = new GridPane(link->parts(), *link, thumbnails, parent);
    link->setParent(grid);
    link->listen();
    return grid;
}

void ThumbsLink::listen() {
    // Wraps a fixed flag in a slot that takes no arguments, so it fits a signal whatever that
    // signal carries.
    const auto pass = [this](ThumbsChanges changes) { return [this, changes] { emit changed(changes); }; };
    connect(&lib_, &Library::visibleChanged, this, pass(ThumbsChange::visible));
    connect(&lib_, &Library::photosChanged, this, pass(ThumbsChange::photos));
    connect(&lib_, &Library::folderChanged, this, pass(ThumbsChange::folder));
    connect(&lib_, &Library::currentChanged, this, pass(ThumbsChange::current));
    connect(&lib_, &Library::marksChanged, this, pass(ThumbsChange::cells));
    connect(&lib_, &Library::selectionChanged, this, pass(ThumbsChange::cells));
    connect(&lib_, &Library::detailsChanged, this, [this](DetailChanges changes) {
        // A notice with both flags still gives one cells change; one with neither gives none.
        if (changes & (DetailChange::bursts | DetailChange::assistNotes))
            emit changed(ThumbsChange::cells);
    });
    connect(&lib_, &Library::settingChanged, this, [this](SettingChanges changes) {
        if (changes & SettingChange::sortOrder)
            emit changed(ThumbsChange::sortOrder);
    });
}

ThumbCellValues ThumbsLink::cellValues(qint64 id, ClipLengths& lengths) const {
    return ThumbPainter::cellValues(lib_, lengths, id);
}

QPixmap ThumbsLink::dragPicture(const QString& displayURL, int count, double devicePixelRatio) const {
    return DragBadge::render(lib_.pipeline(), displayURL, count, devicePixelRatio);
}

void ThumbsLink::click(qint64 id, Qt::KeyboardModifiers modifiers) {
    lib_.click(id, modifiers);
}

void ThumbsLink::requestPreview() {
    lib_.screen().requestPreview();
}

void ThumbsLink::setGridColumns(int columns) {
    lib_.setGridColumns(columns);
}

void ThumbsLink::openInLoupe(qint64 id) {
    // The old selection is emptied before the photo is picked, and the mode changes last, after
    // the photo has been chosen.
    lib_.setSelectedKeys({});
    lib_.select(id);
    lib_.setMode(ViewMode::loupe);
}
