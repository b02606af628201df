#pragma once
// The grid of the visible photos, in folder sections when sorted by folder
// and the folder holds several. Custom-painted and virtualised: the layout is
// arithmetic (GridLayout), a paint walks only the rows on screen, and only
// their thumbnails are loaded. Click selects, double click opens the loupe;
// the column count goes to the commands for the Up and Down keys.

#include "views/ClipLengths.h"
#include "views/ThumbPainter.h"
#include "views/ThumbsModel.h"
#include "views/core/BrowseLayout.h"

#include <QAbstractScrollArea>
#include <QTimer>

class ThumbnailCache;

class GridPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    // ThumbsLink::makeGrid builds one on a Library.
    GridPane(const ThumbsParts& parts, ThumbsCommands& commands, ThumbnailCache& thumbnails, QWidget* parent = nullptr);

    const GridLayout& layout() const { return layout_; }
    double scrollTop() const;
    void setScrollTop(double top);
    int lastPaintedCells() const { return painted_; }
    // Rebuilds the layout now (normally done when the pane or the list changes).
    void relayout();
    // The width the columns are made for: the pane's, less the scroll bar's room.
    double layoutWidth() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    mutable ClipLengths lengths_{this, [this] { viewport()->update(); }};
    ThumbCellValues values(qint64 id) const;
    void paintHeader(QPainter& p, const GridLayout::Row& row, double top);
    void revealCurrent(bool centre);
    void loadVisible();
    QSize thumbPixels() const;

    void changed(ThumbsChanges changes);

    ThumbsParts parts_;
    ThumbsCommands& commands_;
    ThumbnailCache& thumbs_;
    GridLayout layout_;
    int reportedColumns_ = 0;
    int painted_ = 0;
    QTimer loadTimer_;
};
