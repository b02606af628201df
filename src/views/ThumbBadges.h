#pragma once
// What burst grouping and Assist know of a photo, on its thumbnail: the
// count badge of a collapsed burst, one Assist badge (a wand for a suggested
// reject, a crown for the best of its burst) whose help says why, and the
// burst's coloured bar, the same colour along every member. Pure functions of
// the values given; the grid and filmstrip cells lay them over the picture.

#include "assist/Grouping.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace ThumbBadges {

struct Badge {
    enum class Kind { collapsedBurst, suggestedReject, bestOfBurst };
    Kind kind;
    QRectF box;    // the badge's whole area, background included
    QString text;  // the count of a collapsed burst
    QString help;  // the tooltip; empty for the count
};

// The row of at most two badges at the picture's top-leading corner.
QList<Badge> layout(QRectF picture, const std::optional<BurstInfo>& burst, const std::optional<AssistNote>& note,
                    bool collapsed, bool small);
void paint(QPainter& painter, const QList<Badge>& badges, bool small);
// The help text of the badge under point, if it has one.
QString helpAt(const QList<Badge>& badges, QPointF point);
// The badges' type size: 10 points, 8 in the filmstrip.
double fontSize(bool small);

}  // namespace ThumbBadges

namespace BurstBar {

// Six colours, one per burst number mod 6.
const QList<QColor>& colors();
QColor color(int burstId);
// The 3-point bar, as wide as the picture.
void paint(QPainter& painter, QRectF bar, const std::optional<BurstInfo>& burst);

}  // namespace BurstBar
