/*
 * Paints the button and tests its clicks through PlayButtonLook around the same centre, so the
 * drawn shape and the clickable one move together, while QAbstractButton turns presses into the
 * clicked signal that runs the action.
 */
#include "views/PlayButton.h"

#include "imaging/ClipBadges.h"

#include <QPainter>

#include <cmath>

PlayButton::PlayButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(PlayButtonLook::toolTip());
    // Rounded up, so a fractional diameter still fits.
    const int side = int(std::ceil(PlayButtonLook::diameter));
    setFixedSize(side, side);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize PlayButton::sizeHint() const {
    const int side = int(std::ceil(PlayButtonLook::diameter));
    return {side, side};
}

void PlayButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PlayButtonLook::paint(painter, QRectF(rect()).center());
}

bool PlayButton::hitButton(const QPoint& pos) const {
    return PlayButtonLook::hits(QRectF(rect()).center(), pos);
}
