/*
 * Paints the photo as a ZoomScrollView lays it out and turns mouse, wheel and pinch input into
 * calls on it. Input changes only zoom_, whose changed signal schedules a repaint, and
 * paintEvent() reads the outcome back. Three measures meet here: widget units, the canvas units of
 * zoom_, and the pixels of each image, so input positions are converted before they are passed on.
 * At fit, a smooth copy is made in the background and kept until the picture, the size or the
 * screen scale changes.
 */
#include "views/ZoomableImage.h"

#include "platform/MainThread.h"
#include "views/WheelEvents.h"

#include <QCursor>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <cmath>

ZoomableImage::ZoomableImage(const ZoomCommand& current, QWidget* parent)
    : QWidget(parent), lastCommandID_(current.id) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    zoom_.setBackingScale(devicePixelRatioF());
    // zoom_ is a member, so the callback cannot outlive the widget it captures.
    zoom_.pointerOnPhoto = [this] { return pointerOnPhoto(); };
    connect(&zoom_, &ZoomScrollView::changed, this, qOverload<>(&QWidget::update));
}

void ZoomableImage::setInputs(const Inputs& in) {
    zoom_.lockZoom = in.lockZoom;
    zoom_.setImages(in.display, in.full, in.fullLongEdge, in.photoID);
    zoom_.setOverlay(in.overlay);
    // Inputs may be given again for another reason, such as a new overlay, without repeating the
    // last zoom.
    if (in.command.id != lastCommandID_) {
        lastCommandID_ = in.command.id;
        zoom_.apply(in.command);
    }
}

// Gives the pointer in canvas units, or nothing when it is outside the widget or over the empty
// margin beside the photo.
std::optional<QPointF> ZoomableImage::pointerOnPhoto() const {
    const QPointF local = mapFromGlobal(QCursor::pos());
    if (!rect().contains(local.toPoint()))
        return std::nullopt;
    const QPointF canvas = zoom_.toCanvas(local);
    if (!zoom_.canvasBounds().contains(canvas))
        return std::nullopt;
    return canvas;
}

const QImage* ZoomableImage::scaledForFit(const QImage& image, QSize device) {
    // cacheKey() identifies the pixel data, so a copy of the same QImage still matches, while a
    // new picture or size does not.
    if (image.cacheKey() == fittedKey_ && device == fittedSize_)
        return &fitted_;
    // A smooth scale of a display picture takes tens of milliseconds and
    // waits for helper threads, which a busy computer keeps: the main thread
    // paints a quick scale now and the smooth one when it is made.
    if (image.cacheKey() != scalingKey_ || device != scalingSize_) {
        // Noted before the work starts, so repaints during the wait do not queue the same scale
        // again.
        scalingKey_ = image.cacheKey();
        scalingSize_ = device;
        const double dpr = devicePixelRatioF();
        // The worker only carries this pointer along; it is tested and used on the main thread,
        // where the widget is destroyed.
        QPointer<ZoomableImage> self(this);
        Background::run(WorkQueue::shown, [self, image, device, dpr] {
            QImage scaled = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(dpr);
            MainThread::post([self, key = image.cacheKey(), device, scaled = std::move(scaled)] {
                // A late result is dropped. If the width went from 1600 to 1700 while the first
                // scale was running, scalingSize_ is already 1700 and the 1600 picture is not
                // stored.
                if (!self || key != self->scalingKey_ || device != self->scalingSize_)
                    return;
                self->fitted_ = scaled;
                self->fittedKey_ = key;
                self->fittedSize_ = device;
                self->update();
            });
        });
    }
    return nullptr;
}

void ZoomableImage::paintEvent(QPaintEvent*) {
    const QImage& image = zoom_.shownImage();
    if (image.isNull())
        return;
    QPainter p(this);
    const QRectF canvas = zoom_.canvasBounds();
    const QRectF shown = zoom_.visibleRect().intersected(canvas);
    if (shown.isEmpty())
        return;
    const QRectF target(zoom_.toViewport(shown.topLeft()), zoom_.toViewport(shown.bottomRight()));
    // Image pixels per canvas unit. A 6000 pixel image on a canvas 3000 wide gives 2, so canvas
    // point (100, 50) is pixel (200, 100). The width cannot be zero here, because the shown part
    // is not empty.
    const double toImage = image.width() / canvas.width();
    const QRectF source(shown.topLeft() * toImage, shown.size() * toImage);
    const double dpr = devicePixelRatioF();
    // Physical pixels: a target 800.4 wide at a ratio of 2 gives 1601.
    const QSize device(int(std::round(target.width() * dpr)), int(std::round(target.height() * dpr)));

    if (!zoom_.animating() && source.size().toSize() == image.size() && device.width() < image.width()) {
        // The whole photo, smaller than its pixels (fit): scale it once, then copy.
        if (const QImage* fitted = scaledForFit(image, device)) {
            // Needs no target size: the copy carries the device pixel ratio, so 1600 pixels at a
            // ratio of 2 cover 800 units.
            p.drawImage(target.topLeft(), *fitted);
        } else {
            p.drawImage(target, image, source);
        }
    } else {
        // Smoothing is dropped only during an animation that draws wider than twice the image: for
        // 2000 pixels, 4000 is still smoothed and 4001 is not. At rest it is on again.
        p.setRenderHint(QPainter::SmoothPixmapTransform, !zoom_.animating() || device.width() <= 2 * image.width());
        p.drawImage(target, image, source);
    }
    const QImage& overlay = zoom_.overlay();
    if (!overlay.isNull()) {
        // The overlay may have another resolution than the photo, so it needs its own factor. It
        // is smoothed only when drawn with fewer device pixels than it has in the shown part.
        const double toOverlay = overlay.width() / canvas.width();
        // Magnified clipped pixels stay sharp squares.
        p.setRenderHint(QPainter::SmoothPixmapTransform, target.width() * dpr < source.width() * toOverlay / toImage);
        p.drawImage(target, overlay, QRectF(shown.topLeft() * toOverlay, shown.size() * toOverlay));
    }
    emit painted(zoom_.photoID().value_or(-1), image.size());
}

void ZoomableImage::screenScaleChanged(double devicePixelRatio) {
    zoom_.setBackingScale(devicePixelRatio);
    // Clearing both keys discards the kept copy and also a scale still under way, since both were
    // made for the old pixel ratio.
    fittedKey_ = 0;
    scalingKey_ = 0;
    update();
}

bool ZoomableImage::event(QEvent* event) {
    if (event->type() == QEvent::ScreenChangeInternal
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        || event->type() == QEvent::DevicePixelRatioChange
#endif
    )
        screenScaleChanged(devicePixelRatioF());
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoom_.pinch(gesture->value(), zoom_.toCanvas(gesture->position()));
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomableImage::resizeEvent(QResizeEvent*) {
    // The scale goes first, so the new viewport is not set against an outdated one.
    zoom_.setBackingScale(devicePixelRatioF());
    zoom_.setViewport(size());
}

void ZoomableImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragStart_ = event->globalPosition();
    dragOrigin_ = zoom_.visibleRect().topLeft();
    setCursor(Qt::ClosedHandCursor);
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart_)
        return;
    // Measured from the press each time, so small errors do not add up. At magnification 2, moving
    // 100 units right takes an origin of 300 to 250, and the photo follows the hand.
    zoom_.scrollOrigin(dragOrigin_ - (event->globalPosition() - *dragStart_) / zoom_.magnification());
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent*) {
    if (dragStart_)
        unsetCursor();
    dragStart_.reset();
}

void ZoomableImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press as a double click, so moves before its release must not drag.
    dragStart_.reset();
    unsetCursor();
    zoom_.doubleClick(zoom_.toCanvas(event->position()));
}

void ZoomableImage::wheelEvent(QWheelEvent* event) {
    // Read even if the event is ignored below, because the shared reading follows the device from
    // one event to the next.
    const WheelInput in = WheelEvents::input(*event);
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        // Alt turns a vertical wheel into a horizontal one on some desktops.
        // A wheel's clicks zoom by the same steps whether it reports them
        // whole or in fractions; only pixel deltas (trackpads) go finer.
        const bool pixels = !event->pixelDelta().isNull();
        const QPointF angle = QPointF(event->angleDelta()) / 120.0;
        // An angle of 120 is one click, so 30 counts as 0.25. The horizontal value is used only
        // when the vertical one is zero.
        const double dy = pixels ? (in.dy != 0 ? in.dy : in.dx) : (angle.y() != 0 ? angle.y() : angle.x());
        zoom_.wheelZoom(dy, pixels, zoom_.toCanvas(event->position()));
        event->accept();
        return;
    }
    if (!zoom_.isZoomed()) {
        // At fit there is nothing to pan, so the event goes on to the parent widget.
        event->ignore();
        return;
    }
    // A whole click moves 40 units; precise deltas are used as they come.
    const double step = in.precise ? 1 : 40;
    zoom_.pan(QPointF(in.dx * step, in.dy * step));
    event->accept();
}
