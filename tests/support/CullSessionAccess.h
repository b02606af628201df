#pragma once
// The session part's steps that only tests call: the list a slideshow would
// play, and the session counted by hand or on a clock of the test's own.
// Reached as CullSessionAccess(lib.cullSession()).name(...).

#include "library/CullSession.h"
#include "library/SessionState.h"

#include <QDateTime>

#include <functional>
#include <utility>

class CullSessionAccess {
public:
    explicit CullSessionAccess(CullSession& session) : session_(session) {}

    QList<qint64> slideshowList(bool picksOnly) const { return session_.slideshowList(picksOnly); }
    void sessionSaw(const QString& key) { session_.session_.sessionSaw(key); }
    void sessionMarked(bool byHand, int count) { session_.session_.sessionMarked(byHand, count); }
    void setSessionClock(std::function<QDateTime()> clock) { session_.session_.setClock(std::move(clock)); }

private:
    CullSession& session_;
};
