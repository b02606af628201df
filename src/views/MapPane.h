#pragma once
// The map view mode's pane: the located photos of the filtered list as
// grouped pins on the map, optionally their heat layer and the folder's GPX
// track, with the top bar over its top edge and the placement bar over its
// bottom edge. It keeps the camera on the photos and is where photos get a
// location by hand: a click on the map places the target photos (the
// selection, else the current photo), a drop of filmstrip photos places
// those. It holds no photo state: it reads the Library and calls its
// location operations.

#include "location/MapGrouping.h"
#include "model/GeoPoint.h"

#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

class Library;
class MapCanvas;
class MapTopBar;
class PlacementBar;

class MapPane : public QWidget {
    Q_OBJECT
public:
    explicit MapPane(Library& library, QWidget* parent = nullptr);
    ~MapPane() override;

    struct Located {
        qint64 id = 0;
        GeoPoint point;
    };
    // The ids of the filtered list that name a photo, in order.
    QList<qint64> shown() const;
    // Those of them with a location, in the same order.
    std::vector<Located> located() const;

    // Display settings, as stored.
    bool heat() const;
    bool showGPX() const;
    bool satellite() const;

    // Moves the camera so that every point is in view (one point: from 4 km).
    void fitAll(const std::vector<GeoPoint>& points);
    // Brings the current photo's location into view unless it is well inside it.
    void follow();
    // What a click on a pin does: one photo (or photos on one spot) becomes
    // current and its preview opens; a spread group is zoomed into.
    void open(const MapGroup& group, Qt::KeyboardModifiers modifiers = {});

    // A click on the map at a location: the target photos get it (only those
    // without one, unless Alt is held); near the GPX track it snaps onto it.
    void placeAt(const GeoPoint& point, Qt::KeyboardModifiers modifiers);
    // Keys dropped at a location: those photos of the open folder move there.
    void drop(const QStringList& keys, const GeoPoint& point);

    MapTopBar* topBar() const { return topBar_; }
    PlacementBar* placementBar() const { return placementBar_; }
    MapCanvas* map() const { return map_; }
    // The camera distance and visible rectangle of the last finished move.
    double distance() const { return distance_; }
    // Whether the GPX path is drawn (a moment after the pane appears).
    bool mapReady() const { return mapReady_; }
    bool fittedEmpty() const { return fittedEmpty_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    std::vector<GeoPoint> locatedPoints() const;
    void currentMoved();
    void locationsMoved();
    void placeBars();
    // Snapping tolerance of a click: 14 screen points at the current zoom, in metres.
    double snapTolerance() const;

    Library& lib_;
    MapCanvas* map_ = nullptr;
    MapTopBar* topBar_ = nullptr;
    PlacementBar* placementBar_ = nullptr;
    bool fittedEmpty_ = false;
    bool mapReady_ = false;
    int readyTicket_ = 0;
    double distance_ = 20000;
    std::optional<MapRect> visibleRect_;
    std::optional<QString> lastCurrentKey_;
    bool lastLocating_ = false;
    int lastLocateDone_ = 0;
};
