/*
 * Runs one opacity animation towards the end setShown() last asked for, and hides the widget only
 * once a fade-out has finished.
 */
#include "views/Fade.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

Fade::Fade(QWidget* widget) : QObject(widget), widget_(widget) {
    // Fully opaque, the effect paints the widget directly, without a pixmap.
    effect_ = new QGraphicsOpacityEffect(widget);
    effect_->setOpacity(1);
    widget->setGraphicsEffect(effect_);
    animation_ = new QPropertyAnimation(effect_, "opacity", this);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        // A finished fade-in arrives here too, and must leave the widget visible.
        if (!shown_)
            widget_->hide();
    });
    shown_ = widget->isVisibleTo(widget->parentWidget()) || !widget->parentWidget();
}

double Fade::opacity() const {
    return effect_->opacity();
}

void Fade::setShown(bool shown) {
    if (shown == shown_)
        return;
    shown_ = shown;
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown)
        widget_->show();
    // Stopping midway does not emit finished, so a reversed fade-out cannot hide the widget.
    // Reversed at 0.4, the fade continues from 0.4 without a jump.
    animation_->stop();
    animation_->setStartValue(effect_->opacity());
    animation_->setEndValue(shown ? 1.0 : 0.0);
    if (!widget_->isVisible() && !shown) {
        // Nothing on screen to fade.
        effect_->setOpacity(0);
        widget_->hide();
        return;
    }
    animation_->start();
}
