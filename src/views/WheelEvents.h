#pragma once
// Qt wheel events in the terms of wheel browsing: line wheels report whole
// clicks (angle deltas), trackpads and smooth mice precise pixel deltas.

#include "views/core/PhotoWheel.h"

#include <QElapsedTimer>
#include <QWheelEvent>

namespace WheelEvents {

inline double now() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1e9;
}

inline WheelInput input(const QWheelEvent& event) {
    WheelInput in;
    in.precise = !event.pixelDelta().isNull();
    if (in.precise) {
        in.dx = event.pixelDelta().x();
        in.dy = event.pixelDelta().y();
    } else {
        in.dx = event.angleDelta().x() / 120.0;
        in.dy = event.angleDelta().y() / 120.0;
    }
    switch (event.phase()) {
    case Qt::ScrollBegin: in.phase = WheelInput::Phase::began; break;
    case Qt::ScrollUpdate: in.phase = WheelInput::Phase::changed; break;
    case Qt::ScrollEnd: in.phase = WheelInput::Phase::ended; break;
    case Qt::ScrollMomentum: in.momentum = true; break;
    default: break;
    }
    in.time = now();
    return in;
}

}  // namespace WheelEvents
