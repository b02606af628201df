#include "views/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Symbols {

namespace {

QPointF at(const QRectF& b, double x, double y) {
    return {b.left() + x * b.width(), b.top() + y * b.height()};
}

QPainterPath starPath(const QRectF& b) {
    QPainterPath path;
    const QPointF c = b.center();
    const double outer = std::min(b.width(), b.height()) / 2;
    const double inner = outer * 0.42;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? inner : outer;
        const QPointF p(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle) + outer * 0.08);
        i ? path.lineTo(p) : path.moveTo(p);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

void draw(QPainter& painter, Symbol symbol, QRectF box, const QColor& color, double weight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF b = box;
    switch (symbol) {
    case Symbol::checkmark: {
        QPainterPath p;
        p.moveTo(at(b, 0.12, 0.55));
        p.lineTo(at(b, 0.40, 0.82));
        p.lineTo(at(b, 0.90, 0.20));
        painter.drawPath(p);
        break;
    }
    case Symbol::xmark:
        painter.drawLine(at(b, 0.2, 0.2), at(b, 0.8, 0.8));
        painter.drawLine(at(b, 0.8, 0.2), at(b, 0.2, 0.8));
        break;
    case Symbol::chevronLeft:
    case Symbol::chevronRight: {
        const bool left = symbol == Symbol::chevronLeft;
        QPainterPath p;
        p.moveTo(at(b, left ? 0.62 : 0.38, 0.15));
        p.lineTo(at(b, left ? 0.32 : 0.68, 0.5));
        p.lineTo(at(b, left ? 0.62 : 0.38, 0.85));
        painter.drawPath(p);
        break;
    }
    case Symbol::star:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(starPath(b));
        break;
    case Symbol::lockClosed:
    case Symbol::lockOpen: {
        const QRectF body(at(b, 0.18, 0.45), at(b, 0.82, 0.95));
        painter.setBrush(symbol == Symbol::lockClosed ? QBrush(color) : Qt::NoBrush);
        painter.drawRoundedRect(body, 1.5, 1.5);
        painter.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        const double shift = symbol == Symbol::lockOpen ? 0.28 : 0;
        shackle.moveTo(at(b, 0.30 + shift, 0.45));
        shackle.lineTo(at(b, 0.30 + shift, 0.30));
        shackle.arcTo(QRectF(at(b, 0.30 + shift, 0.06), at(b, 0.70 + shift, 0.50)), 180, -180);
        if (symbol == Symbol::lockClosed)
            shackle.lineTo(at(b, 0.70, 0.45));
        painter.drawPath(shackle);
        break;
    }
    case Symbol::warning: {
        QPainterPath p;
        p.moveTo(at(b, 0.5, 0.08));
        p.lineTo(at(b, 0.95, 0.90));
        p.lineTo(at(b, 0.05, 0.90));
        p.closeSubpath();
        painter.drawPath(p);
        painter.drawLine(at(b, 0.5, 0.38), at(b, 0.5, 0.62));
        painter.drawPoint(at(b, 0.5, 0.76));
        break;
    }
    case Symbol::crown: {
        QPainterPath p;
        p.moveTo(at(b, 0.1, 0.8));
        p.lineTo(at(b, 0.1, 0.3));
        p.lineTo(at(b, 0.32, 0.55));
        p.lineTo(at(b, 0.5, 0.2));
        p.lineTo(at(b, 0.68, 0.55));
        p.lineTo(at(b, 0.9, 0.3));
        p.lineTo(at(b, 0.9, 0.8));
        p.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(p);
        break;
    }
    case Symbol::wand:
        painter.drawLine(at(b, 0.15, 0.85), at(b, 0.62, 0.38));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(starPath(QRectF(at(b, 0.52, 0.05), at(b, 0.98, 0.5))));
        break;
    case Symbol::stack:
        painter.drawRoundedRect(QRectF(at(b, 0.1, 0.35), at(b, 0.75, 0.9)), 1.5, 1.5);
        painter.drawLine(at(b, 0.25, 0.22), at(b, 0.85, 0.22));
        painter.drawLine(at(b, 0.88, 0.22), at(b, 0.88, 0.75));
        break;
    case Symbol::play: {
        QPainterPath p;
        p.moveTo(at(b, 0.25, 0.12));
        p.lineTo(at(b, 0.88, 0.5));
        p.lineTo(at(b, 0.25, 0.88));
        p.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(p);
        break;
    }
    case Symbol::folder: {
        QPainterPath p;
        p.moveTo(at(b, 0.05, 0.85));
        p.lineTo(at(b, 0.05, 0.18));
        p.lineTo(at(b, 0.38, 0.18));
        p.lineTo(at(b, 0.48, 0.30));
        p.lineTo(at(b, 0.95, 0.30));
        p.lineTo(at(b, 0.95, 0.85));
        p.closeSubpath();
        painter.drawPath(p);
        break;
    }
    case Symbol::person:
        painter.drawEllipse(QRectF(at(b, 0.32, 0.08), at(b, 0.68, 0.44)));
        painter.drawArc(QRectF(at(b, 0.12, 0.52), at(b, 0.88, 1.3)), 0, 180 * 16);
        break;
    }
    painter.restore();
}

}  // namespace Symbols
