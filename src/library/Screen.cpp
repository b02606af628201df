// What is on screen for the current photo. A move to another photo shows the
// best image at hand at once, better ones as the image pipeline delivers
// them, the neighbours decoded ahead, the inspector details, the histogram
// and the full resolution for zooming. Every result carries the display URL
// it was made for and is dropped unless that is still the current photo's.
//
// RAW renders come from LibRaw through the pipeline's RAW queue, so stepping
// never waits for one; RAW statistics and overlays are taken only while they
// still belong to the current photo (its key, or the overlay generation).
// Compare sets: which photos stand side by side, moving among them, the next
// set down the list, dropping one, and the one zoom every compare cell shares.

#include "library/Screen.h"

#include "assist/Grouping.h"
#include "assist/Overlays.h"
#include "imaging/ImagePipeline.h"
#include "imaging/VideoFile.h"
#include "imaging/VideoPlayback.h"
#include "library/BrowseState.h"
#include "library/CullSession.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/SessionState.h"
#include "library/SourceText.h"
#include "library/ViewState.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include <algorithm>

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

Screen::Screen(DisplayState& display, ViewState& view, const FolderState& folder, const BrowseState& browse,
               SessionState& sessionState, CullSession& cullSession, LocationState& locations, ImagePipeline& pipeline,
               CoalescedNotice<ViewChanges>& viewNotice, CoalescedNotice<LocationChanges>& locationNotice, Hooks hooks)
    : display_(display),
      view_(view),
      folder_(folder),
      browse_(browse),
      sessionState_(sessionState),
      cullSession_(cullSession),
      locations_(locations),
      pipeline_(pipeline),
      viewNotice_(viewNotice),
      locationNotice_(locationNotice),
      hooks_(std::move(hooks)) {}

Screen::~Screen() = default;

std::optional<Photo> Screen::currentPhoto() const {
    return folder_.photo(browse_.current());
}

std::optional<QString> Screen::currentKey() const {
    return folder_.key(browse_.current());
}

std::optional<qint64> Screen::index(const QString& key) const {
    const qsizetype at = folder_.photoKeys().indexOf(key);
    return at < 0 ? std::nullopt : std::optional<qint64>(at);
}

bool Screen::isCurrentURL(const QString& url) const {
    const auto photo = currentPhoto();
    return photo && photo->displayURL == url;
}

void Screen::didMove() {
    display_.setOnScreen(currentKey());
    stopVideo();
    resetZoom();
    if (sessionState_.slideshow())
        cullSession_.scheduleSlide();
    view_.setFaceIndex(-1);
    display_.setOverlayImage(QImage());
    display_.setFailed(false);
    const std::optional<Photo> photo = currentPhoto();
    if (!photo) {
        setDisplayImage({});
        setOverlayImage({});
        return;
    }
    hooks_.rememberCurrentPhoto();
    display_.noteMove(browse_.visible().indexOf(browse_.current()), monotonicMs());
    const QString key = folder_.photoKeys()[browse_.current()];
    if (sessionState_.session().seen.contains(key))
        sessionState_.sessionTick();
    else
        sessionState_.sessionSaw(key);

    const QString url = photo->displayURL;
    if (developsRaw())
        showRawRender(*photo, *photo->rawURL);
    else
        showDisplayFile(url);
    prefetchAround();
    loadInfo(*photo);
    // Compare cells ask for their own full resolution; a loupe prefetch would
    // cancel their waiting requests on every move within the set.
    if (view_.mode() != ViewMode::compare)
        scheduleFullResPrefetch(*photo);
    loadRawStats(*photo);
    updateOverlay();
    hooks_.analyzeCurrent();
}

// The display file's picture: from the cache at once, else the thumbnail (or
// nothing, never the previous photo's image) until the decode arrives.
void Screen::showDisplayFile(const QString& url) {
    if (const auto cached = pipeline_.display.object(url); cached && *cached) {
        showDecode(*cached, url);
        return;
    }
    display_.setPlaceholder(true);
    setDisplayImage(pipeline_.thumbs.object(url).value_or(QImage()));
    QPointer<Screen> self(this);
    pipeline_.requestDisplay(url, OperationPriority::veryHigh, [self, url](DecodedImagePtr decoded) {
        if (!self || !self->isCurrentURL(url))
            return;
        if (decoded) {
            self->showDecode(decoded, url);
        } else {
            self->display_.setFailed(true);
            emit self->changed();
        }
    });
    if (display_.displayImage().isNull())
        pipeline_.requestThumb(url, OperationPriority::veryHigh, [self, url](std::optional<QImage> thumb) {
            // A thumbnail never replaces a real decode.
            if (self && self->isCurrentURL(url) && self->display_.displayIsPlaceholder())
                self->setDisplayImage(thumb.value_or(QImage()));
        });
}

void Screen::showDecode(const DecodedImagePtr& decoded, const QString& url) {
    display_.takeDecode(decoded);
    emit changed();
    QPointer<Screen> self(this);
    Background::run(WorkQueue::shown, [self, url, image = decoded->image] {
        QList<double> bins = Decode::histogram(image, histogramBins);
        MainThread::post([self, url, bins = std::move(bins)] {
            if (self)
                self->applyHistogram(bins, url);
        });
    });
    updateOverlay();
}

void Screen::decoded(const QString& url) {
    updateReadyAhead();
    if (developsRaw() || !isCurrentURL(url))
        return;
    if (display_.displayIsPlaceholder())
        return;  // the request's own completion shows it
    if (const auto cached = pipeline_.display.object(url); cached && *cached && !display_.isShown(*cached))
        showDecode(*cached, url);
}

QStringList Screen::prefetchList() const {
    QStringList urls;
    const QList<qint64>& visible = browse_.visible();
    const qsizetype p = visible.indexOf(browse_.current());
    if (p < 0)
        return urls;
    for (int offset : prefetchOffsets) {
        const qsizetype at = p + offset;
        if (at >= 0 && at < visible.size())
            urls.append(folder_.photos()[visible[at]].displayURL);
    }
    return urls;
}

void Screen::prefetchAround() {
    const QList<qint64>& visible = browse_.visible();
    const qsizetype p = visible.indexOf(browse_.current());
    if (p < 0)
        return;
    QStringList urls = prefetchList();
    // Stepping fast: the usual neighbours first as always, then further on.
    const int travel = display_.travel();
    for (int offset = aheadWindow + 1; travel != 0 && offset <= fastLookAhead; ++offset) {
        const qsizetype at = p + travel * offset;
        if (at < 0 || at >= visible.size())
            break;
        urls.append(folder_.photos()[visible[at]].displayURL);
    }
    pipeline_.prefetch(urls);
    updateReadyAhead();
}

void Screen::updateReadyAhead() {
    const QList<qint64>& visible = browse_.visible();
    const qsizetype p = visible.indexOf(browse_.current());
    if (p < 0) {
        setReadyAhead(0, 0);
        return;
    }
    const qsizetype end = std::min<qsizetype>(p + 1 + aheadWindow, visible.size());
    int ready = 0;
    for (qsizetype at = p + 1; at < end; ++at)
        ready += pipeline_.display.contains(folder_.photos()[visible[at]].displayURL) ? 1 : 0;
    setReadyAhead(ready, int(std::max<qsizetype>(end - (p + 1), 0)));
}

// ---------------------------------------------------------------- inspector details and histogram

void Screen::loadInfo(const Photo& photo) {
    const QString source = photo.rawURL.value_or(photo.displayURL);
    const QString url = photo.displayURL;
    QPointer<Screen> self(this);
    Background::run(WorkQueue::shown, [self, source, url] {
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

void Screen::applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge) {
    if (!display_.applyInfo(details, url, fullLongEdge))
        return;
    emit changed();
    const QString key = folder_.photoKeys()[browse_.current()];
    if (!locations_.fileLocations().contains(key)) {
        locations_.setFileLocations(locations_.withFileLocations({{key, details.location}}, true));
        locationNotice_.add(LocationChange::fileLocations);
    }
}

void Screen::applyHistogram(const QList<double>& bins, const QString& url) {
    if (!display_.applyHistogram(bins, url))
        return;
    emit changed();
}

// ---------------------------------------------------------------- full resolution

void Screen::scheduleFullResPrefetch(const Photo& photo) {
    const QString url = photo.displayURL;
    pipeline_.cancelFullRes(url);
    if (!developsRaw())
        if (const auto cached = pipeline_.fullRes.object(url)) {
            applyFull(cached->image, cached->source, url);
            return;
        }
    display_.fullResPrefetch().schedule(fullResPrefetchMs, [this, url] {
        if (isCurrentURL(url))
            loadFullRes(false);
    });
}

void Screen::loadFullRes(bool urgent) {
    const auto photo = currentPhoto();
    if (!photo || !display_.fullImage().isNull())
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
    if (!display_.requestFullRes(url, urgent))
        return;  // an equal or stronger request is on its way
    if (urgent)
        emit changed();
    QPointer<Screen> self(this);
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

void Screen::applyFull(const QImage& image, DecodeSource source, const QString& url) {
    if (!display_.applyFull(image, source, url))
        return;
    emit changed();
    if (view_.zoomed())
        updateOverlay();
}

// A decode that failed would otherwise leave the loading indicator spinning
// until the next move; a later request may try again.
void Screen::fullResFailed(const QString& url) {
    if (!display_.fullResFailed(url))
        return;
    emit changed();
}

// ---------------------------------------------------------------- zoom

void Screen::zoom(ZoomCommand::Kind kind) {
    if (view_.mode() != ViewMode::loupe || display_.displayImage().isNull() || display_.videoPlayer())
        return;
    view_.requestZoom(kind);
    viewNotice_.add(ViewChange::zoomCommand);
    if (kind != ZoomCommand::Kind::fit)
        loadFullRes(true);
}

void Screen::zoomReported(bool zoomed, int percent) {
    if (view_.setZoomed(zoomed))
        viewNotice_.add(ViewChange::zoomed);
    if (view_.setZoomPercent(percent))
        viewNotice_.add(ViewChange::zoomPercent);
    if (zoomed)
        loadFullRes(true);
}

void Screen::resetZoom() {
    const bool keep = view_.keepsZoomOnMove();
    if (!keep && view_.setZoomed(false))
        viewNotice_.add(ViewChange::zoomed);
    display_.resetFull();
    if (keep) {
        // After the rest of the move, which cancels other full-resolution work.
        QPointer<Screen> self(this);
        MainThread::post([self] {
            if (self)
                self->loadFullRes(true);
        });
    }
}

// ---------------------------------------------------------------- view mode

void Screen::setMode(ViewMode mode) {
    const ViewMode old = view_.mode();
    view_.setMode(mode);
    viewNotice_.add(ViewChange::mode);
    if (mode == ViewMode::compare && old != ViewMode::compare) {
        // With nothing to compare the mode is refused silently.
        if (!enteredCompare()) {
            view_.setMode(old);
            return;
        }
    }
    if (mode == ViewMode::map && old != ViewMode::map)
        hooks_.locateAll();
    if (mode != ViewMode::map && locations_.placing())
        hooks_.setPlacing(false);
    if (mode != ViewMode::loupe)
        stopVideo();
    if (old == ViewMode::compare && mode != ViewMode::compare)
        didMove();
    if (mode == ViewMode::grid || mode == ViewMode::map)
        setPhotoMode(false);
}

void Screen::setPhotoMode(bool on) {
    view_.setPhotoMode(on);
    viewNotice_.add(ViewChange::photoMode);
    if (!on && sessionState_.slideshow())
        cullSession_.stopSlideshow();
}

void Screen::setShowInspector(bool on) {
    const bool old = view_.showInspector();
    view_.setShowInspector(on);
    viewNotice_.add(ViewChange::showInspector);
    if (!old && on && currentPhoto())
        loadRawStats(*currentPhoto());
}

void Screen::setDisplayImage(QImage image) {
    display_.setDisplayImage(std::move(image));
    emit changed();
}

void Screen::setOverlayImage(QImage image) {
    display_.setOverlayImage(std::move(image));
    emit changed();
}

void Screen::setReadyAhead(int ready, int total) {
    display_.setReadyAhead(ready, total);
    emit changed();
}

// ---------------------------------------------------------------- RAW display and overlays

void Screen::setShowClipping(bool on) {
    if (on == view_.showClipping())
        return;
    view_.setShowClipping(on);
    viewNotice_.add(ViewChange::showClipping);
    // RAW statistics are only computed while something shows them.
    if (on && currentPhoto())
        loadRawStats(*currentPhoto());
    updateOverlay();
}

void Screen::setShowRaw(bool on) {
    if (on == view_.showRaw())
        return;
    view_.setShowRaw(on);
    viewNotice_.add(ViewChange::showRaw);
    rawModeChanged();
}

void Screen::setShowPeaking(bool on) {
    if (on == view_.showPeaking())
        return;
    view_.setShowPeaking(on);
    viewNotice_.add(ViewChange::showPeaking);
    updateOverlay();
}

bool Screen::rawMode() const {
    const auto photo = currentPhoto();
    return view_.showRaw() && photo && photo->rawURL.has_value();
}

bool Screen::developsRaw() const {
    if (!rawMode())
        return false;
    return !display_.rawFailed(*currentPhoto()->rawURL);
}

void Screen::rawModeChanged() {
    if (currentPhoto() && view_.mode() != ViewMode::compare)
        didMove();
}

void Screen::showRawRender(const Photo& photo, const QString& raw) {
    const QString url = photo.displayURL;
    if (const auto cached = pipeline_.raw.object(raw); cached && *cached) {
        showDecode(*cached, url);
        return;
    }
    // Whatever of the photo is at hand stands in while LibRaw develops it.
    display_.setPlaceholder(true);
    if (const auto decoded = pipeline_.display.object(url); decoded && *decoded)
        setDisplayImage((*decoded)->image);
    else
        setDisplayImage(pipeline_.thumbs.object(url).value_or(QImage()));
    QPointer<Screen> self(this);
    if (display_.displayImage().isNull())
        pipeline_.requestThumb(url, OperationPriority::veryHigh, [self, url](std::optional<QImage> thumb) {
            if (self && self->isCurrentURL(url) && self->display_.displayIsPlaceholder() &&
                self->display_.displayImage().isNull())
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
void Screen::rawRenderFailed(const QString& raw, const QString& url) {
    display_.noteRawFailed(raw);
    if (!isCurrentURL(url))
        return;
    emit changed();
    showDisplayFile(url);
    if (const auto photo = currentPhoto(); photo && view_.mode() != ViewMode::compare)
        scheduleFullResPrefetch(*photo);
}

void Screen::loadRawFullRes(const QString& raw, const QString& url, bool urgent) {
    if (const auto cached = pipeline_.rawFull.object(raw)) {
        applyFull(*cached, DecodeSource::full, url);
        return;
    }
    if (!display_.requestFullRes(url, urgent))
        return;  // an equal or stronger request is on its way
    if (urgent)
        emit changed();
    QPointer<Screen> self(this);
    pipeline_.requestRawFullRes(raw, [self, url](std::optional<QImage> image) {
        if (!self || !self->developsRaw())
            return;
        if (image)
            self->applyFull(*image, DecodeSource::full, url);
        else
            self->fullResFailed(url);
    });
}

void Screen::loadRawStats(const Photo& photo) {
    display_.rawStatsWork().cancel();
    if (!photo.rawURL) {
        if (display_.rawStats()) {
            display_.setRawStats(std::nullopt);
            emit changed();
        }
        return;
    }
    const QString raw = *photo.rawURL;
    if (auto cached = RawData::cached(raw, rawHistogramBins)) {
        display_.setRawStats(std::move(cached));
        emit changed();
        return;
    }
    if (display_.rawStats()) {
        display_.setRawStats(std::nullopt);
        emit changed();
    }
    // Measured only while something shows the figures; a RAW develop is too
    // dear to run for every photo stepped past, hence the short wait.
    if (!(view_.showClipping() || view_.showInspector()))
        return;
    const QString key = folder_.photoKeys()[photo.id];
    QPointer<Screen> self(this);
    display_.rawStatsWork().schedule(rawStatsDelayMs, [self, raw, key] {
        Background::run(WorkQueue::reading, [self, raw, key] {
            std::optional<RawStats> stats = RawData::stats(raw, rawHistogramBins);
            MainThread::post([self, key, stats = std::move(stats)]() mutable {
                if (self)
                    self->applyRawStats(std::move(stats), key);
            });
        });
    });
}

void Screen::applyRawStats(std::optional<RawStats> stats, const QString& key) {
    if (!currentPhoto() || currentKey() != key)
        return;
    display_.setRawStats(std::move(stats));
    emit changed();
    if (view_.showClipping())
        updateOverlay();
}

void Screen::updateOverlay() {
    display_.nextOverlayToken();
    const int token = display_.overlayToken();
    const bool clipping = view_.showClipping();
    const bool peaking = view_.showPeaking();
    const bool zoomed = view_.zoomed() && !display_.fullImage().isNull();
    const QImage source = zoomed ? display_.fullImage() : display_.displayImage();
    if ((!clipping && !peaking) || source.isNull()) {
        if (!display_.overlayImage().isNull())
            setOverlayImage({});
        return;
    }
    // The RAW data clips later than the JPEG made from it: its mask, when
    // measured, stands in for the clipping seen in the picture on screen.
    std::optional<QImage> rawClipping;
    if (clipping && display_.rawStats() && display_.rawStats()->clipping)
        rawClipping = display_.rawStats()->clipping;
    const bool pictureClipping = clipping && !rawClipping;
    const int maxPixel = zoomed ? overlayZoomedPixels : overlayFitPixels;
    QPointer<Screen> self(this);
    Background::run(WorkQueue::shown, [self, token, generation = display_.overlayGeneration(), source, rawClipping,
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
            if (self && self->display_.overlayToken() == token)
                self->setOverlayImage(std::move(result));
        });
    });
}

// ---------------------------------------------------------------- compare

namespace {
constexpr int maxCompare = 4;
}

QList<qint64> Screen::compareIndices() const {
    QList<qint64> ids;
    for (const QString& key : view_.compareKeys()) {
        if (const auto id = index(key))
            ids.append(*id);
    }
    return ids;
}

QStringList Screen::makeCompareKeys() const {
    const QStringList& keys = folder_.photoKeys();
    const QList<qint64>& visible = browse_.visible();
    const QSet<QString>& selected = browse_.selectedKeys();
    QStringList out;
    // 1. A selection of two or more: the visible selected photos, in list order.
    if (selected.size() >= 2) {
        for (qint64 id : visible) {
            if (id >= 0 && id < keys.size() && selected.contains(keys[id]))
                out.append(keys[id]);
            if (out.size() == maxCompare)
                break;
        }
        return out;
    }
    const qint64 current = browse_.current();
    // 2. The current photo's burst, from one before it, moved back to hold four
    // when the burst's end would cut the set short. Hidden members count.
    if (const auto b = hooks_.currentBurst(); b && b->members.size() >= 2) {
        const int n = int(b->members.size());
        const int p = std::clamp(b->index, 0, n - 1);
        const int s = std::max(0, std::min(p - 1, n - maxCompare));
        return b->members.mid(s, std::min(s + maxCompare, n) - s);
    }
    // 3. The current photo and its next visible neighbour, or the previous one at the end.
    const qsizetype o = visible.indexOf(current);
    if (o < 0 || visible.size() < 2)
        return out;
    const qsizetype first = o + 1 < visible.size() ? o : o - 1;
    for (qsizetype at = first; at <= first + 1; ++at) {
        const qint64 id = visible[at];
        if (id >= 0 && id < keys.size())
            out.append(keys[id]);
    }
    return out;
}

bool Screen::enteredCompare() {
    QStringList keys = makeCompareKeys();
    if (keys.size() < 2)
        return false;
    view_.setCompareKeys(keys);
    viewNotice_.add(ViewChange::compareKeys);
    setCompareZoom(CompareZoom{});
    hooks_.setSelectedKeys({});
    const auto key = currentKey();
    if (key && !keys.contains(*key)) {
        if (const auto id = index(keys.first()))
            hooks_.select(*id);
    }
    return true;
}

void Screen::startCompare() {
    setMode(view_.mode() == ViewMode::compare ? ViewMode::loupe : ViewMode::compare);
}

void Screen::compareMove(int offset) {
    const QList<qint64> ids = compareIndices();
    if (ids.isEmpty())
        return;
    const qsizetype at = ids.indexOf(browse_.current());
    if (at < 0) {
        hooks_.select(ids.first());
        return;
    }
    hooks_.select(ids[std::clamp<qsizetype>(at + offset, 0, ids.size() - 1)]);
}

void Screen::compareNextSet() {
    const QStringList& old = view_.compareKeys();
    if (old.isEmpty())
        return;
    const auto lastId = index(old.last());
    if (!lastId)
        return;
    const QList<qint64>& visible = browse_.visible();
    qsizetype i = visible.indexOf(*lastId);
    if (i < 0)
        return;
    // Skip the rest of the last photo's burst, so the next set starts after it.
    if (const auto b = hooks_.burst(*lastId)) {
        while (i + 1 < visible.size()) {
            const auto next = hooks_.burst(visible[i + 1]);
            if (!next || next->id != b->id)
                break;
            ++i;
        }
    }
    const qsizetype j = i + 1;
    if (j >= visible.size())
        return;
    const QStringList& keys = folder_.photoKeys();
    const auto keyOf = [&keys](qint64 id) { return id >= 0 && id < keys.size() ? keys[id] : QString(); };
    QStringList next;
    if (const auto b = hooks_.burst(visible[j]); b && b->members.size() >= 2) {
        next = b->members.mid(0, maxCompare);
    } else if (j + 1 < visible.size()) {
        next = {keyOf(visible[j]), keyOf(visible[j + 1])};
    } else {
        next = {old.last(), keyOf(visible[j])};
    }
    view_.setCompareKeys(next);
    viewNotice_.add(ViewChange::compareKeys);
    setCompareZoom(CompareZoom{});
    if (const auto id = index(next.first()))
        hooks_.select(*id);
}

void Screen::compareRemoveCurrent() {
    QStringList keys = view_.compareKeys();
    if (keys.size() < 3)
        return;
    const auto key = currentKey();
    if (!key)
        return;
    const qsizetype at = keys.indexOf(*key);
    if (at < 0)
        return;
    keys.removeAt(at);
    view_.setCompareKeys(keys);
    viewNotice_.add(ViewChange::compareKeys);
    if (const auto id = index(keys[std::min(at, keys.size() - 1)]))
        hooks_.select(*id);
}

void Screen::setCompareZoom(const CompareZoom& zoom) {
    CompareZoom stored = zoom;
    if (stored.scale)
        stored.scale = std::min(*stored.scale, 4.0);
    if (view_.setCompareZoom(stored))
        viewNotice_.add(ViewChange::compareZoom);
}

void Screen::toggleCompareZoom() {
    const CompareZoom& now = view_.compareZoom();
    if (now.scale)
        setCompareZoom(CompareZoom{});
    else
        setCompareZoom(CompareZoom{1.0, now.center});
}

// ---------------------------------------------------------------- clip playback
//
// The display part holds the one player; every start, pause, seek and stop
// goes through here, and every change of photo, folder or view mode stops
// it, so a player never outlives its clip.

void Screen::toggleVideo() {
    if (view_.mode() != ViewMode::loupe)
        return;
    const std::optional<Photo> photo = currentPhoto();
    if (!photo || !photo->isVideo)
        return;
    VideoPlayback& video = display_.video();
    if (!video.player()) {
        // The clip plays at fit size; the zoom must be asked for before the
        // player exists, since zoom does nothing while a clip is loaded.
        if (view_.zoomed())
            zoom(ZoomCommand::Kind::fit);
        video.toggle(photo->displayURL);
        viewNotice_.add(ViewChange::videoPlayer);
        return;
    }
    video.toggle(video.clip());
}

void Screen::stopVideo() {
    VideoPlayback& video = display_.video();
    if (!video.player())
        return;
    video.stop();
    viewNotice_.add(ViewChange::videoPlayer);
}

void Screen::skipVideo(double seconds) {
    display_.video().skip(seconds);
}

// ---------------------------------------------------------------- source pill and preview

QString Screen::displaySourceText() const {
    const std::optional<Photo> photo = currentPhoto();
    SourceText::Inputs in;
    in.rawMode = rawMode();
    in.hasPhoto = photo.has_value();
    if (photo) {
        in.isVideo = photo->isVideo;
        in.playerOpen = display_.videoPlayer() != nullptr;
        in.hasRaw = photo->rawURL.has_value();
        in.rawPair = photo->rawURL && *photo->rawURL != photo->displayURL;
        in.rawFailed = in.rawMode && display_.rawFailed(*photo->rawURL);
    }
    in.lastSource = display_.lastSource();
    return SourceText::text(in);
}

void Screen::requestPreview() {
    display_.raisePreviewRequest();
    viewNotice_.add(ViewChange::previewRequest);
}
