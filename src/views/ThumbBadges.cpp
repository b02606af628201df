/*
 * Works out and draws the small marks laid over a thumbnail. layout turns a photo's burst and note
 * into positioned boxes, and paint and helpAt take that list as it is, so a tooltip matches what
 * is drawn when both get the same layout input. The burst colours at the end depend on nothing but
 * the burst's number. No state is kept between calls.
 */
#include "views/ThumbBadges.h"

#include "views/SmallWidgets.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ThumbBadges {

namespace {

const QColor crownInk{0x0D, 0x24, 0x10};

QFont badgeFont(bool small) {
    return SmallPaint::font(fontSize(small), QFont::Bold);
}

}  // namespace

double fontSize(bool small) {
    return small ? 8 : 10;
}

QList<Badge> layout(QRectF picture, const std::optional<BurstInfo>& burst, const std::optional<AssistNote>& note,
                    bool collapsed, bool small) {
    const double pad = small ? 3 : 6;
    const double gap = 3;
    const double size = fontSize(small);
    const QFontMetricsF metrics(badgeFont(small));
    QList<Badge> badges;
    if (collapsed && burst) {
        const QString count = QString::asprintf("%lld", static_cast<long long>(burst->count));
        // Padding 4, symbol, gap 2, text, padding 4. paint takes the same numbers off again, so a
        // change here needs the same change there, or the count no longer fits its box.
        const double w = 4 + size + 2 + metrics.horizontalAdvance(count) + 4;
        const double h = 2 + std::max(size, metrics.height()) + 2;
        badges.append({Badge::Kind::collapsedBurst, QRectF(0, 0, w, h), count, {}});
    }
    // A note may carry both flags; suggestReject is tested first, so the crown gives way to the
    // wand and a photo gets one of them at most.
    if (note && (note->suggestReject || note->bestInBurst)) {
        const double d = 3 + size + 3;
        if (note->suggestReject)
            badges.append(
                {Badge::Kind::suggestedReject, QRectF(0, 0, d, d), {}, note->reasons.join(QLatin1Char('\n'))});
        else
            badges.append({Badge::Kind::bestOfBurst, QRectF(0, 0, d, d), {}, QStringLiteral("Best of its burst")});
    }
    // One row, its items centred on a common line.
    double rowHeight = 0;
    for (const Badge& b : badges)
        rowHeight = std::max(rowHeight, b.box.height());
    double x = picture.left() + pad;
    for (Badge& b : badges) {
        // Boxes were sized at the origin and are placed only now, since centring needs the
        // tallest: a 16-high badge in a 20-high row moves down 2.
        b.box.moveTo(x, picture.top() + pad + (rowHeight - b.box.height()) / 2);
        x += b.box.width() + gap;
    }
    return badges;
}

void paint(QPainter& p, const QList<Badge>& badges, bool small) {
    const double size = fontSize(small);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const Badge& b : badges) {
        switch (b.kind) {
            case Badge::Kind::collapsedBurst: {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, int(std::lround(0.7 * 255))));
                p.drawRoundedRect(b.box, 3, 3);
                const QRectF symbol(b.box.left() + 4, b.box.center().y() - size / 2, size, size);
                Symbols::draw(p, Symbol::stack, symbol, Theme::text, small ? 1.1 : 1.3);
                p.setFont(badgeFont(small));
                p.setPen(Theme::text);
                p.drawText(
                    QRectF(symbol.right() + 2, b.box.top(), b.box.right() - 4 - symbol.right() - 2, b.box.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, b.text);
                break;
            }
            case Badge::Kind::suggestedReject:
            case Badge::Kind::bestOfBurst: {
                const bool reject = b.kind == Badge::Kind::suggestedReject;
                p.setPen(Qt::NoPen);
                p.setBrush(reject ? Theme::reject : Theme::ok);
                p.drawEllipse(b.box);
                // The inset of 3 undoes the padding in layout, leaving a symbol of 10, or 8 when
                // small.
                Symbols::draw(p, reject ? Symbol::wand : Symbol::crown, b.box.adjusted(3, 3, -3, -3),
                              reject ? Theme::rejectInk : crownInk, small ? 1.1 : 1.4);
                break;
            }
        }
    }
    p.restore();
}

QString helpAt(const QList<Badge>& badges, QPointF point) {
    for (const Badge& b : badges)
        if (!b.help.isEmpty() && b.box.contains(point))
            return b.help;
    return {};
}

}  // namespace ThumbBadges

namespace BurstBar {

const QList<QColor>& colors() {
    static const QList<QColor> list{QColor(0x5A, 0xA9, 0xFF), QColor(0xB7, 0x8C, 0xFF), QColor(0x4F, 0xD1, 0xC5),
                                    QColor(0xF6, 0xAD, 0x55), QColor(0xF6, 0x87, 0xB3), QColor(0x9A, 0xE6, 0xB4)};
    return list;
}

QColor color(int burstId) {
    const int n = int(colors().size());
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // -1 gives 5 and 7 gives 1, both valid indexes.
    return colors()[((burstId % n) + n) % n];
}

void paint(QPainter& p, QRectF bar, const std::optional<BurstInfo>& burst) {
    if (!burst)
        return;
    p.fillRect(bar, color(burst->id));
}

}  // namespace BurstBar
