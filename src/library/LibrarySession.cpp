// The slideshow's timing; the culling statistics are counted by SessionState.

#include "library/Library.h"

#include "library/SessionState.h"

void Library::scheduleSlide() {
    sessionState_->slideshowWork().cancel();
    if (!sessionState_->slideshow() || sessionState_->slideshow()->paused)
        return;
    // slideshow: the step to the next slide is scheduled here.
}

void Library::stopSlideshow() {
    sessionState_->slideshowWork().cancel();
    if (!sessionState_->slideshow())
        return;
    sessionState_->setSlideshow(std::nullopt);
    viewNotice_.add(ViewChange::slideshow);
}
