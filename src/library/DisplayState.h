#pragma once
// The current photo's pictures on screen: display image, full resolution, details, histogram, overlays and the clip player.

#include "imaging/ImageDecoding.h"
#include "imaging/PhotoInfo.h"
#include "imaging/RawData.h"
#include "library/LibraryTypes.h"
#include "platform/MainThread.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMediaPlayer;
class VideoPlayback;

class DisplayState {
public:
    // Whether a result made for a display URL may still be taken: it must be
    // the current photo's. Every result is checked against it on arrival.
    using IsCurrentURL = std::function<bool(const QString& url)>;

    explicit DisplayState(IsCurrentURL isCurrentURL);
    ~DisplayState();

    // ------------------------------------------------------------ the display image
    const QImage& displayImage() const { return displayImage_; }
    // The image is a thumbnail (or nothing) standing in until the decode arrives.
    bool displayIsPlaceholder() const { return displayIsPlaceholder_; }
    bool displayFailed() const { return displayFailed_; }
    const std::optional<double>& lastDecodeMs() const { return lastDecodeMs_; }
    DecodeSource lastSource() const { return lastSource_; }

    void setDisplayImage(QImage image) { displayImage_ = std::move(image); }
    void setPlaceholder(bool on) { displayIsPlaceholder_ = on; }
    void setFailed(bool on) { displayFailed_ = on; }
    // Puts a real decode on screen in place of any placeholder.
    void takeDecode(const DecodedImagePtr& decoded);
    // Whether this very decode is the one on screen.
    bool isShown(const DecodedImagePtr& decoded) const { return decoded == shownDecode_; }

    // ------------------------------------------------------------ details and histogram
    const PhotoInfo& info() const { return info_; }
    // The display URL `info` was read for; empty before the first.
    const QString& infoURL() const { return fullLongEdgeURL_; }
    // The long edge in pixels of the current photo's full-resolution image
    // (of the file it is decoded from, which for a RAW+JPEG pair is the JPEG),
    // once read; none before, so nothing read for another photo stands in.
    std::optional<int> fullLongEdge() const;
    const QList<double>& histogram() const { return histogram_; }

    // Each takes the result only while its URL is current, and says whether it did.
    bool applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge);
    bool applyHistogram(const QList<double>& bins, const QString& url);

    // ------------------------------------------------------------ full resolution
    const QImage& fullImage() const { return fullImage_; }
    const std::optional<DecodeSource>& fullSource() const { return fullSource_; }
    bool fullLoading() const { return fullLoading_; }

    // Records a request for the URL's full resolution; false when an equal or
    // stronger one is already on its way. An urgent request shows loading.
    bool requestFullRes(const QString& url, bool urgent);
    bool applyFull(const QImage& image, DecodeSource source, const QString& url);
    // A failed decode ends the loading, and a later request may try again.
    bool fullResFailed(const QString& url);
    // Drops the full resolution, its request and its pending prefetch.
    void resetFull();
    DelayedWork& fullResPrefetch() { return fullResPrefetch_; }

    // ------------------------------------------------------------ looking ahead
    int readyAhead() const { return readyAhead_; }
    int aheadTotal() const { return aheadTotal_; }
    void setReadyAhead(int ready, int total) {
        readyAhead_ = ready;
        aheadTotal_ = total;
    }
    // +1 or -1 while stepping fast through the visible list, else 0.
    int travel() const { return travel_; }
    // Moves closer together than this are a held key (or a fast wheel).
    static constexpr qint64 fastStepMs = 80;
    // Notes a move to `position` in the visible list (-1: hidden) at `nowMs`
    // and works out the travel from the move before.
    void noteMove(qint64 position, qint64 nowMs);

    // ------------------------------------------------------------ overlays and the rest
    const QImage& overlayImage() const { return overlayImage_; }
    int overlayToken() const { return overlayToken_->load(); }
    // The generation as overlay work off the main thread reads it, to stop
    // early once a newer overlay is wanted.
    std::shared_ptr<const std::atomic<int>> overlayGeneration() const { return overlayToken_; }
    void setOverlayImage(QImage image) { overlayImage_ = std::move(image); }
    // Starts a new overlay generation; work for an older one is dropped.
    void nextOverlayToken() { ++*overlayToken_; }
    DelayedWork& rawStatsWork() { return rawStatsWork_; }
    // The current photo's clipping measured on its RAW data; none for a
    // photo without a RAW file and until the measuring is done.
    const std::optional<RawStats>& rawStats() const { return rawStats_; }
    void setRawStats(std::optional<RawStats> stats) { rawStats_ = std::move(stats); }
    // RAW files LibRaw could not develop this run: their photos show the
    // preview instead, and the render is not tried again on every visit.
    bool rawFailed(const QString& raw) const { return rawFailures_.contains(raw); }
    void noteRawFailed(const QString& raw) { rawFailures_.insert(raw); }
    int previewRequest() const { return previewRequest_; }
    void raisePreviewRequest() { ++previewRequest_; }
    const OnScreenKey& onScreen() const { return onScreen_; }
    void setOnScreen(std::optional<QString> key) { onScreen_.set(std::move(key)); }

    // ------------------------------------------------------------ the clip player
    // The playing (or paused) clip of the loupe; null while none plays.
    QMediaPlayer* videoPlayer() const;
    VideoPlayback& video() { return *video_; }

private:
    IsCurrentURL isCurrentURL_;
    QImage displayImage_;
    bool displayIsPlaceholder_ = false;
    bool displayFailed_ = false;
    std::optional<double> lastDecodeMs_;
    DecodeSource lastSource_ = DecodeSource::embedded;
    DecodedImagePtr shownDecode_;
    QImage fullImage_;
    std::optional<DecodeSource> fullSource_;
    bool fullLoading_ = false;
    std::optional<std::pair<QString, bool>> fullRequest_;  // the URL and whether urgent
    // The shown photo's full-resolution decode that failed: a zoomed loupe
    // asks on every zoom report, and a broken RAW would be decoded each time.
    // Showing the photo anew tries once more.
    std::optional<QString> fullResFailure_;
    PhotoInfo info_;
    std::optional<int> fullLongEdge_;
    QString fullLongEdgeURL_;
    QList<double> histogram_;
    int readyAhead_ = 0;
    int aheadTotal_ = 0;
    // When the last move happened and where to: a held arrow key outruns the
    // neighbours' decodes, so the look-ahead then reaches further.
    qint64 lastMoveMs_ = -1;
    qint64 lastMovePosition_ = -1;
    int travel_ = 0;
    QImage overlayImage_;
    std::shared_ptr<std::atomic<int>> overlayToken_ = std::make_shared<std::atomic<int>>(0);
    int previewRequest_ = 0;
    OnScreenKey onScreen_;
    DelayedWork rawStatsWork_;
    std::optional<RawStats> rawStats_;
    QSet<QString> rawFailures_;
    DelayedWork fullResPrefetch_;
    std::unique_ptr<VideoPlayback> video_;  // the one clip player
};
