#pragma once
// The inspector's "Location" section: where the current photo was taken,
// where that location comes from (its sidecar or store, or the photo file),
// a small map of the spot, and the way into the map view. Also the picture
// that follows the pointer while photos are dragged out of the filmstrip.
// Both only read the parts they are given and the image pipeline.

#include "model/GeoPoint.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>

class BrowseState;
class FolderState;
class ImagePipeline;
class LocationState;
class MapCanvas;
class PaneNotices;
class QLabel;
class QPushButton;
class ViewState;

namespace DragBadge {
// The drag picture: the thumbnail (or a dark grey card without one) 72 × 48
// points with a white border, and the number of photos carried when it is 2
// or more, on a pick-coloured capsule over the card's top trailing corner.
QPixmap render(const QImage& thumbnail, int count, double devicePixelRatio);
// The same for a photo's display file, with whatever thumbnail the
// pipeline holds right now; no decode is started.
QPixmap render(ImagePipeline& pipeline, const QString& displayURL, int count, double devicePixelRatio);
// Where the card lies inside the picture, and so where the pointer holds it.
QRectF cardRect();
}  // namespace DragBadge

// The small map of the section: the photo's spot marked on the map, which
// the user may pan and zoom. The zoom chosen is kept from photo to photo
// while the mini map stays on screen.
class MiniMap : public QWidget {
    Q_OBJECT
public:
    // At first the spot is seen from 3000 metres.
    explicit MiniMap(const GeoPoint& point, QWidget* parent = nullptr);
    // Centres another spot at the distance the user left.
    void setPoint(const GeoPoint& point);
    GeoPoint point() const { return point_; }
    double distance() const { return distance_; }
    MapCanvas* canvas() const { return canvas_; }

    static constexpr double firstDistance = 3000;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    MapCanvas* canvas_;
    GeoPoint point_;
    double distance_ = firstDistance;
};

class LocationSection : public QWidget {
    Q_OBJECT
public:
    // `openMap` is the way into the map view.
    LocationSection(const LocationState& locations, const FolderState& folder, const BrowseState& browse,
                    const ViewState& view, std::function<void()> openMap, PaneNotices& notices,
                    QWidget* parent = nullptr);

    void refresh();

    QPushButton* mapButton() const { return mapButton_; }
    MiniMap* miniMap() const { return miniMap_; }
    QLabel* coordinates() const { return text_; }
    QLabel* source() const { return source_; }
    // "No location" or "—".
    QLabel* note() const { return note_; }

private:
    const LocationState& locations_;
    const FolderState& folder_;
    const BrowseState& browse_;
    const ViewState& view_;
    std::function<void()> openMap_;
    QPushButton* mapButton_;
    QWidget* miniMapBox_;
    MiniMap* miniMap_ = nullptr;
    QLabel* text_;
    QLabel* source_;
    QLabel* note_;
};
