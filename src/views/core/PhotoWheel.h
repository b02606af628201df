#pragma once
// Wheel browsing: turning the wheel (or swiping the trackpad) over the loupe
// steps photos, and a vertical wheel over a strip scrolls it sideways.
// Headless: the widgets turn their wheel events into WheelInput and decide
// from the pointer whether an event is theirs at all.

#include <functional>
#include <limits>

struct WheelInput {
    enum class Phase { none, mayBegin, began, changed, ended };

    double dx = 0;  // lines for a line wheel, points when precise
    double dy = 0;  // positive: away from the user (towards the previous photo)
    bool precise = false;
    Phase phase = Phase::none;
    bool momentum = false;
    double time = 0;  // seconds, any monotonic origin
};

// Qt's wheel deltas in the terms above. Angle deltas come in eighths of a
// degree, 120 to a wheel click: a wheel that reports whole clicks counts in
// lines. Pixel deltas, and the fractions of a click a high-resolution wheel
// reports (15 or 40 units at a time), count as precise, in points, 40 to a
// click as a line counts elsewhere; whole clicks amid such fractions (a fast
// spin adds them up) stay precise, so one device never switches modes in a burst.
class WheelDeltas {
public:
    static constexpr double pointsPerClick = 40;
    WheelInput convert(int angleX, int angleY, double pixelX, double pixelY, double time);

private:
    double lastFraction_ = -std::numeric_limits<double>::infinity();
};

class PhotoWheel {
public:
    // A burst ends at a gap longer than this.
    static constexpr double burstGap = 0.1;
    static constexpr double lineMinGap = 0.03;
    static constexpr double swipeStep = 45;

    bool enabled = false;
    // -1 previous, +1 next.
    std::function<void(int)> step;

    // True when the event is consumed. Call only for events over the loupe
    // that no strip claims.
    bool handle(const WheelInput& event);

    double pending() const { return pending_; }
    double clickSize() const { return clickSize_; }

private:
    void fire(int direction, double minGap, double now);
    void newBurst(int direction, double now);
    void collect(double d, double threshold, double now);
    void learnClick(double lastBurstEvent);

    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    double pending_ = 0;
    double lastStep_ = distantPast;
    double lastEvent_ = distantPast;
    double clickSize_ = 40;
    double burstStart_ = distantPast;
    double burstSum_ = 0;
};

namespace WheelToHorizontal {

struct Result {
    bool consumed = false;
    double x = 0;  // the strip's new horizontal offset
};

// A vertical wheel over a horizontal strip: consumed when it is mostly
// vertical, even at either end; a positive vertical delta moves towards the start.
Result scroll(double originX, double contentWidth, double visibleWidth, const WheelInput& event);

}  // namespace WheelToHorizontal
