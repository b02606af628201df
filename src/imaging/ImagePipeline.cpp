/*
 * Turns picture requests into decoding work on four queues and keeps the results in memory caches.
 * A request method goes through an InFlight table, which answers from its cache or queues one
 * operation; that operation calls the matching run method, which decodes, fills the cache and
 * calls finish to release the waiters. A run method must reach finish on every path, or its key
 * stays pending and later requests join work that never answers. Display work has a second stage:
 * a decode that is not final starts a refinement on the same queue, which overwrites the display
 * cache entry.
 */
#include "imaging/ImagePipeline.h"
#include "platform/MainThread.h"
#include "platform/WorkQueues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Nanoseconds are divided as a double, so fractions of a millisecond survive: 1,500,000 ns gives
// 1.5.
double millisecondsSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Prefetch priority by position in the list: the current photo first, then its
// nearest neighbours.
OperationPriority priorityAt(qsizetype position) {
    if (position == 0)
        return OperationPriority::veryHigh;
    // Positions 1 and 2 must stay at high or above: refineIfWanted ignores anything lower, and
    // prefetch keeps refinements for exactly the first three files.
    if (position <= 2)
        return OperationPriority::high;
    if (position <= 5)
        return OperationPriority::normal;
    return OperationPriority::low;
}

}  // namespace

ImagePipeline::Decoders ImagePipeline::Decoders::standard() {
    return {&Decode::display, &Decode::full, &Decode::fullResolution, &Decode::thumb};
}

// The instance is never deleted, so it is not torn down during static destruction. The first call
// may come from any thread, because a function-local static is initialised once even when threads
// race; the creating thread then hands the object over to the application's thread.
ImagePipeline& ImagePipeline::shared() {
    static ImagePipeline* instance = [] {
        auto* p = new ImagePipeline(screenDisplayMaxPixel());
        // Completions are delivered through this object's thread: the main thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            p->moveToThread(app->thread());
        return p;
    }();
    return *instance;
}

// Members are initialised in the order the header declares them, so each queue exists before the
// request table that keeps a reference to it. Refinements share the display queue but get no
// cache, and both RAW tables share one queue.
ImagePipeline::ImagePipeline(int displayMaxPixel, Decoders decoders)
    : displaySize(displayMaxPixel),
      decoders(std::move(decoders)),
      displayQueue(WorkQueues::makeQueue(WorkQueue::display)),
      fullResQueue(WorkQueues::makeQueue(WorkQueue::fullRes)),
      rawQueue(WorkQueues::makeQueue(WorkQueue::raw)),
      thumbQueue(WorkQueues::makeQueue(WorkQueue::thumbs)),
      displayRequests(this, *displayQueue, &display,
                      [this](const QString& url, Operation& op) { runDisplay(url, op); }),
      refineRequests(this, *displayQueue, nullptr, [this](const QString& url, Operation& op) { runRefine(url, op); }),
      fullResRequests(this, *fullResQueue, &fullRes,
                      [this](const QString& url, Operation& op) { runFullRes(url, op); }),
      rawRequests(this, *rawQueue, &raw, [this](const QString& url, Operation& op) { runRaw(url, op); }),
      rawFullRequests(this, *rawQueue, &rawFull, [this](const QString& url, Operation& op) { runRawFullRes(url, op); }),
      thumbRequests(this, *thumbQueue, &thumbs, [this](const QString& url, Operation& op) { runThumb(url, op); }) {}

// The queues are reset by hand because members are destroyed in reverse order of declaration,
// which would take the request tables away first.
ImagePipeline::~ImagePipeline() {
    // Work still running must end before the requests and caches it uses.
    displayQueue.reset();
    fullResQueue.reset();
    rawQueue.reset();
    thumbQueue.reset();
}

int ImagePipeline::displayMaxPixelFor(std::optional<double> longSidePoints, double scale) {
    if (!longSidePoints)
        return 2764;  // the whole part of 2764.8
    // A longer side of 1512 points at scale 2 gives 2419.2, cut to 2419; 2560 points at scale 2
    // gives 4096, capped at 3000.
    return std::min(3000, int(std::floor(scale * *longSidePoints * 0.8)));
}

int ImagePipeline::screenDisplayMaxPixel() {
    // The offscreen and minimal platforms of headless runs have a pretend screen.
    const QString platform = QGuiApplication::platformName();
    // A process without a QGuiApplication has no screens to ask about, so this is settled before
    // any screen is looked up.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || platform == QLatin1String("offscreen") ||
        platform == QLatin1String("minimal"))
        return displayMaxPixelFor(std::nullopt, 1);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return displayMaxPixelFor(std::nullopt, 1);
    // Qt reports the geometry in device-independent pixels; the device pixel ratio passed below
    // turns it into physical ones.
    const QSize size = screen->geometry().size();
    return displayMaxPixelFor(std::max(size.width(), size.height()), screen->devicePixelRatio());
}

OperationQueue& ImagePipeline::queue(Queue which) {
    switch (which) {
        case Queue::display:
            return *displayQueue;
        case Queue::fullRes:
            return *fullResQueue;
        case Queue::raw:
            return *rawQueue;
        case Queue::thumbs:
            return *thumbQueue;
    }
    return *displayQueue;
}

// The RAW queue serves two request tables, and neither is reported here: asking for it gives an
// empty result, as does a file with nothing pending.
std::optional<OperationPriority> ImagePipeline::pendingPriority(Queue which, const QString& url) const {
    switch (which) {
        case Queue::display:
            return displayRequests.pendingPriority(url);
        case Queue::fullRes:
            return fullResRequests.pendingPriority(url);
        case Queue::thumbs:
            return thumbRequests.pendingPriority(url);
        case Queue::raw:
            break;
    }
    return std::nullopt;
}

std::optional<OperationPriority> ImagePipeline::pendingRefinePriority(const QString& url) const {
    return refineRequests.pendingPriority(url);
}

// ---------------------------------------------------------------- display pictures

void ImagePipeline::requestDisplay(const QString& url, OperationPriority priority, DisplayCompletion completion) {
    // Only a preview already in the cache is refined from here; for a fresh decode runDisplay does
    // it afterwards. The completion runs once, with the preview, and the sharper picture is
    // announced through onDecoded.
    if (const auto cached = displayRequests.request(url, priority, std::move(completion));
        cached && !(*cached)->isFinal)
        refineIfWanted(url, priority);
}

void ImagePipeline::runDisplay(const QString& url, Operation& op) {
    // Only a display picture tells the Library, so that it can show it.
    const auto finish = [&](DecodedImagePtr image) {
        // Stays empty without an image, so a failed or cancelled decode answers its waiters but
        // does not call onDecoded.
        std::function<void()> then;
        if (image)
            then = [this, url] {
                if (onDecoded)
                    onDecoded(url);
            };
        displayRequests.finish(url, op, std::move(image), std::move(then));
    };
    // Calling finish after a cancellation is harmless to newer work: if retain dropped this
    // operation and another now holds the key, finish sees a different pointer and leaves those
    // waiters alone.
    if (op.isCancelled()) {
        finish(nullptr);
        return;
    }
    // The cache is checked again because it may have been filled since the request missed it, by a
    // refinement or by an earlier operation that was just finishing.
    if (const auto cached = display.object(url)) {
        finish(*cached);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const auto decoded = decoders.display(url, displaySize);
    const double ms = millisecondsSince(timer);
    if (!decoded) {
        finish(nullptr);
        return;
    }
    auto image =
        std::make_shared<const DecodedImage>(DecodedImage{decoded->image, ms, decoded->source, decoded->isFinal});
    // Stored before finish removes the pending entry; in the other order, a request arriving in
    // between would find neither and decode the file again.
    display.setObject(url, image, ImageDecoding::cost(image->image));
    finish(image);
    // The priority is read now rather than when the work was queued, so a photo that became the
    // current one in the meantime is refined accordingly.
    if (!image->isFinal)
        refineIfWanted(url, op.priority());
}

// Refinements rank below the display decodes they share a queue with: veryHigh becomes high, high
// becomes low, and anything less gets no refinement.
void ImagePipeline::refineIfWanted(const QString& url, OperationPriority requested) {
    if (int(requested) < int(OperationPriority::high))
        return;
    const OperationPriority p =
        requested == OperationPriority::veryHigh ? OperationPriority::high : OperationPriority::low;
    // No completion is passed, since the result goes into the display cache. With false as the
    // last argument, a refinement already pending keeps its priority.
    refineRequests.request(url, p, {}, false);
}

void ImagePipeline::runRefine(const QString& url, Operation& op) {
    const auto cached = display.object(url);
    // A final picture in the cache leaves nothing to improve, so the decode is skipped.
    if (op.isCancelled() || (cached && (*cached)->isFinal)) {
        refineRequests.finish(url, op, nullptr);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const auto image = decoders.full(url, displaySize);
    const double ms = millisecondsSince(timer);
    std::function<void()> then;
    if (image) {
        auto sharp = std::make_shared<const DecodedImage>(DecodedImage{*image, ms, DecodeSource::full, true});
        // Replaces the preview under the same key. If the decode fails, this is skipped and the
        // preview stays in the cache.
        display.setObject(url, sharp, ImageDecoding::cost(sharp->image));
        // Refinements have no waiters, so this callback is the only announcement that the picture
        // changed.
        then = [this, url] {
            if (onDecoded)
                onDecoded(url);
        };
    }
    refineRequests.finish(url, op, nullptr, std::move(then));
}

void ImagePipeline::prefetch(const QStringList& urls) {
    // Filled from the back so that a file listed twice keeps its earliest place: for a, b, a the
    // last insert gives a rank 0.
    QHash<QString, qsizetype> rank;
    for (qsizetype i = urls.size() - 1; i >= 0; --i)
        rank.insert(urls[i], i);
    // The callback runs while the table's non-recursive mutex is held, so it must not call back
    // into displayRequests.
    displayRequests.retain([&](const QString& url, Operation& op, bool waited) {
        const auto listed = rank.constFind(url);
        if (listed == rank.constEnd() && op.isExecuting()) {
            // A photo the user has stepped far past: its decode gives way to
            // the ones wanted now instead of holding a worker until it ends.
            // What it still makes is cached, and reaches whoever waits for it.
            op.giveWay();
            // True keeps the entry so that its waiters still get their answer; false makes retain
            // cancel and forget it, and a later request starts new work.
            return waited;
        }
        if (listed == rank.constEnd() && !waited)
            return false;
        // Queued work follows the user: each photo takes the rank of its
        // new place, also a lower one, and one kept only for its waiters
        // goes last. Were priorities only raised, a held arrow key would
        // leave a trail of former current photos at the top, decoded in
        // the order they were passed while the photo now on screen waits.
        if (!op.isExecuting())
            op.setPriority(listed != rank.constEnd() ? priorityAt(*listed) : OperationPriority::veryLow);
        return true;
    });
    // A list shorter than three is fine, as mid returns what there is.
    const QStringList firstThree = urls.mid(0, 3);
    refineRequests.retain([&](const QString& url, Operation& op, bool) {
        if (firstThree.contains(url))
            return true;
        if (op.isExecuting())
            op.giveWay();
        return false;
    });
    // This comes after both retain passes, so surviving work is joined instead of queued twice. It
    // also asks for the new rank on decodes already executing, which the first pass left alone.
    for (qsizetype i = 0; i < urls.size(); ++i)
        requestDisplay(urls[i], priorityAt(i));
}

// ---------------------------------------------------------------- full resolution

void ImagePipeline::requestFullRes(const QString& url, bool urgent, FullResCompletion completion) {
    // An urgent request that joins a normal one raises it to veryHigh; a normal one joining an
    // urgent one changes nothing.
    fullResRequests.request(url, urgent ? OperationPriority::veryHigh : OperationPriority::normal,
                            std::move(completion));
}

void ImagePipeline::runFullRes(const QString& url, Operation& op) {
    std::optional<SourcedImage> picture;
    if (!op.isCancelled()) {
        picture = decoders.fullResolution(url);
        // The cache gets a copy because the picture itself is moved to the waiters below.
        if (picture)
            fullRes.setObject(url, *picture, ImageDecoding::cost(picture->image));
    }
    // A failed decode is reported, so a caller can stop waiting; a cancelled
    // request has already lost its waiters.
    fullResRequests.finish(url, op, std::move(picture));
}

// Completions of the dropped requests are never called. Work already executing is kept with its
// waiters, and an empty `except` drops everything still queued.
void ImagePipeline::cancelFullRes(const std::optional<QString>& except) {
    fullResRequests.retain(
        [&](const QString& url, Operation& op, bool) { return (except && url == *except) || op.isExecuting(); });
}

// ---------------------------------------------------------------- RAW renders

void ImagePipeline::requestRaw(const QString& url, RawCompletion completion) {
    rawRequests.request(url, OperationPriority::normal, std::move(completion));
}

// Uses the same decoder and size as a refinement, but the result goes into the separate raw cache
// and leaves the display entry untouched. A failure reaches the waiters as null.
void ImagePipeline::runRaw(const QString& url, Operation& op) {
    QElapsedTimer timer;
    timer.start();
    const auto image = decoders.full(url, displaySize);
    DecodedImagePtr render;
    if (image) {
        render = std::make_shared<const DecodedImage>(
            DecodedImage{*image, millisecondsSince(timer), DecodeSource::full, true});
        raw.setObject(url, render, ImageDecoding::cost(render->image));
    }
    rawRequests.finish(url, op, std::move(render));
}

void ImagePipeline::requestRawFullRes(const QString& url, ImageCompletion completion) {
    rawFullRequests.request(url, OperationPriority::normal, std::move(completion));
}

void ImagePipeline::runRawFullRes(const QString& url, Operation& op) {
    // Passes no size where runRaw passes displaySize.
    const auto image = decoders.full(url, std::nullopt);
    if (image)
        rawFull.setObject(url, *image, ImageDecoding::cost(*image));
    rawFullRequests.finish(url, op, image);
}

// ---------------------------------------------------------------- thumbnails

void ImagePipeline::requestThumb(const QString& url, OperationPriority priority, ImageCompletion completion) {
    thumbRequests.request(url, priority, std::move(completion));
}

void ImagePipeline::runThumb(const QString& url, Operation& op) {
    const auto image = decoders.thumb(url, thumbMaxPixel);
    if (image)
        thumbs.setObject(url, *image, ImageDecoding::cost(*image));
    thumbRequests.finish(url, op, image);
}

// On a cache hit the completion runs inside this call, before it returns, unlike the request
// methods, which post it. Callers must be ready for either order.
void ImagePipeline::thumbnail(const QString& url, ImageCompletion completion) {
    if (const auto cached = thumbs.object(url)) {
        if (completion)
            completion(*cached);
        return;
    }
    requestThumb(url, OperationPriority::high, std::move(completion));
}
