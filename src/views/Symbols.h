#pragma once
// The few line symbols the panes draw (check, cross, chevrons, star, lock,
// warning, crown, wand, stack, play, folder), as painter paths so they look
// the same on every desktop whatever icon theme is installed.

#include <QColor>
#include <QRectF>

class QPainter;

enum class Symbol { checkmark, xmark, chevronLeft, chevronRight, star, lockClosed, lockOpen, warning, crown, wand,
                    stack, play, folder, person };

namespace Symbols {

// Draws the symbol fitted into the box; weight is the stroke width in points
// (filled symbols ignore it).
void draw(QPainter& painter, Symbol symbol, QRectF box, const QColor& color, double weight = 1.5);

}  // namespace Symbols
