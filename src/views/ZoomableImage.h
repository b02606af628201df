#pragma once
// The loupe's photo: paints what its ZoomScrollView chooses (display or full
// resolution image, overlay on top) at the view's magnification and position,
// and turns input into zoom operations: double click, hand drag, Ctrl / Alt
// wheel zoom, and panning with the wheel while zoomed. Takes no keyboard focus.

#include "library/LibraryTypes.h"
#include "views/core/ZoomScrollView.h"

#include <QImage>
#include <QWidget>

#include <optional>

class ZoomableImage : public QWidget {
    Q_OBJECT
public:
    // The command present when the view is made is never applied.
    explicit ZoomableImage(const ZoomCommand& current, QWidget* parent = nullptr);

    ZoomScrollView& zoom() { return zoom_; }
    const ZoomScrollView& zoom() const { return zoom_; }

    struct Inputs {
        QImage display;
        QImage full;
        std::optional<int> fullLongEdge;
        int photoID = 0;
        ZoomCommand command;
        QImage overlay;
        bool lockZoom = false;
    };
    // Every update in this order: Lock Zoom, the images, the overlay, then a
    // command with a new id, so it applies to the images just set, once.
    void setInputs(const Inputs& inputs);
    // The window went to a screen of another scale: 100 % follows it.
    void screenScaleChanged(double devicePixelRatio);

signals:
    // After every paint that drew a photo: whose it was (the id given with the
    // images) and the size of the image drawn, so a watcher can tell what the
    // user saw without reaching into the painting.
    void painted(int photoID, QSize imageSize);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::optional<QPointF> pointerOnPhoto() const;
    // The photo smoothly scaled to the device size, or null while that is
    // being made off the main thread (the paint then scales on the fly).
    const QImage* scaledForFit(const QImage& image, QSize device);

    ZoomScrollView zoom_;
    int lastCommandID_;
    std::optional<QPointF> dragStart_;
    QPointF dragOrigin_;
    // At rest the shown image is scaled once to its on-screen size.
    QImage fitted_;
    qint64 fittedKey_ = 0;
    QSize fittedSize_;
    qint64 scalingKey_ = 0;  // the picture and size being scaled now
    QSize scalingSize_;
};
