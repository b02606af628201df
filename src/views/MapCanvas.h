#pragma once
// The map itself: Web-Mercator on the MapMath plane (2^28 units wide), drawn
// by Kelvo. Layers, bottom up: the offline base map (land and borders from
// the installed atlas, a plain sea colour without it), OpenStreetMap raster
// tiles when the "mapTiles" setting allows network use, the GPX path, the
// heat discs, the grouped photo pins, then the controls (zoom stepper, scale,
// tile attribution).
//
// The canvas holds no photo state. Its owner hands it the located photos
// (setPhotos) and reacts to its signals; the canvas groups the photos itself
// on every render (MapGrouping) with the rectangle and width of the last
// finished camera move, so a pan keeps its groups and a zoom regroups when it
// ends.
//
// Camera: a centre on the plane and a scale in plane units per screen point.
// The camera "distance" of the other map views is the height of the view's
// span in metres at the centre's latitude: lookAt(p, 4000) shows 4 km from
// the top edge to the bottom edge, whatever the widget's size.
//
// Interaction: drag to pan, wheel or the stepper to zoom (about the pointer),
// double-click to zoom in. A click on a pin (34 points either side of its tip,
// 62 above to 4 below) is a pin click; any other click is a map click with the
// modifiers held. Drops of text (the filmstrip's keys joined by line feeds)
// are accepted when they carry at least one key.

#include "location/GPXTrack.h"
#include "location/MapGrouping.h"
#include "model/GeoPoint.h"
#include "model/Model.h"
#include "views/MapPins.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class BaseMap;
class QMimeData;
class TileStore;
class ThumbnailCache;

// One located photo as the map shows it.
struct MapItem {
    int index = 0;      // the photo's id
    GeoPoint point;     // its shown location
    QString thumbnail;  // the display file whose thumbnail a pin shows
    QString name;       // the pin's help text for a group of one
    QString key;        // the photo key
    Flag flag = Flag::none;
    int stars = 0;
    bool selected = false;
};

class MapCanvas : public QWidget {
    Q_OBJECT
public:
    // thumbnails may be null (pins then show their grey card).
    explicit MapCanvas(ThumbnailCache* thumbnails, QWidget* parent = nullptr);
    ~MapCanvas() override;

    // --- camera
    MapMath::MapPoint centre() const { return centre_; }
    GeoPoint centreLocation() const { return MapMath::unproject(centre_); }
    // Plane units per screen point.
    double scale() const { return scale_; }
    // The tile zoom level the scale matches (0: the world 256 points wide).
    double zoom() const;
    // The span of the view's height in metres at the centre (the "distance").
    double distance() const;
    // The rectangle of the plane on screen.
    MapRect visibleRect() const;
    // The rectangle of the last finished camera move, which groups the pins;
    // the visible one before the first.
    MapRect settledRect() const { return settled_; }

    void setCamera(MapMath::MapPoint centre, double scale);
    // Centre the point at a distance (see above); animated over 0.35 s.
    void lookAt(const GeoPoint& point, double distanceMetres, bool animated);
    // Show the rectangle whole, centred; animated over 0.35 s.
    void showRect(const MapRect& rect, bool animated);
    bool animating() const;
    // The map pane's fit: nothing for no points; one point straight down
    // from 4000 m at once; several, their rectangle padded by 15 % of its
    // larger side plus 400 units, animated.
    void fitTo(const std::vector<GeoPoint>& points);

    // Screen point of a location (may lie outside the widget) and back; none
    // outside the plane.
    QPointF toScreen(const GeoPoint& point) const;
    QPointF toScreen(const MapMath::MapPoint& point) const;
    std::optional<GeoPoint> toLocation(QPointF screen) const;

    // --- content
    // The located photos in list order, and the current photo's id.
    void setPhotos(std::vector<MapItem> items, std::optional<int> current);
    const std::vector<MapItem>& photos() const { return items_; }
    // The GPX lines (empty: none drawn).
    void setPath(const GPXTrack::Path& path);
    void setHeat(bool on);
    bool heat() const { return heat_; }
    // Reads "mapTiles" and "mapTileURL" (and "mapSatelliteURL") again, after
    // a settings change.
    void reloadTileSettings();
    bool tilesOn() const;
    // Imagery in place of the street tiles, when "mapTiles" allows the
    // network and "mapSatelliteURL" names an imagery server; otherwise the
    // map stays as it is. The attribution is then "mapSatelliteAttribution".
    void setSatellite(bool on);
    bool satellite() const { return satellite_; }
    // One marker (a 12-point pick-coloured dot with a white ring) at a point,
    // as the inspector's small map shows its photo; none by default.
    void setMarker(std::optional<GeoPoint> point);
    // Where the zoom stepper starts below the top edge (room for a bar over
    // the map); the scale sits at the bottom-left.
    void setStepperTop(int top);

    // What the last render drew (tests, the pane's hit tests, the top bar).
    const std::vector<MapGroup>& pinGroups() const { return pins_; }
    const std::vector<HeatDisc>& heatDiscs() const { return discs_; }
    // The pin group whose pin zone holds the screen point.
    std::optional<MapGroup> pinAt(QPointF screen) const;
    // Whether the base atlas was found and read.
    bool hasBaseMap() const;
    // Tiles still being painted or fetched (a test waits for none).
    int tilesLoading() const;
    // Frames painted so far and the last paint's duration (benchmarks).
    qint64 paintCount() const { return paints_; }

    // Renders the map as it stands into an image of the widget's size.
    QImage snapshot();

    // Default camera distance of a view without photos.
    static constexpr double worldScale = MapMath::worldSize / 256.0;

signals:
    // A click on a pin (one single click: the pane opens the group).
    void groupClicked(const MapGroup& group, Qt::KeyboardModifiers modifiers);
    void groupDoubleClicked(const MapGroup& group);
    // A click on the map away from every pin, once the double-click time has
    // passed without a second one (a double click zooms instead).
    void mapClicked(const GeoPoint& point, Qt::KeyboardModifiers modifiers);
    // Photo keys dropped at a point; never empty.
    void keysDropped(const QStringList& keys, const GeoPoint& point);
    // A camera move ended (after a drag, a wheel pause, an animation or a set):
    // the new visible rectangle and distance.
    void cameraSettled(const MapRect& visible, double distanceMetres);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    bool event(QEvent*) override;

private:
    void paintMap(QPainter& p);
    void paintTiles(QPainter& p, TileStore& store, bool fallback);
    void paintPath(QPainter& p);
    void paintHeat(QPainter& p);
    void paintPins(QPainter& p);
    void paintControls(QPainter& p);
    void regroup();
    void settle();
    void zoomAbout(QPointF screen, double factor, bool animated);
    double clampScale(double scale) const;
    void animateTo(MapMath::MapPoint centre, double scale);
    QRectF stepperRect(int which) const;
    QSize thumbPixels() const;
    static QStringList droppedKeys(const QMimeData* mime);

    ThumbnailCache* thumbs_;
    std::unique_ptr<TileStore> vector_;
    std::unique_ptr<TileStore> raster_;

    MapMath::MapPoint centre_{MapMath::worldSize / 2, MapMath::worldSize / 2};
    double scale_ = worldScale;
    MapRect settled_;
    bool settledKnown_ = false;

    std::vector<MapItem> items_;
    std::optional<int> current_;
    QHash<int, size_t> byIndex_;
    GPXTrack::Path path_;
    bool heat_ = true;
    bool satellite_ = false;
    QString attribution_;
    std::optional<GeoPoint> marker_;
    int stepperTop_ = 58;
    std::vector<MapGroup> pins_;
    std::vector<HeatDisc> discs_;
    QHash<QString, MapPins::Rendered> pinImages_;
    QHash<quint64, QImage> heatSprites_;

    // Gestures
    QPointF pressAt_;
    MapMath::MapPoint pressCentre_;
    bool pressed_ = false;
    bool dragging_ = false;
    QTimer wheelEnd_;
    QTimer clickWait_;  // a map click waiting to be sure it is not a double click
    GeoPoint clickAt_;
    Qt::KeyboardModifiers clickModifiers_;
    QVariantAnimation anim_;
    MapMath::MapPoint animFrom_, animTo_;
    double animFromScale_ = 1, animToScale_ = 1;

    qint64 paints_ = 0;
};
