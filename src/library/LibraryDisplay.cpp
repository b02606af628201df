// What a move to another photo does, which neighbours are decoded ahead, and
// the view mode's change rules.
//
// The image pipeline is not part of the Library yet: the requests for the
// current photo's display image, thumbnail, details and full resolution, and
// the prefetch list, are handed to it at the places marked "pipeline" once it
// exists. Until then a moved-to photo shows no image (never the previous one).

#include "library/Library.h"

namespace {

// Neighbours decoded ahead, most wanted first: culling mostly moves forwards.
constexpr int prefetchOffsets[] = {0, 1, 2, -1, 3, 4, 5, -2, 6, 7, 8, -3};
constexpr int aheadWindow = 8;

}  // namespace

void Library::didMove() {
    onScreen_.set(currentKey());
    stopVideo();
    // resetZoom: the zoom stays only with Lock Zoom in a zoomed loupe.
    if (!(lockZoom_ && zoomed_ && mode_ == ViewMode::loupe) && zoomed_) {
        zoomed_ = false;
        emit viewChanged(QStringLiteral("zoomed"));
    }
    fullImage_ = QImage();
    fullLoading_ = false;
    fullRequest_.reset();
    fullResPrefetch_.cancel();
    if (slideshow_)
        scheduleSlide();
    faceIndex_ = -1;
    overlayImage_ = QImage();
    displayFailed_ = false;
    const std::optional<Photo> photo = currentPhoto();
    if (!photo) {
        setDisplayImage({});
        return;
    }
    rememberCurrentPhoto();
    const QString key = photoKeys_[current_];
    if (session_.seen.contains(key))
        sessionTick();
    else
        sessionSaw(key);
    // pipeline: show the cached decode of photo->displayURL, else its cached
    // thumbnail, and request both at the highest priority.
    displayIsPlaceholder_ = true;
    setDisplayImage({});
    prefetchAround();
    loadRawStats(*photo);
    updateOverlay();
    analyzeCurrent();
}

QStringList Library::prefetchList() const {
    QStringList urls;
    const qsizetype p = visible_.indexOf(current_);
    if (p < 0)
        return urls;
    for (int offset : prefetchOffsets) {
        const qsizetype at = p + offset;
        if (at >= 0 && at < visible_.size())
            urls.append(photos_[visible_[at]].displayURL);
    }
    return urls;
}

void Library::prefetchAround() {
    if (!visible_.contains(current_))
        return;
    // pipeline: prefetch(prefetchList()).
    updateReadyAhead();
}

void Library::updateReadyAhead() {
    const qsizetype p = visible_.indexOf(current_);
    if (p < 0) {
        setReadyAhead(0, 0);
        return;
    }
    const qsizetype end = std::min<qsizetype>(p + 1 + aheadWindow, visible_.size());
    // pipeline: count the window's display URLs that its display cache holds.
    setReadyAhead(0, int(std::max<qsizetype>(end - (p + 1), 0)));
}

// ---------------------------------------------------------------- view mode

void Library::setMode(ViewMode mode) {
    const ViewMode old = mode_;
    mode_ = mode;
    emit viewChanged(QStringLiteral("mode"));
    if (mode == ViewMode::compare && old != ViewMode::compare) {
        // Compare sets are not built yet: compare mode is refused silently,
        // and going back shows the current photo again.
        setMode(old);
        return;
    }
    if (mode == ViewMode::map && old != ViewMode::map)
        locateAll();
    if (mode != ViewMode::map && placing_)
        setPlacing(false);
    if (mode != ViewMode::loupe)
        stopVideo();
    if (old == ViewMode::compare && mode != ViewMode::compare)
        didMove();
    if (mode == ViewMode::grid || mode == ViewMode::map)
        setPhotoMode(false);
}

void Library::setPhotoMode(bool on) {
    photoMode_ = on;
    emit viewChanged(QStringLiteral("photoMode"));
    if (!on && slideshow_)
        stopSlideshow();
}

void Library::setShowInspector(bool on) {
    const bool old = showInspector_;
    showInspector_ = on;
    emit viewChanged(QStringLiteral("showInspector"));
    if (!old && on && currentPhoto())
        loadRawStats(*currentPhoto());
}

// ---------------------------------------------------------------- RAW display and overlays

bool Library::rawMode() const {
    const auto photo = currentPhoto();
    return showRaw_ && photo && photo->rawURL && *photo->rawURL != photo->displayURL;
}

void Library::rawModeChanged() {
    if (currentPhoto() && mode_ != ViewMode::compare)
        didMove();
}

void Library::loadRawStats(const Photo& photo) {
    rawStatsWork_.cancel();
    // RAW statistics come with the RAW reader; none is computed yet.
    (void)photo;
}

void Library::updateOverlay() {
    ++overlayToken_;
    // Clipping and peaking overlays come with the overlay renderer; until then
    // nothing is drawn over the photo.
    if (!overlayImage_.isNull())
        setOverlayImage({});
}
