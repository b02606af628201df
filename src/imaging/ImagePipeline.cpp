#include "imaging/ImagePipeline.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

int displayQueueWidth() { return std::max(QThread::idealThreadCount() - 2, 2); }

double millisecondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Prefetch priority by position in the list: the current photo first, then its
// nearest neighbours.
OperationPriority priorityAt(qsizetype position) {
    if (position == 0)
        return OperationPriority::veryHigh;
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

ImagePipeline::ImagePipeline(int displayMaxPixel, Decoders decoders)
    : displaySize(displayMaxPixel), decoders(std::move(decoders)),
      fullQueue(std::make_unique<OperationQueue>("kelvo.full", displayQueueWidth(), QualityOfService::userInitiated)),
      fullResQueue(std::make_unique<OperationQueue>("kelvo.fullres", 1, QualityOfService::userInitiated)),
      rawQueue(std::make_unique<OperationQueue>("kelvo.raw", 2, QualityOfService::userInitiated)),
      thumbQueue(std::make_unique<OperationQueue>("kelvo.thumbs", 4, QualityOfService::utility)) {}

ImagePipeline::~ImagePipeline() {
    // Work still running must end before the tables and caches it uses.
    fullQueue.reset();
    fullResQueue.reset();
    rawQueue.reset();
    thumbQueue.reset();
}

int ImagePipeline::displayMaxPixelFor(std::optional<double> longSidePoints, double scale) {
    if (!longSidePoints)
        return 2764;  // the whole part of 2764.8
    return std::min(3000, int(std::floor(scale * *longSidePoints * 0.8)));
}

int ImagePipeline::screenDisplayMaxPixel() {
    // The offscreen and minimal platforms of headless runs have a pretend screen.
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || platform == QLatin1String("offscreen") ||
        platform == QLatin1String("minimal"))
        return displayMaxPixelFor(std::nullopt, 1);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return displayMaxPixelFor(std::nullopt, 1);
    const QSize size = screen->geometry().size();
    return displayMaxPixelFor(std::max(size.width(), size.height()), screen->devicePixelRatio());
}

OperationQueue& ImagePipeline::queue(Queue which) {
    switch (which) {
    case Queue::full: return *fullQueue;
    case Queue::fullRes: return *fullResQueue;
    case Queue::raw: return *rawQueue;
    case Queue::thumbs: return *thumbQueue;
    }
    return *fullQueue;
}

std::optional<OperationPriority> ImagePipeline::pendingPriority(Queue which, const QString& url) const {
    QMutexLocker l(&lock);
    const QHash<QString, OperationPtr>* table = which == Queue::full      ? &pendingFull
                                                : which == Queue::fullRes ? &pendingFullRes
                                                : which == Queue::thumbs  ? &pendingThumb
                                                                          : nullptr;
    if (!table || !table->contains(url))
        return std::nullopt;
    return table->value(url)->priority();
}

std::optional<OperationPriority> ImagePipeline::pendingRefinePriority(const QString& url) const {
    QMutexLocker l(&lock);
    if (!pendingRefine.contains(url))
        return std::nullopt;
    return pendingRefine.value(url)->priority();
}

void ImagePipeline::toMain(std::function<void()> work) {
    // Never inline, and dropped if the pipeline is gone.
    MainThread::post(this, std::move(work));
}

// ---------------------------------------------------------------- display pictures

void ImagePipeline::requestFull(const QString& url, OperationPriority priority, DisplayCompletion completion) {
    if (const auto cached = full.object(url)) {
        const DecodedImagePtr image = *cached;
        if (completion)
            toMain([completion, image] { completion(image); });
        if (!image->isFinal)
            refineIfWanted(url, priority);
        return;
    }
    OperationPtr op;
    {
        QMutexLocker l(&lock);
        if (completion)
            fullWaiters[url].append(completion);
        if (const OperationPtr pending = pendingFull.value(url)) {
            if (int(priority) > int(pending->priority()))
                pending->setPriority(priority);  // raised, never lowered
            return;
        }
        const int size = displaySize;
        op = std::make_shared<Operation>([this, url, size](Operation& self) { runDisplay(url, size, self); },
                                         priority);
        pendingFull.insert(url, op);
    }
    fullQueue->add(op);
}

void ImagePipeline::runDisplay(const QString& url, int size, Operation& op) {
    if (op.isCancelled()) {
        finishFull(url, nullptr, op);
        return;
    }
    if (const auto cached = full.object(url)) {
        finishFull(url, *cached, op);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const auto decoded = decoders.display(url, size);
    const double ms = millisecondsSince(timer);
    if (!decoded) {
        finishFull(url, nullptr, op);
        return;
    }
    auto image = std::make_shared<const DecodedImage>(DecodedImage{decoded->image, ms, decoded->source, decoded->isFinal});
    full.setObject(url, image, ImageDecoding::cost(image->image));
    finishFull(url, image, op);
    if (!image->isFinal)
        refineIfWanted(url, op.priority());
}

void ImagePipeline::finishFull(const QString& url, DecodedImagePtr image, const Operation& op) {
    QList<DisplayCompletion> taken;
    {
        QMutexLocker l(&lock);
        // A newer request may have replaced this operation; its waiters are then the newer one's.
        const auto it = pendingFull.find(url);
        if (it != pendingFull.end() && it->get() == &op) {
            pendingFull.erase(it);
            taken = fullWaiters.take(url);
        }
    }
    if (!image && taken.isEmpty())
        return;
    toMain([this, url, image, taken] {
        for (const DisplayCompletion& waiter : taken)
            waiter(image);
        if (image && onDecoded)
            onDecoded(url);
    });
}

void ImagePipeline::refineIfWanted(const QString& url, OperationPriority requested) {
    if (int(requested) < int(OperationPriority::high))
        return;
    QMutexLocker l(&lock);
    if (pendingRefine.contains(url))
        return;
    const OperationPriority p =
        requested == OperationPriority::veryHigh ? OperationPriority::high : OperationPriority::low;
    auto op = std::make_shared<Operation>([this, url](Operation& self) { runRefine(url, self); }, p);
    pendingRefine.insert(url, op);
    fullQueue->add(op);
}

void ImagePipeline::runRefine(const QString& url, Operation& op) {
    const auto done = [&] {
        QMutexLocker l(&lock);
        if (pendingRefine.value(url).get() == &op)
            pendingRefine.remove(url);
    };
    const auto cached = full.object(url);
    if (op.isCancelled() || (cached && (*cached)->isFinal)) {
        done();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const auto image = decoders.full(url, displaySize);
    const double ms = millisecondsSince(timer);
    if (image) {
        auto sharp = std::make_shared<const DecodedImage>(DecodedImage{*image, ms, DecodeSource::full, true});
        full.setObject(url, sharp, ImageDecoding::cost(sharp->image));
        toMain([this, url] {
            if (onDecoded)
                onDecoded(url);
        });
    }
    done();
}

void ImagePipeline::prefetch(const QStringList& urls) {
    {
        QMutexLocker l(&lock);
        QHash<QString, qsizetype> rank;
        for (qsizetype i = urls.size() - 1; i >= 0; --i)
            rank.insert(urls[i], i);
        for (auto it = pendingFull.begin(); it != pendingFull.end();) {
            const auto listed = rank.constFind(it.key());
            const bool waited = !fullWaiters.value(it.key()).isEmpty();
            if (listed == rank.constEnd() && !waited && !it.value()->isExecuting()) {
                it.value()->cancel();
                it = pendingFull.erase(it);
                continue;
            }
            // Queued work follows the user: each photo takes the rank of its
            // new place, also a lower one, and one kept only for its waiters
            // goes last. Were priorities only raised, a held arrow key would
            // leave a trail of former current photos at the top, decoded in
            // the order they were passed while the photo now on screen waits.
            if (!it.value()->isExecuting())
                it.value()->setPriority(listed != rank.constEnd() ? priorityAt(*listed) : OperationPriority::veryLow);
            ++it;
        }
        const QStringList firstThree = urls.mid(0, 3);
        for (auto it = pendingRefine.begin(); it != pendingRefine.end();) {
            if (firstThree.contains(it.key()) || it.value()->isExecuting()) {
                ++it;
            } else {
                it.value()->cancel();
                it = pendingRefine.erase(it);
            }
        }
    }
    for (qsizetype i = 0; i < urls.size(); ++i)
        requestFull(urls[i], priorityAt(i));
}

// ---------------------------------------------------------------- full resolution

void ImagePipeline::requestFullRes(const QString& url, bool urgent, FullResCompletion completion) {
    if (const auto cached = fullRes.object(url)) {
        if (completion)
            toMain([completion, picture = *cached] { completion(picture); });
        return;
    }
    QMutexLocker l(&lock);
    if (completion)
        fullResWaiters[url].append(completion);
    if (const OperationPtr pending = pendingFullRes.value(url)) {
        if (urgent)
            pending->setPriority(OperationPriority::veryHigh);
        return;
    }
    auto op = std::make_shared<Operation>([this, url](Operation& self) { runFullRes(url, self); },
                                          urgent ? OperationPriority::veryHigh : OperationPriority::normal);
    pendingFullRes.insert(url, op);
    fullResQueue->add(op);
}

void ImagePipeline::runFullRes(const QString& url, Operation& op) {
    std::optional<SourcedImage> picture;
    if (!op.isCancelled()) {
        picture = decoders.fullResolution(url);
        if (picture)
            fullRes.setObject(url, *picture, ImageDecoding::cost(picture->image));
    }
    QList<FullResCompletion> taken;
    {
        QMutexLocker l(&lock);
        if (pendingFullRes.value(url).get() == &op) {
            pendingFullRes.remove(url);
            taken = fullResWaiters.take(url);
        }
    }
    // A failed decode is reported, so a caller can stop waiting; a cancelled
    // request has already lost its waiters.
    if (taken.isEmpty() || op.isCancelled())
        return;
    toMain([taken, picture] {
        for (const FullResCompletion& waiter : taken)
            waiter(picture);
    });
}

void ImagePipeline::cancelFullRes(const std::optional<QString>& except) {
    QMutexLocker l(&lock);
    for (auto it = pendingFullRes.begin(); it != pendingFullRes.end();) {
        if ((except && it.key() == *except) || it.value()->isExecuting()) {
            ++it;
            continue;
        }
        it.value()->cancel();
        fullResWaiters.remove(it.key());
        it = pendingFullRes.erase(it);
    }
}

// ---------------------------------------------------------------- RAW renders

void ImagePipeline::requestRaw(const QString& url, RawCompletion completion) {
    if (const auto cached = raw.object(url)) {
        if (completion)
            toMain([completion, image = *cached] { completion(image); });
        return;
    }
    {
        QMutexLocker l(&lock);
        const bool underWay = rawWaiters.contains(url);
        rawWaiters[url].append(completion);
        if (underWay)
            return;
    }
    rawQueue->addBlock([this, url] {
        QElapsedTimer timer;
        timer.start();
        const auto image = decoders.full(url, displaySize);
        DecodedImagePtr render;
        if (image) {
            render = std::make_shared<const DecodedImage>(
                DecodedImage{*image, millisecondsSince(timer), DecodeSource::full, true});
            raw.setObject(url, render, ImageDecoding::cost(render->image));
        }
        QList<RawCompletion> taken;
        {
            QMutexLocker l(&lock);
            taken = rawWaiters.take(url);
        }
        toMain([taken, render] {
            for (const RawCompletion& waiter : taken)
                if (waiter)
                    waiter(render);
        });
    });
}

void ImagePipeline::requestRawFullRes(const QString& url, ImageCompletion completion) {
    if (const auto cached = rawFull.object(url)) {
        if (completion)
            toMain([completion, image = *cached] { completion(image); });
        return;
    }
    {
        QMutexLocker l(&lock);
        const bool underWay = rawFullWaiters.contains(url);
        rawFullWaiters[url].append(completion);
        if (underWay)
            return;
    }
    rawQueue->addBlock([this, url] {
        const auto image = decoders.full(url, std::nullopt);
        if (image)
            rawFull.setObject(url, *image, ImageDecoding::cost(*image));
        QList<ImageCompletion> taken;
        {
            QMutexLocker l(&lock);
            taken = rawFullWaiters.take(url);
        }
        toMain([taken, image] {
            for (const ImageCompletion& waiter : taken)
                if (waiter)
                    waiter(image);
        });
    });
}

// ---------------------------------------------------------------- thumbnails

void ImagePipeline::requestThumb(const QString& url, OperationPriority priority, ImageCompletion completion) {
    if (const auto cached = thumbs.object(url)) {
        if (completion)
            toMain([completion, image = *cached] { completion(image); });
        return;
    }
    OperationPtr op;
    {
        QMutexLocker l(&lock);
        if (completion)
            thumbWaiters[url].append(completion);
        if (const OperationPtr pending = pendingThumb.value(url)) {
            if (int(priority) > int(pending->priority()))
                pending->setPriority(priority);
            return;
        }
        op = std::make_shared<Operation>([this, url](Operation& self) { runThumb(url, self); }, priority);
        pendingThumb.insert(url, op);
    }
    thumbQueue->add(op);
}

void ImagePipeline::runThumb(const QString& url, Operation& op) {
    const auto image = decoders.thumb(url, thumbMaxPixel);
    if (image)
        thumbs.setObject(url, *image, ImageDecoding::cost(*image));
    QList<ImageCompletion> taken;
    {
        QMutexLocker l(&lock);
        if (pendingThumb.value(url).get() == &op) {
            pendingThumb.remove(url);
            taken = thumbWaiters.take(url);
        }
    }
    if (taken.isEmpty())
        return;
    toMain([taken, image] {
        for (const ImageCompletion& waiter : taken)
            waiter(image);
    });
}

void ImagePipeline::thumbnail(const QString& url, ImageCompletion completion) {
    if (const auto cached = thumbs.object(url)) {
        if (completion)
            completion(*cached);
        return;
    }
    requestThumb(url, OperationPriority::high, std::move(completion));
}
