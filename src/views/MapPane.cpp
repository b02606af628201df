#include "views/MapPane.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "location/GPXTrack.h"
#include "model/Theme.h"
#include "platform/Settings.h"
#include "views/MapTopBar.h"
#include "views/PlacementBar.h"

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

    map_ = new QWidget(this);
    map_->setObjectName(QStringLiteral("map.canvas"));

    topBar_ = new MapTopBar(
        lib_, [this] { return shown(); }, [] {}, this);
    connect(topBar_, &MapTopBar::settingsChanged, this, &MapPane::render);
    placementBar_ = new PlacementBar(lib_, this);
    placementBar_->installEventFilter(this);
    topBar_->raise();
    placementBar_->raise();

    connect(&lib_, &Library::visibleChanged, this, &MapPane::render);
    connect(&lib_, &Library::photosChanged, this, &MapPane::render);
    connect(&lib_, &Library::currentChanged, this, &MapPane::render);
    connect(&lib_, &Library::selectionChanged, this, &MapPane::render);
    connect(&lib_, &Library::marksChanged, this, &MapPane::render);
    connect(&lib_, &Library::locationsChanged, this, [this](LocationChanges) { render(); });
    render();
}

MapPane::~MapPane() = default;

bool MapPane::heat() const {
    return lib_.settings().boolValue(QLatin1String(MapSettings::heat)).value_or(true);
}
bool MapPane::showGPX() const {
    return lib_.settings().boolValue(QLatin1String(MapSettings::gpx)).value_or(true);
}
bool MapPane::satellite() const {
    return lib_.settings().boolValue(QLatin1String(MapSettings::satellite)).value_or(false);
}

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

void MapPane::render() {
    topBar_->setPinCount(int(located().size()));
    placeBars();
}

double MapPane::snapTolerance() const {
    // The world across the pane until the map reports its own rectangle.
    const double perPoint = MapMath::worldSize / std::max(width(), 1);
    const double metresPerUnit = 40075016.686 / MapMath::worldSize;
    return std::clamp(perPoint * 14 * metresPerUnit, 0.001, 1'000'000.0);
}

void MapPane::placeAt(const GeoPoint& clicked, Qt::KeyboardModifiers modifiers) {
    GeoPoint point = clicked;
    if (showGPX())
        if (const auto snapped = GPXTrack::snap(clicked, lib_.locations().gpxPath(), snapTolerance()))
            point = *snapped;
    lib_.setLocation(point, lib_.targetPhotos(), !(modifiers & Qt::AltModifier));
}

QStringList MapPane::droppedKeys(const QString& text) {
    QStringList keys;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        keys.append(piece);
    return keys;
}

void MapPane::drop(const QStringList& keys, const GeoPoint& point) {
    if (keys.isEmpty())
        return;
    lib_.place(keys, point);
}

void MapPane::placeBars() {
    const QSize top = topBar_->sizeHint();
    topBar_->setGeometry(0, 0, width(), top.height());
    const QSize bar = placementBar_->sizeHint();
    placementBar_->setGeometry((width() - bar.width()) / 2, height() - 14 - bar.height(), bar.width(), bar.height());
}

void MapPane::resizeEvent(QResizeEvent*) {
    map_->setGeometry(rect());
    placeBars();
}

void MapPane::showEvent(QShowEvent*) {
    // The GPX path comes a moment after the map.
    const int ticket = ++readyTicket_;
    QPointer<MapPane> self(this);
    QTimer::singleShot(400, this, [self, ticket] {
        if (self && self->readyTicket_ == ticket) {
            self->mapReady_ = true;
            self->render();
        }
    });
}

void MapPane::hideEvent(QHideEvent*) {
    ++readyTicket_;
    mapReady_ = false;
}

bool MapPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == placementBar_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeBars();
    return QWidget::eventFilter(watched, event);
}
