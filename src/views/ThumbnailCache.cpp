/*
 * Turns pipeline thumbnails into pictures cut to a cell's exact size and keeps them for painting.
 * want starts a load, its callback hands the image to scale, a worker crops and rounds it, and
 * store files the result on the main thread and emits ready. pending_ holds a key for that whole
 * path. The maps have no lock and belong to the main thread, so code added to the worker block
 * must not touch them.
 */
#include "views/ThumbnailCache.h"

#include "imaging/ImagePipeline.h"
#include "views/core/BrowseLayout.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <vector>

ThumbnailCache& ThumbnailCache::of(ImagePipeline& pipeline) {
    // Main thread only, like every use of the cache; kept to the end of the process.
    static QHash<ImagePipeline*, ThumbnailCache*> caches;
    ThumbnailCache*& cache = caches[&pipeline];
    if (!cache)
        cache = new ThumbnailCache(pipeline);
    return *cache;
}

ThumbnailCache::ThumbnailCache(ImagePipeline& pipeline, int capacity, qint64 byteLimit, QObject* parent)
    : QObject(parent), pipeline_(pipeline), capacity_(capacity), byteLimit_(byteLimit) {}

ThumbnailCache::~ThumbnailCache() {
    workers_.reset();  // what has not started is dropped, what runs ends first
}

ThumbnailCache::Key ThumbnailCache::keyOf(const QString& url, QSize devicePixels) {
    // Width goes in the upper 32 bits and height in the lower. The quint32 casts stop a negative
    // height from spreading into the width.
    return {url, (quint64(quint32(devicePixels.width())) << 32) | quint32(devicePixels.height())};
}

QImage ThumbnailCache::cell(const QString& url, QSize devicePixels) {
    auto it = entries_.find(keyOf(url, devicePixels));
    if (it == entries_.end()) {
        // Another size stands in while this one is made.
        const auto size = sizes_.constFind(url);
        if (size == sizes_.constEnd())
            return {};
        it = entries_.find({url, size.value()});
        if (it == entries_.end())
            return {};
    }
    it->used = ++clock_;
    return it->image;
}

bool ThumbnailCache::failed(const QString& url) const {
    return failed_.contains(url);
}

bool ThumbnailCache::has(const QString& url, QSize devicePixels) const {
    return failed_.contains(url) || entries_.contains(keyOf(url, devicePixels));
}

void ThumbnailCache::want(const QStringList& urls, QSize devicePixels, double cornerRadius) {
    for (const QString& url : urls) {
        const Key key = keyOf(url, devicePixels);
        // The radius is not part of the key, so two views sharing a size both get the corners of
        // the one that asked first.
        if (has(url, devicePixels) || pending_.contains(key))
            continue;
        pending_.insert(key);
        QPointer<ThumbnailCache> self(this);
        pipeline_.thumbnail(url, [self, url, key, devicePixels, cornerRadius](std::optional<QImage> thumb) {
            if (!self)
                return;
            if (!thumb || thumb->isNull()) {
                self->pending_.remove(key);
                self->failed_.insert(url);
                emit self->ready(url);
                return;
            }
            self->scale(url, *thumb, devicePixels, cornerRadius);
        });
    }
}

void ThumbnailCache::scale(const QString& url, const QImage& thumb, QSize devicePixels, double cornerRadius) {
    QPointer<ThumbnailCache> self(this);
    workers_->addBlock([self, url, thumb, devicePixels, cornerRadius] {
        const QRectF source = ThumbGeometry::fillSource(thumb.size(), QSizeF(devicePixels));
        const QImage cropped =
            thumb.copy(source.toAlignedRect()).scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage scaled(devicePixels, QImage::Format_ARGB32_Premultiplied);
        scaled.fill(Qt::transparent);
        {
            QPainter p(&scaled);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(cropped);
            p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(devicePixels)), cornerRadius, cornerRadius);
        }
        // Queued on qApp because the cache may be gone by now; self is looked at only on the main
        // thread, where the cache lives.
        QMetaObject::invokeMethod(
            qApp,
            [self, url, scaled = std::move(scaled), devicePixels]() mutable {
                if (self)
                    self->store(url, std::move(scaled), devicePixels);
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailCache::store(const QString& url, QImage image, QSize size) {
    const Key key = keyOf(url, size);
    pending_.remove(key);
    failed_.remove(url);
    const auto found = entries_.find(key);
    // One row in sizes_ goes with each entry, so it is added only for a new one; evict removes the
    // same pair.
    if (found == entries_.end())
        sizes_.insert(url, key.second);
    Entry& e = found == entries_.end() ? entries_[key] : *found;
    bytes_ += image.sizeInBytes() - e.image.sizeInBytes();
    e.image = std::move(image);
    e.used = ++clock_;
    // Comes after the last use of e, which it may erase.
    evict();
    emit ready(url);
}

void ThumbnailCache::evict() {
    if (entries_.size() <= capacity_ && bytes_ <= byteLimit_)
        return;
    // Drop the least recently painted quarter at once, so eviction stays rare.
    std::vector<std::pair<quint64, Key>> byUse;
    byUse.reserve(entries_.size());
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        byUse.emplace_back(it->used, it.key());
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With 3001 entries and a capacity of 3000, 2250 stay and 751 go. If the bytes are still above
    // three quarters of their limit, the loop goes on dropping, down to an empty cache if need be.
    const size_t keepCount = std::min<size_t>(size_t(capacity_) * 3 / 4, byUse.size() * 3 / 4);
    for (size_t i = 0; i < byUse.size() - keepCount || bytes_ > byteLimit_ * 3 / 4; ++i) {
        if (i >= byUse.size())
            break;
        const Key& key = byUse[i].second;
        const auto it = entries_.find(key);
        bytes_ -= it->image.sizeInBytes();
        entries_.erase(it);
        sizes_.remove(key.first, key.second);
    }
}

void ThumbnailCache::waitForWorkers() {
    // When the workers fall idle their results are only queued for the main thread, so its events
    // must be processed before cell finds them.
    workers_->waitUntilIdle();
}
