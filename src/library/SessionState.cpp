#include "library/SessionState.h"

#include <algorithm>

SessionState::SessionState() = default;
SessionState::~SessionState() = default;

void SessionState::sessionTick(const QDateTime& now) {
    if (session_.lastAction) {
        const double gap = double(session_.lastAction->msecsTo(now)) / 1000.0;
        session_.activeSeconds += std::clamp(gap, 0.0, maxActiveGap);
    }
    session_.lastAction = now;
}

void SessionState::sessionSaw(const QString& key, const QDateTime& now) {
    if (session_.seen.contains(key))
        return;
    session_.seen.insert(key);
    sessionTick(now);
}

void SessionState::sessionMarked(bool byHand, int count, const QDateTime& now) {
    (byHand ? session_.byHand : session_.byAssist) += count;
    sessionTick(now);
}
