/*
 * Hands out map tiles from memory and fills the gaps through asynchronous loads. A miss marks the
 * tile as loading and calls the subclass's load(), which ends in deliver() with an image or a
 * failure, or in forget(). Base map tiles are painted on worker threads from land and border
 * shapes projected once, network tiles come from a disk folder and then from the server. The
 * stores' tables have no lock, so they belong to the store's thread: workers share just the
 * constant atlas and post their images back.
 */
#include "location/MapTiles.h"

#include "platform/AppPaths.h"
#include "platform/FileReader.h"
#include "platform/FileSystem.h"
#include "platform/ModelFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <mutex>

#include <cmath>

QRectF TileId::rect() const {
    const double span = MapTiles::tileSpan(z);
    return {x * span, y * span, span, span};
}

// Level, column and row take separate bit ranges, starting at bits 58, 29 and 0. Up to level 29
// valid coordinates stay below 2^29, so the ranges do not overlap; at level 30 they can, which
// costs a collision but no wrong answer, since operator== decides.
size_t qHash(const TileId& id, size_t seed) {
    return ::qHash((quint64(quint32(id.z)) << 58) ^ (quint64(quint32(id.x)) << 29) ^ quint64(quint32(id.y)), seed);
}

namespace MapTiles {

// The plane is 2^28 units wide, so level 0 gives 2^28 and level 20 gives 256, where one tile pixel
// is one plane unit.
double tileSpan(int z) {
    return MapMath::worldSize / std::ldexp(1.0, z);
}

// Plain text replacement: "{z}/{x}/{y}" for level 3, column 4, row 2 becomes "3/4/2". A
// placeholder the template lacks is simply not filled in.
QString tileURL(const QString& urlTemplate, const TileId& id) {
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(id.z));
    url.replace(QLatin1String("{x}"), QString::number(id.x));
    url.replace(QLatin1String("{y}"), QString::number(id.y));
    return url;
}

QByteArray userAgent() {
    return QByteArrayLiteral("Kelvo/") + QByteArray(KELVO_VERSION) + QByteArrayLiteral(" (photo culling desktop app)");
}

}  // namespace MapTiles

// ---------------------------------------------------------------- base map

BaseMap::Level BaseMap::level(const TopoJSON::Topology& topo) {
    Level out;
    auto shape = [](const TopoJSON::Line& line) {
        Shape s;
        s.points.reserve(qsizetype(line.size()));
        for (const TopoJSON::Point& p : line) {
            const MapMath::MapPoint m = MapMath::project({p.lat, p.lon});
            s.points.append(QPointF(m.x, m.y));
        }
        // Kept with the points so that render() can skip a shape by its box without walking it.
        s.bounds = s.points.boundingRect();
        return s;
    };
    for (const TopoJSON::Line& ring : topo.rings(QStringLiteral("land")))
        out.land.push_back(shape(ring));
    // Arcs used by at least two countries; a coast belongs to one country and so is not stroked a
    // second time as a border.
    for (const TopoJSON::Line& arc : topo.sharedArcs(QStringLiteral("countries")))
        out.borders.push_back(shape(arc));
    return out;
}

std::shared_ptr<const BaseMap> BaseMap::fromTopologies(const TopoJSON::Topology& coarse,
                                                       const TopoJSON::Topology& fine) {
    auto map = std::make_shared<BaseMap>();
    map->coarse_ = level(coarse);
    map->fine_ = level(fine);
    // This test comes before the two copies below, so the level copied from has land. After them
    // render() can pick a level by zoom alone, even when one topology was missing.
    if (map->fine_.land.empty() && map->coarse_.land.empty())
        return nullptr;
    if (map->fine_.land.empty())
        map->fine_ = map->coarse_;
    if (map->coarse_.land.empty())
        map->coarse_ = map->fine_;
    return map;
}

std::shared_ptr<const BaseMap> BaseMap::installed() {
    static std::mutex mutex;
    static std::shared_ptr<const BaseMap> map;
    static bool tried = false;
    // Held during the whole load: a second caller waits and then gets the same map instead of
    // reading the files again.
    std::lock_guard lock(mutex);
    if (tried)
        return map;
    // Set before reading, so a failed load is remembered too and later calls return null without
    // touching the disk.
    tried = true;
    auto read = [](const QString& name) {
        const QString path = ModelFiles::find(QStringLiteral("world-atlas/") + name);
        // The finer map is some megabytes; more is not the file we ship.
        constexpr qint64 maxBytes = qint64(64) << 20;
        // A missing file and a failed read both end as an empty topology, which fromTopologies()
        // replaces with the other level.
        const Result<QByteArray> bytes = path.isEmpty() ? Result<QByteArray>(Error{}) : readWhole(path, maxBytes);
        if (!bytes.ok())
            return TopoJSON::Topology{};
        return TopoJSON::Topology::parse(bytes.value());
    };
    const TopoJSON::Topology fine = read(QStringLiteral("countries-50m.json"));
    const TopoJSON::Topology coarse = read(QStringLiteral("countries-110m.json"));
    map = fromTopologies(coarse, fine);
    return map;
}

QImage BaseMap::render(const TileId& id) const {
    QImage image(MapTiles::tileSize, MapTiles::tileSize, QImage::Format_RGB32);
    image.fill(MapTiles::sea);
    const Level& lv = id.z < 3 ? coarse_ : fine_;
    const QRectF tile = id.rect();
    // A little beyond the tile, so strokes on its edge are not cut.
    const QRectF near = tile.adjusted(-tile.width() / 64, -tile.height() / 64, tile.width() / 64, tile.height() / 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pixels per plane unit, 2^-20 at level 0. The transform moves the tile's north-west corner to
    // pixel (0, 0), so shapes are drawn in plane units.
    const double k = MapTiles::tileSize / tile.width();
    p.setTransform(QTransform(k, 0, 0, k, -tile.x() * k, -tile.y() * k));
    QPainterPath land;
    // All rings go into one path: with the odd-even rule a ring inside another cuts a hole, which
    // filling ring by ring would paint over.
    land.setFillRule(Qt::OddEvenFill);
    for (const Shape& s : lv.land)
        if (s.bounds.intersects(near))
            land.addPolygon(s.points);
    p.setPen(QPen(MapTiles::coast, 0));  // cosmetic: one pixel whatever the scale
    p.setBrush(MapTiles::land);
    p.drawPath(land);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(MapTiles::border, 0, Qt::SolidLine));
    for (const Shape& s : lv.borders)
        if (s.bounds.intersects(near))
            p.drawPolyline(s.points);
    return image;
}

// ---------------------------------------------------------------- stores

TileStore::TileStore(int capacity, QObject* parent) : QObject(parent), capacity_(capacity) {}

TileStore::~TileStore() = default;

// Leaves the order of use alone, so a look through here does not keep a tile from being evicted.
QImage TileStore::cached(const TileId& id) const {
    return tiles_.value(id);
}

QImage TileStore::tile(const TileId& id) {
    auto found = tiles_.constFind(id);
    if (found != tiles_.constEnd()) {
        // Changes order_ and where_ but not tiles_, so the iterator stays valid for the return.
        touch(id);
        return *found;
    }
    if (!id.valid() || id.z > maxZoom() || loading_.contains(id))
        return {};
    // A failure holds off new loads for 60 seconds; the entry stays until a delivery succeeds.
    auto failedAt = failed_.constFind(id);
    if (failedAt != failed_.constEnd() && QDateTime::currentMSecsSinceEpoch() - *failedAt < 60'000)
        return {};
    // Marked before load(), which may deliver at once: deliver() takes the mark away, and a mark
    // set afterwards would block the tile for good.
    loading_.insert(id);
    load(id);
    return {};
}

// Moves the tile to the front in constant time. List iterators survive changes to other nodes, so
// where_ can hold them; the old node must go first, or the id would stand twice in order_ and its
// stale copy would evict a live tile.
void TileStore::touch(const TileId& id) {
    auto at = where_.find(id);
    if (at != where_.end())
        order_.erase(*at);
    order_.push_front(id);
    where_.insert(id, order_.begin());
}

void TileStore::deliver(const TileId& id, const QImage& image) {
    loading_.remove(id);
    if (image.isNull()) {
        // A failed refresh keeps the older image and records no failure.
        if (!tiles_.contains(id))
            failed_.insert(id, QDateTime::currentMSecsSinceEpoch());
        return;
    }
    failed_.remove(id);
    tiles_.insert(id, image);
    touch(id);
    while (int(order_.size()) > capacity_) {
        // Copied, because pop_back() destroys the node the id lives in.
        const TileId old = order_.back();
        order_.pop_back();
        where_.remove(old);
        tiles_.remove(old);
    }
    // Last, so that a slot calling tile() finds the image in memory.
    emit ready(id);
}

// ---------------------------------------------------------------- base map tiles

BaseMapTiles::BaseMapTiles(std::shared_ptr<const BaseMap> map, QObject* parent)
    : TileStore(600, parent), map_(std::move(map)) {}

BaseMapTiles::~BaseMapTiles() {
    pool_.reset();  // what has not started is dropped, what runs ends first
}

// When this returns the images are painted, but their deliveries are queued events and arrive once
// the store's event loop runs.
void BaseMapTiles::waitForWorkers() {
    pool_->waitUntilIdle();
}

void BaseMapTiles::load(const TileId& id) {
    if (!map_) {
        // Without the atlas every tile is plain sea, painted at once.
        QImage sea(MapTiles::tileSize, MapTiles::tileSize, QImage::Format_RGB32);
        sea.fill(MapTiles::sea);
        deliver(id, sea);
        return;
    }
    QPointer<BaseMapTiles> self(this);
    // The worker's own share keeps the atlas alive while it paints.
    std::shared_ptr<const BaseMap> map = map_;
    pool_->addBlock([self, map, id] {
        QImage image = map->render(id);
        // Queued to the store's thread, where deliver() may touch the tables; self is tested again
        // there because the store may be gone by then.
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, image] {
                if (self)
                    self->deliver(id, image);
            },
            Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------- network tiles

namespace {
constexpr int maxRunning = 4;
constexpr size_t maxQueued = 96;
constexpr qint64 refreshAfterSeconds = 7 * 24 * 3600;
}  // namespace

NetworkTiles::NetworkTiles(QString urlTemplate, QString cacheFolder, QObject* parent)
    : TileStore(800, parent),
      template_(std::move(urlTemplate)),
      folder_(std::move(cacheFolder)),
      net_(new QNetworkAccessManager(this)) {}

NetworkTiles::~NetworkTiles() = default;

QString NetworkTiles::cacheFolderFor(const QString& urlTemplate) {
    // Each template gets its own folder, named by the first 16 hex digits of its hash, so tiles of
    // two servers do not mix.
    const QByteArray hash = QCryptographicHash::hash(urlTemplate.toUtf8(), QCryptographicHash::Sha256).toHex();
    return AppPaths::cacheDir() + QStringLiteral("/tiles/") + QString::fromLatin1(hash.left(16));
}

QString NetworkTiles::cacheFile(const TileId& id) const {
    return folder_ + QStringLiteral("/%1/%2/%3.png").arg(id.z).arg(id.x).arg(id.y);
}

void NetworkTiles::load(const TileId& id) {
    const QFileInfo info(cacheFile(id));
    if (info.isFile()) {
        QImage image(info.filePath());
        if (!image.isNull()) {
            // Shown even when stale. A tile eight days old goes on to the queue as well, and if
            // that request fails it stays on screen.
            deliver(id, image);
            if (info.lastModified().secsTo(QDateTime::currentDateTime()) < refreshAfterSeconds)
                return;
        }
    }
    queue_.push_back(id);
    // forget() clears the loading mark of a dropped wish; without it tile() would take the load as
    // still running and not ask again.
    while (queue_.size() > maxQueued) {
        // The oldest wishes are likely off screen by now; asked again if not.
        forget(queue_.front());
        queue_.pop_front();
    }
    pump();
}

void NetworkTiles::pump() {
    while (running_ < maxRunning && !queue_.empty()) {
        // Newest first, while load() drops from the other end. Runs after each new wish and each
        // finished reply, so free slots are refilled.
        const TileId id = queue_.back();
        queue_.pop_back();
        QNetworkRequest request{QUrl(MapTiles::tileURL(template_, id))};
        request.setHeader(QNetworkRequest::UserAgentHeader, MapTiles::userAgent());
        // Milliseconds. A stalled request ends as an error and gives its slot back.
        request.setTransferTimeout(20000);
        QNetworkReply* reply = net_->get(request);
        ++running_;
        ++requests_;
        connect(reply, &QNetworkReply::finished, this, [this, reply, id] { finished(reply, id); });
    }
}

void NetworkTiles::finished(QNetworkReply* reply, const TileId& id) {
    // Deferred, since the reply is still emitting the signal that led here.
    reply->deleteLater();
    --running_;
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray data = reply->readAll();
        // Decoded before it is written, so an error page sent with a success status does not enter
        // the cache. The file gets the bytes as received, and its new modification time starts the
        // week again.
        if (image.loadFromData(data)) {
            const QString file = cacheFile(id);
            QDir().mkpath(QFileInfo(file).path());
            (void)FileSystem::writeAtomically(file, data);
        } else {
            image = QImage();
        }
    }
    deliver(id, image);
    pump();
}
