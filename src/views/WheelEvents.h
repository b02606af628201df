#pragma once
// Qt wheel events in the terms of wheel browsing: line wheels report whole
// clicks (angle deltas), trackpads, smooth mice and high-resolution wheels
// precise ones (WheelDeltas says which is which).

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
    // One reading for every wheel of the application: it follows a device
    // from event to event.
    static WheelDeltas deltas;
    WheelInput in = deltas.convert(event.angleDelta().x(), event.angleDelta().y(), event.pixelDelta().x(),
                                   event.pixelDelta().y(), now());
    switch (event.phase()) {
        case Qt::ScrollBegin:
            in.phase = WheelInput::Phase::began;
            break;
        case Qt::ScrollUpdate:
            in.phase = WheelInput::Phase::changed;
            break;
        case Qt::ScrollEnd:
            in.phase = WheelInput::Phase::ended;
            break;
        case Qt::ScrollMomentum:
            in.momentum = true;
            break;
        default:
            break;
    }
    return in;
}

}  // namespace WheelEvents
