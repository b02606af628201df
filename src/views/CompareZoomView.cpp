/*
 * Draws one photo at a zoom handed in from outside and turns mouse, wheel and pinch input into new
 * zoom values. The input handlers leave zoom_ alone: they call onZoom, and a change shows once the
 * owner passes it back through update. Painting, hit testing and panning all go through photoRect,
 * so what is drawn and what is pointed at agree. A CompareZoom scale is in device pixels per photo
 * pixel, while drawing works in points, and backing() converts between the two.
 */
#include "views/CompareZoomView.h"

#include "views/Theme.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double maxScale = 4;
// Zooming out to within this factor of the fit snaps back to fit.
constexpr double fitSnap = 1.01;
}  // namespace

CompareZoomView::CompareZoomView(QWidget* parent) : QWidget(parent), background_(Theme::viewer) {
    // Keys stay with the main window.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CompareZoomView::update(const QImage& display, const QImage& full, std::optional<int> longEdge,
                             const CompareZoom& zoom) {
    display_ = display;
    full_ = full;
    zoom_ = zoom;
    const QImage& base = full_.isNull() ? display_ : full_;
    const double m = std::max(base.width(), base.height());
    // With no image at all the earlier size stays, which also avoids dividing by zero.
    if (m > 0) {
        // Before the full image is there, its size comes from the long edge and the display
        // image's shape: 2000 by 1000 with a long edge of 6000 gives 6000 by 3000, so a scale
        // means the same before and after it arrives.
        const double edge =
            !full_.isNull() ? std::max(full_.width(), full_.height()) : std::max(m, double(longEdge.value_or(0)));
        pixels_ = QSizeF(edge * base.width() / m, edge * base.height() / m);
    }
    // Runs on each update while zoomed without the full image, so the owner can be asked
    // repeatedly for the same one.
    if (full_.isNull() && zoom_.scale && onNeedFull)
        onNeedFull();
    QWidget::update();
}

void CompareZoomView::setOpacity(double opacity) {
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    QWidget::update();
}

void CompareZoomView::setBackground(const QColor& colour) {
    if (background_ == colour)
        return;
    background_ = colour;
    QWidget::update();
}

// Device pixels per point. The window handle exists only once the native window is created; until
// then the primary screen's ratio is used, or 2 with no screen.
double CompareZoomView::backing() const {
    if (window() && window()->windowHandle())
        return window()->devicePixelRatioF();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

// Points per photo pixel at which the whole photo just fits: 6000 by 4000 in a 1200 by 900 view
// gives min(0.225, 0.2) = 0.2. An empty view or photo gives 1, which callers can still divide by.
double CompareZoomView::fitScale() const {
    const double w = width(), h = height(), pw = pixels_.width(), ph = pixels_.height();
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0)
        return 1;
    return std::min(h / ph, w / pw);
}

// A scale of 1 at 2 device pixels per point gives 0.5. The fit is the floor, because the shared
// scale may be smaller than what fits this cell.
double CompareZoomView::pointsPerPixel() const {
    const double fit = fitScale();
    return zoom_.scale ? std::max(fit, *zoom_.scale / backing()) : fit;
}

QRectF CompareZoomView::photoRect() const {
    if (display_.isNull())
        return {};
    const double ppp = pointsPerPixel();
    const double dw = ppp * pixels_.width(), dh = ppp * pixels_.height();
    const double w = width(), h = height();
    // The limits below keep half a view of photo on either side of the centre: drawn 4000 wide in
    // a view 1000 wide, x may run from 0.125 to 0.875. Only the drawn position is limited;
    // zoom_.center stays as handed in.
    QPointF c = zoom_.scale ? zoom_.center : QPointF(0.5, 0.5);
    // No gap opens at an edge; a photo smaller than the view is centred.
    const double fx = dw > w ? std::clamp(c.x(), w / (2 * dw), 1 - w / (2 * dw)) : 0.5;
    const double fy = dh > h ? std::clamp(c.y(), h / (2 * dh), 1 - h / (2 * dh)) : 0.5;
    return QRectF(w / 2 - dw * fx, h / 2 - dh * fy, dw, dh);
}

QPointF CompareZoomView::photoPoint(QPointF at) const {
    const QRectF r = photoRect();
    if (r.width() <= 0 || r.height() <= 0)
        return {0.5, 0.5};
    return {std::clamp((at.x() - r.left()) / r.width(), 0.0, 1.0),
            std::clamp((at.y() - r.top()) / r.height(), 0.0, 1.0)};
}

bool CompareZoomView::drawsFull() const {
    return &shownImage() == &full_;
}

const QImage& CompareZoomView::shownImage() const {
    // The display image until it would be magnified by more than about 5 %.
    const double dw = pointsPerPixel() * pixels_.width();
    // A display image 2000 wide serves up to 2105 device pixels, and beyond that while there is no
    // full image.
    if (dw * backing() * 0.95 <= display_.width() || full_.isNull())
        return display_;
    return full_;
}

void CompareZoomView::setScale(std::optional<double> scale, QPointF at) {
    if (!onZoom)
        return;
    if (!scale) {
        onZoom(CompareZoom{});
        return;
    }
    // Both limits are in device pixels per photo pixel. The cap comes last, so a tiny photo whose
    // fit is already above maxScale ends in the snap below and stays at fit.
    const double b = backing(), fit = fitScale() * b;
    const double s = std::min(std::max(*scale, fit), maxScale);
    if (s <= fit * fitSnap) {
        onZoom(CompareZoom{});
        return;
    }
    // The photo point under the pointer stays under it.
    const QPointF q = photoPoint(at);
    // The photo's size in points at the new scale. With the pointer 250 points right of the middle
    // and the photo 5000 wide, the new centre lies 0.05 left of the photo point under the pointer.
    const double w = s * pixels_.width() / b, h = s * pixels_.height() / b;
    onZoom(CompareZoom{s, {q.x() - (at.x() - width() / 2.0) / w, q.y() - (at.y() - height() / 2.0) / h}});
}

void CompareZoomView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillRect(rect(), QColor(0, 0, 0, 0));
    p.setClipPath(clip);
    p.fillRect(rect(), background_);
    const QRectF target = photoRect();
    if (target.isEmpty())
        return;
    p.setOpacity(opacity_);
    const QImage& image = shownImage();
    const double b = backing();
    const double drawnPixels = target.width() * b;
    if (image.width() > 2 * drawnPixels) {
        // Much smaller than its size: draw a reduced copy made once per size.
        const qint64 key = image.cacheKey() ^ (qint64(std::lround(drawnPixels)) << 40);
        // The key mixes the image's cache key with the drawn width in device pixels, so a new
        // image or another size makes a new copy.
        if (reducedOf_ != key || reduced_.isNull()) {
            reduced_ = image.scaled(QSize(int(std::ceil(target.width() * b)), int(std::ceil(target.height() * b))),
                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            reducedOf_ = key;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, reduced_);
        return;
    }
    // Only the visible part of the photo is drawn.
    const QRectF visible = target.intersected(QRectF(rect()));
    if (visible.isEmpty())
        return;
    const double sx = image.width() / target.width(), sy = image.height() / target.height();
    const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                        visible.width() * sx, visible.height() * sy);
    const bool oneToOne = std::abs(sx * b - 1) < 1e-3 && std::abs(sy * b - 1) < 1e-3;
    p.setRenderHint(QPainter::SmoothPixmapTransform, !oneToOne);
    if (oneToOne) {
        // At 100 % a whole-pixel blit, with no resampling.
        const QPointF origin(std::round(visible.left() * b) / b, std::round(visible.top() * b) / b);
        p.drawImage(QRectF(origin, visible.size()), image, source.toAlignedRect());
    } else {
        p.drawImage(visible, image, source);
    }
}

void CompareZoomView::mousePressEvent(QMouseEvent* event) {
    if (onClick)
        onClick();
    // Read after onClick, which may have led to a new zoom. Moves are measured from this start,
    // not from the previous event.
    dragStart_ = std::pair{event->scenePosition(), zoom_.center};
    event->accept();
}

void CompareZoomView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (onClick)
        onClick();
    // Qt sends a double click in place of the second press, so a drag must not continue from an
    // earlier start.
    dragStart_.reset();
    if (!onZoom)
        return;
    if (zoom_.scale)
        onZoom(CompareZoom{});
    else
        onZoom(CompareZoom{1.0, photoPoint(event->position())});
    event->accept();
}

void CompareZoomView::mouseMoveEvent(QMouseEvent* event) {
    const QRectF r = photoRect();
    if (!dragStart_ || !zoom_.scale || r.isEmpty() || !onZoom)
        return;
    // Dragging 100 points to the right on a photo drawn 4000 wide moves the centre 0.025 to the
    // left.
    const QPointF moved = event->scenePosition() - dragStart_->first;
    onZoom(
        CompareZoom{zoom_.scale,
                    {dragStart_->second.x() - moved.x() / r.width(), dragStart_->second.y() - moved.y() / r.height()}});
}

void CompareZoomView::mouseReleaseEvent(QMouseEvent*) {
    dragStart_.reset();
}

void CompareZoomView::wheelEvent(QWheelEvent* event) {
    // Accepted before anything else, so a turn that changes nothing here does not go on to scroll
    // a parent.
    event->accept();
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        // Alt turns a vertical wheel into a horizontal one on some desktops.
        const double dy = delta.y() != 0 ? delta.y() : delta.x();
        const double base = zoom_.scale ? *zoom_.scale : fitScale() * backing();
        // One notch changes the scale by 5 %, as do 10 pixels of precise scrolling. At fit the
        // base is the fit scale itself, so zooming starts from what is on screen.
        setScale(base * (1 + dy / (precise ? 200.0 : 20.0)), event->position());
        return;
    }
    const QRectF r = photoRect();
    if (!zoom_.scale || r.isEmpty() || !onZoom)
        return;
    // A wheel notch pans by about a line of 40 points.
    const QPointF by = precise ? delta : delta * 40;
    onZoom(CompareZoom{zoom_.scale, {zoom_.center.x() - by.x() / r.width(), zoom_.center.y() - by.y() / r.height()}});
}

bool CompareZoomView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            const double base = zoom_.scale ? *zoom_.scale : fitScale() * backing();
            // The gesture's value is the change since the last event: 0.1 enlarges by 10 %.
            setScale(base * (1 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}
