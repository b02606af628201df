/*
 * Holds what is on screen for the current photo and decides which late results may still change
 * it. Details, histogram and full-resolution results carry the URL they were made for and are
 * dropped when the callback says it is no longer current. Full-resolution requests are remembered
 * so that repeats are refused until resetFull().
 */
#include "library/DisplayState.h"

#include "imaging/VideoPlayback.h"

DisplayState::DisplayState(IsCurrentURL isCurrentURL)
    : isCurrentURL_(std::move(isCurrentURL)), video_(std::make_unique<VideoPlayback>()) {}

// Defined here because the header only declares VideoPlayback, and deleting it through unique_ptr
// needs the complete type.
DisplayState::~DisplayState() = default;

// Must not be given null. The pointer is kept so isShown() can recognise this same decode by
// identity.
void DisplayState::takeDecode(const DecodedImagePtr& decoded) {
    displayIsPlaceholder_ = false;
    lastDecodeMs_ = decoded->decodeMs;
    lastSource_ = decoded->source;
    shownDecode_ = decoded;
    displayImage_ = decoded->image;
}

// ---------------------------------------------------------------- details and histogram

std::optional<int> DisplayState::fullLongEdge() const {
    // The stored edge may belong to the photo shown before, so its URL is checked again on each
    // read.
    return isCurrentURL_(fullLongEdgeURL_) ? fullLongEdge_ : std::nullopt;
}

bool DisplayState::applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge) {
    if (!isCurrentURL_(url))
        return false;
    info_ = details;
    fullLongEdge_ = fullLongEdge;
    fullLongEdgeURL_ = url;
    return true;
}

bool DisplayState::applyHistogram(const QList<double>& bins, const QString& url) {
    if (!isCurrentURL_(url))
        return false;
    histogram_ = bins;
    return true;
}

// ---------------------------------------------------------------- full resolution

bool DisplayState::requestFullRes(const QString& url, bool urgent) {
    if (fullResFailure_ == url)
        return false;
    // After a quiet request an urgent one for the same URL still passes, but not the reverse.
    if (fullRequest_ && fullRequest_->first == url && (!urgent || fullRequest_->second))
        return false;
    fullRequest_ = std::pair(url, urgent);
    if (urgent)
        fullLoading_ = true;
    return true;
}

bool DisplayState::applyFull(const QImage& image, DecodeSource source, const QString& url) {
    if (!isCurrentURL_(url))
        return false;
    fullImage_ = image;
    fullSource_ = source;
    fullLoading_ = false;
    return true;
}

bool DisplayState::fullResFailed(const QString& url) {
    if (!isCurrentURL_(url))
        return false;
    // Makes requestFullRes() refuse this URL, even when urgent, until resetFull() clears the mark.
    fullResFailure_ = url;
    fullRequest_.reset();
    fullLoading_ = false;
    return true;
}

void DisplayState::resetFull() {
    fullResFailure_.reset();
    fullImage_ = QImage();
    fullSource_.reset();
    fullLoading_ = false;
    fullRequest_.reset();
    fullResPrefetch_.cancel();
}

// ---------------------------------------------------------------- looking ahead

void DisplayState::noteMove(qint64 position, qint64 nowMs) {
    const qint64 moved = position - lastMovePosition_;
    // Position 5 at 1000 ms, then 6 at 1050 ms, gives +1; a gap of exactly 80 ms gives 0. Without
    // the position checks, going from hidden (-1) to 0 would pass for a step.
    travel_ = lastMoveMs_ >= 0 && nowMs - lastMoveMs_ < fastStepMs && position >= 0 && lastMovePosition_ >= 0 &&
                      (moved == 1 || moved == -1)
                  ? int(moved)
                  : 0;
    lastMoveMs_ = nowMs;
    lastMovePosition_ = position;
}

// ---------------------------------------------------------------- the clip player

QMediaPlayer* DisplayState::videoPlayer() const {
    return video_ ? video_->player() : nullptr;
}
