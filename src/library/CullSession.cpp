// The slideshow and photo full screen, and the culling statistics of the
// session (counted by SessionState, on its clock).

#include "library/CullSession.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/SessionState.h"
#include "library/ViewState.h"

#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace {

// The delay of one slide in milliseconds. A stored interval that is not a
// usable number of seconds would spin the show or overflow the timer.
int slideDelayMs(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = 4.0;
    // The cap of one day is 86,400,000 ms, which fits a 32-bit int; 2.5 seconds become 2500.
    return int(std::llround(std::min(seconds, 86400.0) * 1000));
}

}  // namespace

// View, folder, visible list and marks come in as const, so changes to them go out through the
// hooks.
CullSession::CullSession(SessionState& session, const ViewState& view, const FolderState& folder,
                         const BrowseState& browse, const MarkBook& marks, CoalescedNotice<ViewChanges>& viewNotice,
                         Hooks hooks)
    : session_(session),
      view_(view),
      folder_(folder),
      browse_(browse),
      marks_(marks),
      viewNotice_(viewNotice),
      hooks_(std::move(hooks)) {}

CullSession::~CullSession() = default;

// ---------------------------------------------------------------- photo mode

void CullSession::togglePhotoMode() {
    // Only entering needs photos; leaving must still work once the folder is empty.
    if (!view_.photoMode() && folder_.photos().isEmpty())
        return;
    if (!view_.photoMode() && (view_.mode() == ViewMode::grid || view_.mode() == ViewMode::map))
        hooks_.setMode(ViewMode::loupe);
    hooks_.setPhotoMode(!view_.photoMode());
}

// ---------------------------------------------------------------- slideshow

QList<qint64> CullSession::slideshowList(bool picksOnly) const {
    QList<qint64> ids;
    const QList<Photo>& photos = folder_.photos();
    for (const qint64 id : browse_.visible()) {
        // The range check has to come before photos[id], as the visible list may hold ids the
        // photo list no longer has.
        if (id < 0 || id >= photos.size() || photos[id].isVideo)
            continue;
        if (picksOnly && marks_.mark(id).flag != Flag::pick)
            continue;
        ids.append(id);
    }
    return ids;
}

void CullSession::startSlideshow(bool picksOnly) {
    const QList<qint64> list = slideshowList(picksOnly);
    // Tested before anything is changed, so a show without slides leaves view and selection
    // untouched.
    if (list.isEmpty()) {
        emit beep();
        return;
    }
    if (view_.mode() != ViewMode::loupe)
        hooks_.setMode(ViewMode::loupe);
    hooks_.clearSelection();
    if (view_.zoomed())
        hooks_.zoomToFit();
    // Must be set before scheduleSlide runs, which starts no timer without a slideshow.
    session_.setSlideshow(SlideshowState{.picksOnly = picksOnly, .paused = false});
    viewNotice_.add(ViewChange::slideshow);
    // A current photo that belongs to the show stays as its first slide.
    if (!list.contains(browse_.current()))
        hooks_.select(list.first());
    hooks_.setPhotoMode(true);
    emit slideshowStarted();
    scheduleSlide();
}

void CullSession::scheduleSlide() {
    DelayedWork& work = session_.slideshowWork();
    // Cancelling first keeps at most one slide pending, however often this is called, and leaves
    // none for a paused or ended show.
    work.cancel();
    if (!session_.slideshow() || session_.slideshow()->paused)
        return;
    // The pointer turns null when this object is destroyed, so a timer that fires later does
    // nothing.
    QPointer<CullSession> self(this);
    work.schedule(slideDelayMs(session_.slideshowInterval()), [self] {
        if (self)
            self->advanceSlide();
    });
}

void CullSession::advanceSlide() {
    if (!session_.slideshow())
        return;
    // Built afresh, so marks and filters changed during the show count now.
    const QList<qint64> list = slideshowList(session_.slideshow()->picksOnly);
    if (list.isEmpty()) {
        stopSlideshow();
        return;
    }
    const qint64 current = browse_.current();
    qint64 next = -1;
    // Compares ids rather than looking up a position, so it also works when the current photo has
    // left the list. With 3, 7, 9 and current 5 the next is 7; after 9 the show loops to 3 or
    // stops.
    for (const qint64 id : list)
        if (id > current) {
            next = id;
            break;
        }
    if (next < 0) {
        if (!session_.slideshowLoops()) {
            stopSlideshow();
            return;
        }
        next = list.first();
    }
    hooks_.select(next);
    // A show of one photo: select changed nothing and scheduled nothing.
    if (browse_.current() == next)
        scheduleSlide();
}

void CullSession::toggleSlideshowPause() {
    std::optional<SlideshowState> show = session_.slideshow();
    if (!show)
        return;
    // Changes a copy, which counts only once setSlideshow stores it. Resuming waits a full
    // interval again, not the rest of the interrupted one.
    show->paused = !show->paused;
    session_.setSlideshow(show);
    viewNotice_.add(ViewChange::slideshow);
    if (show->paused)
        session_.slideshowWork().cancel();
    else
        scheduleSlide();
}

void CullSession::stopSlideshow() {
    // Comes before the check so that no pending slide survives, even when no show is recorded.
    session_.slideshowWork().cancel();
    if (!session_.slideshow())
        return;
    // Cleared before photo mode is left, so a nested call to stopSlideshow would return at the
    // check above.
    session_.setSlideshow(std::nullopt);
    viewNotice_.add(ViewChange::slideshow);
    if (view_.photoMode())
        hooks_.setPhotoMode(false);
}

// ---------------------------------------------------------------- session statistics

std::optional<double> CullSession::keepRate() const {
    // The total is the whole folder, including photos the filters hide.
    return SessionState::keepRate(hooks_.pickCount(), folder_.photos().size());
}

QString CullSession::sessionSummaryText() const {
    const std::optional<QString>& url = folder_.folderURL();
    return SessionState::summary(session_.session(), hooks_.pickCount(), folder_.photos().size(),
                                 url ? QFileInfo(*url).fileName() : QString());
}
