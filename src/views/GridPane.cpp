/*
 * Draws the visible photos as a scrolling grid and turns mouse input into commands. relayout
 * builds layout_ from the browse and folder state; painting, hit testing, scrolling and tooltips
 * read that one layout in content coordinates, which differ from viewport coordinates by
 * scrollTop. A change of the list or the width therefore rebuilds the layout before anything
 * scrolls to a cell. Painting arms loadTimer_ when a thumbnail is missing, loadVisible then asks
 * the cache for the rows on screen, and the cache's ready signal repaints.
 */
#include "views/GridPane.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "views/SmallWidgets.h"
#include "views/Symbols.h"
#include "views/Theme.h"
#include "views/ThumbnailCache.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <cmath>

GridPane::GridPane(const ThumbsParts& parts, ThumbsCommands& commands, ThumbnailCache& thumbnails, QWidget* parent)
    : QAbstractScrollArea(parent), parts_(parts), commands_(commands), thumbs_(thumbnails) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // paintEvent fills the dirty rectangle itself, so Qt need not clear the viewport first.
    // Without that fill, this attribute would leave stale pixels between the cells.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(40);
    // Whoever arms the timer leaves it alone while it runs. A burst of scroll steps thus makes one
    // request, and a long scroll still loads on the way instead of waiting for its end.
    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(60);
    connect(&loadTimer_, &QTimer::timeout, this, &GridPane::loadVisible);

    auto repaint = [this] { viewport()->update(); };
    connect(&parts_.model, &ThumbsModel::changed, this, &GridPane::changed);
    connect(&thumbs_, &ThumbnailCache::ready, this, repaint);
}

// Several flags can arrive in one call, so the tests are not exclusive. Layout changes come before
// the reveal for the current photo, which has to look up its cell in the new rows.
void GridPane::changed(ThumbsChanges changes) {
    if (changes & ThumbsChange::visible) {
        relayout();
        revealCurrent(false);
    }
    // No reveal here: these changes rebuild the rows but leave the scroll position, apart from
    // what the new range clamps.
    if (changes & (ThumbsChange::photos | ThumbsChange::folder | ThumbsChange::sortOrder))
        relayout();
    if (changes & ThumbsChange::current)
        revealCurrent(false);
    if (changes & ThumbsChange::cells)
        viewport()->update();
}

double GridPane::layoutWidth() const {
    // The scroll bar's room is set aside whether it shows or not: a bar that
    // comes or goes with the rows never changes the columns, so it can never
    // make itself needed or unneeded again.
    const QScrollBar* bar = verticalScrollBar();
    // A transient bar floats over the content and takes no room. With a 14 pixel bar, a pane 1000
    // wide lays out 986, or the full 1000 when the bar is transient.
    const bool overlay = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar);
    const int extent = overlay ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    return std::max(0, contentsRect().width() - extent);
}

void GridPane::relayout() {
    const double width = layoutWidth();
    const auto sections = GridGeometry::sections(parts_.browse.visible(), parts_.folder.photos(),
                                                 parts_.folder.sortOrder() == SortOrder::folder,
                                                 parts_.folder.folderCount(), parts_.folder.folderURL());
    layout_ = GridLayout(width, parts_.browse.visible(), sections);
    // Only a resize across a threshold writes the column count.
    if (layout_.columns() != reportedColumns_ && isVisible()) {
        // Stored before the command runs, so a relayout set off by the command finds the count
        // already reported and does not send it again.
        reportedColumns_ = layout_.columns();
        commands_.setGridColumns(reportedColumns_);
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Rounded up so the last fraction of a pixel can be reached: content 1200.3 high in a viewport
    // of 800 gives a range of 0 to 401. Shrinking the range can move the scroll value, so callers
    // that need the old position read it first.
    bar->setRange(0, std::max(0, int(std::ceil(layout_.contentHeight())) - viewport()->height()));
    viewport()->update();
}

double GridPane::scrollTop() const {
    return verticalScrollBar()->value();
}

void GridPane::setScrollTop(double top) {
    verticalScrollBar()->setValue(int(std::lround(top)));
}

void GridPane::scrollContentsBy(int dx, int dy) {
    // What stays on screen is moved, only the uncovered strip is painted.
    viewport()->scroll(dx, dy);
    if (!loadTimer_.isActive())
        loadTimer_.start();
}

QSize GridPane::thumbPixels() const {
    const double dpr = devicePixelRatioF();
    // Device pixels, rounded: a cell 160.4 wide at a ratio of 1.5 gives 241. paintEvent and
    // loadVisible both take the size from here, so what is looked up is what was asked for.
    return QSize(int(std::round(layout_.cellWidth() * dpr)), int(std::round(layout_.thumbHeight() * dpr)));
}

ThumbCellValues GridPane::values(qint64 id) const {
    return parts_.model.cellValues(id, lengths_);
}

void GridPane::paintHeader(QPainter& p, const GridLayout::Row& row, double top) {
    const GridSection& section = layout_.sections()[row.section];
    // From content to viewport coordinates, then 10 pixels off the top and 2 off the bottom, which
    // sets the header text nearer to its own section than to the one above.
    const QRectF box = layout_.headerRect(row).translated(0, -top).adjusted(0, 10, 0, -2);
    double x = box.left();
    Symbols::draw(p, Symbol::folder, QRectF(x, box.center().y() - 7, 16, 14), Theme::text2, 1.3);
    x += 16 + 8;
    p.setFont(SmallPaint::font(13, QFont::DemiBold));
    p.setPen(Theme::text);
    const double titleWidth = QFontMetricsF(p.font()).horizontalAdvance(section.title);
    p.drawText(QRectF(x, box.top(), titleWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, section.title);
    x += titleWidth + 8;
    p.setFont(SmallPaint::font(12));
    p.setPen(Theme::text2);
    p.drawText(QRectF(x, box.top(), 200, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::number(section.items.size()));
}

void GridPane::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect dirty = event->rect();
    p.fillRect(dirty, Theme::viewer);
    const double top = scrollTop();
    // The rows are looked up with 6 pixels to spare above and below the dirty strip. Only these
    // rows are walked, so painted_ counts the cells of this paint, not those on screen.
    const auto [first, last] = layout_.visibleRows(top + dirty.top() - 6, dirty.height() + 12);
    const QSize pixels = thumbPixels();
    const auto& rows = layout_.rows();
    painted_ = 0;
    bool missing = false;
    for (int r = first; r < last; ++r) {
        const GridLayout::Row& row = rows[r];
        // A row with a section index is a header; photo rows have a negative one.
        if (row.section >= 0) {
            paintHeader(p, row, top);
            continue;
        }
        for (int i = row.first; i < row.first + row.count; ++i) {
            const qint64 id = layout_.items()[i];
            // Ids are indices into photos(). The layout keeps those of its last build, so each is
            // checked against the list as it is now.
            if (id < 0 || id >= parts_.folder.photos().size())
                continue;
            const QString& url = parts_.folder.photos()[id].displayURL;
            const QImage thumb = thumbs_.cell(url, pixels);
            missing = missing || !thumbs_.has(url, pixels);
            ThumbPainter::paintGridCell(p, layout_.cellRectAt(i).translated(0, -top), layout_.thumbHeight(), values(id),
                                        thumb);
            ++painted_;
        }
    }
    if (missing && !loadTimer_.isActive())
        loadTimer_.start();
}

// Takes the whole viewport, not the last dirty strip, because several paints and scroll steps may
// have passed since the timer was armed.
void GridPane::loadVisible() {
    const auto [first, last] = layout_.visibleRows(scrollTop(), viewport()->height());
    QStringList urls;
    for (int r = first; r < last; ++r) {
        const GridLayout::Row& row = layout_.rows()[r];
        for (int i = row.first; i < row.first + row.count; ++i) {
            const qint64 id = layout_.items()[i];
            if (id >= 0 && id < parts_.folder.photos().size())
                urls.append(parts_.folder.photos()[id].displayURL);
        }
    }
    // The corner radius is scaled to device pixels to match the size beside it.
    thumbs_.want(urls, thumbPixels(), ThumbGeometry::cornerRadius * devicePixelRatioF());
}

// Does nothing when the current photo has no cell in the layout. The closing update is needed
// because the current photo may have changed without any scrolling.
void GridPane::revealCurrent(bool centre) {
    const auto rect = layout_.cellRect(parts_.browse.current());
    if (!rect)
        return;
    const double h = viewport()->height();
    setScrollTop(centre ? GridLayout::centre(*rect, h, layout_.contentHeight())
                        : GridLayout::reveal(*rect, scrollTop(), h, layout_.contentHeight()));
    viewport()->update();
}

void GridPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The columns change with the width and the rows move: what was on
    // screen stays there. The current photo when it was in view, else the
    // photo that began the top row.
    const double top = scrollTop();
    const double oldHeight = event->oldSize().height() - (height() - viewport()->height());
    const qint64 current = parts_.browse.current();
    const auto wasAt = layout_.cellRect(current);
    // Measured against the old layout and old height; a partly visible cell counts. With top 300
    // and height 600, a cell from 880 to 1000 is shown, since 880 lies above 900.
    const bool currentShown = wasAt && oldHeight > 0 && wasAt->bottom() > top && wasAt->top() < top + oldHeight;
    std::optional<qint64> anchor;
    if (!currentShown && top > 0) {
        const auto [first, last] = layout_.visibleRows(top, std::max(1.0, oldHeight));
        for (int r = first; r < last && !anchor; ++r) {
            const GridLayout::Row& row = layout_.rows()[r];
            // Takes the first photo row that is not cut off at the top. The pixel of slack covers
            // the rounding in setScrollTop: a row at 199.6 is scrolled to 200 and still has to
            // match.
            if (row.section < 0 && row.count > 0 && layout_.cellRectAt(row.first).top() >= top - 1)
                anchor = layout_.items()[row.first];
        }
    }
    // From here on layout_ is the new one; the position, the current cell and the anchor had to be
    // read above. At the very top there is no anchor, and the grid stays there.
    relayout();
    if (currentShown) {
        revealCurrent(false);
    } else if (anchor) {
        if (const auto at = layout_.cellRect(*anchor))
            setScrollTop(at->top());
    }
}

void GridPane::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Zero differs from a real column count, so relayout reports it even if the width is the same
    // as when the pane was hidden.
    reportedColumns_ = 0;  // coming on screen writes the count
    relayout();
    revealCurrent(true);
}

void GridPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const auto id = layout_.idAt(event->position() + QPointF(0, scrollTop()));
    if (id)
        commands_.click(*id, event->modifiers());
}

void GridPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Qt delivers the first press of a double click as an ordinary press, so the click command has
    // already run for that photo.
    const auto id = layout_.idAt(event->position() + QPointF(0, scrollTop()));
    if (!id)
        return;
    commands_.openInLoupe(*id);
}

bool GridPane::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    // Pointing at an Assist badge tells why it is there.
    auto* help = static_cast<QHelpEvent*>(event);
    const QPointF at = QPointF(help->pos()) + QPointF(0, scrollTop());
    QString text;
    if (const auto id = layout_.idAt(at); id && *id >= 0 && *id < parts_.folder.photos().size()) {
        // The id came from this same layout, so its rectangle is taken without a test. Cell,
        // picture and pointer all stay in content coordinates here.
        const QRectF cell = *layout_.cellRect(*id);
        const QRectF picture(cell.left(), cell.top(), cell.width(), layout_.thumbHeight());
        text = ThumbPainter::badgeHelp(picture, values(*id), false, at);
    }
    if (text.isEmpty()) {
        // Moving off a badge has to remove the text of the last one. The event counts as handled
        // either way, so the base class does not see it.
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(text), viewport());
    }
    return true;
}
