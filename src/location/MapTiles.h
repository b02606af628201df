#pragma once
// The map's square tiles (XYZ numbering: at level z the plane is 2^z tiles
// wide, tile (0, 0) at the north-west corner) and where they come from: the
// offline base map painted from the installed atlas, or raster tiles fetched
// from a tile server when the user allows network use, kept in the cache
// folder. Tiles arrive asynchronously; a store hands out what it has and
// signals each tile that arrives.

#include "location/GPXTrack.h"
#include "location/TopoJSON.h"
#include "platform/WorkQueues.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <deque>
#include <list>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

struct TileId {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileId&) const = default;
    bool valid() const { return z >= 0 && z <= 30 && x >= 0 && y >= 0 && x < (1 << z) && y < (1 << z); }
    // The tile's square on the map plane.
    QRectF rect() const;
    TileId parent() const { return {z - 1, x / 2, y / 2}; }
};
size_t qHash(const TileId& id, size_t seed = 0);

namespace MapTiles {

constexpr int tileSize = 256;  // pixels of a tile image
// Plane units per tile at level z.
double tileSpan(int z);

// The settings: network tiles (off unless the user turns them on), the tile
// server's address template ({z}, {x}, {y} replaced), and its attribution.
inline constexpr char tilesKey[] = "mapTiles";
inline constexpr char tileURLKey[] = "mapTileURL";
inline constexpr char defaultTileURL[] = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr char attribution[] = "© OpenStreetMap contributors";
QString tileURL(const QString& urlTemplate, const TileId& id);
// "Kelvo/0.1.0 (+photo culling; Qt network)": every request names the program.
QByteArray userAgent();

// The palette of the offline map.
inline const QColor sea{19, 25, 32};
inline const QColor land{43, 46, 49};
inline const QColor coast{66, 71, 77};
inline const QColor border{84, 89, 96};

}  // namespace MapTiles

// The offline base map: land areas and country borders projected onto the
// plane, in two levels of detail, with their bounding boxes for culling.
class BaseMap {
public:
    // The atlas from the installed map data ("world-atlas" beside the models),
    // or none when it is missing or unreadable (the map is then plain sea).
    static std::shared_ptr<const BaseMap> installed();
    // From topologies with a "land" and a "countries" object: coarse for the
    // world view, fine for closer views (either may be the same).
    static std::shared_ptr<const BaseMap> fromTopologies(const TopoJSON::Topology& coarse,
                                                         const TopoJSON::Topology& fine);

    // Paints the tile into a tileSize square image.
    QImage render(const TileId& id) const;
    size_t ringCount() const { return fine_.land.size(); }

private:
    struct Shape {
        QPolygonF points;  // plane units
        QRectF bounds;
    };
    struct Level {
        std::vector<Shape> land;
        std::vector<Shape> borders;
    };
    static Level level(const TopoJSON::Topology& topo);
    Level coarse_;
    Level fine_;
};

// A memory cache of tiles of one source, bounded by count, that loads the
// tiles it lacks (at most one load per tile at a time).
class TileStore : public QObject {
    Q_OBJECT
public:
    explicit TileStore(int capacity = 600, QObject* parent = nullptr);
    ~TileStore() override;

    // The tile when it is here; otherwise a null image, and the load starts.
    QImage tile(const TileId& id);
    // Only what is here, no load.
    QImage cached(const TileId& id) const;
    // A tile that could not be had; asked for again after a minute.
    bool failed(const TileId& id) const { return failed_.contains(id); }
    int loading() const { return int(loading_.size()); }
    virtual int maxZoom() const { return 19; }

signals:
    void ready(const TileId& id);

protected:
    virtual void load(const TileId& id) = 0;
    // From the load, on the store's thread; a null image marks a failure.
    void deliver(const TileId& id, const QImage& image);
    // A load given up without a verdict (asked again on the next look).
    void forget(const TileId& id) { loading_.remove(id); }

private:
    void touch(const TileId& id);
    int capacity_;
    QHash<TileId, QImage> tiles_;
    std::list<TileId> order_;  // most recently used first
    QHash<TileId, std::list<TileId>::iterator> where_;
    QSet<TileId> loading_;
    QHash<TileId, qint64> failed_;  // when, in ms since the epoch
};

// The base map painted into tiles on worker threads.
class BaseMapTiles : public TileStore {
    Q_OBJECT
public:
    explicit BaseMapTiles(std::shared_ptr<const BaseMap> map, QObject* parent = nullptr);
    ~BaseMapTiles() override;
    int maxZoom() const override { return 16; }
    bool hasMap() const { return bool(map_); }
    // Waits for the painting workers (tests and benchmarks).
    void waitForWorkers();

protected:
    void load(const TileId& id) override;

private:
    std::shared_ptr<const BaseMap> map_;
    // Its own workers, so that closing a map waits for nobody else's work.
    std::unique_ptr<OperationQueue> pool_ = WorkQueues::makeQueue(WorkQueue::tiles);
};

// Raster tiles from a tile server, through a folder of cached PNGs: a cached
// tile is shown at once and fetched again when older than a week; at most
// four requests run at a time and only the newest wishes wait for them.
class NetworkTiles : public TileStore {
    Q_OBJECT
public:
    NetworkTiles(QString urlTemplate, QString cacheFolder, QObject* parent = nullptr);
    ~NetworkTiles() override;
    // The cache folder of a template under the user's cache folder.
    static QString cacheFolderFor(const QString& urlTemplate);
    QString cacheFile(const TileId& id) const;
    const QString& urlTemplate() const { return template_; }
    int requestsMade() const { return requests_; }

protected:
    void load(const TileId& id) override;

private:
    void pump();
    void finished(QNetworkReply* reply, const TileId& id);

    QString template_;
    QString folder_;
    QNetworkAccessManager* net_;
    std::deque<TileId> queue_;
    int running_ = 0;
    int requests_ = 0;
};
