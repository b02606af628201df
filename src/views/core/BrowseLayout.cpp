/*
 * Turns pane widths, photo ids and scroll positions into rectangles, and points back into ids or
 * indexes. The grid is laid out once, in the GridLayout constructor, which stacks rows downwards
 * while height_ serves as the running y position. Later queries only read the rows and the index
 * tables filled along the way, so a new width or photo list needs a new layout. Filmstrip cells
 * share one pitch, so their positions are computed directly with nothing stored. The thumbnail
 * helpers place marks relative to a picture rectangle passed in.
 */
#include "views/core/BrowseLayout.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

// ------------------------------------------------------------------ grid

namespace GridGeometry {

// A column needs 200 plus a 16 gap, and the last column's gap is added back. Width 680 gives 648 /
// 216 = 3 columns of exactly 200; one unit less gives 2 wider ones.
int columns(double width) {
    const int whole = int(std::trunc((width - 48 + 16) / 216));
    return whole < 3 ? 2 : whole;
}

std::optional<QList<GridSection>> sections(const QList<qint64>& visible, const QList<Photo>& photos,
                                           bool sortedByFolder, int folderCount,
                                           const std::optional<QString>& folderURL) {
    if (!sortedByFolder || folderCount < 2)
        return std::nullopt;
    const QString rootTitle = folderURL ? QFileInfo(*folderURL).fileName() : QString();
    QList<GridSection> runs;
    for (qint64 id : visible) {
        // Ids are used as indexes into photos, so one outside the list is dropped from the
        // sections.
        if (id < 0 || id >= photos.size())
            continue;
        const QString& folder = photos[id].folder;
        // Only neighbours are merged: a folder that comes back after another one starts a second
        // section, so visible must already be in folder order.
        if (!runs.isEmpty() && runs.last().folder == folder) {
            runs.last().items.append(id);
            continue;
        }
        runs.append({folder, folder.isEmpty() ? rootTitle : folder, {id}});
    }
    if (runs.size() < 2)
        return std::nullopt;
    return runs;
}

}  // namespace GridGeometry

GridLayout::GridLayout(double width, const QList<qint64>& visible, const std::optional<QList<GridSection>>& sections)
    : width_(width), columns_(GridGeometry::columns(width)) {
    using namespace GridGeometry;
    // The floor of 10 keeps cell sizes positive when the pane is narrower than its padding and
    // gaps.
    cellWidth_ = std::max(10.0, (width - 2 * padding - columnGap * (columns_ - 1)) / columns_);
    height_ = padding;
    items_.reserve(visible.size());
    rowOfItem_.reserve(visible.size());
    if (sections) {
        sections_ = *sections;
        for (int s = 0; s < sections_.size(); ++s) {
            if (!rows_.empty())
                height_ += rowGap;
            // A header has count 0, and its first is the index the section's first item is about
            // to get. It must be pushed before addCells, which appends those items.
            rows_.push_back({height_, headerHeight, s, int(items_.size()), 0});
            height_ += headerHeight;
            addCells(sections_[s].items);
        }
    } else {
        addCells(visible);
    }
    height_ += padding;
}

// Each call starts on a fresh row, so sections never share one. Seven ids in 3 columns give rows
// of 3, 3 and 1. The items_, rowOfItem_ and rows_ entries must grow together, as cellRectAt goes
// from one to the other.
void GridLayout::addCells(const QList<qint64>& ids) {
    using namespace GridGeometry;
    for (qsizetype i = 0; i < ids.size(); i += columns_) {
        if (!rows_.empty())
            height_ += rowGap;
        const int count = int(std::min<qsizetype>(columns_, ids.size() - i));
        rows_.push_back({height_, cellHeight(), -1, int(items_.size()), count});
        for (int c = 0; c < count; ++c) {
            const qint64 id = ids[i + c];
            // A repeated id keeps its first position here, though each occurrence still gets a
            // cell.
            if (!indexOf_.contains(id))
                indexOf_.insert(id, int(items_.size()));
            items_.append(id);
            rowOfItem_.push_back(int(rows_.size()) - 1);
        }
        height_ += cellHeight();
    }
}

std::pair<int, int> GridLayout::visibleRows(double top, double height) const {
    const double bottom = top + height;
    // Both searches rely on rows being stored by increasing top without overlap. The first finds
    // the first row ending below top, the second the first row starting at or after bottom. A
    // range wholly inside a row gap gives two equal indexes, an empty range.
    auto first = std::lower_bound(rows_.begin(), rows_.end(), top,
                                  [](const Row& row, double y) { return row.top + row.height <= y; });
    auto last = std::lower_bound(first, rows_.end(), bottom, [](const Row& row, double y) { return row.top < y; });
    return {int(first - rows_.begin()), int(last - rows_.begin())};
}

QRectF GridLayout::cellRectAt(int itemIndex) const {
    // The index is not checked: it must lie within items().
    const Row& row = rows_[rowOfItem_[itemIndex]];
    const int column = itemIndex - row.first;
    const double x = GridGeometry::padding + column * (cellWidth_ + GridGeometry::columnGap);
    return QRectF(x, row.top, cellWidth_, cellHeight());
}

std::optional<QRectF> GridLayout::cellRect(qint64 id) const {
    const auto it = indexOf_.constFind(id);
    if (it == indexOf_.constEnd())
        return std::nullopt;
    return cellRectAt(*it);
}

std::optional<qint64> GridLayout::idAt(QPointF point) const {
    // The tiny height makes this a point query that yields one row at most. A header row has no
    // cells to test, so a point on it, like one in a gap, gives no id.
    const auto [first, last] = visibleRows(point.y(), 0.0001);
    for (int r = first; r < last; ++r) {
        const Row& row = rows_[r];
        for (int i = row.first; i < row.first + row.count; ++i)
            if (cellRectAt(i).contains(point))
                return items_[i];
    }
    return std::nullopt;
}

QRectF GridLayout::headerRect(const Row& row) const {
    return QRectF(GridGeometry::padding, row.top, width_ - 2 * GridGeometry::padding, row.height);
}

double GridLayout::reveal(QRectF rect, double scrollTop, double viewHeight, double contentHeight) {
    double top = scrollTop;
    // The bottom edge is handled first and the top edge last, so a rect taller than the view ends
    // up showing its top. A rect from 500 to 650 in a view of 400 at scroll 0 gives 250.
    if (rect.bottom() > top + viewHeight)
        top = rect.bottom() - viewHeight;
    if (rect.top() < top)
        top = rect.top();
    return std::clamp(top, 0.0, std::max(0.0, contentHeight - viewHeight));
}

double GridLayout::centre(QRectF rect, double viewHeight, double contentHeight) {
    return std::clamp(rect.center().y() - viewHeight / 2, 0.0, std::max(0.0, contentHeight - viewHeight));
}

// ------------------------------------------------------------------ filmstrip

namespace FilmstripGeometry {

double contentWidth(int count) {
    // Without this case, a count of 0 would subtract a gap that does not exist.
    if (count <= 0)
        return 2 * margin;
    return 2 * margin + count * cellWidth + (count - 1) * gap;
}

QRectF cellRect(int index, double stripHeight) {
    return QRectF(margin + index * (cellWidth + gap), (stripHeight - cellHeight) / 2, cellWidth, cellHeight);
}

double centredOffset(int index, int count, double visibleWidth) {
    // Cells near either end cannot be centred without scrolling past the content. With 10 cells in
    // a width of 400, index 5 gives 504 - 200 = 304, while index 0 gives 54 - 200, clamped to 0.
    const double max = std::max(0.0, contentWidth(count) - visibleWidth);
    return std::clamp(cellRect(index).center().x() - visibleWidth / 2, 0.0, max);
}

std::pair<int, int> visibleRange(double offset, double visibleWidth, int count) {
    const double pitch = cellWidth + gap;
    // Finds the first cell whose right edge lies beyond offset: at 95 that is cell 0, at 96, where
    // cell 0 ends, cell 1. Floor matters because the quotient can be negative; truncation would
    // already drop cell 0 at offset 50.
    const int first = std::clamp(int(std::floor((offset - margin - cellWidth) / pitch)) + 1, 0, count);
    // Using first as the lower bound keeps the range from running backwards.
    const int last = std::clamp(int(std::floor((offset + visibleWidth - margin) / pitch)) + 1, first, count);
    return {first, last};
}

std::optional<int> indexAt(double x, double y, int count, double stripHeight) {
    const int i = int(std::floor((x - margin) / (cellWidth + gap)));
    // The division also assigns the gap after a cell to that cell, so the rectangle test is
    // needed: x = 100 gives index 0, but cell 0 ends at 96.
    if (i < 0 || i >= count || !cellRect(i, stripHeight).contains(QPointF(x, y)))
        return std::nullopt;
    return i;
}

}  // namespace FilmstripGeometry

// ------------------------------------------------------------------ cells

const ThumbStyle& ThumbStyle::strip() {
    // The values are matched to the fields by position, so reordering ThumbStyle's members means
    // reordering them here and in grid().
    static const ThumbStyle style{15, 3, 8, 4, true, false, 0.40};
    return style;
}

const ThumbStyle& ThumbStyle::grid() {
    static const ThumbStyle style{20, 6, 10, 7, false, true, 0.45};
    return style;
}

namespace ThumbGeometry {

QRectF flagDot(QRectF picture, const ThumbStyle& style) {
    return QRectF(picture.right() - style.flagInset - style.flagSize, picture.top() + style.flagInset, style.flagSize,
                  style.flagSize);
}

QRectF labelDot(QRectF picture, const ThumbStyle& style) {
    return QRectF(picture.right() - style.labelInset - style.labelSize,
                  picture.bottom() - style.labelInset - style.labelSize, style.labelSize, style.labelSize);
}

// Sits in the bottom left corner, opposite the label dot, with the text's width padded by 3 on
// each side.
QRectF starChip(QRectF picture, QSizeF textSize) {
    const QSizeF chip(textSize.width() + 6, textSize.height());
    return QRectF(picture.left() + 3, picture.bottom() - 3 - chip.height(), chip.width(), chip.height());
}

QRectF burstBar(QRectF picture) {
    return QRectF(picture.left(), picture.top(), picture.width(), burstBarHeight);
}

QRectF fillSource(QSizeF image, QSizeF cell) {
    // An empty size would lead to a division by zero below, so the whole image is returned
    // instead.
    if (image.isEmpty() || cell.isEmpty())
        return QRectF(QPointF(0, 0), image);
    // The larger ratio makes the image cover the cell, and the overflow is cropped evenly. A 4000
    // x 6000 image in an 84 x 56 cell scales by 0.021, showing 4000 x 2667 from y = 1667.
    const double scale = std::max(cell.width() / image.width(), cell.height() / image.height());
    const QSizeF shown = cell / scale;
    return QRectF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                  shown.height());
}

Highlight highlight(bool current, bool inSelection, bool dimmed, bool large) {
    Highlight h{1.0, false, 0, false, 0, 0};
    if (dimmed)
        h.dimOpacity = 0.4;
    h.tint = inSelection && !current;
    // Current takes precedence over selected, so a photo that is both gets the white border and
    // ring without the tint. Dimming is independent of either.
    if (current) {
        h.innerWidth = large ? 3 : 2.5;
        h.innerWhite = true;
        h.ringOutset = large ? 4 : 3.5;
        h.ringWidth = large ? 3 : 2.5;
    } else if (inSelection) {
        h.innerWidth = large ? 4 : 3;
    }
    return h;
}

}  // namespace ThumbGeometry
