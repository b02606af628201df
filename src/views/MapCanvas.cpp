/*
 * Draws a pannable, zoomable map with photo pins, an optional heat layer and a track, and turns
 * clicks and drops on it into signals. The camera is two values, centre_ in plane units and scale_
 * in plane units per point, and map content is placed on screen from them. A drag, an animation or
 * a wheel turn just repaints as it goes; settle() then records the view in settled_, regroups the
 * photos for it and emits cameraSettled. Code that moves the camera therefore relies on settle()
 * following, directly or through the animation's end or the wheel timer.
 */
#include "views/MapCanvas.h"

#include "location/MapTiles.h"
#include "platform/Settings.h"
#include "views/MapPins.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"
#include "views/ThumbnailCache.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double minScale = 1.0;  // plane units per point: about 15 cm at the equator
constexpr int stepperSize = 28;
constexpr int stepperMargin = 10;
constexpr double dragThreshold = 4;

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

}  // namespace

MapCanvas::MapCanvas(ThumbnailCache* thumbnails, QWidget* parent) : QWidget(parent), thumbs_(thumbnails) {
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(120, 90);
    auto base = std::make_unique<BaseMapTiles>(BaseMap::installed(), this);
    connect(base.get(), &TileStore::ready, this, qOverload<>(&QWidget::update));
    vector_ = std::move(base);
    reloadTileSettings();

    // Each wheel step restarts this timer, so a run of steps regroups the photos once, 150 ms
    // after the last step, instead of at every step.
    wheelEnd_.setSingleShot(true);
    wheelEnd_.setInterval(150);
    connect(&wheelEnd_, &QTimer::timeout, this, &MapCanvas::settle);
    // A click on the bare map is held back for the double-click interval, as it may turn out to be
    // the first half of a double click.
    clickWait_.setSingleShot(true);
    connect(&clickWait_, &QTimer::timeout, this, [this] { emit mapClicked(clickAt_, clickModifiers_); });

    anim_.setDuration(350);
    anim_.setEasingCurve(QEasingCurve::InOutQuad);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        centre_ = {lerp(animFrom_.x, animTo_.x, t), lerp(animFrom_.y, animTo_.y, t)};
        // The scale is interpolated by its logarithm, so the zoom looks even throughout: half way
        // from 100 to 1 it is 10, not 50.5.
        scale_ = std::exp(lerp(std::log(animFromScale_), std::log(animToScale_), t));
        update();
    });
    // Sets the exact target, since going through log and exp can leave a rounding error. stop()
    // does not emit finished, so an animation that is cut short never jumps to its target here.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        centre_ = animTo_;
        scale_ = animToScale_;
        settle();
    });
    // The cache may be null; pins are then rendered with an empty picture.
    if (thumbs_)
        connect(thumbs_, &ThumbnailCache::ready, this, qOverload<>(&QWidget::update));
}

MapCanvas::~MapCanvas() = default;

// ---------------------------------------------------------------- camera

double MapCanvas::zoom() const {
    return std::log2(MapMath::worldSize / (256.0 * scale_));
}

// Metres on the ground from the top to the bottom of the view, measured at the latitude of its
// centre. lookAt() does the reverse.
double MapCanvas::distance() const {
    return scale_ * std::max(height(), 1) * MapGrouping::metresPerMapPoint(centreLocation().latitude);
}

MapRect MapCanvas::visibleRect() const {
    const double w = width() * scale_, h = height() * scale_;
    return {centre_.x - w / 2, centre_.y - h / 2, w, h};
}

// The widest scale lets the world just fill the shorter side of the view: at 800 by 600 the world
// is 600 points wide, and the longer side shows space beyond it. A view under 256 points counts as
// 256. The outer max keeps the upper bound from falling below minScale, which std::clamp requires.
double MapCanvas::clampScale(double scale) const {
    const double widest = MapMath::worldSize / std::max(256, std::min(width(), height()));
    return std::clamp(scale, minScale, std::max(widest, minScale));
}

// Jumps without animation and settles at once, so the pins are regrouped and cameraSettled is out
// before this returns.
void MapCanvas::setCamera(MapMath::MapPoint centre, double scale) {
    anim_.stop();
    centre_ = {std::clamp(centre.x, 0.0, MapMath::worldSize), std::clamp(centre.y, 0.0, MapMath::worldSize)};
    scale_ = clampScale(scale);
    settle();
}

void MapCanvas::animateTo(MapMath::MapPoint centre, double scale) {
    // Stopping first leaves centre_ and scale_ where a running animation had brought them, so the
    // new one starts from what is on screen.
    anim_.stop();
    animFrom_ = centre_;
    animFromScale_ = scale_;
    animTo_ = {std::clamp(centre.x, 0.0, MapMath::worldSize), std::clamp(centre.y, 0.0, MapMath::worldSize)};
    animToScale_ = clampScale(scale);
    anim_.start();
}

bool MapCanvas::animating() const {
    return anim_.state() == QAbstractAnimation::Running;
}

// Picks the scale at which the view's height covers distanceMetres at the point's latitude. With
// 0.5 m to a plane unit, 4000 m in a view 400 points high gives 4000 / (400 * 0.5) = 20. The lower
// bounds keep a view without height, or a latitude near a pole, from dividing by zero.
void MapCanvas::lookAt(const GeoPoint& point, double distanceMetres, bool animated) {
    const double scale =
        distanceMetres / (std::max(height(), 1) * std::max(MapGrouping::metresPerMapPoint(point.latitude), 1e-9));
    if (animated)
        animateTo(MapMath::project(point), scale);
    else
        setCamera(MapMath::project(point), scale);
}

void MapCanvas::showRect(const MapRect& rect, bool animated) {
    // The larger ratio wins, so the whole rectangle fits: 1000 by 300 units in a view of 500 by
    // 100 points needs max(2, 3) = 3. The camera functions clamp the result.
    const double scale = std::max(rect.width / std::max(width(), 1), rect.height / std::max(height(), 1));
    if (animated)
        animateTo(rect.centre(), scale);
    else
        setCamera(rect.centre(), scale);
}

// No points leave the camera alone. A single point has no extent to fit, so it gets a fixed view
// 4000 m high, without animation.
void MapCanvas::fitTo(const std::vector<GeoPoint>& points) {
    if (points.empty())
        return;
    if (points.size() == 1) {
        lookAt(points.front(), 4000, false);
        return;
    }
    MapRect rect = MapRect::around(points);
    if (rect.width <= 0 && rect.height <= 0)
        rect = MapRect::world();
    // The margin is a share of the longer side plus a fixed part that still counts when the points
    // lie close together: a side of 10000 units gives 1500 + 400 = 1900.
    const double pad = 0.15 * std::max(rect.width, rect.height) + 400;
    showRect(rect.grown(pad, pad), true);
}

QPointF MapCanvas::toScreen(const MapMath::MapPoint& point) const {
    return {(point.x - centre_.x) / scale_ + width() / 2.0, (point.y - centre_.y) / scale_ + height() / 2.0};
}

QPointF MapCanvas::toScreen(const GeoPoint& point) const {
    return toScreen(MapMath::project(point));
}

// The inverse of toScreen(). The view can reach past the edge of the world, and a point out there
// has no location, so callers must handle the empty result.
std::optional<GeoPoint> MapCanvas::toLocation(QPointF screen) const {
    const MapMath::MapPoint m{centre_.x + (screen.x() - width() / 2.0) * scale_,
                              centre_.y + (screen.y() - height() / 2.0) * scale_};
    if (m.x < 0 || m.y < 0 || m.x > MapMath::worldSize || m.y > MapMath::worldSize)
        return std::nullopt;
    return MapMath::unproject(m);
}

// Keeps the map point under the given screen position in place. With a view 400 wide, centre x
// 1000 and scale 2, position 300 lies over 1200; doubling the zoom gives scale 1 and centre 1100,
// which puts 1200 at 300 again. The scale is clamped before the centre is worked out, so at a zoom
// limit the map does not drift.
void MapCanvas::zoomAbout(QPointF screen, double factor, bool animated) {
    const double scale = clampScale(scale_ / factor);
    const MapMath::MapPoint under{centre_.x + (screen.x() - width() / 2.0) * scale_,
                                  centre_.y + (screen.y() - height() / 2.0) * scale_};
    const MapMath::MapPoint centre{under.x - (screen.x() - width() / 2.0) * scale,
                                   under.y - (screen.y() - height() / 2.0) * scale};
    if (animated) {
        animateTo(centre, scale);
    } else {
        // This branch does not settle: wheelEvent() starts wheelEnd_ for that. A new caller
        // without animation has to see to it as well.
        anim_.stop();
        centre_ = {std::clamp(centre.x, 0.0, MapMath::worldSize), std::clamp(centre.y, 0.0, MapMath::worldSize)};
        scale_ = scale;
        update();
    }
}

void MapCanvas::settle() {
    // settled_ has to be set before regroup(), which groups by it. The signal goes out last, when
    // the pins already match the view it reports.
    settled_ = visibleRect();
    settledKnown_ = true;
    regroup();
    update();
    emit cameraSettled(settled_, distance());
}

// ---------------------------------------------------------------- content

void MapCanvas::setPhotos(std::vector<MapItem> items, std::optional<int> current) {
    items_ = std::move(items);
    current_ = current;
    // byIndex_ leads from a photo's index to its place in items_, so the two must change together.
    // If an index occurs twice, the later item is the one found. Regrouping straight after
    // replaces pins that still name photos of the old list.
    byIndex_.clear();
    byIndex_.reserve(qsizetype(items_.size()));
    for (size_t i = 0; i < items_.size(); ++i)
        byIndex_.insert(items_[i].index, i);
    regroup();
    update();
}

void MapCanvas::setPath(const GPXTrack::Path& path) {
    path_ = path;
    update();
}

void MapCanvas::setHeat(bool on) {
    if (on == heat_)
        return;
    heat_ = on;
    // The discs are built in regroup() and only while heat is on, so a repaint alone would not
    // bring them up.
    regroup();
    update();
}

// Brings the network layer in line with the settings, and is called again on each show and on a
// change of satellite_. Without a stored choice the layer stays off, for satellite imagery too. An
// empty address falls back to the default one.
void MapCanvas::reloadTileSettings() {
    Settings& s = Settings::shared();
    const bool on = s.boolValue(QLatin1String(MapTiles::tilesKey)).value_or(false);
    QString url = s.stringValue(QLatin1String(MapTiles::tileURLKey)).value_or(QString()).trimmed();
    if (url.isEmpty())
        url = QLatin1String(MapTiles::defaultTileURL);
    attribution_ = QString::fromUtf8(MapTiles::attribution);
    const QString imagery = s.stringValue(QStringLiteral("mapSatelliteURL")).value_or(QString()).trimmed();
    // Imagery applies only when an address for it is set; otherwise the satellite view keeps the
    // ordinary tiles. The attribution is switched together with the address, so the credit shown
    // belongs to the tiles in use.
    if (satellite_ && !imagery.isEmpty()) {
        url = imagery;
        attribution_ = s.stringValue(QStringLiteral("mapSatelliteAttribution")).value_or(QString());
    }
    auto* current = static_cast<NetworkTiles*>(raster_.get());
    if (!on) {
        raster_.reset();
    } else if (!current || current->urlTemplate() != url) {
        auto tiles = std::make_unique<NetworkTiles>(url, NetworkTiles::cacheFolderFor(url), this);
        connect(tiles.get(), &TileStore::ready, this, qOverload<>(&QWidget::update));
        raster_ = std::move(tiles);
    }
    update();
}

void MapCanvas::setSatellite(bool on) {
    if (on == satellite_)
        return;
    satellite_ = on;
    reloadTileSettings();
}

void MapCanvas::setMarker(std::optional<GeoPoint> point) {
    marker_ = point;
    update();
}

void MapCanvas::setStepperTop(int top) {
    stepperTop_ = top;
    update();
}

bool MapCanvas::tilesOn() const {
    return bool(raster_);
}

bool MapCanvas::hasBaseMap() const {
    return static_cast<BaseMapTiles*>(vector_.get())->hasMap();
}

int MapCanvas::tilesLoading() const {
    return vector_->loading() + (raster_ ? raster_->loading() : 0);
}

void MapCanvas::regroup() {
    // Groups by the settled view, not the current one, so a change of photos in the middle of a
    // drag does not reshuffle the pins. Before the first settle there is just the current view to
    // use.
    const MapRect rect = settledKnown_ ? settled_ : visibleRect();
    std::vector<MapPhoto> photos;
    photos.reserve(items_.size());
    for (const MapItem& item : items_)
        photos.push_back({item.index, item.point});
    // Rates a photo by its flag and stars for the grouping. An index that is not in the list
    // scores 0.
    auto score = [this](int id) {
        auto at = byIndex_.constFind(id);
        if (at == byIndex_.constEnd())
            return 0;
        const MapItem& item = items_[*at];
        return MapGrouping::markScore(Mark{.flag = item.flag, .stars = item.stars});
    };
    const double w = width();
    pins_ = MapGrouping::drawn(MapGrouping::group(photos, rect, w, MapGrouping::pinCell, current_, score), rect);
    // The heat layer groups the same photos again with its own cell size, and without naming a
    // current photo.
    if (heat_)
        discs_ = MapGrouping::heatDiscs(
            MapGrouping::drawn(MapGrouping::group(photos, rect, w, MapGrouping::heatCell, std::nullopt, score), rect),
            rect, w);
    else
        discs_.clear();
    if (thumbs_) {
        // One size for every card (the current photo's, the larger): the
        // cache keeps one picture per file, and a pin that becomes current
        // should not wait for another.
        QStringList urls;
        for (const MapGroup& g : pins_) {
            auto at = byIndex_.constFind(g.cover);
            if (at != byIndex_.constEnd() && !items_[*at].thumbnail.isEmpty())
                urls << items_[*at].thumbnail;
        }
        if (!urls.isEmpty())
            thumbs_->want(urls, thumbPixels(), 0);
    }
}

// Size in device pixels of the largest card. regroup() orders thumbnails at this size and
// paintPins() asks for them at the same one, so the two must keep sharing this function.
QSize MapCanvas::thumbPixels() const {
    const double dpr = devicePixelRatioF();
    const QSizeF s = MapPins::cardSize({.isCurrent = true});
    return {int(std::lround(s.width() * dpr)), int(std::lround(s.height() * dpr))};
}

std::optional<MapGroup> MapCanvas::pinAt(QPointF screen) const {
    // The topmost pin first: the current photo's group is drawn last.
    for (auto it = pins_.rbegin(); it != pins_.rend(); ++it) {
        const QPointF tip = toScreen(it->position());
        const QPointF d = screen - tip;
        // A box around the card that stands on the tip: with the tip at (100, 100) it takes x from
        // 66 to 134 and y from 38 to 104. It is the same for every pin, whatever the card's drawn
        // size.
        if (std::abs(d.x()) <= 34 && d.y() >= -62 && d.y() <= 4)
            return *it;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- painting

void MapCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMap(p);
}

// Paints through the same code as the screen. With the ratio set on the image, the painter works
// in points while the pixels keep the screen's density.
QImage MapCanvas::snapshot() {
    const double dpr = devicePixelRatioF();
    QImage image(QSize(int(width() * dpr), int(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    paintMap(p);
    return image;
}

void MapCanvas::paintMap(QPainter& p) {
    ++paints_;
    p.fillRect(QRectF(0, 0, width(), height()), Theme::viewer);
    paintTiles(p, *vector_, true);
    if (raster_)
        paintTiles(p, *raster_, false);
    p.setRenderHint(QPainter::Antialiasing);
    paintPath(p);
    paintHeat(p);
    paintPins(p);
    if (marker_) {
        const QPointF c = toScreen(*marker_);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(c, 6, 6);
        p.setBrush(Theme::pick);
        p.drawEllipse(c, 4, 4);
    }
    paintControls(p);
}

void MapCanvas::paintTiles(QPainter& p, TileStore& store, bool fallback) {
    // The nearest whole level is drawn and stretched to fit: zoom 12.4 uses level 12, enlarged by
    // 2^0.4, about 1.32. Past the store's last level the tiles just grow.
    const int z = std::clamp(int(std::lround(zoom())), 0, store.maxZoom());
    const int n = 1 << z;
    const double span = MapTiles::tileSpan(z);
    const MapRect view = visibleRect();
    // Clamping to 0 and n - 1 keeps the loop on tiles that exist when the view reaches beyond the
    // world.
    const int x0 = std::clamp(int(std::floor(view.x / span)), 0, n - 1);
    const int x1 = std::clamp(int(std::floor((view.x + view.width) / span)), 0, n - 1);
    const int y0 = std::clamp(int(std::floor(view.y / span)), 0, n - 1);
    const int y1 = std::clamp(int(std::floor((view.y + view.height) / span)), 0, n - 1);
    // Smooth scaling is left out while the map moves. The repaint that settle() asks for comes
    // once the movement has ended, and draws the tiles smoothly.
    const bool moving = dragging_ || animating() || wheelEnd_.isActive();
    p.setRenderHint(QPainter::SmoothPixmapTransform, !moving);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const TileId id{z, x, y};
            const QRectF r = id.rect();
            const QPointF a = toScreen(MapMath::MapPoint{r.left(), r.top()});
            const QPointF b = toScreen(MapMath::MapPoint{r.right(), r.bottom()});
            // Whole pixels on both edges, so neighbours meet without seams.
            const QRectF target(QPointF(std::round(a.x()), std::round(a.y())),
                                QPointF(std::round(b.x()), std::round(b.y())));
            QImage image = store.tile(id);
            if (!image.isNull()) {
                p.drawImage(target, image);
                continue;
            }
            if (!fallback)
                continue;
            // A coarser tile stands in while this one is made.
            TileId up = id;
            QRectF part(0, 0, MapTiles::tileSize, MapTiles::tileSize);
            for (int k = 0; k < 6 && up.z > 0; ++k) {
                const TileId parent = up.parent();
                const double half = part.width() / 2;
                // Narrows the source area by one level: half the size, shifted by which half of
                // the parent the tile lies in. Tile (5, 2) is the right upper quarter of (2, 1).
                // One level further, in (1, 0), its part starts a quarter across and half way
                // down, and is a quarter wide. The search ends after six levels or at level 0.
                part = QRectF((up.x % 2) * MapTiles::tileSize / 2.0 + part.x() / 2,
                              (up.y % 2) * MapTiles::tileSize / 2.0 + part.y() / 2, half, half);
                up = parent;
                const QImage coarse = store.cached(up);
                if (!coarse.isNull()) {
                    p.drawImage(target, coarse, part);
                    break;
                }
            }
        }
    }
}

void MapCanvas::paintPath(QPainter& p) {
    if (path_.isEmpty())
        return;
    QColor colour = Theme::pick;
    colour.setAlphaF(0.9f);
    QPen pen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Each list is a line of its own, so a gap between two of them is not bridged.
    for (const QList<GeoPoint>& line : path_) {
        QPolygonF poly;
        poly.reserve(line.size());
        for (const GeoPoint& g : line)
            poly.append(toScreen(g));
        p.drawPolyline(poly);
    }
}

void MapCanvas::paintHeat(QPainter& p) {
    // Discs of one render differ only by their level, so each size and
    // colour is painted once into a sprite and then copied: a thousand
    // antialiased translucent ellipses a frame would cost far too much.
    const double dpr = p.device()->devicePixelRatioF();
    const QRectF bounds(0, 0, width(), height());
    if (heatSprites_.size() > 512)
        heatSprites_.clear();
    for (const HeatDisc& d : discs_) {
        const QPointF c = toScreen(d.centre);
        // Metres to plane units at the disc's own latitude, then to points, so the disc keeps its
        // size on the ground as the map zooms.
        const double r = d.radiusMetres / std::max(MapGrouping::metresPerMapPoint(d.centre.latitude), 1e-9) / scale_;
        if (!QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).intersects(bounds))
            continue;
        // Rounding to quarter points lets nearly equal discs share a sprite: 10.1 becomes 10.0.
        // The cap at 4000 bounds the number before it goes into the key; discs that large are
        // drawn directly below with their true radius.
        const double quarter = std::round(std::min(r, 4000.0) * 4) / 4;
        if (quarter * dpr > 256) {
            // Too big for a sprite (a view zoomed far in on a dense cell).
            p.setPen(Qt::NoPen);
            p.setBrush(d.fill);
            p.drawEllipse(c, r, r);
            continue;
        }
        // Quarter points in the upper half, colour in the lower: a radius of 10.25 is stored as 41
        // above the 32 colour bits.
        const quint64 key = (quint64(quarter * 4) << 32) | quint64(d.fill.rgba());
        auto found = heatSprites_.constFind(key);
        if (found == heatSprites_.constEnd()) {
            const int side = int(std::ceil((2 * quarter + 2) * dpr));
            QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
            sprite.fill(Qt::transparent);
            QPainter sp(&sprite);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.setPen(Qt::NoPen);
            sp.setBrush(d.fill);
            sp.drawEllipse(QPointF(side / 2.0, side / 2.0), quarter * dpr, quarter * dpr);
            sp.end();
            // The ratio is set after painting because the ellipse above is measured in pixels;
            // from here on the sprite counts in points.
            sprite.setDevicePixelRatio(dpr);
            found = heatSprites_.insert(key, sprite);
        }
        const double half = found->width() / dpr / 2;
        // The corner is moved to a whole device pixel, so the sprite is copied without being
        // resampled.
        p.drawImage(QPointF(std::round((c.x() - half) * dpr) / dpr, std::round((c.y() - half) * dpr) / dpr), *found);
    }
}

void MapCanvas::paintPins(QPainter& p) {
    const double dpr = p.device()->devicePixelRatioF();
    // A card extends well away from its tip, so a pin with its tip slightly outside can still be
    // partly visible. The margin of 80 points keeps it.
    const QRectF bounds = QRectF(0, 0, width(), height()).adjusted(-80, -80, 80, 80);
    if (pinImages_.size() > 4000)
        pinImages_.clear();
    for (const MapGroup& g : pins_) {
        const QPointF tip = toScreen(g.position());
        if (!bounds.contains(tip))
            continue;
        auto at = byIndex_.constFind(g.cover);
        const MapItem* cover = at == byIndex_.constEnd() ? nullptr : &items_[*at];
        MapPins::Pin pin{
            .count = int(g.members.size()), .flag = cover ? cover->flag : Flag::none, .isCurrent = g.containsCurrent};
        // One selected member is enough to mark the whole group as selected.
        for (const int m : g.members) {
            auto mi = byIndex_.constFind(m);
            if (mi != byIndex_.constEnd() && items_[*mi].selected) {
                pin.isSelected = true;
                break;
            }
        }
        QImage thumb;
        if (thumbs_ && cover && !cover->thumbnail.isEmpty())
            thumb = thumbs_->cell(cover->thumbnail, thumbPixels());
        // The key holds what the drawing depends on. The thumbnail's cache key is part of it, so a
        // pin drawn before its picture arrived is rendered anew afterwards. Current and selected
        // combine to a number from 0 to 3, one for each pairing.
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                .arg(cover ? cover->thumbnail : QString())
                                .arg(pin.count)
                                .arg(int(pin.flag))
                                .arg(int(pin.isCurrent) * 2 + int(pin.isSelected))
                                .arg(thumb.cacheKey())
                                .arg(dpr);
        auto found = pinImages_.constFind(key);
        if (found == pinImages_.constEnd())
            found = pinImages_.insert(key, MapPins::render(pin, thumb, dpr));
        p.drawImage(tip - found->tip, found->image);
    }
}

// Button 0 is plus, button 1 is minus directly below it. Painting and the click test both use this
// rectangle, so they stay in step when stepperTop_ changes.
QRectF MapCanvas::stepperRect(int which) const {
    return QRectF(width() - stepperMargin - stepperSize, stepperTop_ + which * stepperSize, stepperSize, stepperSize);
}

void MapCanvas::paintControls(QPainter& p) {
    // Zoom stepper: + over −, joined.
    QColor fill = Theme::bar;
    fill.setAlphaF(0.92f);
    const QRectF both = stepperRect(0).united(stepperRect(1));
    p.setPen(QPen(Theme::controlBorder, 1));
    p.setBrush(fill);
    p.drawRoundedRect(both.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.drawLine(QPointF(both.left() + 5, both.center().y()), QPointF(both.right() - 5, both.center().y()));
    p.setPen(QPen(Theme::text, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 2; ++i) {
        const QPointF c = stepperRect(i).center();
        p.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
        if (i == 0)
            p.drawLine(c - QPointF(0, 6), c + QPointF(0, 6));
    }

    // Scale: the longest round length that fits 100 points.
    const double metresPerPoint = MapGrouping::metresPerMapPoint(centreLocation().latitude) * scale_;
    if (metresPerPoint > 0) {
        const double most = metresPerPoint * 100;
        // The power of ten at or below the limit, then the largest of 5, 2 and 1 times it that
        // fits. At 7 m per point the limit is 700 m, so the bar stands for 500 m and is about 71
        // points long; at 15 m per point it is 1500 m, which gives 1 km.
        const double power = std::pow(10.0, std::floor(std::log10(most)));
        double length = power;
        for (const double k : {5.0, 2.0, 1.0})
            if (k * power <= most) {
                length = k * power;
                break;
            }
        const double px = length / metresPerPoint;
        const QString text =
            length >= 1000 ? QStringLiteral("%1 km").arg(length / 1000) : QStringLiteral("%1 m").arg(length);
        const double x = 12, y = height() - 14;
        p.setFont(SmallPaint::font(10));
        // A wider dark stroke goes under the light one, to keep the bar readable on bright tiles.
        p.setPen(QPen(QColor(0, 0, 0, 150), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, y), QPointF(x + px, y));
        p.setPen(QPen(Theme::text, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, y), QPointF(x + px, y));
        p.drawText(QPointF(x, y - 6), text);
    }

    if (raster_ && !attribution_.isEmpty()) {
        const QString& text = attribution_;
        const QFont font = SmallPaint::font(10);
        const QFontMetricsF fm(font);
        const QRectF box(width() - fm.horizontalAdvance(text) - 12, height() - fm.height() - 4,
                         fm.horizontalAdvance(text) + 12, fm.height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRect(box);
        p.setFont(font);
        p.setPen(Theme::text);
        p.drawText(box, Qt::AlignCenter, text);
    }
}

// ---------------------------------------------------------------- input

void MapCanvas::resizeEvent(QResizeEvent*) {
    // The widest scale depends on the view's size, so a scale that was allowed before may be out
    // of range now.
    scale_ = clampScale(scale_);
    settle();
}

void MapCanvas::showEvent(QShowEvent*) {
    // The settings sheet may have turned the tiles on or off meanwhile.
    reloadTileSettings();
}

void MapCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Pressing takes hold of a moving map where it is. The centre at this moment is the base for
    // the whole drag.
    anim_.stop();
    pressed_ = true;
    dragging_ = false;
    pressAt_ = event->position();
    pressCentre_ = centre_;
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPointF d = event->position() - pressAt_;
    // Up to 4 points of movement still count as a click. Once a drag has begun the limit no longer
    // applies, so the map can be drawn back to its start.
    if (!dragging_ && std::hypot(d.x(), d.y()) < dragThreshold)
        return;
    dragging_ = true;
    // Worked out from the press and not from the last move, so rounding does not add up and the
    // point held stays under the pointer until the centre meets the world's edge.
    centre_ = {std::clamp(pressCentre_.x - d.x() * scale_, 0.0, MapMath::worldSize),
               std::clamp(pressCentre_.y - d.y() * scale_, 0.0, MapMath::worldSize)};
    update();
}

// Decides what the press was, in a fixed order: a drag, then the stepper, then a pin, then the
// bare map. The stepper is painted above the pins, so it is asked before them.
void MapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        settle();
        return;
    }
    const QPointF at = event->position();
    for (int i = 0; i < 2; ++i)
        if (stepperRect(i).contains(at)) {
            zoomAbout(QPointF(width() / 2.0, height() / 2.0), i == 0 ? 2.0 : 0.5, true);
            return;
        }
    if (const auto group = pinAt(at)) {
        // Sent without waiting, so a double click on a pin emits groupClicked first and
        // groupDoubleClicked after it.
        emit groupClicked(*group, event->modifiers());
        return;
    }
    if (const auto location = toLocation(at)) {
        // One still waiting was a click of its own, not half of this one.
        if (clickWait_.isActive()) {
            clickWait_.stop();
            emit mapClicked(clickAt_, clickModifiers_);
        }
        // Stored as a location, not a screen position, so the click keeps its place if the camera
        // moves before the timer fires.
        clickAt_ = *location;
        clickModifiers_ = event->modifiers();
        clickWait_.start(QApplication::doubleClickInterval());
    }
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    if (stepperRect(0).contains(at) || stepperRect(1).contains(at))
        return;
    if (const auto group = pinAt(at)) {
        emit groupDoubleClicked(*group);
        return;
    }
    // On the map it zooms only: the first click of the two places nothing,
    // and the release that ends this one is no click.
    clickWait_.stop();
    pressed_ = false;
    zoomAbout(at, 2.0, true);
}

void MapCanvas::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // One notch is 120 units and zooms by the square root of two, about 1.41, so two notches
    // double the scale of the map. Finer devices send fractions: 30 units give 2^0.125, about
    // 1.09.
    zoomAbout(event->position(), std::pow(2.0, steps / 2), false);
    wheelEnd_.start();
    event->accept();
}

// Keys travel as plain text, one to a line. Empty lines are skipped, and data without text gives
// an empty list, which the drag handlers take as nothing to drop.
QStringList MapCanvas::droppedKeys(const QMimeData* mime) {
    QStringList keys;
    if (!mime || !mime->hasText())
        return keys;
    for (const QString& piece : mime->text().split(QLatin1Char('\n')))
        if (!piece.isEmpty())
            keys << piece;
    return keys;
}

void MapCanvas::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedKeys(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// Entering is accepted on the text alone; here the position counts too, so the drop is refused
// over the space beyond the world.
void MapCanvas::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedKeys(event->mimeData()).isEmpty() && toLocation(event->position()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MapCanvas::dropEvent(QDropEvent* event) {
    const QStringList keys = droppedKeys(event->mimeData());
    const auto location = toLocation(event->position());
    if (keys.isEmpty() || !location) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit keysDropped(keys, *location);
}

bool MapCanvas::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (const auto group = pinAt(help->pos())) {
            QString text;
            if (group->members.size() == 1) {
                auto at = byIndex_.constFind(group->cover);
                text = at == byIndex_.constEnd() ? QString() : items_[*at].name;
            } else {
                text = QString::number(group->members.size()) + QStringLiteral(" photos · click to zoom in");
            }
            QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        } else {
            QToolTip::hideText();
        }
        // Reported as handled in both cases, so QWidget's own tooltip handling does not run over
        // the map.
        return true;
    }
    return QWidget::event(e);
}
