/*
 * Chooses one of four texts by whether m is zero and whether a is above zero; placedClause() gives
 * the singular or plural middle part that two of them share.
 */
#include "location/GPXSummary.h"

namespace {

// Ends without a full stop, because gpxSummary() continues the sentence in one case and closes it
// in the other.
QString placedClause(int a) {
    return a == 1 ? QStringLiteral("1 photo taken during this track already has a location")
                  : QStringLiteral("%1 photos taken during this track already have a location").arg(a);
}

}  // namespace

QString gpxSummary(int m, int n, int a) {
    if (m != 0) {
        const QString first = QStringLiteral("%1 of %2 photos will be placed.").arg(m).arg(n);
        if (a <= 0)
            return first;
        return first + u' ' + placedClause(a) +
               (a == 1 ? QStringLiteral(" and stays as it is.") : QStringLiteral(" and stay as they are."));
    }
    if (a <= 0)
        return QStringLiteral("No photos were taken while this track was recorded.");
    return QStringLiteral("Nothing left to place: ") + placedClause(a) +
           QStringLiteral(". Untick \"Only photos without a location\" to place them again.");
}
