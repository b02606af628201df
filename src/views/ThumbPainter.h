#pragma once
// Paints one photo as a thumbnail cell: the filmstrip's small cell and the
// grid's larger cell with its caption. Both lay the same marks and badges
// over the picture and draw the selection state; the containers pass plain
// values and the thumbnail, and paint only the cells on screen.

#include "assist/Grouping.h"
#include "model/Model.h"

#include <QImage>
#include <QRectF>

#include <optional>

class ClipLengths;
class Library;
class QPainter;

struct ThumbCellValues {
    const Photo* photo = nullptr;
    Mark mark;
    bool selected = false;     // the current photo
    bool inSelection = false;  // in the multi-selection
    bool dimmed = false;
    std::optional<BurstInfo> burst;
    std::optional<AssistNote> note;
    bool collapsed = false;
    std::optional<QString> clipLength;  // a clip's length text, once known
};

namespace ThumbPainter {

inline const QColor placeholder{38, 38, 38};

// What a filmstrip or grid cell shows of the photo with this id; a clip's
// length is asked of lengths, which reads it once in the background.
ThumbCellValues cellValues(const Library& library, ClipLengths& lengths, qint64 id);

// The filmstrip's cell.
void paintThumbCell(QPainter& painter, QRectF cell, const ThumbCellValues& values, const QImage& thumb);
// The grid's cell: the 3 : 2 picture of the given height, then the caption row.
void paintGridCell(QPainter& painter, QRectF cell, double pictureHeight, const ThumbCellValues& values,
                   const QImage& thumb);
// The colour of a burst's bar, one of six by its id.
QColor burstColor(int id);
// The help of the Assist badge under point, for a picture drawn at picture;
// empty elsewhere.
QString badgeHelp(QRectF picture, const ThumbCellValues& values, bool small, QPointF point);

}  // namespace ThumbPainter
