// Culling statistics of this run, and the slideshow's timing.

#include "library/Library.h"

namespace {
constexpr double maxActiveGap = 60;  // seconds; a longer pause is not culling
}  // namespace

void Library::startSession() { session_ = SessionStats(); }

void Library::sessionTick() {
    const QDateTime now = QDateTime::currentDateTime();
    if (session_.lastAction) {
        const double gap = double(session_.lastAction->msecsTo(now)) / 1000.0;
        session_.activeSeconds += std::clamp(gap, 0.0, maxActiveGap);
    }
    session_.lastAction = now;
}

void Library::sessionSaw(const QString& key) {
    if (session_.seen.contains(key))
        return;
    session_.seen.insert(key);
    sessionTick();
}

void Library::sessionMarked(bool byHand, int count) {
    (byHand ? session_.byHand : session_.byAssist) += count;
    sessionTick();
}

void Library::scheduleSlide() {
    slideshowWork_.cancel();
    if (!slideshow_ || slideshow_->paused)
        return;
    // slideshow: the step to the next slide is scheduled here.
}

void Library::stopSlideshow() {
    slideshowWork_.cancel();
    if (!slideshow_)
        return;
    slideshow_.reset();
    viewNotice_.add(ViewChange::slideshow);
}
