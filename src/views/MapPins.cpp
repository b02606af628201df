/*
 * Paints map pins into images and the rounded bars that lie over the map. render() runs drawPin()
 * first as a black silhouette, which is blurred into the shadow, and then in colour on top, so
 * both share one geometry. The small functions for size, ring, badge and opacity settle how a
 * pin's state looks. The result carries the pixel ratio and the position of the pointer's tip, by
 * which a caller can line the image up with a place. BarFrame is a widget that takes its padding
 * and its painting from the same bar helpers.
 */
#include "views/MapPins.h"

#include "views/CommonWidgets.h"

#include "views/SmallWidgets.h"
#include "views/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace MapPins {

namespace {

// Sizes here are in logical points; render() scales its painters to device pixels.
constexpr double cardRadius = 5;
constexpr double pointerWidth = 10;
constexpr double pointerHeight = 6;
// Room around the card for the badge's overhang and the shadow.
constexpr double margin = 16;

// A box blur of the alpha channel, three passes (close to a Gaussian).
void blurAlpha(QImage& image, int radius) {
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    // A copy of the row or column being blurred, long enough for either direction. The window
    // still needs old values after their pixels have been overwritten.
    std::vector<int> line(size_t(std::max(w, h)));
    // Slides a window of 2 * radius + 1 values along each line, repeating the end values beyond
    // the edges. With radius 1, the values 0 0 90 0 0 become 0 30 30 30 0.
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> uchar& {
                uchar* row = image.scanLine(horizontal ? l : i);
                // Four bytes per pixel, with alpha the last of them in little-endian memory.
                return row[(horizontal ? i : l) * 4 + 3];
            };
            for (int i = 0; i < n; ++i)
                line[size_t(i)] = at(i);
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += line[size_t(std::clamp(i, 0, n - 1))];
            for (int i = 0; i < n; ++i) {
                // An average of bytes, so it fits a byte again. The sum then takes in the value
                // entering on the right and drops the one leaving on the left.
                at(i) = uchar(sum / (2 * radius + 1));
                sum +=
                    line[size_t(std::clamp(i + radius + 1, 0, n - 1))] - line[size_t(std::clamp(i - radius, 0, n - 1))];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

}  // namespace

QSizeF cardSize(const Pin& pin) {
    return pin.isCurrent ? QSizeF(66, 46) : QSizeF(54, 38);
}

// Current wins over selected, so a photo that is both gets the full colour.
QColor ringColour(const Pin& pin) {
    if (pin.isCurrent)
        return Theme::pick;
    if (pin.isSelected) {
        QColor c = Theme::pick;
        c.setAlphaF(0.7f);
        return c;
    }
    return Qt::white;
}

// A single photo has no badge; 2 gives "2", 999 gives "999" and 1000 gives "999+", which bounds
// the badge's width.
QString badgeText(int count) {
    if (count < 2)
        return {};
    return count >= 1000 ? QStringLiteral("999+") : QString::number(count);
}

// Only a single rejected photo is dimmed; a group stays opaque whatever its flag.
double opacity(const Pin& pin) {
    return pin.count == 1 && pin.flag == Flag::reject ? 0.6 : 1.0;
}

// Points down, with its tip in the middle of the bottom edge. render() returns that tip as the
// anchor, so the two must agree.
QPainterPath triangle(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.left(), rect.top());
    path.lineTo(rect.right(), rect.top());
    path.lineTo(rect.center().x(), rect.bottom());
    path.closeSubpath();
    return path;
}

namespace {

// Draws the pin with its card's top-left corner at `at`.
void drawPin(QPainter& p, const Pin& pin, const QImage& thumbnail, QPointF at, bool silhouette) {
    const QSizeF size = cardSize(pin);
    const QRectF card(at, size);
    const QColor ring = ringColour(pin);
    QPainterPath clip;
    clip.addRoundedRect(card, cardRadius, cardRadius);
    const QRectF pointer(card.center().x() - pointerWidth / 2, card.bottom(), pointerWidth, pointerHeight);
    const QString badge = badgeText(pin.count);
    QRectF badgeBox;
    QFont badgeFont = Look::equalDigits(SmallPaint::font(10, QFont::Bold));
    if (!badge.isEmpty()) {
        const QFontMetricsF fm(badgeFont);
        const QSizeF text(fm.horizontalAdvance(badge), fm.height());
        // Leaves 5 on each side of the text and 1 above and below: text of 7 by 12 gives a box of
        // 17 by 14.
        const QSizeF box(text.width() + 10, text.height() + 2);
        // Its top-trailing corner 6 right of and 7 above the card's.
        badgeBox = QRectF(QPointF(card.right() + 6 - box.width(), card.top() - 7), box);
    }
    // The same outlines without the picture, badge included, so the shadow follows the whole pin.
    if (silhouette) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(clip);
        p.drawPath(triangle(pointer));
        if (!badgeBox.isNull())
            p.drawRoundedRect(badgeBox, badgeBox.height() / 2, badgeBox.height() / 2);
        return;
    }
    // The clip applies to the picture only. It must be gone before the badge is drawn, which
    // reaches beyond the card.
    p.save();
    p.setClipPath(clip);
    if (thumbnail.isNull()) {
        p.fillRect(card, QColor(38, 38, 38));
    } else {
        // Aspect fill: the middle of the picture, cut to the card's shape.
        const QSizeF src = thumbnail.deviceIndependentSize();
        // The larger ratio covers the card in both directions. For a 300 by 200 picture on a 54 by
        // 38 card the ratios are 0.18 and 0.19; 0.19 gives 57 by 38, and 1.5 is cut off at each
        // side.
        const double k = std::max(size.width() / src.width(), size.height() / src.height());
        const QSizeF drawn(src.width() * k, src.height() * k);
        const QRectF target(card.center().x() - drawn.width() / 2, card.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, thumbnail);
    }
    p.restore();
    const double ringWidth = pin.isCurrent ? 3 : 2;
    p.setPen(QPen(ring, ringWidth));
    p.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so moving in by half its width keeps it within the card. A
    // ring of 3 moves in by 1.5 and its radius drops from 5 to 3.5.
    p.drawRoundedRect(card.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2),
                      cardRadius - ringWidth / 2, cardRadius - ringWidth / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawPath(triangle(pointer));
    // The badge needs two photos and the flag dot exactly one, so a pin shows at most one of them.
    if (!badgeBox.isNull()) {
        p.setBrush(Theme::pick);
        p.drawRoundedRect(badgeBox, badgeBox.height() / 2, badgeBox.height() / 2);
        p.setPen(Theme::pickInk);
        p.setFont(badgeFont);
        p.drawText(badgeBox, Qt::AlignCenter, badge);
    } else if (pin.count == 1 && pin.flag != Flag::none) {
        const QSizeF dot = SmallPaint::flagDotSize(pin.flag, 12);
        SmallPaint::flagDot(p, QRectF(QPointF(card.left() + 3, card.bottom() - 3 - dot.height()), dot), pin.flag);
    }
}

}  // namespace

Rendered render(const Pin& pin, const QImage& thumbnail, double dpr) {
    const QSizeF card = cardSize(pin);
    const QSizeF full(card.width() + 2 * margin, card.height() + pointerHeight + 2 * margin);
    // Rounded up, so a fractional ratio does not cut the last row or column. An ordinary pin is 86
    // by 76 points, or 172 by 152 pixels at a ratio of 2.
    const QSize pixels(int(std::ceil(full.width() * dpr)), int(std::ceil(full.height() * dpr)));
    const QPointF origin(margin, margin);

    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        // The block ends this painter before the blur writes to the image's pixels directly.
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        // One point lower than the pin, so the shadow falls slightly downwards.
        drawPin(p, pin, thumbnail, origin + QPointF(0, 1), true);
    }
    // Only alpha matters: the silhouette is black, so premultiplied colour stays 0.
    blurAlpha(shadow, std::max(1, int(std::lround(3 * dpr / 2))));

    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(0.5 * opacity(pin));
        // Drawn before the scaling below, because the shadow is already in device pixels.
        p.drawImage(0, 0, shadow);
        p.setOpacity(opacity(pin));
        p.scale(dpr, dpr);
        if (opacity(pin) < 1) {
            // Dim the pin as one layer, so its parts do not show through each other.
            QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter lp(&layer);
                lp.setRenderHint(QPainter::Antialiasing);
                lp.scale(dpr, dpr);
                drawPin(lp, pin, thumbnail, origin, false);
            }
            // With its ratio set, the layer measures in points and lands pixel for pixel under the
            // scaled painter.
            layer.setDevicePixelRatio(dpr);
            p.drawImage(QPointF(0, 0), layer);
        } else {
            drawPin(p, pin, thumbnail, origin, false);
        }
    }
    // Set only after painting: a painter opened on an image with a ratio scales by itself, and the
    // explicit scaling would then count twice.
    out.setDevicePixelRatio(dpr);
    // The pointer's tip in points from the image's top-left: (43, 60) for an ordinary pin, (49,
    // 68) for the current one.
    return {out, QPointF(margin + card.width() / 2, margin + card.height() + pointerHeight)};
}

QMargins barPadding(bool highlight) {
    const int v = highlight ? 10 : 8;
    return {14, v, 14, v};
}

void paintBar(QPainter& painter, const QRectF& rect, bool highlight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::bar;
    fill.setAlphaF(0.95f);
    const double width = highlight ? 1.5 : 1;
    // Half the line width inwards keeps the border inside the bar; at 1.5 that is 0.75, with the
    // corner radius reduced from 10 to 9.25.
    const QRectF inside = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, 10, 10);
    painter.setPen(QPen(highlight ? Theme::pick : Theme::controlBorder, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inside, 10 - width / 2, 10 - width / 2);
    painter.restore();
}

}  // namespace MapPins

BarFrame::BarFrame(bool highlight, QWidget* parent) : QWidget(parent), highlight_(highlight) {
    setContentsMargins(MapPins::barPadding(highlight_));
    // Lets what lies beneath show through the fill and outside the rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
}

void BarFrame::setHighlight(bool highlight) {
    if (highlight == highlight_)
        return;
    highlight_ = highlight;
    // The padding depends on the highlight, so a highlighted bar needs 4 more in height; the
    // border's new colour and width need the repaint as well.
    setContentsMargins(MapPins::barPadding(highlight_));
    update();
}

void BarFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    MapPins::paintBar(p, QRectF(rect()), highlight_);
}
