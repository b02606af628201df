/*
 * Paints each symbol from shapes placed in fractions of a box, so one set of coordinates serves
 * every size. draw saves the painter, derives the stroke width from the box, packs painter, box,
 * colour and pen into an Ink and offers the symbol to the four family functions in turn until one
 * answers true. The families change pen and brush as they like, because draw sets the same start
 * for each symbol and restores the painter afterwards. A new symbol needs a case in one family; a
 * symbol that none of them knows paints nothing.
 */
#include "views/Symbols.h"

#include "views/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Symbols {

namespace {

// Maps fractions of the box to coordinates, y growing downwards: in a 40 by 40 box at (10, 20),
// the fractions 0.25 and 0.5 give (20, 40). Nothing is clamped, so a fraction above 1 lands
// outside the box, which the person symbol uses.
QPointF at(const QRectF& b, double x, double y) {
    return {b.left() + x * b.width(), b.top() + y * b.height()};
}

// Walks ten points 36 degrees apart, alternately on the outer and the inner radius. Both radii
// come from the short side, so the star stays regular in an oblong box.
QPainterPath starPath(const QRectF& b) {
    QPainterPath path;
    const QPointF c = b.center();
    const double outer = std::min(b.width(), b.height()) / 2;
    const double inner = outer * 0.42;
    for (int i = 0; i < 10; ++i) {
        // Starting at minus a quarter turn puts the first point straight up. Even steps are the
        // tips, odd ones the notches between them.
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? inner : outer;
        // With a tip up, the star reaches a full radius above its centre but only 0.81 of it
        // below. Shifted down by 0.08 it reaches 0.92 up and 0.89 down, so it looks centred.
        const QPointF p(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle) + outer * 0.08);
        // The first point has to be a moveTo, as a lineTo on an empty path would draw from the
        // origin.
        i ? path.lineTo(p) : path.moveTo(p);
    }
    path.closeSubpath();
    return path;
}

// What every symbol is drawn with: the box, the colour, the stroke.
struct Ink {
    // A reference, so the families can change the painter's state through a const Ink.
    QPainter& painter;
    QRectF b;
    QColor color;
    double s;   // the box's short side
    double lw;  // the stroke width
    QPen pen;

    // Returned as a path, so that the caller chooses between outline and fill. The tab stands 0.10
    // of the height above the body, whose top edge is at 0.34.
    QPainterPath folderPath() const {
        QPainterPath path;
        path.moveTo(at(b, 0.06, 0.24));
        path.lineTo(at(b, 0.38, 0.24));
        path.lineTo(at(b, 0.46, 0.34));
        path.lineTo(at(b, 0.94, 0.34));
        path.lineTo(at(b, 0.94, 0.84));
        path.lineTo(at(b, 0.06, 0.84));
        path.closeSubpath();
        return path;
    }
    // The ring of the circled symbols; a filled one is drawn over in the
    // window's colour.
    void circle(bool filled) const {
        // The margin of 0.08 keeps the outer half of a default stroke within the box from about 8
        // points upwards: there it is 0.64 against half of 1.2.
        const QRectF c(at(b, 0.08, 0.08), at(b, 0.92, 0.92));
        if (filled) {
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
        }
        painter.drawEllipse(c);
        // Leaves the pen ready for the mark inside the ring, so circle has to come before the
        // mark. On a filled disc a mark in the symbol's own colour would not show.
        painter.setPen(filled ? QPen(Theme::window, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) : pen);
        painter.setBrush(Qt::NoBrush);
    }
};

// The marks and states: checks, crosses, stars, locks, warnings.
// False for a symbol of another family.
bool drawMarks(const Ink& ink, Symbol symbol) {
    // The names bind to Ink's fields by position, here and in the other families, so a field added
    // or moved in Ink has to be followed in all four.
    auto& [painter, b, color, s, lw, pen] = ink;
    switch (symbol) {
        case Symbol::checkmark: {
            // One path instead of two lines, so the strokes meet in a single join and a
            // translucent colour does not darken at the corner.
            QPainterPath p;
            p.moveTo(at(b, 0.12, 0.55));
            p.lineTo(at(b, 0.40, 0.82));
            p.lineTo(at(b, 0.90, 0.20));
            painter.drawPath(p);
            return true;
        }
        case Symbol::xmark:
            painter.drawLine(at(b, 0.2, 0.2), at(b, 0.8, 0.8));
            painter.drawLine(at(b, 0.8, 0.2), at(b, 0.2, 0.8));
            return true;
        case Symbol::star:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(starPath(b));
            return true;
        case Symbol::lockClosed:
        case Symbol::lockOpen: {
            const QRectF body(at(b, 0.18, 0.45), at(b, 0.82, 0.95));
            painter.setBrush(symbol == Symbol::lockClosed ? QBrush(color) : Qt::NoBrush);
            painter.drawRoundedRect(body, 1.5, 1.5);
            painter.setBrush(Qt::NoBrush);
            QPainterPath shackle;
            // The open shackle moves right by 0.28 of the width: its left leg stands at 0.58,
            // still over the body, and its right end at 0.98, past the body's edge at 0.82.
            const double shift = symbol == Symbol::lockOpen ? 0.28 : 0;
            shackle.moveTo(at(b, 0.30 + shift, 0.45));
            shackle.lineTo(at(b, 0.30 + shift, 0.30));
            // arcTo first joins the leg's end to the arc's start at the left, then sweeps
            // clockwise over the top, as negative angles do, and ends at the right.
            shackle.arcTo(QRectF(at(b, 0.30 + shift, 0.06), at(b, 0.70 + shift, 0.50)), 180, -180);
            // Only the closed shackle comes down to the body again; the open one ends in the air.
            if (symbol == Symbol::lockClosed)
                shackle.lineTo(at(b, 0.70, 0.45));
            painter.drawPath(shackle);
            return true;
        }
        case Symbol::warning: {
            QPainterPath p;
            p.moveTo(at(b, 0.5, 0.08));
            p.lineTo(at(b, 0.95, 0.90));
            p.lineTo(at(b, 0.05, 0.90));
            p.closeSubpath();
            painter.drawPath(p);
            painter.drawLine(at(b, 0.5, 0.38), at(b, 0.5, 0.62));
            // With the round cap of the pen a point becomes a dot as wide as the stroke.
            painter.drawPoint(at(b, 0.5, 0.76));
            return true;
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
            // Without a pen the fill keeps exactly to the path, and the weight has no effect.
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(p);
            return true;
        }
        case Symbol::xmarkCircle:
            ink.circle(true);
            // Uses the window-coloured pen that circle(true) has left, so the cross looks cut out
            // of the disc on a background of that colour.
            painter.drawLine(at(b, 0.34, 0.34), at(b, 0.66, 0.66));
            painter.drawLine(at(b, 0.66, 0.34), at(b, 0.34, 0.66));
            return true;
        case Symbol::eyeSlash: {
            QPainterPath eye;
            eye.moveTo(at(b, 0.04, 0.5));
            // A quadratic curve goes only halfway to its control point: the upper lid peaks at
            // 0.29, not at 0.08, and the lower one at 0.71. The pupil, from 0.36 to 0.64, fits
            // between them.
            eye.quadTo(at(b, 0.5, 0.08), at(b, 0.96, 0.5));
            eye.quadTo(at(b, 0.5, 0.92), at(b, 0.04, 0.5));
            eye.closeSubpath();
            QPainterPath pupil;
            pupil.addEllipse(QRectF(at(b, 0.36, 0.36), at(b, 0.64, 0.64)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // Subtracting the pupil leaves a real hole, through which whatever is behind the
            // symbol shows.
            painter.drawPath(eye.subtracted(pupil));
            // The stroke through it, cut clear of the eye on both sides.
            painter.setPen(QPen(color, std::max(lw, s / 9), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(at(b, 0.12, 0.08), at(b, 0.88, 0.92));
            return true;
        }
        case Symbol::checkmarkCircleFilled: {
            ink.circle(true);
            QPainterPath p;
            p.moveTo(at(b, 0.30, 0.52));
            p.lineTo(at(b, 0.44, 0.66));
            p.lineTo(at(b, 0.70, 0.36));
            painter.drawPath(p);
            return true;
        }
        default:
            return false;
    }
}

// Folders, cards, stacks and pictures.
// False for a symbol of another family.
bool drawFolders(const Ink& ink, Symbol symbol) {
    auto& [painter, b, color, s, lw, pen] = ink;
    switch (symbol) {
        case Symbol::stack:
            painter.drawRoundedRect(QRectF(at(b, 0.1, 0.35), at(b, 0.75, 0.9)), 1.5, 1.5);
            // The cards behind are only hinted at by a line above the front card and one to its
            // right, so nothing has to be hidden under it.
            painter.drawLine(at(b, 0.25, 0.22), at(b, 0.85, 0.22));
            painter.drawLine(at(b, 0.88, 0.22), at(b, 0.88, 0.75));
            return true;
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
            return true;
        }
        case Symbol::person:
            painter.drawEllipse(QRectF(at(b, 0.32, 0.08), at(b, 0.68, 0.44)));
            // The rectangle reaches down to 1.3, but only the upper half of its ellipse is drawn,
            // from 0.52 to 0.91, so the shoulders stay within the box. drawArc counts in
            // sixteenths of a degree.
            painter.drawArc(QRectF(at(b, 0.12, 0.52), at(b, 0.88, 1.3)), 0, 180 * 16);
            return true;
        case Symbol::folderPlus:
            painter.drawPath(ink.folderPath());
            // The plus is centred at 0.59, the middle of the folder's body between 0.34 and 0.84,
            // not the middle of the box.
            painter.drawLine(at(b, 0.5, 0.46), at(b, 0.5, 0.72));
            painter.drawLine(at(b, 0.37, 0.59), at(b, 0.63, 0.59));
            return true;
        case Symbol::folderWide:
            painter.drawPath(ink.folderPath());
            return true;
        case Symbol::sdcard: {
            QPainterPath path;
            path.moveTo(at(b, 0.26, 0.1));
            path.lineTo(at(b, 0.62, 0.1));
            path.lineTo(at(b, 0.76, 0.24));
            path.lineTo(at(b, 0.76, 0.9));
            path.lineTo(at(b, 0.26, 0.9));
            path.closeSubpath();
            painter.drawPath(path);
            for (double x : {0.38, 0.5, 0.62})
                painter.drawLine(at(b, x, 0.2), at(b, x, 0.32));
            return true;
        }
        case Symbol::aperture:
            ink.circle(false);
            // Six blades, 60 degrees apart. The outer end of each is turned 0.9 radians, about 52
            // degrees, further than its inner end, which gives the slant. In a square box the
            // outer ends touch the ring, whose radius is 0.42 of the side too.
            for (int i = 0; i < 6; ++i) {
                const double a = i * M_PI / 3;
                painter.drawLine(
                    QPointF(b.center().x() + std::cos(a) * s * 0.18, b.center().y() + std::sin(a) * s * 0.18),
                    QPointF(b.center().x() + std::cos(a + 0.9) * s * 0.42,
                            b.center().y() + std::sin(a + 0.9) * s * 0.42));
            }
            return true;
        case Symbol::stackSquares:
            painter.drawRoundedRect(QRectF(at(b, 0.1, 0.1), at(b, 0.62, 0.62)), s * 0.06, s * 0.06);
            // The two squares behind show only their right and bottom edges, at 0.72 and at 0.86.
            painter.drawLine(at(b, 0.72, 0.22), at(b, 0.72, 0.72));
            painter.drawLine(at(b, 0.72, 0.72), at(b, 0.22, 0.72));
            painter.drawLine(at(b, 0.86, 0.36), at(b, 0.86, 0.86));
            painter.drawLine(at(b, 0.86, 0.86), at(b, 0.36, 0.86));
            return true;
        case Symbol::folderFill:
            // The pen stays on, so the filled folder is half a stroke larger all round than its
            // path.
            painter.setBrush(color);
            painter.drawPath(ink.folderPath());
            return true;
        case Symbol::photoOnRectangle:
        case Symbol::photoOnRectangleAngled: {
            // The frame behind, then the photo over it with a hill and a sun.
            const bool angled = symbol == Symbol::photoOnRectangleAngled;
            painter.drawRoundedRect(QRectF(at(b, 0.26, 0.1), at(b, 0.94, 0.62)), s * 0.06, s * 0.06);
            // Keeps the rotation below to the photo; the matching restore ends it.
            painter.save();
            if (angled) {
                // The centre of the photo's rectangle: halfway between 0.06 and 0.74, and between
                // 0.34 and 0.9. Moving there, turning and moving back rotates the photo about it,
                // where rotate alone would swing it round the origin. A negative angle turns
                // counterclockwise.
                const QPointF c = at(b, 0.4, 0.62);
                painter.translate(c);
                painter.rotate(-10);
                painter.translate(-c);
            }
            const QRectF photo(at(b, 0.06, 0.34), at(b, 0.74, 0.9));
            // The window's colour covers the frame where the photo lies over it; without a fill
            // the frame's lines would run through the picture.
            painter.setBrush(Theme::window);
            painter.drawRoundedRect(photo, s * 0.06, s * 0.06);
            painter.setBrush(Qt::NoBrush);
            QPainterPath hill;
            // The hill and the sun are placed in fractions of the photo, not of the box, so they
            // follow if its rectangle is changed.
            hill.moveTo(photo.left() + photo.width() * 0.12, photo.bottom() - photo.height() * 0.18);
            hill.lineTo(photo.left() + photo.width() * 0.42, photo.top() + photo.height() * 0.45);
            hill.lineTo(photo.left() + photo.width() * 0.62, photo.top() + photo.height() * 0.66);
            hill.lineTo(photo.left() + photo.width() * 0.72, photo.top() + photo.height() * 0.56);
            hill.lineTo(photo.right() - photo.width() * 0.12, photo.bottom() - photo.height() * 0.18);
            painter.drawPath(hill);
            painter.drawEllipse(QPointF(photo.left() + photo.width() * 0.74, photo.top() + photo.height() * 0.3),
                                s * 0.04, s * 0.04);
            painter.restore();
            return true;
        }
        default:
            return false;
    }
}

// The controls' symbols: arrows, play, the bars' buttons, the wands.
// False for a symbol of another family.
bool drawControls(const Ink& ink, Symbol symbol) {
    auto& [painter, b, color, s, lw, pen] = ink;
    switch (symbol) {
        case Symbol::chevronLeft:
        case Symbol::chevronRight: {
            // The right chevron mirrors the left one: each pair of x values adds up to 1, so a
            // change to one needs the same change to the other.
            const bool left = symbol == Symbol::chevronLeft;
            QPainterPath p;
            p.moveTo(at(b, left ? 0.62 : 0.38, 0.15));
            p.lineTo(at(b, left ? 0.32 : 0.68, 0.5));
            p.lineTo(at(b, left ? 0.62 : 0.38, 0.85));
            painter.drawPath(p);
            return true;
        }
        case Symbol::wand:
            // The stick needs the stroke, so it comes before the pen is turned off for the filled
            // star.
            painter.drawLine(at(b, 0.15, 0.85), at(b, 0.62, 0.38));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(starPath(QRectF(at(b, 0.52, 0.05), at(b, 0.98, 0.5))));
            return true;
        case Symbol::play: {
            QPainterPath p;
            p.moveTo(at(b, 0.25, 0.12));
            p.lineTo(at(b, 0.88, 0.5));
            p.lineTo(at(b, 0.25, 0.88));
            p.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(p);
            return true;
        }
        case Symbol::sidebar:
            painter.drawRoundedRect(QRectF(at(b, 0.08, 0.18), at(b, 0.92, 0.82)), s * 0.08, s * 0.08);
            painter.drawLine(at(b, 0.38, 0.18), at(b, 0.38, 0.82));
            return true;
        case Symbol::filters:
        case Symbol::filtersFilled:
            ink.circle(symbol == Symbol::filtersFilled);
            // Each line is 0.07 shorter at both ends than the one above. The pen is the one circle
            // has chosen, so the same three lines serve the plain and the filled ring.
            painter.drawLine(at(b, 0.3, 0.36), at(b, 0.7, 0.36));
            painter.drawLine(at(b, 0.37, 0.5), at(b, 0.63, 0.5));
            painter.drawLine(at(b, 0.44, 0.64), at(b, 0.56, 0.64));
            return true;
        case Symbol::sort:
            // An arrow up on the left and one down on the right. The strokes of each head end at
            // the tip of its shaft, so they have to move with it.
            painter.drawLine(at(b, 0.32, 0.16), at(b, 0.32, 0.84));
            painter.drawLine(at(b, 0.16, 0.32), at(b, 0.32, 0.16));
            painter.drawLine(at(b, 0.48, 0.32), at(b, 0.32, 0.16));
            painter.drawLine(at(b, 0.68, 0.16), at(b, 0.68, 0.84));
            painter.drawLine(at(b, 0.52, 0.68), at(b, 0.68, 0.84));
            painter.drawLine(at(b, 0.84, 0.68), at(b, 0.68, 0.84));
            return true;
        case Symbol::wandSparkles:
            painter.drawLine(at(b, 0.14, 0.86), at(b, 0.62, 0.38));
            // Three plus signs, the first with arms of 0.10 and the other two with arms of 0.06.
            painter.drawLine(at(b, 0.72, 0.12), at(b, 0.72, 0.32));
            painter.drawLine(at(b, 0.62, 0.22), at(b, 0.82, 0.22));
            painter.drawLine(at(b, 0.36, 0.14), at(b, 0.36, 0.26));
            painter.drawLine(at(b, 0.3, 0.2), at(b, 0.42, 0.2));
            painter.drawLine(at(b, 0.8, 0.56), at(b, 0.8, 0.68));
            painter.drawLine(at(b, 0.74, 0.62), at(b, 0.86, 0.62));
            return true;
        case Symbol::target:
            ink.circle(false);
            painter.drawEllipse(QRectF(at(b, 0.28, 0.28), at(b, 0.72, 0.72)));
            // Set only now, for the centre dot; any earlier and the middle ring would be filled as
            // well.
            painter.setBrush(color);
            painter.drawEllipse(QRectF(at(b, 0.44, 0.44), at(b, 0.56, 0.56)));
            return true;
        case Symbol::arrowCircle:
        case Symbol::arrowCircleFilled:
            ink.circle(symbol == Symbol::arrowCircleFilled);
            painter.drawLine(at(b, 0.28, 0.5), at(b, 0.72, 0.5));
            painter.drawLine(at(b, 0.52, 0.3), at(b, 0.72, 0.5));
            painter.drawLine(at(b, 0.52, 0.7), at(b, 0.72, 0.5));
            return true;
        case Symbol::search:
            painter.drawEllipse(QRectF(at(b, 0.12, 0.12), at(b, 0.64, 0.64)));
            // The handle starts just outside the lens: its rim crosses the diagonal at 0.38 + 0.26
            // * 0.707, about 0.56, and the width of the default stroke closes the gap up to 0.58.
            painter.drawLine(at(b, 0.58, 0.58), at(b, 0.88, 0.88));
            return true;
        case Symbol::more:
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            // The radii come from the short side, so the dots stay round in an oblong box.
            for (double x : {0.2, 0.5, 0.8})
                painter.drawEllipse(at(b, x, 0.5), 0.08 * s, 0.08 * s);
            return true;
        case Symbol::arrowCounterclockwise: {
            // Most of a ring, open at the top left, with the head at its start.
            const QRectF ring(at(b, 0.14, 0.14), at(b, 0.86, 0.86));
            // Starts at 110 degrees and runs 300 clockwise to 170, which leaves a gap of 60
            // degrees at the top left.
            painter.drawArc(ring, 110 * 16, -300 * 16);
            const double r = ring.width() / 2;
            const double a = 110 * M_PI / 180;
            // The sine is subtracted because angles count counterclockwise while y grows
            // downwards. In a square box the tip comes to about (0.38, 0.16), the point where the
            // arc starts. A change to the arc's start angle has to be made in a too.
            const QPointF tip(ring.center().x() + r * std::cos(a), ring.center().y() - r * std::sin(a));
            painter.drawLine(tip, tip + QPointF(s * 0.22, s * 0.02));
            painter.drawLine(tip, tip + QPointF(s * 0.04, s * 0.22));
            return true;
        }
        default:
            return false;
    }
}

// The map pins.
// False for a symbol of another family.
bool drawMap(const Ink& ink, Symbol symbol) {
    auto& [painter, b, color, s, lw, pen] = ink;
    switch (symbol) {
        case Symbol::mapPinEllipse:
        case Symbol::mapPinSlash: {
            // The pin: a round head over a point, with a hole in the head.
            QPainterPath pin;
            // Runs from the point up the left side, over the head and down the right side, whose
            // control points mirror those of the left about 0.5.
            pin.moveTo(at(b, 0.5, 0.78));
            pin.cubicTo(at(b, 0.34, 0.58), at(b, 0.24, 0.46), at(b, 0.24, 0.34));
            pin.cubicTo(at(b, 0.24, 0.18), at(b, 0.36, 0.06), at(b, 0.5, 0.06));
            pin.cubicTo(at(b, 0.64, 0.06), at(b, 0.76, 0.18), at(b, 0.76, 0.34));
            pin.cubicTo(at(b, 0.76, 0.46), at(b, 0.66, 0.58), at(b, 0.5, 0.78));
            pin.closeSubpath();
            QPainterPath hole;
            hole.addEllipse(QRectF(at(b, 0.41, 0.25), at(b, 0.59, 0.43)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(pin.subtracted(hole));
            painter.setBrush(Qt::NoBrush);
            // The fill has turned the pen off, and the ellipse needs it again.
            painter.setPen(pen);
            if (symbol == Symbol::mapPinEllipse) {
                // The ellipse spans 0.74 to 0.94, so the pin's point at 0.78 stands inside it.
                painter.drawEllipse(QRectF(at(b, 0.14, 0.74), at(b, 0.86, 0.94)));
            } else {
                // The slash is heavier than the default stroke, to stand out against the filled
                // pin: 2 instead of 1.43 in a 20 point box. A larger weight given by the caller
                // still wins.
                painter.setPen(QPen(color, std::max(lw, s / 10), Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(at(b, 0.14, 0.1), at(b, 0.86, 0.9));
            }
            return true;
        }
        case Symbol::locationCircleFilled: {
            // The arrow points up and to the right, its tail notched.
            QPainterPath disc;
            disc.addEllipse(QRectF(at(b, 0.04, 0.04), at(b, 0.96, 0.96)));
            QPainterPath arrow;
            arrow.moveTo(at(b, 0.72, 0.28));
            arrow.lineTo(at(b, 0.52, 0.74));
            arrow.lineTo(at(b, 0.47, 0.53));
            arrow.lineTo(at(b, 0.26, 0.48));
            arrow.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // The arrow is a real hole showing the background, unlike the marks on circle(true),
            // which are painted in the window's colour.
            painter.drawPath(disc.subtracted(arrow));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void draw(QPainter& painter, Symbol symbol, QRectF box, const QColor& color, std::optional<double> weight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    // A fourteenth of the short side, but at least 1.2 so that small symbols don't fade: a 28
    // point box gets 2, a 12 point box 1.2 instead of 0.86.
    const double lw = weight.value_or(std::max(1.2, s / 14));
    const Ink ink{painter, box, color, s, lw, QPen(color, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)};
    // Every family starts with the stroke and no fill, whatever the caller had set on the painter;
    // a filled symbol changes both itself.
    painter.setPen(ink.pen);
    painter.setBrush(Qt::NoBrush);
    // The list compiles only while all four functions share one signature. Their order does not
    // matter as long as no symbol has a case in two of them.
    for (const auto family : {drawMarks, drawFolders, drawControls, drawMap})
        if (family(ink, symbol))
            break;
    painter.restore();
}

}  // namespace Symbols
