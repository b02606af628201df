// What a move to another photo does: the best image at hand at once, better
// ones as the image pipeline delivers them, the neighbours decoded ahead, the
// inspector details, the histogram and the full resolution for zooming. Every
// result carries the display URL it was made for and is dropped unless that
// is still the current photo's.

#include "library/Library.h"

#include "library/Assistant.h"

#include "imaging/ImagePipeline.h"
#include "imaging/VideoFile.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/SessionState.h"
#include "library/ViewState.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QPointer>

namespace {

// Neighbours decoded ahead, most wanted first: culling mostly moves forwards.
constexpr int prefetchOffsets[] = {0, 1, 2, -1, 3, 4, 5, -2, 6, 7, 8, -3};
constexpr int aheadWindow = 8;
constexpr int fullResPrefetchMs = 350;
constexpr int histogramBins = 44;
// Moves closer together than DisplayState::fastStepMs are a held key (or a
// fast wheel): every neighbour within the usual look-ahead is passed before
// its decode can end, so the photos beyond it are asked for too, in the
// direction of travel.
constexpr int fastLookAhead = 16;

qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

bool Library::isCurrentURL(const QString& url) const {
    const auto photo = currentPhoto();
    return photo && photo->displayURL == url;
}

void Library::didMove() {
    display_->setOnScreen(currentKey());
    stopVideo();
    resetZoom();
    if (sessionState_->slideshow())
        scheduleSlide();
    view_->setFaceIndex(-1);
    display_->setOverlayImage(QImage());
    display_->setFailed(false);
    const std::optional<Photo> photo = currentPhoto();
    if (!photo) {
        setDisplayImage({});
        setOverlayImage({});
        return;
    }
    rememberCurrentPhoto();
    display_->noteMove(browse_->visible().indexOf(browse_->current()), monotonicMs());
    const QString key = folder_->photoKeys()[browse_->current()];
    if (sessionState_->session().seen.contains(key))
        sessionState_->sessionTick();
    else
        sessionState_->sessionSaw(key);

    const QString url = photo->displayURL;
    if (developsRaw())
        showRawRender(*photo, *photo->rawURL);
    else
        showDisplayFile(url);
    prefetchAround();
    loadInfo(*photo);
    // Compare cells ask for their own full resolution; a loupe prefetch would
    // cancel their waiting requests on every move within the set.
    if (view_->mode() != ViewMode::compare)
        scheduleFullResPrefetch(*photo);
    loadRawStats(*photo);
    updateOverlay();
    assistant_->analyzeCurrent();
}

// The display file's picture: from the cache at once, else the thumbnail (or
// nothing, never the previous photo's image) until the decode arrives.
void Library::showDisplayFile(const QString& url) {
    if (const auto cached = pipeline_.display.object(url); cached && *cached) {
        showDecode(*cached, url);
        return;
    }
    display_->setPlaceholder(true);
    setDisplayImage(pipeline_.thumbs.object(url).value_or(QImage()));
    QPointer<Library> self(this);
    pipeline_.requestDisplay(url, OperationPriority::veryHigh, [self, url](DecodedImagePtr decoded) {
        if (!self || !self->isCurrentURL(url))
            return;
        if (decoded) {
            self->showDecode(decoded, url);
        } else {
            self->display_->setFailed(true);
            emit self->displayChanged();
        }
    });
    if (display_->displayImage().isNull())
        pipeline_.requestThumb(url, OperationPriority::veryHigh, [self, url](std::optional<QImage> thumb) {
            // A thumbnail never replaces a real decode.
            if (self && self->isCurrentURL(url) && self->display_->displayIsPlaceholder())
                self->setDisplayImage(thumb.value_or(QImage()));
        });
}

void Library::showDecode(const DecodedImagePtr& decoded, const QString& url) {
    display_->takeDecode(decoded);
    emit displayChanged();
    QPointer<Library> self(this);
    Background::pooled([self, url, image = decoded->image] {
        QList<double> bins = Decode::histogram(image, histogramBins);
        MainThread::post([self, url, bins = std::move(bins)] {
            if (self)
                self->applyHistogram(bins, url);
        });
    });
    updateOverlay();
}

void Library::decoded(const QString& url) {
    updateReadyAhead();
    if (developsRaw() || !isCurrentURL(url))
        return;
    if (display_->displayIsPlaceholder())
        return;  // the request's own completion shows it
    if (const auto cached = pipeline_.display.object(url); cached && *cached && !display_->isShown(*cached))
        showDecode(*cached, url);
}

QStringList Library::prefetchList() const {
    QStringList urls;
    const QList<qint64>& visible = browse_->visible();
    const qsizetype p = visible.indexOf(browse_->current());
    if (p < 0)
        return urls;
    for (int offset : prefetchOffsets) {
        const qsizetype at = p + offset;
        if (at >= 0 && at < visible.size())
            urls.append(folder_->photos()[visible[at]].displayURL);
    }
    return urls;
}

void Library::prefetchAround() {
    const QList<qint64>& visible = browse_->visible();
    const qsizetype p = visible.indexOf(browse_->current());
    if (p < 0)
        return;
    QStringList urls = prefetchList();
    // Stepping fast: the usual neighbours first as always, then further on.
    const int travel = display_->travel();
    for (int offset = aheadWindow + 1; travel != 0 && offset <= fastLookAhead; ++offset) {
        const qsizetype at = p + travel * offset;
        if (at < 0 || at >= visible.size())
            break;
        urls.append(folder_->photos()[visible[at]].displayURL);
    }
    pipeline_.prefetch(urls);
    updateReadyAhead();
}

void Library::updateReadyAhead() {
    const QList<qint64>& visible = browse_->visible();
    const qsizetype p = visible.indexOf(browse_->current());
    if (p < 0) {
        setReadyAhead(0, 0);
        return;
    }
    const qsizetype end = std::min<qsizetype>(p + 1 + aheadWindow, visible.size());
    int ready = 0;
    for (qsizetype at = p + 1; at < end; ++at)
        ready += pipeline_.display.contains(folder_->photos()[visible[at]].displayURL) ? 1 : 0;
    setReadyAhead(ready, int(std::max<qsizetype>(end - (p + 1), 0)));
}

// ---------------------------------------------------------------- inspector details and histogram

void Library::loadInfo(const Photo& photo) {
    const QString source = photo.rawURL.value_or(photo.displayURL);
    const QString url = photo.displayURL;
    QPointer<Library> self(this);
    Background::pooled([self, source, url] {
        // Background thread: the clip reader may block here.
        const PhotoInfo details = VideoFile::extensions().contains(lowerExtension(source))
                                      ? VideoFile::info(VideoFile::details(source))
                                      : Decode::info(source);
        // The zoom sizes its canvas from the image the full resolution comes
        // from: a pair's RAW may be of another size than its JPEG.
        std::optional<int> fullEdge = details.longEdge;
        if (source != url) {
            const QSize size = QImageReader(url).size();
            if (size.isValid())
                fullEdge = std::max(size.width(), size.height());
        }
        MainThread::post([self, details, url, fullEdge] {
            if (self)
                self->applyInfo(details, url, fullEdge);
        });
    });
}

void Library::applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge) {
    if (!display_->applyInfo(details, url, fullLongEdge))
        return;
    emit displayChanged();
    const QString key = folder_->photoKeys()[browse_->current()];
    if (!locations_->fileLocations().contains(key)) {
        locations_->setFileLocations(locations_->withFileLocations({{key, details.location}}, true));
        locationNotice_.add(LocationChange::fileLocations);
    }
}

void Library::applyHistogram(const QList<double>& bins, const QString& url) {
    if (!display_->applyHistogram(bins, url))
        return;
    emit displayChanged();
}

// ---------------------------------------------------------------- full resolution

void Library::scheduleFullResPrefetch(const Photo& photo) {
    const QString url = photo.displayURL;
    pipeline_.cancelFullRes(url);
    if (!developsRaw())
        if (const auto cached = pipeline_.fullRes.object(url)) {
            applyFull(cached->image, cached->source, url);
            return;
        }
    display_->fullResPrefetch().schedule(fullResPrefetchMs, [this, url] {
        if (isCurrentURL(url))
            loadFullRes(false);
    });
}

void Library::loadFullRes(bool urgent) {
    const auto photo = currentPhoto();
    if (!photo || !display_->fullImage().isNull())
        return;
    const QString url = photo->displayURL;
    if (developsRaw()) {
        loadRawFullRes(*photo->rawURL, url, urgent);
        return;
    }
    if (const auto cached = pipeline_.fullRes.object(url)) {
        applyFull(cached->image, cached->source, url);
        return;
    }
    if (!display_->requestFullRes(url, urgent))
        return;  // an equal or stronger request is on its way
    if (urgent)
        emit displayChanged();
    QPointer<Library> self(this);
    pipeline_.requestFullRes(url, urgent, [self, url](std::optional<SourcedImage> result) {
        // Asked for before RAW mode came on: the render is what is wanted now.
        if (!self || self->developsRaw())
            return;
        if (result)
            self->applyFull(result->image, result->source, url);
        else
            self->fullResFailed(url);
    });
}

void Library::applyFull(const QImage& image, DecodeSource source, const QString& url) {
    if (!display_->applyFull(image, source, url))
        return;
    emit displayChanged();
    if (view_->zoomed())
        updateOverlay();
}

// A decode that failed would otherwise leave the loading indicator spinning
// until the next move; a later request may try again.
void Library::fullResFailed(const QString& url) {
    if (!display_->fullResFailed(url))
        return;
    emit displayChanged();
}

// ---------------------------------------------------------------- zoom

void Library::zoom(ZoomCommand::Kind kind) {
    if (view_->mode() != ViewMode::loupe || display_->displayImage().isNull() || display_->videoPlayer())
        return;
    view_->requestZoom(kind);
    viewNotice_.add(ViewChange::zoomCommand);
    if (kind != ZoomCommand::Kind::fit)
        loadFullRes(true);
}

void Library::zoomReported(bool zoomed, int percent) {
    if (view_->setZoomed(zoomed))
        viewNotice_.add(ViewChange::zoomed);
    if (view_->setZoomPercent(percent))
        viewNotice_.add(ViewChange::zoomPercent);
    if (zoomed)
        loadFullRes(true);
}

void Library::resetZoom() {
    const bool keep = view_->keepsZoomOnMove();
    if (!keep && view_->setZoomed(false))
        viewNotice_.add(ViewChange::zoomed);
    display_->resetFull();
    if (keep) {
        // After the rest of the move, which cancels other full-resolution work.
        QPointer<Library> self(this);
        MainThread::post([self] {
            if (self)
                self->loadFullRes(true);
        });
    }
}

// ---------------------------------------------------------------- view mode

void Library::setMode(ViewMode mode) {
    const ViewMode old = view_->mode();
    view_->setMode(mode);
    viewNotice_.add(ViewChange::mode);
    if (mode == ViewMode::compare && old != ViewMode::compare) {
        // With nothing to compare the mode is refused silently.
        if (!enteredCompare()) {
            view_->setMode(old);
            return;
        }
    }
    if (mode == ViewMode::map && old != ViewMode::map)
        places_->locateAll();
    if (mode != ViewMode::map && locations_->placing())
        places_->setPlacing(false);
    if (mode != ViewMode::loupe)
        stopVideo();
    if (old == ViewMode::compare && mode != ViewMode::compare)
        didMove();
    if (mode == ViewMode::grid || mode == ViewMode::map)
        setPhotoMode(false);
}

void Library::setPhotoMode(bool on) {
    view_->setPhotoMode(on);
    viewNotice_.add(ViewChange::photoMode);
    if (!on && sessionState_->slideshow())
        stopSlideshow();
}

void Library::setShowInspector(bool on) {
    const bool old = view_->showInspector();
    view_->setShowInspector(on);
    viewNotice_.add(ViewChange::showInspector);
    if (!old && on && currentPhoto())
        loadRawStats(*currentPhoto());
}
