#pragma once
// The one process-wide producer of the pictures the windows show: display
// pictures of the current photo and its neighbours, full resolution for
// zooming, and thumbnails. Each file is decoded at most once at a time per
// kind of picture (later requests join the pending work); results are cached
// and handed to requesters on the main thread, always after the request call
// has returned, also when they come from a cache.
//
// This first state decodes with Qt's image readers only; RAW previews,
// refinement and clip frames come with the full decoders.

#include "location/GeoPoint.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>
#include <optional>

// Where a decoded picture came from.
enum class DecodeSource { embedded, extracted, full, videoFrame };
QString toString(DecodeSource source);

// A decoded picture as the pipeline hands it around; never changed once made.
struct DecodedImage {
    QImage image;
    double decodeMs = 0;
    DecodeSource source = DecodeSource::full;
    bool isFinal = true;  // false: a sharper decode of the file may replace it
};
using DecodedImagePtr = std::shared_ptr<const DecodedImage>;

// A picture with its source, as the full-resolution decoder gives it.
struct SourcedImage {
    QImage image;
    DecodeSource source = DecodeSource::full;
};

// The capture facts of a photo as display texts; every fact absent when the
// file does not give it.
struct PhotoInfo {
    std::optional<QString> camera;
    std::optional<QString> lens;
    std::optional<QString> shutter;
    std::optional<QString> aperture;
    std::optional<QString> iso;
    std::optional<QString> focal;
    std::optional<QString> taken;
    std::optional<QString> pixels;
    std::optional<int> longEdge;
    std::optional<GeoPoint> location;
    bool operator==(const PhotoInfo&) const = default;
};

enum class OperationPriority : int { veryLow = -8, low = -4, normal = 0, high = 4, veryHigh = 8 };

// A thread-safe cache with a count limit; the least recently used entry goes first.
template <typename Value>
class MemoryCache {
public:
    MemoryCache(int countLimit, qint64 /*totalCostLimit*/) : limit(countLimit) {}
    std::optional<Value> object(const QString& key) const {
        QMutexLocker l(&lock);
        const auto it = index.constFind(key);
        if (it == index.constEnd())
            return std::nullopt;
        order.splice(order.begin(), order, *it);
        return (*it)->second;
    }
    bool contains(const QString& key) const {
        QMutexLocker l(&lock);
        return index.contains(key);
    }
    void setObject(const QString& key, Value value, qint64 /*cost*/ = 0) {
        QMutexLocker l(&lock);
        if (const auto it = index.constFind(key); it != index.constEnd())
            order.erase(*it);
        order.emplace_front(key, std::move(value));
        index.insert(key, order.begin());
        while (limit > 0 && int(order.size()) > limit) {
            index.remove(order.back().first);
            order.pop_back();
        }
    }
    void removeObject(const QString& key) {
        QMutexLocker l(&lock);
        if (const auto it = index.constFind(key); it != index.constEnd()) {
            order.erase(*it);
            index.remove(key);
        }
    }
    void removeAllObjects() {
        QMutexLocker l(&lock);
        order.clear();
        index.clear();
    }
    int count() const {
        QMutexLocker l(&lock);
        return int(index.size());
    }

private:
    using Entries = std::list<std::pair<QString, Value>>;
    const int limit;
    mutable QMutex lock;
    mutable Entries order;
    QHash<QString, typename Entries::iterator> index;
};

class QThreadPool;

class ImagePipeline : public QObject {
    Q_OBJECT
public:
    // Completions run on the main thread. "Nothing" means the file could not be decoded.
    using DisplayCompletion = std::function<void(DecodedImagePtr)>;  // null: nothing
    using FullResCompletion = std::function<void(std::optional<SourcedImage>)>;
    using ImageCompletion = std::function<void(std::optional<QImage>)>;

    static ImagePipeline& shared();

    explicit ImagePipeline(int displayMaxPixel);
    ~ImagePipeline() override;

    // Called on the main thread with a file when a display decode ends with a
    // picture, after the completions waiting for it. Installed by the Library.
    std::function<void(const QString& url)> onDecoded;

    int displayMaxPixel() const { return displaySize; }
    static constexpr int thumbMaxPixel = 400;

    void requestFull(const QString& url, OperationPriority priority, DisplayCompletion completion = {});
    // Re-prioritises display work for these files, most wanted first; pending
    // work for other files that nobody waits for is dropped.
    void prefetch(const QStringList& urls);
    // Full-resolution decodes run one at a time; the completion also hears of
    // a failure (nothing), so a caller's loading state never hangs.
    void requestFullRes(const QString& url, bool urgent, FullResCompletion completion);
    // Drops every full-resolution request that has not started, except the one for `except`.
    void cancelFullRes(const std::optional<QString>& except);
    void requestThumb(const QString& url, OperationPriority priority, ImageCompletion completion);

    // The caches; readable from any thread at any time.
    MemoryCache<DecodedImagePtr> full{40, 1'500'000'000};
    MemoryCache<SourcedImage> fullRes{5, 1'600'000'000};
    MemoryCache<QImage> thumbs{20'000, 600'000'000};

    static std::optional<QImage> decodeFull(const QString& url, std::optional<int> maxPixel);
    // Luminance histogram of a 96 x 64 rendering; bins scaled so the fullest is 1.
    static QList<double> histogram(const QImage& image, int bins);
    // The capture facts of a photo as display texts.
    static PhotoInfo info(const QString& url);

private:
    struct Pending;
    void start(QThreadPool* pool, const QString& url, int kind, int priority);

    const int displaySize;
    QMutex lock;  // guards the tables below
    QHash<QString, QList<DisplayCompletion>> fullWaiters;
    QSet<QString> pendingFull, wantedFull;
    QHash<QString, QList<FullResCompletion>> fullResWaiters;
    QSet<QString> pendingFullRes;
    QHash<QString, QList<ImageCompletion>> thumbWaiters;
    QThreadPool* displayPool;
    QThreadPool* fullResPool;
};
