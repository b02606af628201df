// RAW mode, the RAW clipping figures and the overlays over the loupe. RAW
// renders come from LibRaw through the pipeline's RAW queue, so stepping never
// waits for one; results of every kind are taken only while they still belong
// to the current photo (its display URL, its key, or the overlay generation).

#include "library/Library.h"

#include "assist/Overlays.h"
#include "imaging/ImagePipeline.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "platform/MainThread.h"

#include <QPainter>
#include <QPointer>

namespace {

constexpr int rawHistogramBins = 44;
// How long the current photo must stay before its RAW data is measured.
constexpr int rawStatsDelayMs = 300;
// The overlay's long edge: the loupe at fit never shows more.
constexpr int overlayFitPixels = 2400;
constexpr int overlayZoomedPixels = 4000;

// The rendered overlay with the RAW clipping mask stretched over it, pixel
// for pixel, without smoothing (the mask's edges stay hard).
QImage merged(const std::optional<QImage>& rendered, const std::optional<QImage>& rawClipping) {
    if (!rawClipping)
        return rendered.value_or(QImage());
    if (!rendered)
        return *rawClipping;
    QImage canvas(rendered->size(), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return *rendered;
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(canvas.rect(), *rendered);
    p.drawImage(canvas.rect(), *rawClipping);
    p.end();
    return canvas;
}

}  // namespace

bool Library::rawMode() const {
    const auto photo = currentPhoto();
    return view_->showRaw() && photo && photo->rawURL.has_value();
}

bool Library::developsRaw() const {
    if (!rawMode())
        return false;
    return !display_->rawFailed(*currentPhoto()->rawURL);
}

void Library::rawModeChanged() {
    if (currentPhoto() && view_->mode() != ViewMode::compare)
        didMove();
}

void Library::showRawRender(const Photo& photo, const QString& raw) {
    const QString url = photo.displayURL;
    if (const auto cached = pipeline_.raw.object(raw); cached && *cached) {
        showDecode(*cached, url);
        return;
    }
    // Whatever of the photo is at hand stands in while LibRaw develops it.
    display_->setPlaceholder(true);
    if (const auto decoded = pipeline_.display.object(url); decoded && *decoded)
        setDisplayImage((*decoded)->image);
    else
        setDisplayImage(pipeline_.thumbs.object(url).value_or(QImage()));
    QPointer<Library> self(this);
    if (display_->displayImage().isNull())
        pipeline_.requestThumb(url, OperationPriority::veryHigh, [self, url](std::optional<QImage> thumb) {
            if (self && self->isCurrentURL(url) && self->display_->displayIsPlaceholder() &&
                self->display_->displayImage().isNull())
                self->setDisplayImage(thumb.value_or(QImage()));
        });
    pipeline_.requestRaw(raw, [self, raw, url](DecodedImagePtr render) {
        if (!self || !self->rawMode() || !self->isCurrentURL(url))
            return;
        if (render)
            self->showDecode(render, url);
        else
            self->rawRenderFailed(raw, url);
    });
}

// LibRaw cannot develop this file: the photo is shown as outside RAW mode,
// and the source pill says why.
void Library::rawRenderFailed(const QString& raw, const QString& url) {
    display_->noteRawFailed(raw);
    if (!isCurrentURL(url))
        return;
    emit displayChanged();
    showDisplayFile(url);
    if (const auto photo = currentPhoto(); photo && view_->mode() != ViewMode::compare)
        scheduleFullResPrefetch(*photo);
}

void Library::loadRawFullRes(const QString& raw, const QString& url, bool urgent) {
    if (const auto cached = pipeline_.rawFull.object(raw)) {
        applyFull(*cached, DecodeSource::full, url);
        return;
    }
    if (!display_->requestFullRes(url, urgent))
        return;  // an equal or stronger request is on its way
    if (urgent)
        emit displayChanged();
    QPointer<Library> self(this);
    pipeline_.requestRawFullRes(raw, [self, url](std::optional<QImage> image) {
        if (!self || !self->developsRaw())
            return;
        if (image)
            self->applyFull(*image, DecodeSource::full, url);
        else
            self->fullResFailed(url);
    });
}

void Library::loadRawStats(const Photo& photo) {
    display_->rawStatsWork().cancel();
    if (!photo.rawURL) {
        if (display_->rawStats()) {
            display_->setRawStats(std::nullopt);
            emit displayChanged();
        }
        return;
    }
    const QString raw = *photo.rawURL;
    if (auto cached = RawData::cached(raw, rawHistogramBins)) {
        display_->setRawStats(std::move(cached));
        emit displayChanged();
        return;
    }
    if (display_->rawStats()) {
        display_->setRawStats(std::nullopt);
        emit displayChanged();
    }
    // Measured only while something shows the figures; a RAW develop is too
    // dear to run for every photo stepped past, hence the short wait.
    if (!(view_->showClipping() || view_->showInspector()))
        return;
    const QString key = folder_->photoKeys()[photo.id];
    QPointer<Library> self(this);
    display_->rawStatsWork().schedule(rawStatsDelayMs, [self, raw, key] {
        Background::run(WorkQueue::reading, [self, raw, key] {
            std::optional<RawStats> stats = RawData::stats(raw, rawHistogramBins);
            MainThread::post([self, key, stats = std::move(stats)]() mutable {
                if (self)
                    self->applyRawStats(std::move(stats), key);
            });
        });
    });
}

void Library::applyRawStats(std::optional<RawStats> stats, const QString& key) {
    if (!currentPhoto() || currentKey() != key)
        return;
    display_->setRawStats(std::move(stats));
    emit displayChanged();
    if (view_->showClipping())
        updateOverlay();
}

void Library::updateOverlay() {
    display_->nextOverlayToken();
    const int token = display_->overlayToken();
    const bool clipping = view_->showClipping();
    const bool peaking = view_->showPeaking();
    const bool zoomed = view_->zoomed() && !display_->fullImage().isNull();
    const QImage source = zoomed ? display_->fullImage() : display_->displayImage();
    if ((!clipping && !peaking) || source.isNull()) {
        if (!display_->overlayImage().isNull())
            setOverlayImage({});
        return;
    }
    // The RAW data clips later than the JPEG made from it: its mask, when
    // measured, stands in for the clipping seen in the picture on screen.
    std::optional<QImage> rawClipping;
    if (clipping && display_->rawStats() && display_->rawStats()->clipping)
        rawClipping = display_->rawStats()->clipping;
    const bool pictureClipping = clipping && !rawClipping;
    const int maxPixel = zoomed ? overlayZoomedPixels : overlayFitPixels;
    QPointer<Library> self(this);
    Background::run(WorkQueue::shown, [self, token, generation = display_->overlayGeneration(), source, rawClipping,
                                       pictureClipping, peaking, maxPixel] {
        // Switching both overlays on asks twice in a row: the first is not worth finishing.
        const auto wanted = [&] { return generation->load() == token; };
        std::optional<QImage> rendered;
        if (pictureClipping || peaking) {
            rendered = Overlays::render(source, pictureClipping, peaking, maxPixel, wanted);
            if (!rendered && !wanted())
                return;
        }
        QImage result = merged(rendered, rawClipping);
        MainThread::post([self, token, result = std::move(result)]() mutable {
            if (self && self->display_->overlayToken() == token)
                self->setOverlayImage(std::move(result));
        });
    });
}
