/*
 * Gathers what a cell shows of a photo into plain values, then paints them for the strip or the
 * grid. Both paint functions go through faded, which runs decorate for the picture with its marks
 * and selection look; the grid adds the caption under it in the same pass. The thumbnail comes
 * from the caller, and a missing or differently sized one is covered by a placeholder or by
 * scaling. Both save and restore the caller's painter.
 */
#include "views/ThumbPainter.h"

#include "imaging/ClipBadges.h"
#include "imaging/LabelColors.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "views/ClipLengths.h"
#include "views/SmallWidgets.h"
#include "views/Symbols.h"
#include "views/Theme.h"
#include "views/ThumbBadges.h"
#include "views/core/BrowseLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace ThumbPainter {

ThumbCellValues cellValues(const Library& library, ClipLengths& lengths, qint64 id) {
    ThumbCellValues v;
    // This is the address of the folder's own photo, not a copy, so the values must not be kept
    // past a change of its photos. The id is used as it comes, with no check here.
    v.photo = &library.folder().photos()[id];
    v.mark = library.mark(id);
    v.selected = id == library.browse().current();
    v.inSelection = library.isSelected(id);
    v.dimmed = library.dimsUnselected(id);
    v.burst = library.assistant().burst(id);
    v.note = library.assistant().note(id);
    v.collapsed = library.details().collapseBursts();
    if (v.photo->isVideo)
        v.clipLength = lengths.lengthOf(v.photo->displayURL);
    return v;
}

namespace {

QPainterPath rounded(QRectF r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void picture(QPainter& p, QRectF r, const QImage& thumb) {
    const QSizeF device = r.size() * p.device()->devicePixelRatioF();
    // The views must ask for cells rounded the same way, or this fast path is missed: 90.4 points
    // at a ratio of 2 is 180.8, so the thumbnail has to be 181 pixels wide.
    if (!thumb.isNull() && QSizeF(thumb.size()) == QSizeF(std::round(device.width()), std::round(device.height()))) {
        p.drawImage(r, thumb);  // made for this cell, corners and all: a plain copy
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(placeholder);
    p.drawPath(rounded(r, ThumbGeometry::cornerRadius));
    if (thumb.isNull())
        return;
    // One made for another size (the grid was resized): scaled until the new one lands.
    p.save();
    // IntersectClip keeps any clip the caller has set; the save and restore around it stop this
    // one from reaching the marks.
    p.setClipPath(rounded(r, ThumbGeometry::cornerRadius), Qt::IntersectClip);
    p.drawImage(r, thumb, ThumbGeometry::fillSource(thumb.size(), r.size()));
    p.restore();
}

// The marks and badges on the picture, then its clip and the selection look.
void decorate(QPainter& p, QRectF r, const ThumbCellValues& v, const QImage& thumb, const ThumbStyle& style) {
    using namespace ThumbGeometry;
    // No clip path: the thumbnail comes with its corners rounded and every
    // mark sits well inside them, which keeps a cell's paint a few copies.
    p.save();
    picture(p, r, thumb);
    SmallPaint::flagDot(p, flagDot(r, style), v.mark.flag);
    if (!style.large && v.mark.stars >= 1) {
        const QString stars(v.mark.stars, QChar(0x2605));
        const QFont f = SmallPaint::font(8);
        const QFontMetricsF m(f);
        const QRectF chip = starChip(r, QSizeF(m.horizontalAdvance(stars), m.height()));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 153));
        p.drawRoundedRect(chip, 3, 3);
        p.setFont(f);
        p.setPen(Theme::star);
        p.drawText(chip, Qt::AlignCenter, stars);
    }
    if (v.mark.color) {
        p.setPen(Qt::NoPen);
        p.setBrush(color(*v.mark.color));
        p.drawEllipse(labelDot(r, style));
    }
    // A video gets the clip badge in place of the burst and Assist badges. badgeHelp makes the
    // same distinction and must keep doing so.
    if (v.photo && v.photo->isVideo)
        VideoBadge::paint(p, r.topLeft(), style.smallBadges, v.clipLength);
    else
        ThumbBadges::paint(p, ThumbBadges::layout(r, v.burst, v.note, v.collapsed, style.smallBadges),
                           style.smallBadges);
    if (v.burst) {
        // Along the top edge, following the rounded corners.
        QPainterPath bar = rounded(r, cornerRadius).intersected([&] {
            QPainterPath top;
            top.addRect(burstBar(r));
            return top;
        }());
        p.setPen(Qt::NoPen);
        p.setBrush(BurstBar::color(v.burst->id));
        p.drawPath(bar);
    }
    if (v.dimmed) {
        // Brightness down by 0.35, over the marks as well as the picture:
        // they all sit inside it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 89));
        p.drawPath(rounded(r, cornerRadius));
    }
    p.restore();

    // Drawn after the dimming layer, so that layer does not darken the tint and outlines.
    const Highlight h = highlight(v.selected, v.inSelection, v.dimmed, style.large);
    if (h.tint) {
        QColor tint = Theme::pick;
        tint.setAlphaF(0.18f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawPath(rounded(r, cornerRadius));
    }
    if (h.innerWidth > 0) {
        p.setPen(QPen(h.innerWhite ? QColor(Qt::white) : Theme::pick, h.innerWidth));
        p.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the path moves in by half the width: at width 2 it is inset
        // by 1 and the stroke ends on the picture's edge.
        const double half = h.innerWidth / 2;
        p.drawPath(rounded(r.adjusted(half, half, -half, -half), cornerRadius - half / 2));
    }
    if (h.ringOutset > 0) {
        const QRectF ring = r.adjusted(-h.ringOutset, -h.ringOutset, h.ringOutset, h.ringOutset);
        const double half = h.ringWidth / 2;
        // The glow: wider, fainter strokes under the ring.
        for (int i = 3; i >= 1; --i) {
            // Each stroke has an alpha of about 0.13 and they share one path, so they add up
            // towards the middle, to about 0.35 where all three overlap, and the glow thins out
            // away from it.
            QColor glow = Theme::pick;
            glow.setAlphaF(0.6f * 0.22f);
            p.setPen(QPen(glow, h.ringWidth + i * 2.2));
            p.drawPath(rounded(ring.adjusted(half, half, -half, -half), 6));
        }
        p.setPen(QPen(Theme::pick, h.ringWidth));
        p.drawPath(rounded(ring.adjusted(half, half, -half, -half), 6 - half / 2));
    }
}

double opacity(const ThumbCellValues& v, const ThumbStyle& style) {
    // The two factors multiply: with a rejectOpacity of 0.5, a dimmed reject would be drawn at
    // 0.2.
    return (v.mark.flag == Flag::reject ? style.rejectOpacity : 1.0) * (v.dimmed ? 0.4 : 1.0);
}

// Paints a cell at the given opacity as one picture: where marks lie over
// the thumbnail, the thumbnail does not show through them, as it would if
// each were faded on its own.
template <class Paint>
void faded(QPainter& p, QRectF cell, double opacity, const Paint& paint) {
    if (opacity >= 1) {
        paint(p);
        return;
    }
    const double dpr = p.device()->devicePixelRatioF();
    // Whole coordinates that enclose the cell: from 10.3 to 110.6 the layer starts at 10 and is
    // 101 wide, so no edge of the cell is cut off.
    const QPointF origin(std::floor(cell.left()), std::floor(cell.top()));
    const QSizeF size(std::ceil(cell.right()) - origin.x(), std::ceil(cell.bottom()) - origin.y());
    QImage layer((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // picture multiplies the cell by its device's pixel ratio before comparing sizes, so without
    // this a matching thumbnail would take the slower scaled path on a dense screen.
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // A fresh painter has none of p's settings, so antialiasing is set again. The block ends
        // this painter before the layer is drawn.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.translate(-origin);
        paint(lp);
    }
    p.save();
    p.setOpacity(p.opacity() * opacity);
    p.drawImage(origin, layer);
    p.restore();
}

}  // namespace

QColor burstColor(int id) {
    return BurstBar::color(id);
}

QString badgeHelp(QRectF picture, const ThumbCellValues& v, bool small, QPointF point) {
    if (v.photo && v.photo->isVideo)
        return {};
    // Repeats the layout that decorate draws, so picture and small must be the values used for
    // painting, or the help appears beside the badge.
    return ThumbBadges::helpAt(ThumbBadges::layout(picture, v.burst, v.note, v.collapsed, small), point);
}

void paintThumbCell(QPainter& p, QRectF cell, const ThumbCellValues& v, const QImage& thumb) {
    const ThumbStyle& style = ThumbStyle::strip();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    faded(p, cell, opacity(v, style), [&](QPainter& q) { decorate(q, cell, v, thumb, style); });
    p.restore();
}

namespace {
void paintGridContent(QPainter& p, QRectF cell, double pictureHeight, const ThumbCellValues& v, const QImage& thumb,
                      const ThumbStyle& style);
}  // namespace

void paintGridCell(QPainter& p, QRectF cell, double pictureHeight, const ThumbCellValues& v, const QImage& thumb) {
    const ThumbStyle& style = ThumbStyle::grid();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    faded(p, cell, opacity(v, style), [&](QPainter& q) { paintGridContent(q, cell, pictureHeight, v, thumb, style); });
    p.restore();
}

namespace {

void paintGridContent(QPainter& p, QRectF cell, double pictureHeight, const ThumbCellValues& v, const QImage& thumb,
                      const ThumbStyle& style) {
    const QRectF pic(cell.left(), cell.top(), cell.width(), pictureHeight);
    decorate(p, pic, v, thumb, style);

    const QRectF caption(cell.left(), pic.bottom() + 7, cell.width(), cell.bottom() - pic.bottom() - 7);
    double nameRight = caption.right();
    if (v.mark.stars >= 1) {
        const QString stars(v.mark.stars, QChar(0x2605));
        p.setFont(SmallPaint::font(11));
        // Stars are measured and drawn first because the name gets what they leave: with a right
        // edge of 200 and stars 33 wide, it ends at 161.
        const double w = QFontMetricsF(p.font()).horizontalAdvance(stars);
        p.setPen(Theme::star);
        p.drawText(QRectF(caption.right() - w, caption.top(), w, caption.height()), Qt::AlignVCenter, stars);
        nameRight -= w + 6;
    }
    if (v.photo) {
        p.setFont(SmallPaint::font(12, QFont::Normal, true));
        p.setPen(QColor(200, 200, 200));
        const QRectF nameBox(caption.left(), caption.top(), nameRight - caption.left(), caption.height());
        p.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(p.font()).elidedText(v.photo->name, Qt::ElideMiddle, nameBox.width()));
    }
}

}  // namespace

}  // namespace ThumbPainter
