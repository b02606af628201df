/*
 * Counts what happens in a culling session and puts it into words. A photo's first look and a
 * marking both pass through sessionTick, which adds the capped time since the last action to the
 * active seconds and makes now the new last action. The static functions work only on the values
 * handed to them; summary joins the results of the others into its sentence.
 */
#include "library/SessionState.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

SessionState::SessionState() = default;
SessionState::~SessionState() = default;

double SessionState::sessionTick(const QDateTime& now) {
    double added = 0;
    if (session_.lastAction) {
        // The gap is negative when the clock was set back, so it is held at 0 from below: 95 s
        // adds 60, -5 s adds 0. The first action of a session has nothing to measure from and adds
        // 0.
        const double gap = double(session_.lastAction->msecsTo(now)) / 1000.0;
        added = std::clamp(gap, 0.0, maxActiveGap);
        session_.activeSeconds += added;
    }
    session_.lastAction = now;
    return added;
}

void SessionState::sessionSaw(const QString& key, const QDateTime& now) {
    // A repeated look leaves lastAction alone too, so the next counted action is still measured
    // from the one before.
    if (session_.seen.contains(key))
        return;
    session_.seen.insert(key);
    sessionTick(now);
}

void SessionState::sessionMarked(bool byHand, int count, const QDateTime& now) {
    (byHand ? session_.byHand : session_.byAssist) += count;
    sessionTick(now);
}

QString SessionState::duration(double seconds) {
    // std::round takes halves away from zero.
    const double rounded = std::isfinite(seconds) ? std::round(seconds / 60) : 0;
    // The bounds keep the cast within qint64, as converting a larger double is undefined. 30 s
    // rounds up to "1 min"; 3900 s is 65 minutes, "1 h 05 min".
    const qint64 minutes = qint64(std::clamp(rounded, -1e15, 1e15));
    if (minutes < 1)
        return QStringLiteral("under a minute");
    if (minutes >= 60)
        return QString::asprintf("%lld h %02lld min", static_cast<long long>(minutes / 60),
                                 static_cast<long long>(minutes % 60));
    return QString::number(minutes) + QStringLiteral(" min");
}

std::optional<qint64> SessionState::perMinute(const SessionStats& stats) {
    // The lower limit also keeps the division below away from zero. 45 photos in 90 s give 45 /
    // 1.5 = 30.
    if (stats.activeSeconds < 60 || stats.seen.isEmpty())
        return std::nullopt;
    return qint64(std::round(double(stats.seen.size()) / (stats.activeSeconds / 60)));
}

std::optional<double> SessionState::keepRate(qsizetype picks, qsizetype items) {
    if (items <= 0)
        return std::nullopt;
    return double(picks) / double(items);
}

qint64 SessionState::percent(double rate) {
    return qint64(std::round(rate * 100));
}

QString SessionState::summary(const SessionStats& stats, qsizetype picks, qsizetype items, const QString& folderName,
                              const QLocale& locale) {
    QStringList clauses;
    clauses << locale.toString(qlonglong(stats.seen.size())) + QStringLiteral(" photos looked at in ") +
                   duration(stats.activeSeconds);
    // Without a rate the clause is left out, as is the keep rate below.
    if (const auto rate = perMinute(stats))
        clauses << QString::number(*rate) + QStringLiteral(" a minute");
    clauses << locale.toString(qlonglong(picks)) + QStringLiteral(" picks");
    if (const auto rate = keepRate(picks, items))
        clauses << QStringLiteral("keep rate ") + QString::number(percent(*rate)) + QLatin1Char('%');
    QString text = QStringLiteral("Culled ") + (folderName.isEmpty() ? QStringLiteral("a shoot") : folderName) +
                   QStringLiteral(" with Kelvo: ") + clauses.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (stats.byAssist >= 1)
        text += QStringLiteral(" Assist marked ") + locale.toString(qlonglong(stats.byAssist)) +
                QStringLiteral(" of them for me.");
    return text;
}
