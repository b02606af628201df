/*
 * Keeps a row of face crops in step with the loupe's current photo and turns a click on one into a
 * zoom to that face. refresh() drives it: it reads the faces, the active index and the key, grows
 * or shrinks the row, then hands each thumb its face and the image. A thumb cuts its own crop and
 * keeps it until the face or the image changes, so painting just scales and decorates. The strip
 * starts hidden and refresh() does not show it, but records in wanted_ whether there is anything
 * to show.
 */
#include "views/FacesStrip.h"

#include "library/ViewState.h"
#include "views/CommonWidgets.h"
#include "views/LoupeModel.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double closedBelow = 0.13;
const QColor placeholderFill{38, 38, 38};

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

}  // namespace

// ------------------------------------------------------------------ FaceThumb

FaceThumb::FaceThumb(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
}

bool FaceThumb::eyesLookClosed(const FaceInfo& face) {
    // An unknown openness counts as not closed, and so does exactly 0.13; a known 0.12 counts as
    // closed.
    return face.eyeOpenness && *face.eyeOpenness < closedBelow;
}

bool FaceThumb::eyesClosed() const {
    return eyesLookClosed(face_);
}

std::optional<QRect> FaceThumb::cropRect(QSize image, const QRectF& face) {
    const double W = image.width(), H = image.height();
    // The face box is in fractions of the image. Non-finite values must stop here, because
    // converting NaN to int further down is undefined.
    if (W <= 0 || H <= 0 || !std::isfinite(face.x()) || !std::isfinite(face.y()) || !std::isfinite(face.width()) ||
        !std::isfinite(face.height()))
        return std::nullopt;
    const double w = face.width() * W, h = face.height() * H;
    const QPointF centre(face.center().x() * W, face.center().y() * H);
    // In a 6000 by 4000 image, a face at (0.5, 0.25) sized 0.1 by 0.2 is 600 by 800 pixels around
    // (3300, 1400), so s is 1200 and the square starts at (2700, 800).
    const double s = std::max(w, h) * 1.5;
    const QRectF square(centre.x() - s / 2, centre.y() - s / 2, s, s);
    // A face near the border loses part of its square, so the crop can be oblong. A face wholly
    // outside leaves an empty rectangle, which the size test turns away.
    const QRectF clipped = square & QRectF(0, 0, W, H);
    if (clipped.width() < 4 || clipped.height() < 4)
        return std::nullopt;
    const int left = int(std::floor(clipped.left())), top = int(std::floor(clipped.top()));
    const int right = int(std::ceil(clipped.right())), bottom = int(std::ceil(clipped.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

void FaceThumb::set(const QImage& image, const FaceInfo& face, bool active) {
    // Compared before face_ is overwritten. When just the active face changes, the old crop stays
    // and only a repaint follows. A null image never counts as the same, so the crop is cleared
    // and the placeholder shows.
    const bool sameCut = face == face_ && image.cacheKey() == cutFrom_ && !image.isNull();
    face_ = face;
    active_ = active;
    if (!sameCut) {
        crop_ = image.isNull() ? std::nullopt : cropRect(image.size(), face.rect);
        cut_ = QImage();
        if (crop_) {
            // The crop at its own pixels; the painter scales it into the square.
            cut_ = image.copy(*crop_);
            // A failed copy also clears crop_, so shownCrop() agrees with the placeholder on
            // screen.
            if (cut_.isNull())
                crop_.reset();
        }
        cutFrom_ = image.cacheKey();
    }
    update();
}

void FaceThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, side, side);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    p.save();
    p.setClipPath(shape);
    p.fillRect(box, placeholderFill);
    if (!cut_.isNull()) {
        // Filling the square, proportions kept, centred: what overflows is cut off.
        const QSizeF size = QSizeF(cut_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 1200 by 900 crop becomes about 85.3 by 64, losing about 10.7 on the left and on the
        // right.
        const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.drawImage(target, cut_);
    }
    p.restore();

    const bool closed = eyesClosed();
    const double width = active_ || closed ? 2 : 1;
    // Being active wins over closed eyes for the edge colour; the corner mark still tells that the
    // eyes look closed.
    const QColor edge = active_ ? Theme::pick : closed ? Theme::reject : withAlpha(Qt::white, 0.25);
    p.setPen(QPen(edge, width));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width to keep the whole
    // stroke inside the widget. At width 2 that means an inset of 1 and a radius of 5, which keeps
    // the outer corner at 6.
    const double half = width / 2;
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), 6 - half, 6 - half);

    if (closed) {
        // The mark in the bottom trailing corner: a 9-point symbol padded 3 on a circle.
        const double d = 9 + 2 * 3;
        const QRectF mark(side - 3 - d, side - 3 - d, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::reject);
        p.drawEllipse(mark);
        Symbols::draw(p, Symbol::eyeSlash, mark.adjusted(3, 3, -3, -3), Theme::rejectInk);
    }
}

void FaceThumb::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void FaceThumb::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs both press and release of the left button inside the thumb; dragging off
    // before letting go cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}

// ------------------------------------------------------------------ FacesStrip

FacesStrip::FacesStrip(const ViewState& view, const LoupeModel& model, LoupeCommands& commands, QWidget* parent)
    : QWidget(parent), view_(view), model_(model), commands_(commands) {
    setObjectName(QStringLiteral("facesStrip"));
    setAttribute(Qt::WA_TranslucentBackground);
    row_ = new QHBoxLayout(this);
    // 6 inside the rounded background, 4 more below it.
    row_->setContentsMargins(6, 6, 6, 6 + 4);
    row_->setSpacing(8);
    row_->setSizeConstraint(QLayout::SetFixedSize);
    // The key cap, 2 further from the last crop than the crops are apart.
    capBox_ = new QWidget(this);
    auto* capRow = new QHBoxLayout(capBox_);
    capRow->setContentsMargins(2, 0, 0, 0);
    capRow->setSpacing(0);
    row_->addWidget(capBox_, 0, Qt::AlignVCenter);
    setVisible(false);
}

QString FacesStrip::help(bool eyesClosed, const QString& nextFaceKey) {
    if (eyesClosed)
        return QStringLiteral("Eyes look closed · click to zoom in");
    return QStringLiteral("Click to zoom in (") + nextFaceKey + QStringLiteral(" for the next face)");
}

void FacesStrip::refresh(const QImage& image) {
    const QList<FaceInfo> faces = view_.showFaces() ? model_.currentFaces() : QList<FaceInfo>();
    wanted_ = !faces.isEmpty();
    const QString key = model_.nextFaceKey();
    // Thumbs leave and join only at the end, so the index captured by each remaining click handler
    // still matches its position.
    while (thumbs_.size() > faces.size())
        delete thumbs_.takeLast();
    while (thumbs_.size() < faces.size()) {
        auto* thumb = new FaceThumb(this);
        const int index = int(thumbs_.size());
        thumb->setObjectName(QStringLiteral("face.%1").arg(index));
        connect(thumb, &FaceThumb::clicked, this, [this, index] { commands_.zoomToFace(index); });
        // Inserting at index puts the thumb before capBox_, which therefore stays last in the row.
        row_->insertWidget(index, thumb, 0, Qt::AlignVCenter);
        thumbs_.append(thumb);
    }
    const int active = view_.faceIndex();
    for (int i = 0; i < faces.size(); ++i) {
        thumbs_[i]->set(image, faces[i], i == active);
        thumbs_[i]->setToolTip(help(FaceThumb::eyesLookClosed(faces[i]), key));
    }
    const QString capText = key.isEmpty() ? QStringLiteral("E") : key;
    // The cap is rebuilt only when its text changes; on the first call there is none yet, and
    // deleting null does nothing.
    if (!cap_ || capText != capText_) {
        delete cap_;
        cap_ = new KeyCap(capText, false, capBox_);
        capText_ = capText;
        capBox_->layout()->addWidget(cap_);
    }
    // Applies the new size at once instead of waiting for the next layout pass.
    row_->invalidate();
    adjustSize();
    update();
}

void FacesStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(std::lround(0.6 * 255))));
    // Stops 4 short of the bottom to match the extra margin set in the constructor; change both
    // together.
    p.drawRoundedRect(QRectF(0, 0, width(), height() - 4), 10, 10);
}
