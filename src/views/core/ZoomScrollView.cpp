#include "views/core/ZoomScrollView.h"

#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

ZoomScrollView::ZoomScrollView(QObject* parent) : QObject(parent) {}

ZoomScrollView::~ZoomScrollView() = default;

// ------------------------------------------------------------------ geometry

void ZoomScrollView::setViewport(QSizeF size) {
    // A view at fit stays at fit when the pane resizes; a zoomed one keeps its magnification.
    const bool atFit = mag_ <= fitMagnification() * 1.01;
    viewport_ = size;
    if (atFit)
        mag_ = fitMagnification();
    constrain();
    updateContents();
    emit changed();
}

void ZoomScrollView::setBackingScale(double scale) {
    scale = scale > 0 ? scale : 2.0;
    if (scale == scale_)
        return;
    const bool atFit = !isZoomed();
    const QPointF centre = keptCentre_.value_or(visibleCentreFraction());
    // The magnification counts device pixels per image pixel through the
    // canvas's points, so it stays as it is while the canvas changes size.
    scale_ = scale;
    if (canvasPixels_.isEmpty())
        return;
    mag_ = atFit ? fitMagnification() : std::clamp(mag_, minimumMagnification(), maximumMagnification);
    centreOn(centre);
    updateContents();
    report();
    emit changed();
}

QSizeF ZoomScrollView::canvasSize() const {
    return canvasPixels_ / scale_;
}

QRectF ZoomScrollView::visibleRect() const {
    return QRectF(origin_, viewport_ / mag_);
}

QPointF ZoomScrollView::visibleCentreFraction() const {
    const QSizeF canvas = canvasSize();
    if (canvas.isEmpty())
        return {0.5, 0.5};
    const QPointF c = visibleRect().center();
    return {c.x() / canvas.width(), c.y() / canvas.height()};
}

double ZoomScrollView::fitMagnification() const {
    const QSizeF canvas = canvasSize();
    if (canvas.width() <= 0 || canvas.height() <= 0)
        return 1.0;
    // 72 pt free on either side and 6 pt above and below; never a viewport under 100 x 100.
    return std::min(std::max(100.0, viewport_.height() - 12) / canvas.height(),
                    std::max(100.0, viewport_.width() - 144) / canvas.width());
}

double ZoomScrollView::minimumMagnification() const {
    return std::min(fitMagnification(), 1.0);
}

void ZoomScrollView::constrain() {
    const QSizeF canvas = canvasSize();
    const QSizeF shown = viewport_ / mag_;
    auto axis = [](double origin, double shownLength, double canvasLength) {
        if (shownLength >= canvasLength)
            return (canvasLength - shownLength) / 2;  // centred
        return std::clamp(origin, 0.0, canvasLength - shownLength);
    };
    origin_ = {axis(origin_.x(), shown.width(), canvas.width()), axis(origin_.y(), shown.height(), canvas.height())};
}

void ZoomScrollView::setMagnificationRaw(double magnification, std::optional<QPointF> about) {
    const QPointF point = about.value_or(visibleRect().center());
    const QPointF onScreen = toViewport(point);
    mag_ = std::clamp(magnification, minimumMagnification(), maximumMagnification);
    origin_ = point - onScreen / mag_;
    constrain();
}

void ZoomScrollView::setMagnificationAt(double magnification, QPointF canvasPoint, QPointF viewportPoint) {
    mag_ = std::clamp(magnification, minimumMagnification(), maximumMagnification);
    origin_ = canvasPoint - viewportPoint / mag_;
    constrain();
}

void ZoomScrollView::setMagnification(double magnification, std::optional<QPointF> about) {
    keptCentre_.reset();
    setMagnificationRaw(magnification, about);
    emit changed();
}

void ZoomScrollView::scrollOrigin(QPointF origin) {
    keptCentre_.reset();
    origin_ = origin;
    constrain();
    emit changed();
}

void ZoomScrollView::centreOn(QPointF fraction) {
    const QSizeF canvas = canvasSize();
    const QPointF centre(fraction.x() * canvas.width(), fraction.y() * canvas.height());
    origin_ = centre - QPointF(viewport_.width(), viewport_.height()) / (2 * mag_);
    constrain();
}

void ZoomScrollView::scroll(QPointF fraction) {
    keptCentre_.reset();
    centreOn(fraction);
    emit changed();
}

void ZoomScrollView::pan(QPointF viewportDelta) {
    scrollOrigin(origin_ - viewportDelta / mag_);
}

QPointF ZoomScrollView::toViewport(QPointF canvasPoint) const {
    return (canvasPoint - origin_) * mag_;
}

QPointF ZoomScrollView::toCanvas(QPointF viewportPoint) const {
    return origin_ + viewportPoint / mag_;
}

// ------------------------------------------------------------------ images

void ZoomScrollView::setImages(const QImage& display, const QImage& full, std::optional<int> fullLongEdge,
                               int photoID) {
    const bool same = photoID_ && *photoID_ == photoID;
    if (!same) {
        // A zoom still on its way lands first, so Lock Zoom carries where it was going.
        if (animating() && lockZoom)
            setMagnificationRaw(animationTarget_, animationAbout_);
        interruptZoom();
    }
    // Zoom and spot carry over to these images (decided before anything changes).
    const bool keep = isZoomed() && (same || lockZoom);
    photoID_ = photoID;
    display_ = display;
    full_ = full;

    const QImage& base = full.isNull() ? display : full;
    QSizeF pixels;
    if (!base.isNull()) {
        const double baseLong = std::max(base.width(), base.height());
        const double displayLong = std::max(display.width(), display.height());
        const double canvasLong = std::max(canvasPixels_.width(), canvasPixels_.height());
        double longEdge = baseLong;
        if (full.isNull() && fullLongEdge && *fullLongEdge > 0)
            longEdge = std::max<double>(displayLong, *fullLongEdge);
        else if (full.isNull() && keep && canvasLong > displayLong)
            // The photo's size is not known yet: a zoom kept from the photo
            // before assumes its size (the same camera, most often), so 100 %
            // shows the preview enlarged at the kept spot, never the whole
            // preview at "100 %"; the real size corrects it when it is read.
            longEdge = canvasLong;
        pixels =
            QSizeF(std::round(longEdge * base.width() / baseLong), std::round(longEdge * base.height() / baseLong));
    }

    if (same && std::abs(pixels.width() - canvasPixels_.width()) <= 2 &&
        std::abs(pixels.height() - canvasPixels_.height()) <= 2) {
        // The full-resolution image of the shown photo: zoom and spot stay.
        updateContents();
        report();
        emit changed();
        return;
    }

    // The sharper image of the shown photo landing in the middle of a zoom:
    // the zoom ends where it was going, about the same spot of the photo.
    if (same && animating()) {
        const QSizeF old = canvasSize();
        const QPointF about = old.isEmpty()
                                  ? QPointF(0.5, 0.5)
                                  : QPointF(animationAbout_.x() / old.width(), animationAbout_.y() / old.height());
        const double target = animationTarget_;
        interruptZoom();
        canvasPixels_ = pixels;
        mag_ = std::clamp(target, minimumMagnification(), maximumMagnification);
        centreOn(about);
        updateContents();
        report();
        emit changed();
        return;
    }

    // Normalised image coordinates: the canvas spans the whole photo whichever
    // of its images is on it, so the spot means the same place on any of them.
    const QPointF fraction = keep ? keptCentre_.value_or(visibleCentreFraction()) : QPointF(0.5, 0.5);
    if (!same)
        keptCentre_ = keep ? std::optional<QPointF>(fraction) : std::nullopt;
    const double previous = mag_;
    canvasPixels_ = pixels;
    if (!keep)
        mag_ = fitMagnification();
    else if (!same)
        mag_ = std::clamp(previous, minimumMagnification(), maximumMagnification);
    centreOn(fraction);
    updateContents();
    report();
    emit changed();
}

void ZoomScrollView::setOverlay(const QImage& overlay) {
    if (overlay.cacheKey() == overlay_.cacheKey() && overlay.isNull() == overlay_.isNull())
        return;
    overlay_ = overlay;
    emit changed();
}

void ZoomScrollView::updateContents(std::optional<double> magnification) {
    if (display_.isNull())
        return;
    const double m = magnification.value_or(mag_);
    // The preview serves while it still gives 95 % of the device pixels the photo covers.
    const bool previewSharpEnough = m * canvasPixels_.width() * 0.95 <= display_.width();
    const QImage& wanted = previewSharpEnough || full_.isNull() ? display_ : full_;
    if (wanted.cacheKey() == shown_.cacheKey() && !shown_.isNull())
        return;
    shown_ = wanted;
    emit changed();
}

void ZoomScrollView::report(std::optional<double> magnification) {
    const double m = magnification.value_or(mag_);
    const std::pair<bool, int> now{zoomedAt(m), int(std::lround(m * 100))};
    if (lastReported_ == now)
        return;
    lastReported_ = now;
    // After the current update, so the receiver may change state the caller is reading.
    QTimer::singleShot(0, this, [this, now] {
        if (onZoomChange)
            onZoomChange(now.first, now.second);
    });
}

// ------------------------------------------------------------------ zooming

void ZoomScrollView::interruptZoom() {
    ++generation_;
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
}

bool ZoomScrollView::animating() const {
    return animation_ != nullptr;
}

void ZoomScrollView::apply(const ZoomCommand& command) {
    const QPointF canvasCentre = canvasBounds().center();
    const QPointF visibleCentre = visibleRect().center();
    switch (command.kind) {
        case ZoomCommand::Kind::fit:
            animate(fitMagnification(), canvasCentre);
            break;
        case ZoomCommand::Kind::actual:
            animate(1.0, isZoomed() ? visibleCentre : canvasCentre);
            break;
        case ZoomCommand::Kind::toggle:
            if (isZoomed()) {
                animate(fitMagnification(), canvasCentre);
            } else {
                const std::optional<QPointF> pointer = pointerOnPhoto ? pointerOnPhoto() : std::nullopt;
                animate(1.0, pointer.value_or(canvasCentre));
            }
            break;
        case ZoomCommand::Kind::zoomIn:
            animate(nextLevel(true), isZoomed() ? visibleCentre : canvasCentre);
            break;
        case ZoomCommand::Kind::zoomOut:
            animate(nextLevel(false), visibleCentre);
            break;
        case ZoomCommand::Kind::focus:
            focus(command.rect, command.eye);
            break;
    }
}

double ZoomScrollView::nextLevel(bool up) const {
    const double fit = fitMagnification();
    std::vector<double> levels{fit};
    for (double level : {0.25, 0.5, 1.0, 2.0, 4.0})
        if (level > fit * 1.05)
            levels.push_back(level);
    std::sort(levels.begin(), levels.end());
    if (up) {
        for (double level : levels)
            if (level > mag_ * 1.02)
                return level;
        return levels.back();
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (*it < mag_ * 0.98)
            return *it;
    return fit;
}

void ZoomScrollView::animate(double magnification, QPointF about) {
    const double target = std::clamp(magnification, minimumMagnification(), maximumMagnification);
    interruptZoom();
    keptCentre_.reset();
    const int generation = generation_;
    // The point keeps the place on screen it has when the zoom starts, also
    // while a centred canvas grows past the viewport's edges.
    const QPointF onScreen = toViewport(about);

    // Should the animation not arrive (a stalled event loop), land on the target anyway.
    QTimer::singleShot(fallbackMs, this, [this, generation, target, about, onScreen] {
        if (generation_ != generation || std::abs(mag_ - target) <= 0.005)
            return;
        setMagnificationAt(target, about, onScreen);
        updateContents();
        report();
        emit changed();
    });

    animationTarget_ = target;
    animationAbout_ = about;
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMs);
    animation_->setStartValue(mag_);
    animation_->setEndValue(target);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this, about, onScreen](const QVariant& value) {
        setMagnificationAt(value.toDouble(), about, onScreen);
        emit changed();
    });
    QVariantAnimation* running = animation_;
    connect(animation_, &QVariantAnimation::finished, this, [this, running] {
        if (animation_ == running) {
            animation_->deleteLater();
            animation_ = nullptr;
        }
        updateContents();
        report();
    });
    // The full image is swapped in and the percentage shown before the first frame.
    updateContents(target);
    report(target);
    animation_->start();
}

void ZoomScrollView::focus(QRectF face, QPointF eyes) {
    const QSizeF canvas = canvasSize();
    if (canvas.isEmpty())
        return;
    interruptZoom();
    keptCentre_.reset();
    // The face fills half the view's height, never below 100 %.
    const double faceHeight = std::max(1.0, face.height() * canvas.height());
    mag_ =
        std::clamp(std::max(1.0, 0.5 * viewport_.height() / faceHeight), minimumMagnification(), maximumMagnification);
    const QPointF eye(eyes.x() * canvas.width(), eyes.y() * canvas.height());
    origin_ = eye - QPointF(viewport_.width(), viewport_.height()) / (2 * mag_);
    constrain();
    updateContents();
    report();
    emit changed();
}

void ZoomScrollView::wheelZoom(double deltaY, bool precise, QPointF aboutCanvas) {
    interruptZoom();
    keptCentre_.reset();
    setMagnificationRaw(mag_ * (1 + deltaY / (precise ? 200.0 : 20.0)), aboutCanvas);
    updateContents();
    report();
    emit changed();
}

void ZoomScrollView::doubleClick(QPointF canvasPoint) {
    if (isZoomed())
        animate(fitMagnification(), canvasBounds().center());
    else
        animate(1.0, canvasPoint);
}

void ZoomScrollView::pinch(double fraction, QPointF aboutCanvas) {
    interruptZoom();
    keptCentre_.reset();
    setMagnificationRaw(mag_ * (1 + fraction), aboutCanvas);
    updateContents();
    report();
    emit changed();
}
