#pragma once
// The drawing pieces of the map views: the pin of a group of photos (a small
// thumbnail card with a coloured ring, a count badge or a flag dot, and a
// pointer whose tip marks the place), the pointer's triangle, and the frame
// of the placement bar's rows.

#include "model/Model.h"

#include <QImage>
#include <QMargins>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace MapPins {

struct Pin {
    int count = 1;
    Flag flag = Flag::none;  // the cover's flag
    bool isCurrent = false;
    bool isSelected = false;
};

// The card: 66 × 46 for the current photo's group, else 54 × 38.
QSizeF cardSize(const Pin& pin);
QColor ringColour(const Pin& pin);
// "999+" from 1000; empty for a single photo.
QString badgeText(int count);
// Only a single picked or rejected photo's pin is drawn dimmed (rejects).
double opacity(const Pin& pin);

// The pointer: top-left, top-right, middle of the bottom edge.
QPainterPath triangle(const QRectF& rect);

// The pin as an image of dpr device pixels per point, and where its tip lies
// in the image (in points). The thumbnail may be null (a grey card).
struct Rendered {
    QImage image;
    QPointF tip;
};
Rendered render(const Pin& pin, const QImage& thumbnail, double dpr);

// The placement bar's row frame: padding, then a rounded bar-coloured fill
// and its border (pick-coloured when highlighted).
QMargins barPadding(bool highlight);
void paintBar(QPainter& painter, const QRectF& rect, bool highlight);

}  // namespace MapPins

// A row of the placement bar: lay the row's widgets out in it; it keeps the
// padding and paints the frame behind them.
class BarFrame : public QWidget {
    Q_OBJECT
public:
    explicit BarFrame(bool highlight = false, QWidget* parent = nullptr);
    void setHighlight(bool highlight);
    bool highlight() const { return highlight_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool highlight_;
};
