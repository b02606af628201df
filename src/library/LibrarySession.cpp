// The slideshow and photo full screen, and the culling statistics of the
// session (counted by SessionState, on its clock).

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Marks.h"
#include "library/SessionState.h"
#include "library/ViewState.h"

#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace {

// The delay of one slide in milliseconds. A stored interval that is not a
// usable number of seconds would spin the show or overflow the timer.
int slideDelayMs(double seconds) {
    // NaN and infinity fail the first test, zero and negative numbers the second. Either way the
    // slide gets 4 seconds, so -1 gives 4000 ms.
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = 4.0;
    // The cap is one day: 86400 seconds make 86,400,000 ms, which still fits an int, and 2.5
    // seconds make 2500 ms. Without it the conversion to int could overflow.
    return int(std::llround(std::min(seconds, 86400.0) * 1000));
}

}  // namespace

// ---------------------------------------------------------------- photo mode

void Library::togglePhotoMode() {
    // An empty folder only blocks switching on; photo mode can still be left after the photos are
    // gone.
    if (!view_->photoMode() && folder_->photos().isEmpty())
        return;
    // The mode changes before photo mode starts. Compare is not in the test, so it stays as it is.
    if (!view_->photoMode() && (view_->mode() == ViewMode::grid || view_->mode() == ViewMode::map))
        setMode(ViewMode::loupe);
    setPhotoMode(!view_->photoMode());
}

// ---------------------------------------------------------------- slideshow

QList<qint64> Library::slideshowList(bool picksOnly) const {
    // The result keeps the order of the visible list, which advanceSlide relies on when it takes
    // the first larger id.
    QList<qint64> ids;
    const QList<Photo>& photos = folder_->photos();
    for (const qint64 id : browse_->visible()) {
        // Ids are positions in the photo list, so the range is tested before photos[id] is read.
        if (id < 0 || id >= photos.size() || photos[id].isVideo)
            continue;
        if (picksOnly && marks_->mark(id).flag != Flag::pick)
            continue;
        ids.append(id);
    }
    return ids;
}

void Library::startSlideshow(bool picksOnly) {
    const QList<qint64> list = slideshowList(picksOnly);
    if (list.isEmpty()) {
        emit beep();
        return;
    }
    if (view_->mode() != ViewMode::loupe)
        setMode(ViewMode::loupe);
    setSelectedKeys({});
    if (view_->zoomed())
        zoom(ZoomCommand::Kind::fit);
    // This must be stored before scheduleSlide runs, which returns at once when there is no show.
    sessionState_->setSlideshow(SlideshowState{.picksOnly = picksOnly, .paused = false});
    viewNotice_.add(ViewChange::slideshow);
    if (!list.contains(browse_->current()))
        select(list.first());
    setPhotoMode(true);
    emit slideshowStarted();
    scheduleSlide();
}

void Library::scheduleSlide() {
    DelayedWork& work = sessionState_->slideshowWork();
    // Cancelling first restarts the wait, so a photo chosen by hand or a second call does not
    // leave an older slide due.
    work.cancel();
    if (!sessionState_->slideshow() || sessionState_->slideshow()->paused)
        return;
    QPointer<Library> self(this);
    work.schedule(slideDelayMs(sessionState_->slideshowInterval()), [self] {
        if (self)
            self->advanceSlide();
    });
}

void Library::advanceSlide() {
    if (!sessionState_->slideshow())
        return;
    // Built afresh, so marks and filters changed during the show count now.
    const QList<qint64> list = slideshowList(sessionState_->slideshow()->picksOnly);
    if (list.isEmpty()) {
        stopSlideshow();
        return;
    }
    // The current photo need not be in the list any more. With 2, 5 and 9 listed, current 5 or 6
    // leads to 9; current 9 finds nothing, so the show wraps to 2 or ends.
    const qint64 current = browse_->current();
    qint64 next = -1;
    for (const qint64 id : list)
        if (id > current) {
            next = id;
            break;
        }
    if (next < 0) {
        if (!sessionState_->slideshowLoops()) {
            stopSlideshow();
            return;
        }
        next = list.first();
    }
    select(next);
    // A show of one photo: select changed nothing and scheduled nothing.
    if (browse_->current() == next)
        scheduleSlide();
}

void Library::toggleSlideshowPause() {
    // This is a copy: the change takes effect only when it is handed back through setSlideshow.
    std::optional<SlideshowState> show = sessionState_->slideshow();
    if (!show)
        return;
    show->paused = !show->paused;
    sessionState_->setSlideshow(show);
    viewNotice_.add(ViewChange::slideshow);
    if (show->paused)
        sessionState_->slideshowWork().cancel();
    else
        scheduleSlide();
}

void Library::stopSlideshow() {
    // The pending slide is dropped even when no show is stored, hence before the test.
    sessionState_->slideshowWork().cancel();
    if (!sessionState_->slideshow())
        return;
    sessionState_->setSlideshow(std::nullopt);
    viewNotice_.add(ViewChange::slideshow);
    if (view_->photoMode())
        setPhotoMode(false);
}

// ---------------------------------------------------------------- session statistics

void Library::sessionSaw(const QString& key) {
    sessionState_->sessionSaw(key);
}

void Library::sessionTick() {
    sessionState_->sessionTick();
}

void Library::sessionMarked(bool byHand, int count) {
    sessionState_->sessionMarked(byHand, count);
}

void Library::setSessionClock(std::function<QDateTime()> clock) {
    sessionState_->setClock(std::move(clock));
}

// The total is the whole photo list, including videos and whatever the filter hides.
std::optional<double> Library::keepRate() const {
    return SessionState::keepRate(pickCount(), folder_->photos().size());
}

QString Library::sessionSummaryText() const {
    const std::optional<QString>& url = folder_->folderURL();
    return SessionState::summary(sessionState_->session(), pickCount(), folder_->photos().size(),
                                 url ? QFileInfo(*url).fileName() : QString());
}
