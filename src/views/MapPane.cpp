/*
 * Turns the library's state into what the map canvas shows, and turns clicks and drops on the
 * canvas into library operations. Library signals end in render(), which rebuilds the item list
 * from scratch and asks for no camera move. The camera is moved separately, by fitAll() and
 * follow(). Each finished move comes back through the canvas's cameraSettled signal and is kept in
 * distance_ and visibleRect_, which follow() and snapTolerance() read. Showing the pane renders,
 * fits the photos and starts a short delay before the GPX path is handed over; hiding it cancels
 * that delay.
 */
#include "views/MapPane.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/StorageState.h"
#include "location/GPXTrack.h"
#include "location/MapGrouping.h"
#include "platform/Settings.h"
#include "views/LocationCommands.h"
#include "views/MapCanvas.h"
#include "views/MapTopBar.h"
#include "views/PaneNotices.h"
#include "views/PlacementBar.h"
#include "views/Theme.h"
#include "views/ThumbnailCache.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

MapPane::MapPane(Library& library, QWidget* parent) : QWidget(parent), lib_(library) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::viewer);
    setPalette(pal);

    map_ = new MapCanvas(&ThumbnailCache::of(lib_.pipeline()), this);
    map_->setObjectName(QStringLiteral("map.canvas"));
    connect(map_, &MapCanvas::mapClicked, this, &MapPane::placeAt);
    connect(map_, &MapCanvas::keysDropped, this, &MapPane::drop);
    connect(map_, &MapCanvas::groupClicked, this,
            [this](const MapGroup& group, Qt::KeyboardModifiers modifiers) { open(group, modifiers); });
    // These hold the last finished move, not a frame of a running animation. visibleRect_ stays
    // empty until the first such signal, so its readers need a fallback.
    connect(map_, &MapCanvas::cameraSettled, this, [this](const MapRect& visible, double metres) {
        distance_ = metres;
        visibleRect_ = visible;
    });

    topBar_ = new MapTopBar(
        lib_, [this] { return shown(); }, [this] { fitAll(locatedPoints()); }, this);
    connect(topBar_, &MapTopBar::settingsChanged, this, &MapPane::render);
    placementBar_ = new PlacementBar(lib_.locations(), lib_.browse(), lib_.storageState(),
                                     LocationCommands::of(lib_, this), *PaneNotices::of(lib_, this), this);
    // The placement bar is placed by hand, not by a layout, so eventFilter() has to notice when
    // its size changes.
    placementBar_->installEventFilter(this);
    // The canvas fills the whole pane, so both bars must be stacked above it to be seen.
    topBar_->raise();
    placementBar_->raise();

    connect(&lib_, &Library::visibleChanged, this, &MapPane::render);
    connect(&lib_, &Library::photosChanged, this, &MapPane::render);
    connect(&lib_, &Library::currentChanged, this, &MapPane::currentMoved);
    connect(&lib_, &Library::selectionChanged, this, &MapPane::render);
    connect(&lib_, &Library::marksChanged, this, &MapPane::render);
    connect(&lib_, &Library::locationsChanged, this, &MapPane::locationsMoved);
    // Starting values for the comparisons in currentMoved() and locationsMoved(), so that the
    // first signal counts as a change only if something differs from now.
    lastCurrentKey_ = lib_.currentKey();
    lastLocating_ = lib_.locations().locating();
    lastLocateDone_ = lib_.locations().locateDone();
    render();
}

MapPane::~MapPane() = default;

// Heat and the GPX track count as on while no value is stored; satellite imagery counts as off.
bool MapPane::heat() const {
    return lib_.settings().boolValue(QLatin1String(MapSettings::heat)).value_or(true);
}
bool MapPane::showGPX() const {
    return lib_.settings().boolValue(QLatin1String(MapSettings::gpx)).value_or(true);
}
bool MapPane::satellite() const {
    return lib_.settings().boolValue(QLatin1String(MapSettings::satellite)).value_or(false);
}

// Ids are positions in the folder's photo list, and callers index with them unchecked. With 5
// photos, ids 0 to 4 stay while -1 and 5 are dropped.
QList<qint64> MapPane::shown() const {
    QList<qint64> out = lib_.browse().mapVisible();
    const qsizetype n = lib_.folder().photos().size();
    out.removeIf([n](qint64 id) { return id < 0 || id >= n; });
    return out;
}

std::vector<MapPane::Located> MapPane::located() const {
    std::vector<Located> out;
    const QList<Photo>& photos = lib_.folder().photos();
    for (qint64 id : shown())
        if (const std::optional<GeoPoint> point = lib_.location(photos[id]))
            out.push_back({id, *point});
    return out;
}

std::vector<GeoPoint> MapPane::locatedPoints() const {
    std::vector<GeoPoint> points;
    for (const Located& l : located())
        points.push_back(l.point);
    return points;
}

void MapPane::render() {
    // Out of the map mode nothing is drawn; showing the pane draws afresh.
    if (!isVisible())
        return;
    const std::vector<Located> photos = located();
    const QList<Photo>& all = lib_.folder().photos();
    const QStringList& keys = lib_.folder().photoKeys();
    const QSet<QString>& selected = lib_.browse().selectedKeys();
    std::vector<MapItem> items;
    items.reserve(photos.size());
    for (const Located& l : photos) {
        const Photo& photo = all[l.id];
        const Mark mark = lib_.marks().mark(l.id);
        items.push_back({.index = int(l.id),
                         .point = l.point,
                         .thumbnail = photo.displayURL,
                         .name = photo.name,
                         .key = keys[l.id],
                         .flag = mark.flag,
                         .stars = mark.stars,
                         .selected = selected.contains(keys[l.id])});
    }
    // The browse position is passed on only when it names a photo; otherwise the canvas is told
    // that none is current.
    const std::optional<qint64> current = lib_.currentPhoto() ? std::optional(lib_.browse().current()) : std::nullopt;
    map_->setPhotos(std::move(items), current ? std::optional(int(*current)) : std::nullopt);
    map_->setHeat(heat());
    map_->setSatellite(satellite());
    // An empty path clears the lines, both when the setting is off and while the delay started in
    // showEvent() is still running.
    map_->setPath(showGPX() && mapReady_ ? lib_.locations().gpxPath() : GPXTrack::Path());
    // Counts located photos, not the groups the canvas makes of them.
    topBar_->setPinCount(int(photos.size()));
    placeBars();
}

void MapPane::fitAll(const std::vector<GeoPoint>& points) {
    // Remembered so that locationsMoved() can make up for the fit once photos get a location.
    fittedEmpty_ = points.empty();
    if (points.empty())
        return;
    if (points.size() == 1) {
        map_->lookAt(points.front(), 4000, false);
        return;
    }
    // Photos on one spot still get the padding around them, not the world.
    const MapRect rect = MapRect::around(points);
    // In plane units: a rectangle of 10000 by 4000 gets 0.15 * 10000 + 400 = 1900.
    const double pad = 0.15 * std::max(rect.width, rect.height) + 400;
    map_->showRect(rect.grown(pad, pad), true);
}

void MapPane::follow() {
    const std::optional<Photo> photo = lib_.currentPhoto();
    const std::optional<GeoPoint> point = photo ? lib_.location(*photo) : std::nullopt;
    if (!point)
        return;
    if (visibleRect_) {
        const MapRect& r = *visibleRect_;
        // The middle 80 % of the view. With a view from 0 to 1000 across, a photo at 500 leaves
        // the camera alone, while one at 950 is on screen but near the edge and gets centred.
        const MapRect inner{r.x + r.width * 0.1, r.y + r.height * 0.1, r.width * 0.8, r.height * 0.8};
        if (inner.contains(MapMath::project(*point)))
            return;
    }
    // Reusing the last distance keeps the user's zoom.
    map_->lookAt(*point, distance_, true);
}

void MapPane::open(const MapGroup& group, Qt::KeyboardModifiers modifiers) {
    const QList<Photo>& photos = lib_.folder().photos();
    const auto openOne = [&](int id) {
        if (id < 0 || id >= photos.size())
            return;
        // The click goes first, because the preview request names no photo.
        lib_.click(id, modifiers);
        lib_.screen().requestPreview();
    };
    if (group.members.size() <= 1) {
        openOne(group.cover);
        return;
    }
    std::vector<GeoPoint> points;
    for (int id : group.members)
        if (id >= 0 && id < photos.size())
            if (const auto point = lib_.location(photos[id]))
                points.push_back(*point);
    // Without a single location the world rectangle keeps the one-spot test below from matching,
    // and fitAll() then leaves the camera where it is.
    const MapRect rect = points.empty() ? MapRect::world() : MapRect::around(points);
    // Photos taken practically on one spot (30 units: about 4.5 m at the
    // equator) cannot be told apart by zooming: open the cover.
    if (std::max(rect.width, rect.height) < 30) {
        openOne(group.cover);
        return;
    }
    fitAll(points);
}

// Goes from screen points to plane units to metres. A view 100000 units wide on a 1000-point
// canvas has 100 units per point, so 14 points are 1400 units, about 209 m at the equator. The
// lower bounds avoid a division by a zero width and a tolerance of zero.
double MapPane::snapTolerance() const {
    const MapRect rect = visibleRect_.value_or(map_->visibleRect());
    const double latitude = MapMath::unproject(rect.centre()).latitude;
    return std::clamp(rect.width / std::max(map_->width(), 1) * 14 * MapGrouping::metresPerMapPoint(latitude), 0.001,
                      1'000'000.0);
}

void MapPane::placeAt(const GeoPoint& clicked, Qt::KeyboardModifiers modifiers) {
    GeoPoint point = clicked;
    // With the track setting off, the path does not pull clicks towards it. If the snap finds
    // nothing within the tolerance, the clicked point stands.
    if (showGPX())
        if (const auto snapped = GPXTrack::snap(clicked, lib_.locations().gpxPath(), snapTolerance()))
            point = *snapped;
    lib_.places().setLocation(point, lib_.places().targetPhotos(), !(modifiers & Qt::AltModifier));
}

// Unlike a click, a drop is not snapped to the track: the photos get the very point they were
// dropped on.
void MapPane::drop(const QStringList& keys, const GeoPoint& point) {
    if (keys.isEmpty())
        return;
    lib_.places().place(keys, point);
}

void MapPane::currentMoved() {
    render();
    const std::optional<QString> key = lib_.currentKey();
    // The signal alone does not move the camera; only a different photo key does. Otherwise a map
    // the user has panned away would jump back.
    if (key == lastCurrentKey_)
        return;
    lastCurrentKey_ = key;
    if (isVisible())
        follow();
}

void MapPane::locationsMoved() {
    render();
    const LocationState& l = lib_.locations();
    // Both comparisons need the old values, so they come before the two lines that overwrite them.
    // Going from locating to idle, or a done count moving from 3 to 4, is a reason to try the fit.
    const bool stopped = lastLocating_ && !l.locating();
    const bool moreDone = l.locateDone() != lastLocateDone_;
    lastLocating_ = l.locating();
    lastLocateDone_ = l.locateDone();
    // A map that opened with nothing to show fits itself to the first
    // located photos the file reading brings, then stays.
    if (fittedEmpty_ && (stopped || moreDone))
        fitAll(locatedPoints());
}

void MapPane::placeBars() {
    const QSize top = topBar_->sizeHint();
    topBar_->setGeometry(0, 0, width(), top.height());
    const QSize bar = placementBar_->sizeHint();
    // Centred, 14 above the bottom edge: a bar 300 wide in a pane 800 wide starts at 250. A bar
    // wider than the pane gets a negative start and is cut equally on both sides.
    placementBar_->setGeometry((width() - bar.width()) / 2, height() - 14 - bar.height(), bar.width(), bar.height());
}

void MapPane::resizeEvent(QResizeEvent*) {
    map_->setGeometry(rect());
    placeBars();
}

void MapPane::showEvent(QShowEvent*) {
    // The canvas needs its size before the fit below, since a camera distance is measured over the
    // view's height.
    map_->setGeometry(rect());
    // Changes made while the pane was hidden are taken as seen; the fit below replaces following
    // them.
    lastCurrentKey_ = lib_.currentKey();
    placementBar_->refresh();
    render();
    fitAll(locatedPoints());
    // The GPX path comes a moment after the map.
    const int ticket = ++readyTicket_;
    QPointer<MapPane> self(this);
    // The ticket makes a timer from an earlier showing harmless. If showing makes it 1, hiding 2
    // and showing again 3, the first timer still carries 1 and does nothing.
    QTimer::singleShot(400, this, [self, ticket] {
        if (self && self->readyTicket_ == ticket) {
            self->mapReady_ = true;
            self->render();
        }
    });
}

void MapPane::hideEvent(QHideEvent*) {
    // Invalidates a timer still waiting, so it cannot mark a hidden pane as ready; the next
    // showing starts its own delay.
    ++readyTicket_;
    mapReady_ = false;
}

// Only watches: the event still goes on to the bar. Setting an unchanged geometry sends no new
// resize, so placing the bars from here comes to rest.
bool MapPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == placementBar_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeBars();
    return QWidget::eventFilter(watched, event);
}
