/*
 * Lays out and paints a foldable folder tree as a scrolling list, and turns clicks into calls on
 * the library. The list holds its own copy of the visible rows, which is replaced whenever the
 * library signals a folder change. Painting, hit testing and tool tips share the same rectangle
 * functions, so what is drawn and what reacts to the mouse stay aligned. Selection and folded
 * state are not copied: they are read from the library at the moment they are needed.
 */
#include "views/FolderSidebar.h"

#include "library/FolderState.h"
#include "library/Library.h"
#include "views/CommonWidgets.h"
#include "views/SmallWidgets.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

// ---------------------------------------------------------------- FolderRow

namespace {

QFont nameFont(bool root) {
    return SmallPaint::font(12, root ? QFont::DemiBold : QFont::Normal);
}

QFont countFont() {
    return SmallPaint::font(11, QFont::Normal, true);
}

// A negative depth counts as zero. Depth 2 gives 2 * 14 + 2 = 30 points from the row's left edge.
double indent(int depth) {
    return std::max(0, depth) * FolderRow::indentStep + FolderRow::leading;
}

}  // namespace

// This space is set aside for rows without children too, since the icon is placed from its right
// edge. Names at one depth therefore line up whether or not a row can fold.
QRectF FolderRow::chevronRect(const QRectF& row, int depth) {
    return QRectF(row.left() + indent(depth), row.center().y() - chevronSize.height() / 2, chevronSize.width(),
                  chevronSize.height());
}

QRectF FolderRow::iconRect(const QRectF& row, int depth) {
    const QRectF chevron = chevronRect(row, depth);
    return QRectF(chevron.right() + spacing, row.top(), iconWidth, row.height());
}

// Anchored to the right edge, with the width rounded up to a whole point so that a fractional
// advance does not cut the last digit. It must measure with the font that paint() uses.
QRectF FolderRow::countRect(const QRectF& row, const QString& count) {
    const double w = std::ceil(QFontMetricsF(countFont()).horizontalAdvance(count));
    return QRectF(row.right() - trailing - w, row.top(), w, row.height());
}

// Takes what the icon and the count leave over. In a row from 0 to 200 at depth 1 with a count 20
// wide, the icon ends at 50, so the name starts at 54; the count starts at 172, so the name ends
// at 160. A deep row in a narrow list gets width zero, not a negative one.
QRectF FolderRow::nameRect(const QRectF& row, int depth, const QString& count) {
    const double left = iconRect(row, depth).right() + spacing;
    // The flexible space between name and count is never under 4 points.
    const double right = countRect(row, count).left() - spacing - 4 - spacing;
    return QRectF(left, row.top(), std::max(0.0, right - left), row.height());
}

QString FolderRow::shownName(const QString& name, bool root, double width) {
    return QFontMetricsF(nameFont(root)).elidedText(name, Qt::ElideMiddle, width);
}

void FolderRow::paint(QPainter& p, const QRectF& row) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath back;
        back.addRoundedRect(row, 5, 5);
        p.fillPath(back, Theme::control);
    }
    const int depth = node.depth;
    const bool root = depth == 0;
    if (node.hasChildren) {
        // Pointing down while open, right while folded.
        const QRectF chevron = chevronRect(row, depth);
        const QRectF glyph(chevron.center().x() - 4, chevron.center().y() - 4.5, 8, 9);
        p.save();
        // The symbol points right, so the painter is turned a quarter clockwise about the
        // chevron's centre. Moving the origin there and back keeps the glyph in place, and the
        // inner save and restore keep the turn off the icon and text.
        if (!collapsed) {
            p.translate(chevron.center());
            p.rotate(90);
            p.translate(-chevron.center());
        }
        Symbols::draw(p, Symbol::chevronRight, glyph, Theme::text2, 1.8);
        p.restore();
    }
    const QRectF icon = iconRect(row, depth);
    // The root test comes first: a selected root keeps its own symbol and shows the selection by
    // colour and background alone.
    const Symbol symbol = root ? Symbol::photoOnRectangle : selected ? Symbol::folderFill : Symbol::folder;
    Symbols::draw(p, symbol, QRectF(icon.left(), icon.center().y() - 7, icon.width(), 14),
                  selected ? Theme::pick : Theme::text2, 1.2);
    const QString count = QString::number(node.count);
    const QRectF name = nameRect(row, depth, count);
    p.setFont(nameFont(root));
    p.setPen(Theme::text);
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, shownName(node.name, root, name.width()));
    p.setFont(countFont());
    p.setPen(Theme::text2);
    p.drawText(countRect(row, count), Qt::AlignRight | Qt::AlignVCenter, count);
    p.restore();
}

// ---------------------------------------------------------------- FolderList

FolderList::FolderList(Library& library, QWidget* parent) : QAbstractScrollArea(parent), lib_(library) {
    setObjectName(QStringLiteral("folderList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt no longer clears the background with this set, so paintEvent() has to fill the whole
    // dirty area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(int(FolderRow::height + rowGap));
    // The signal covers later changes only; the direct call below does the first fill.
    connect(&lib_, &Library::folderChanged, this, &FolderList::reload);
    reload();
}

// Viewport coordinates, so the scroll offset is taken off. Row 3 at offset 50 starts at 3 * 27 -
// 50 = 31.
QRectF FolderList::rectAt(int index) const {
    return QRectF(sidePadding, index * (FolderRow::height + rowGap) - scrollTop(),
                  std::max(0.0, viewport()->width() - 2 * sidePadding), FolderRow::height);
}

// There is one gap fewer than there are rows: ten rows need 260 + 9 + 12 = 281. The empty list
// returns early, otherwise it would count minus one gap plus the padding.
double FolderList::contentHeight() const {
    if (rows_.isEmpty())
        return 0;
    return rows_.size() * FolderRow::height + (rows_.size() - 1) * rowGap + bottomPadding;
}

std::optional<QRectF> FolderList::rowRect(const QString& path) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].path == path)
            return rectAt(i);
    return std::nullopt;
}

// None has two meanings here: the path is not shown, or its row has no children to fold.
std::optional<QRectF> FolderList::chevronRect(const QString& path) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].path == path)
            return rows_[i].hasChildren ? std::optional(FolderRow::chevronRect(rectAt(i), rows_[i].depth))
                                        : std::nullopt;
    return std::nullopt;
}

std::optional<int> FolderList::rowAt(QPointF point) const {
    const double step = FolderRow::height + rowGap;
    const double y = point.y() + scrollTop();
    // Tested before the division, because int() cuts towards zero and would turn a point just
    // above the list into row 0.
    if (y < 0)
        return std::nullopt;
    const int index = int(y / step);
    // The second test rejects the gap between rows: y = 26.5 divides to row 0 but lies below its
    // 26 points.
    if (index >= rows_.size() || y - index * step > FolderRow::height)
        return std::nullopt;
    if (point.x() < sidePadding || point.x() > viewport()->width() - sidePadding)
        return std::nullopt;
    return index;
}

int FolderList::scrollTop() const {
    return verticalScrollBar()->value();
}

void FolderList::setScrollTop(int top) {
    verticalScrollBar()->setValue(top);
}

// A row counts as the top one until its gap has scrolled past as well: offset 60 gives 60 / 27, so
// row 2.
std::optional<QString> FolderList::topPath() const {
    if (rows_.isEmpty())
        return std::nullopt;
    const int index = std::clamp(int(scrollTop() / (FolderRow::height + rowGap)), 0, int(rows_.size()) - 1);
    return rows_[index].path;
}

void FolderList::reload() {
    // The row at the top keeps its place on screen while rows come and go
    // around it, so a scan that streams in folders above it does not move
    // what the reader is looking at.
    const double step = FolderRow::height + rowGap;
    std::optional<QString> anchor;
    double within = 0;
    // At offset 0 there is no anchor, so the list stays at its very top and new first rows come
    // into view.
    if (!rows_.isEmpty() && scrollTop() > 0) {
        const int index = std::clamp(int(scrollTop() / step), 0, int(rows_.size()) - 1);
        anchor = rows_[index].path;
        within = scrollTop() - index * step;
    }
    QList<FolderNode> rows = lib_.folder().visibleFolderRows();
    const bool same = rows == rows_;
    rows_ = std::move(rows);
    // Has to come before the scroll below, since the bar cuts a value to its current range and the
    // old range may be too short for the new rows.
    updateRange();
    if (anchor && !same) {
        for (int i = 0; i < rows_.size(); ++i)
            if (rows_[i].path == *anchor) {
                // With row 4 at the top and 10 points scrolled off, the offset was 118. Two rows
                // arriving above make it row 6, and 6 * 27 + 10 = 172 shows it at the same height.
                setScrollTop(int(std::lround(i * step + within)));
                break;
            }
    }
    // Needed even when the rows are equal, because a change of selection alters only the painting.
    viewport()->update();
}

void FolderList::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The maximum is what does not fit: 281 points of content in a viewport of 200 give 81. Zero
    // when all fits, which also hides the bar.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight())) - viewport()->height()));
}

void FolderList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void FolderList::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect dirty = event->rect();
    p.fillRect(dirty, Theme::panel);
    const double step = FolderRow::height + rowGap;
    // Only rows that meet the dirty area are painted. The end is exclusive: at offset 0, a dirty
    // area from 0 to 99 gives first 0 and last 4.
    const int first = std::max(0, int((scrollTop() + dirty.top()) / step));
    const int last = std::min(int(rows_.size()), int((scrollTop() + dirty.bottom()) / step) + 1);
    const QString& selected = lib_.folder().selectedFolder();
    const QSet<QString>& collapsed = lib_.folder().collapsedFolders();
    for (int i = first; i < last; ++i) {
        const FolderNode& node = rows_[i];
        FolderRow{node, node.path == selected, collapsed.contains(node.path)}.paint(p, rectAt(i));
    }
}

void FolderList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const auto index = rowAt(event->position());
    if (!index)
        return;
    // Copied: either call may rebuild the rows.
    const FolderNode node = rows_[*index];
    // The chevron counts only on rows that have children; on others a click in that space selects
    // the folder like the rest of the row.
    if (node.hasChildren && FolderRow::chevronRect(rectAt(*index), node.depth).contains(event->position()))
        lib_.toggleCollapsed(node.path);
    else
        lib_.selectFolder(node.path);
}

bool FolderList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto index = rowAt(help->pos());
        if (!index) {
            // Takes down a tip left over from a row when the pointer rests on a gap or below the
            // last row.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const FolderNode& node = rows_[*index];
        const QRectF row = rectAt(*index);
        const QRectF chevron = FolderRow::chevronRect(row, node.depth);
        QString text = FolderRow::toolTip(node);
        if (node.hasChildren && chevron.contains(help->pos()))
            text = lib_.folder().collapsedFolders().contains(node.path) ? QStringLiteral("Expand")
                                                                        : QStringLiteral("Collapse");
        // The row's rectangle tells Qt to drop the tip once the pointer leaves that row.
        QToolTip::showText(help->globalPos(), plainToolTip(text), viewport(), row.toAlignedRect());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------- FolderSidebar

FolderSidebar::FolderSidebar(Library& library, QWidget* parent) : QWidget(parent), lib_(library) {
    setObjectName(QStringLiteral("folderSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);
    row->addWidget(new SectionTitle(QStringLiteral("Folders"), header), 0, Qt::AlignVCenter);
    row->addStretch(1);
    hide_ = new SymbolButton(Symbol::sidebar, 12, QSize(18, 18), header);
    hide_->setObjectName(QStringLiteral("hideFolders"));
    hide_->setColor(Theme::text2);
    // The same words whatever key the folder list is bound to.
    hide_->setToolTip(QStringLiteral("Hide folders (F)"));
    // The button does not hide this widget itself; it only passes the wish to the library.
    connect(hide_, &QAbstractButton::clicked, this, [this] { lib_.setShowFolders(false); });
    row->addWidget(hide_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    list_ = new FolderList(lib_, this);
    column->addWidget(list_, 1);
}

void FolderSidebar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panel);
}
