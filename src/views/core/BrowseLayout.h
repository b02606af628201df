#pragma once
// Geometry of the thumbnail views: the grid's columns, sections and rows, the
// filmstrip's cells, and where marks and badges sit on a thumbnail cell.
// Pure arithmetic, so the widgets paint and hit-test only what is visible and
// the tests check every rule without a window.

#include "model/Model.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- grid

struct GridSection {
    QString folder;
    QString title;
    QList<qint64> items;

    bool operator==(const GridSection&) const = default;
};

namespace GridGeometry {

inline constexpr double padding = 24;
inline constexpr double columnGap = 16;
inline constexpr double rowGap = 18;
inline constexpr double captionGap = 7;
inline constexpr double captionHeight = 16;
inline constexpr double headerHeight = 10 + 18 + 2;  // space above, the row, space below

// Columns for a pane width: whole (width - 48 + 16) / 216, at least 2.
int columns(double width);

// Folder runs of the visible photos, when the grid shows sections: sorted by
// folder, two folders or more in the folder, and at least two runs.
std::optional<QList<GridSection>> sections(const QList<qint64>& visible, const QList<Photo>& photos,
                                           bool sortedByFolder, int folderCount,
                                           const std::optional<QString>& folderURL);

}  // namespace GridGeometry

// The laid-out grid: rows of cells (and section headers) with their tops, so
// the visible rows are found by binary search and a cell's place in O(1).
class GridLayout {
public:
    struct Row {
        double top = 0;
        double height = 0;
        int section = -1;  // a header row: the section's index; else -1
        int first = 0;     // a cell row: index of its first item in items()
        int count = 0;     // a cell row: its cells
    };

    GridLayout() = default;
    // Without sections every visible photo in one run.
    GridLayout(double width, const QList<qint64>& visible, const std::optional<QList<GridSection>>& sections);

    int columns() const { return columns_; }
    double cellWidth() const { return cellWidth_; }
    double thumbHeight() const { return cellWidth_ * 2 / 3; }
    double cellHeight() const { return thumbHeight() + GridGeometry::captionGap + GridGeometry::captionHeight; }
    double contentHeight() const { return height_; }
    const std::vector<Row>& rows() const { return rows_; }
    const QList<qint64>& items() const { return items_; }
    const QList<GridSection>& sections() const { return sections_; }

    // The rows that meet [top, top + height).
    std::pair<int, int> visibleRows(double top, double height) const;
    // The cell of a photo id, when it has one.
    std::optional<QRectF> cellRect(qint64 id) const;
    QRectF cellRectAt(int itemIndex) const;
    std::optional<qint64> idAt(QPointF point) const;
    // The header row's rectangle of a section.
    QRectF headerRect(const Row& row) const;

    // The least scroll that shows the rect fully (unchanged when it is shown).
    static double reveal(QRectF rect, double scrollTop, double viewHeight, double contentHeight);
    // The scroll that centres the rect vertically, within the content.
    static double centre(QRectF rect, double viewHeight, double contentHeight);

private:
    void addCells(const QList<qint64>& ids);

    double width_ = 0;
    int columns_ = 2;
    double cellWidth_ = 0;
    double height_ = 0;
    std::vector<Row> rows_;
    QList<qint64> items_;
    QList<GridSection> sections_;
    QHash<qint64, int> indexOf_;  // first item index of an id
    std::vector<int> rowOfItem_;
};

// ---------------------------------------------------------------- filmstrip

namespace FilmstripGeometry {

inline constexpr double cellWidth = 84;
inline constexpr double cellHeight = 56;
inline constexpr double gap = 6;
inline constexpr double margin = 12;
inline constexpr double height = 88;

double contentWidth(int count);
QRectF cellRect(int index, double stripHeight = height);
// The offset that centres the cell horizontally, within the content.
double centredOffset(int index, int count, double visibleWidth);
// The cells that meet [offset, offset + width): first and one past the last.
std::pair<int, int> visibleRange(double offset, double visibleWidth, int count);
std::optional<int> indexAt(double x, double y, int count, double stripHeight = height);

}  // namespace FilmstripGeometry

// ---------------------------------------------------------------- thumbnail cells

// The constants in which the filmstrip's and the grid's cells differ.
struct ThumbStyle {
    double flagSize;
    double flagInset;
    double labelSize;
    double labelInset;
    bool smallBadges;
    bool large;  // selection highlight
    double rejectOpacity;

    static const ThumbStyle& strip();
    static const ThumbStyle& grid();
};

namespace ThumbGeometry {

inline constexpr double cornerRadius = 4;
inline constexpr double burstBarHeight = 3;

QRectF flagDot(QRectF picture, const ThumbStyle& style);
QRectF labelDot(QRectF picture, const ThumbStyle& style);
// The star chip of a strip cell, for a text of the given size.
QRectF starChip(QRectF picture, QSizeF textSize);
QRectF burstBar(QRectF picture);
// The cell's picture drawn aspect-fill and centred: the part of the image shown.
QRectF fillSource(QSizeF image, QSizeF cell);

// The selection look.
struct Highlight {
    double dimOpacity;  // 1 when not dimmed
    bool tint;          // blue tint over the cell
    double innerWidth;  // 0: no inner border
    bool innerWhite;    // white (current) or blue (in the selection)
    double ringOutset;  // 0: no outer ring
    double ringWidth;
};
Highlight highlight(bool current, bool inSelection, bool dimmed, bool large);

}  // namespace ThumbGeometry
