#pragma once
// The loupe's zoom: magnification, the visible part of the photo, Lock Zoom,
// zoom commands, levels, the short zoom animation and what is reported back.
// Headless, so the check modes drive exactly what the zoom widget shows; the
// widget (views/ZoomableImage) only paints the chosen image and forwards input.
//
// Coordinates: the canvas is the photo sized in points (its pixels divided by
// the backing scale, so at magnification 1 one image pixel covers one device
// pixel), origin top-left, y downwards. The visible rectangle is the part of
// the canvas the viewport shows; when the canvas is smaller than the viewport
// on an axis it sits in the middle (the origin goes negative).

#include "model/ZoomCommand.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <utility>

class QVariantAnimation;

class ZoomScrollView : public QObject {
    Q_OBJECT
public:
    static constexpr double maximumMagnification = 4.0;

    explicit ZoomScrollView(QObject* parent = nullptr);
    ~ZoomScrollView() override;

    // (zoomed, percent), called on the main thread after the change that caused it.
    std::function<void(bool zoomed, int percent)> onZoomChange;
    // The pointer in canvas coordinates when it is over the photo; none headless.
    std::function<std::optional<QPointF>()> pointerOnPhoto;
    bool lockZoom = false;

    // ---------------------------------------------------------------- geometry
    // The viewport in points; a resize keeps a view at fit at fit.
    void setViewport(QSizeF size);
    QSizeF viewport() const { return viewport_; }
    // Device pixels per point; 2 until told otherwise. A change (the window
    // moved to a screen of another scale) keeps 100 % at one image pixel per
    // device pixel, a view at fit at fit, and the spot in the middle.
    void setBackingScale(double scale);
    double backingScale() const { return scale_; }
    QSizeF canvasPixels() const { return canvasPixels_; }
    QSizeF canvasSize() const;
    QRectF canvasBounds() const { return QRectF(QPointF(0, 0), canvasSize()); }
    QRectF visibleRect() const;
    // The midpoint of the visible rectangle as fractions of the canvas.
    QPointF visibleCentreFraction() const;

    double magnification() const { return mag_; }
    double fitMagnification() const;
    double minimumMagnification() const;
    bool isZoomed() const { return zoomedAt(mag_); }
    bool zoomedAt(double magnification) const { return magnification > fitMagnification() * 1.01; }

    // Sets the magnification at once (clamped), keeping the canvas point
    // `about` (default: the visible centre) at its place in the viewport.
    void setMagnification(double magnification, std::optional<QPointF> about = std::nullopt);
    // Moves the visible rectangle's origin, kept within the canvas.
    void scrollOrigin(QPointF origin);
    // Puts the canvas point at these fractions of the canvas in the middle.
    void scroll(QPointF fraction);
    // The spot Lock Zoom carried to this photo (normalised image
    // coordinates), until the view is moved on it; none otherwise.
    std::optional<QPointF> keptCentre() const { return keptCentre_; }
    // Pans by a distance in viewport points (a hand drag).
    void pan(QPointF viewportDelta);
    // Canvas point <-> viewport point.
    QPointF toViewport(QPointF canvasPoint) const;
    QPointF toCanvas(QPointF viewportPoint) const;

    // ---------------------------------------------------------------- images
    // Shows a photo's images; keeps or resets zoom and position.
    void setImages(const QImage& display, const QImage& full, std::optional<int> fullLongEdge, int photoID);
    std::optional<int> photoID() const { return photoID_; }
    // The image the canvas shows now (display or full resolution).
    const QImage& shownImage() const { return shown_; }
    void setOverlay(const QImage& overlay);
    const QImage& overlay() const { return overlay_; }

    // ---------------------------------------------------------------- zooming
    void apply(const ZoomCommand& command);
    double nextLevel(bool up) const;
    void animate(double magnification, QPointF about);
    void focus(QRectF face, QPointF eyes);
    // Ctrl / Alt wheel: a vertical delta in lines, or in points when precise.
    void wheelZoom(double deltaY, bool precise, QPointF aboutCanvas);
    void doubleClick(QPointF canvasPoint);
    // A pinch step: the magnification grows by the fraction, about the point.
    void pinch(double fraction, QPointF aboutCanvas);
    // Stops a running animation and makes its fallback do nothing.
    void interruptZoom();
    bool animating() const;
    int zoomGeneration() const { return generation_; }

    void updateContents(std::optional<double> magnification = std::nullopt);
    void report(std::optional<double> magnification = std::nullopt);

    static constexpr int animationMs = 180;
    static constexpr int fallbackMs = 350;

signals:
    // Magnification, position or shown image changed: repaint.
    void changed();

private:
    void constrain();
    void setMagnificationRaw(double magnification, std::optional<QPointF> about);
    // Puts the canvas point at a fixed place of the viewport (within the canvas's limits).
    void setMagnificationAt(double magnification, QPointF canvasPoint, QPointF viewportPoint);
    void centreOn(QPointF fraction);

    QSizeF viewport_;
    double scale_ = 2.0;
    QSizeF canvasPixels_;
    double mag_ = 1.0;
    QPointF origin_;
    std::optional<int> photoID_;
    // Where Lock Zoom means the middle of the view to be on this photo. Kept
    // apart from the visible rectangle, which a canvas still sized from the
    // preview limits: once the photo's real size is known the view goes there.
    std::optional<QPointF> keptCentre_;
    QImage display_;
    QImage full_;
    QImage shown_;
    QImage overlay_;
    std::optional<std::pair<bool, int>> lastReported_;
    int generation_ = 0;
    QVariantAnimation* animation_ = nullptr;
    double animationTarget_ = 1;
    QPointF animationAbout_;
};
