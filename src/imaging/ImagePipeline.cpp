#include "imaging/ImagePipeline.h"

#include "model/Meta.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {

enum Kind { displayKind, fullResKind, thumbKind };

QImage scaledToFit(QImage image, std::optional<int> maxPixel) {
    if (maxPixel && std::max(image.width(), image.height()) > *maxPixel)
        image = image.scaled(*maxPixel, *maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace

QString toString(DecodeSource source) {
    switch (source) {
    case DecodeSource::embedded: return QStringLiteral("embedded");
    case DecodeSource::extracted: return QStringLiteral("extracted");
    case DecodeSource::full: return QStringLiteral("full");
    case DecodeSource::videoFrame: return QStringLiteral("videoFrame");
    }
    return QString();
}

ImagePipeline& ImagePipeline::shared() {
    // Never destroyed: work still running at exit may reach it.
    static ImagePipeline* pipeline = new ImagePipeline(2560);
    return *pipeline;
}

ImagePipeline::ImagePipeline(int displayMaxPixel)
    : displaySize(displayMaxPixel), displayPool(new QThreadPool(this)), fullResPool(new QThreadPool(this)) {
    displayPool->setMaxThreadCount(3);
    fullResPool->setMaxThreadCount(1);
}

ImagePipeline::~ImagePipeline() {
    displayPool->waitForDone();
    fullResPool->waitForDone();
}

std::optional<QImage> ImagePipeline::decodeFull(const QString& url, std::optional<int> maxPixel) {
    QImageReader reader(url);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return scaledToFit(std::move(image), maxPixel);
}

void ImagePipeline::requestFull(const QString& url, OperationPriority priority, DisplayCompletion completion) {
    if (const auto cached = full.object(url)) {
        if (completion)
            MainThread::post(this, [completion, image = *cached] { completion(image); });
        return;
    }
    QMutexLocker l(&lock);
    if (completion)
        fullWaiters[url].append(std::move(completion));
    wantedFull.insert(url);
    if (pendingFull.contains(url))
        return;
    pendingFull.insert(url);
    l.unlock();
    start(displayPool, url, displayKind, int(priority));
}

void ImagePipeline::prefetch(const QStringList& urls) {
    {
        QMutexLocker l(&lock);
        wantedFull = QSet<QString>(urls.cbegin(), urls.cend());
        for (auto it = fullWaiters.cbegin(); it != fullWaiters.cend(); ++it)
            wantedFull.insert(it.key());
    }
    int priority = int(OperationPriority::veryHigh);
    for (const QString& url : urls) {
        requestFull(url, OperationPriority(priority));
        priority = std::max(priority - 1, int(OperationPriority::veryLow));
    }
}

void ImagePipeline::requestFullRes(const QString& url, bool urgent, FullResCompletion completion) {
    if (const auto cached = fullRes.object(url)) {
        MainThread::post(this, [completion, image = *cached] { completion(image); });
        return;
    }
    QMutexLocker l(&lock);
    fullResWaiters[url].append(std::move(completion));
    if (pendingFullRes.contains(url))
        return;
    pendingFullRes.insert(url);
    l.unlock();
    start(fullResPool, url, fullResKind, urgent ? int(OperationPriority::veryHigh) : int(OperationPriority::normal));
}

void ImagePipeline::cancelFullRes(const std::optional<QString>& except) {
    QMutexLocker l(&lock);
    for (auto it = fullResWaiters.begin(); it != fullResWaiters.end();) {
        if (except && it.key() == *except)
            ++it;
        else
            it = fullResWaiters.erase(it);
    }
}

void ImagePipeline::requestThumb(const QString& url, OperationPriority priority, ImageCompletion completion) {
    if (const auto cached = thumbs.object(url)) {
        MainThread::post(this, [completion, image = *cached] { completion(image); });
        return;
    }
    QMutexLocker l(&lock);
    const bool pending = thumbWaiters.contains(url);
    thumbWaiters[url].append(std::move(completion));
    l.unlock();
    if (!pending)
        start(displayPool, url, thumbKind, int(priority));
}

void ImagePipeline::start(QThreadPool* pool, const QString& url, int kind, int priority) {
    QPointer<ImagePipeline> self(this);
    pool->start(
        [self, this, url, kind] {
            if (!self)
                return;
            if (kind == displayKind) {
                {
                    // Work nobody wants any more is dropped before it starts.
                    QMutexLocker l(&lock);
                    if (!wantedFull.contains(url) && !fullWaiters.contains(url)) {
                        pendingFull.remove(url);
                        return;
                    }
                }
                QElapsedTimer clock;
                clock.start();
                const auto image = decodeFull(url, displaySize);
                DecodedImagePtr decoded;
                if (image)
                    decoded = std::make_shared<const DecodedImage>(
                        DecodedImage{*image, double(clock.nsecsElapsed()) / 1e6, DecodeSource::full, true});
                MainThread::post(this, [this, url, decoded] {
                    if (decoded)
                        full.setObject(url, decoded);
                    QList<DisplayCompletion> waiting;
                    {
                        QMutexLocker l(&lock);
                        pendingFull.remove(url);
                        waiting = fullWaiters.take(url);
                    }
                    for (const auto& completion : waiting)
                        completion(decoded);
                    if (decoded && onDecoded)
                        onDecoded(url);
                });
            } else if (kind == fullResKind) {
                {
                    QMutexLocker l(&lock);
                    if (!fullResWaiters.contains(url)) {  // cancelled before it started
                        pendingFullRes.remove(url);
                        return;
                    }
                }
                const auto image = decodeFull(url, std::nullopt);
                std::optional<SourcedImage> result;
                if (image)
                    result = SourcedImage{*image, DecodeSource::full};
                MainThread::post(this, [this, url, result] {
                    if (result)
                        fullRes.setObject(url, *result);
                    QList<FullResCompletion> waiting;
                    {
                        QMutexLocker l(&lock);
                        pendingFullRes.remove(url);
                        waiting = fullResWaiters.take(url);
                    }
                    for (const auto& completion : waiting)
                        completion(result);
                });
            } else {
                const auto image = decodeFull(url, thumbMaxPixel);
                MainThread::post(this, [this, url, image] {
                    if (image)
                        thumbs.setObject(url, *image);
                    QList<ImageCompletion> waiting;
                    {
                        QMutexLocker l(&lock);
                        waiting = thumbWaiters.take(url);
                    }
                    for (const auto& completion : waiting)
                        completion(image);
                });
            }
        },
        priority);
}

QList<double> ImagePipeline::histogram(const QImage& image, int bins) {
    QList<double> out(std::max(bins, 0), 0.0);
    if (image.isNull() || bins <= 0)
        return out;
    const QImage small = image.scaled(96, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            const double l = (0.2126 * qRed(row[x]) + 0.7152 * qGreen(row[x]) + 0.0722 * qBlue(row[x])) / 255.0;
            out[std::clamp(int(l * bins), 0, bins - 1)] += 1;
        }
    }
    const double top = *std::max_element(out.cbegin(), out.cend());
    if (top > 0)
        for (double& v : out)
            v /= top;
    return out;
}

PhotoInfo ImagePipeline::info(const QString& url) {
    PhotoInfo info;
    const auto [meta, location] = PhotoMeta::read(url);
    info.camera = meta.camera;
    info.lens = meta.lens;
    if (meta.iso)
        info.iso = QString::number(*meta.iso);
    if (meta.focal)
        info.focal = PhotoMeta::focalText(*meta.focal);
    if (meta.shutter)
        info.shutter = PhotoMeta::shutterText(*meta.shutter);
    if (meta.aperture)
        info.aperture = QStringLiteral("ƒ/%1").arg(*meta.aperture, 0, 'f', 1);
    if (meta.captureDate)
        info.taken = meta.captureDate->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QSize size = QImageReader(url).size();
    if (size.isValid()) {
        info.pixels = QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
        info.longEdge = std::max(size.width(), size.height());
    }
    info.location = location;
    return info;
}
