/*
 * Measures and paints a translucent badge holding a play triangle with optional length text, and a
 * round play button with its hit test. Both take the triangle from the same helpers, so its
 * proportions agree. The badge's text comes from loadLength by way of lengthText; size and paint
 * then need the same isSmall and length, because paint derives its rectangles from size. Nothing
 * is kept between calls, and both paint functions restore the painter's state.
 */
#include "imaging/ClipBadges.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace {

// The play symbol: a triangle pointing right, as tall as the font's capitals,
// its box starting at `left` and centred on `midY`.
QPainterPath playTriangle(qreal left, qreal midY, qreal height) {
    // symbolWidth repeats this factor: change both together, or the spacing and centring no longer
    // match the drawn shape.
    const qreal width = height * 0.86;
    QPainterPath path;
    path.moveTo(left, midY - height / 2);
    path.lineTo(left + width, midY);
    path.lineTo(left, midY + height / 2);
    path.closeSubpath();
    return path;
}

// A font size of 30 gives a triangle 23.4 high and 20.1 wide.
qreal symbolHeight(qreal fontSize) {
    return fontSize * 0.78;
}
qreal symbolWidth(qreal fontSize) {
    return symbolHeight(fontSize) * 0.86;
}

}  // namespace

namespace VideoBadge {

QFont font(bool isSmall) {
    QFont f;
    f.setPixelSize(int(std::lround(look(isSmall).fontSize)));
    f.setBold(true);
    return f;
}

std::optional<QString> lengthText(const VideoDetails& details) {
    if (!details.duration)
        return std::nullopt;
    return VideoFile::timeText(*details.duration);
}

void loadLength(const QString& path, QObject* context, std::function<void(std::optional<QString>)> done) {
    // The text is built here and captured by value, since `details` is only a reference that may
    // not outlive this continuation.
    VideoFile::loadDetails(path).then(context, [context, done = std::move(done)](const VideoDetails& details) {
        // A second, queued hop: the text never arrives inside this call (a
        // cached clip's future is finished already) and is dropped with
        // `context` when that goes first.
        QMetaObject::invokeMethod(
            context, [done, text = lengthText(details)] { done(text); }, Qt::QueuedConnection);
    });
}

QSizeF size(bool isSmall, const std::optional<QString>& length) {
    const Look& l = look(isSmall);
    const QFontMetricsF metrics(font(isSmall));
    qreal width = symbolWidth(l.fontSize);
    if (length)
        width += spacing + metrics.horizontalAdvance(*length);
    // The taller of text line and symbol decides, so the height is the same with or without a
    // length.
    const qreal height = std::max(metrics.height(), symbolHeight(l.fontSize));
    return {width + 2 * (l.padX + l.outer), height + 2 * (l.padY + l.outer)};
}

void paint(QPainter& painter, QPointF at, bool isSmall, const std::optional<QString>& length) {
    const Look& l = look(isSmall);
    const QSizeF whole = size(isSmall, length);
    const QRectF background(at.x() + l.outer, at.y() + l.outer, whole.width() - 2 * l.outer,
                            whole.height() - 2 * l.outer);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * backgroundOpacity))));
    painter.drawRoundedRect(background, cornerRadius, cornerRadius);

    const QRectF content = background.adjusted(l.padX, l.padY, -l.padX, -l.padY);
    painter.setBrush(Qt::white);
    painter.drawPath(playTriangle(content.left(), content.center().y(), symbolHeight(l.fontSize)));
    if (length) {
        painter.setFont(font(isSmall));
        // Text is drawn with the pen, which was switched off for the shapes.
        painter.setPen(Qt::white);
        // What remains is just the advance width measured in size, so a different font here could
        // cut the text off.
        const QRectF text(content.left() + symbolWidth(l.fontSize) + spacing, content.top(),
                          content.width() - symbolWidth(l.fontSize) - spacing, content.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, *length);
    }
    painter.restore();
}

}  // namespace VideoBadge

namespace PlayButtonLook {

QString toolTip() {
    return QStringLiteral("Play (Return)");
}

bool hits(QPointF centre, QPointF point) {
    const QPointF d = point - centre;
    // Compares squares, edge included: with radius 42, an offset of (30, 30) gives 1800 against
    // 1764 and misses.
    return d.x() * d.x() + d.y() * d.y() <= (diameter / 2) * (diameter / 2);
}

void paint(QPainter& painter, QPointF centre) {
    const qreal r = diameter / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * fillOpacity))));
    painter.drawEllipse(centre, r, r);

    // Drawn inside the edge: the stroke's middle lies half its width in.
    QPen ring(QColor(255, 255, 255, int(std::lround(255 * ringOpacity))), ringWidth);
    painter.setPen(ring);
    // Without this the black brush would fill the disc again and darken it.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, r - ringWidth / 2, r - ringWidth / 2);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const qreal w = symbolWidth(symbolSize);
    // The triangle spans from about 7.1 left of the centre to 13.1 right of it.
    painter.drawPath(playTriangle(centre.x() - w / 2 + symbolOffset, centre.y(), symbolHeight(symbolSize)));
    painter.restore();
}

}  // namespace PlayButtonLook
