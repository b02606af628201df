#pragma once
// Thumbnails ready to paint: the image pipeline's 400-pixel thumbnail of a
// photo, cropped, scaled and given its rounded corners once (off the main
// thread) at the exact device size of the cell that shows it, so painting a
// cell is a plain copy with no clipping. One photo may be held at several
// sizes at once (a map pin and a filmstrip cell), so views of different
// sizes never push out each other's pictures. Bounded; the least recently
// painted go first. Loads start only when a view asks for
// the cells it shows (want), never from inside a paint.

#include "platform/WorkQueues.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <utility>

class ImagePipeline;

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    // The one cache of the pipeline's thumbnails, made on first use.
    static ThumbnailCache& of(ImagePipeline& pipeline);
    // Bounded by count and by the bytes of the pictures held.
    explicit ThumbnailCache(ImagePipeline& pipeline, int capacity = 3000, qint64 byteLimit = 200'000'000,
                            QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The thumbnail for a cell of this many device pixels; a thumbnail made
    // for another size while the right one is being made; null when none is loaded.
    QImage cell(const QString& url, QSize devicePixels);
    bool failed(const QString& url) const;
    // Starts the loads of these cells that are neither ready nor under way.
    // Corners are rounded by the radius in device pixels.
    void want(const QStringList& urls, QSize devicePixels, double cornerRadius);
    bool has(const QString& url, QSize devicePixels) const;
    int pendingCount() const { return int(pending_.size()); }
    int count() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }
    // Waits for the scaling workers (tests and benchmarks).
    void waitForWorkers();

signals:
    // A cell's thumbnail arrived (or the file proved unreadable).
    void ready(const QString& url);

private:
    // One picture: a photo at one cell size.
    using Key = std::pair<QString, quint64>;
    static Key keyOf(const QString& url, QSize devicePixels);
    struct Entry {
        QImage image;
        quint64 used = 0;
    };
    void scale(const QString& url, const QImage& thumb, QSize devicePixels, double cornerRadius);
    void store(const QString& url, QImage image, QSize size);
    void evict();

    ImagePipeline& pipeline_;
    int capacity_;
    qint64 byteLimit_;
    qint64 bytes_ = 0;
    QHash<Key, Entry> entries_;
    QMultiHash<QString, quint64> sizes_;  // the sizes held of each photo
    QSet<QString> failed_;                // photos without a thumbnail, at any size
    QSet<Key> pending_;
    quint64 clock_ = 0;
    std::unique_ptr<OperationQueue> workers_ = WorkQueues::makeQueue(WorkQueue::cells);
};
