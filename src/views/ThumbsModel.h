#pragma once
// What the thumbnail panes (the grid and the filmstrip) are given by the
// view that builds them: the parts they read, the readings that join several
// parts, the commands they may give, and a notice naming what changed.
// ThumbsLink answers all of this from a Library.

#include "model/Model.h"
#include "views/ThumbPainter.h"

#include <QFlags>
#include <QObject>
#include <QPixmap>

class BrowseState;
class ClipLengths;
class FolderState;
class ViewState;

// What a notice names; each Library notice maps to one of them.
enum class ThumbsChange : quint32 {
    visible = 1u << 0,    // the visible list
    photos = 1u << 1,     // the photo table: every id may name another photo
    folder = 1u << 2,     // the folder, its tree and its folder count
    current = 1u << 3,    // the current photo
    cells = 1u << 4,      // what a cell shows: marks, selection, bursts, Assist notes
    sortOrder = 1u << 5,  // the sort order setting
};
Q_DECLARE_FLAGS(ThumbsChanges, ThumbsChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(ThumbsChanges)

class ThumbsModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // What the cell of a listed photo shows.
    virtual ThumbCellValues cellValues(qint64 id, ClipLengths& lengths) const = 0;
    // The drag picture of a photo's display file (DragBadge::render).
    virtual QPixmap dragPicture(const QString& displayURL, int count, double devicePixelRatio) const = 0;

signals:
    void changed(ThumbsChanges changes);
};

// Everything a thumbnail pane may do.
class ThumbsCommands {
public:
    virtual ~ThumbsCommands() = default;
    // A click on a cell; Shift extends, Ctrl adds or removes.
    virtual void click(qint64 id, Qt::KeyboardModifiers modifiers) = 0;
    // The preview window on the current photo.
    virtual void requestPreview() = 0;
    // The grid's column count, for the Up and Down keys.
    virtual void setGridColumns(int columns) = 0;
    // That photo alone in the loupe.
    virtual void openInLoupe(qint64 id) = 0;
};

struct ThumbsParts {
    const BrowseState& browse;
    const FolderState& folder;
    const ViewState& view;
    ThumbsModel& model;
};
