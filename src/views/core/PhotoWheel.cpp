/*
 * Turns wheel and trackpad deltas into single photo steps or a sideways scroll offset. WheelDeltas
 * first marks an event as precise or as whole lines. PhotoWheel::handle then steps per line event
 * with a minimum gap, or groups precise events into bursts: the first event steps at once, and
 * later ones add up until a threshold is reached. For precise events without phases or momentum,
 * that threshold is learned from earlier bursts.
 */
#include "views/core/PhotoWheel.h"

#include <algorithm>
#include <cmath>

WheelInput WheelDeltas::convert(int angleX, int angleY, double pixelX, double pixelY, double time) {
    WheelInput in;
    in.time = time;
    if (pixelX != 0 || pixelY != 0) {
        in.precise = true;
        in.dx = pixelX;
        in.dy = pixelY;
        return in;
    }
    const bool fraction = angleX % 120 != 0 || angleY % 120 != 0;
    if (fraction)
        lastFraction_ = time;
    // A whole click soon after a fraction stays in points: 120 becomes 40 points here, but 1 line
    // otherwise. A fraction of 40 becomes 13.3 points.
    in.precise = fraction || time - lastFraction_ <= PhotoWheel::burstGap;
    const double unit = in.precise ? pointsPerClick / 120.0 : 1 / 120.0;
    in.dx = angleX * unit;
    in.dy = angleY * unit;
    return in;
}

bool PhotoWheel::handle(const WheelInput& event) {
    if (!enabled)
        return false;
    const double d = std::abs(event.dy) >= std::abs(event.dx) ? event.dy : event.dx;
    const double now = event.time;
    const double gap = now - lastEvent_;
    const double previousEvent = lastEvent_;
    // Updated before the zero check, so even an event without movement keeps a burst alive. The
    // old value is saved for learnClick, which needs the time the last burst ended.
    lastEvent_ = now;
    if (d == 0)
        return true;
    const int direction = d < 0 ? +1 : -1;

    if (!event.precise) {
        fire(direction, lineMinGap, now);
        return true;
    }
    if (event.phase != WheelInput::Phase::none) {
        // A trackpad gesture.
        if (gap > burstGap || event.phase == WheelInput::Phase::began || event.phase == WheelInput::Phase::mayBegin)
            newBurst(direction, now);
        else
            collect(d, swipeStep, now);
        return true;
    }
    // Precise deltas without phases: a smooth-scrolling mouse, or momentum.
    if (gap > burstGap) {
        // Must run before newBurst, which clears the sum and start time it reads.
        if (!event.momentum)
            learnClick(previousEvent);
        newBurst(direction, now);
    } else {
        collect(d, event.momentum ? swipeStep : clickSize_, now);
    }
    return true;
}

void PhotoWheel::fire(int direction, double minGap, double now) {
    if (now - lastStep_ < minGap)
        return;
    lastStep_ = now;
    if (step)
        step(direction);
}

void PhotoWheel::newBurst(int direction, double now) {
    burstStart_ = now;
    burstSum_ = 0;
    pending_ = 0;
    // The opening event's delta is not added to either sum, since it has already paid for this
    // step.
    fire(direction, 0, now);
}

void PhotoWheel::collect(double d, double threshold, double now) {
    burstSum_ += std::abs(d);
    pending_ += d;
    if (std::abs(pending_) < threshold)
        return;
    const int direction = pending_ < 0 ? +1 : -1;
    // The excess carries over, and one event steps once at most. With a threshold of 45, two
    // deltas of -30 step to the next photo and leave -15.
    pending_ -= threshold * (pending_ < 0 ? -1 : 1);
    fire(direction, 0, now);
}

void PhotoWheel::learnClick(double lastBurstEvent) {
    // One click of a smooth mouse should step once and the next click again:
    // follow 110 % of what a click adds after its first event, half-way each time.
    if (burstSum_ <= 0 || !(lastBurstEvent - burstStart_ < 0.3))
        return;
    // With clickSize_ at 40, a sum of 30 gives a target of 33 and a new size of 36.5. The clamp
    // limits what one odd burst can do.
    const double target = std::clamp(1.1 * burstSum_, 8.0, 150.0);
    clickSize_ = 0.5 * clickSize_ + 0.5 * target;
}

namespace WheelToHorizontal {

Result scroll(double originX, double contentWidth, double visibleWidth, const WheelInput& event) {
    if (event.dy == 0 || std::abs(event.dy) <= std::abs(event.dx))
        return {false, originX};
    const double max = std::max(0.0, contentWidth - visibleWidth);
    // Line deltas are scaled to points, 40 to a line, so one line up moves an offset of 100 to 60.
    const double delta = event.precise ? event.dy : event.dy * 40;
    return {true, std::clamp(originX - delta, 0.0, max)};
}

}  // namespace WheelToHorizontal
