#pragma once
// Fades a widget laid over the photo in and out with a short ease-out. Faded
// out it takes no clicks at once and is hidden once the fade ends, so it
// paints nothing while it cannot be seen.

#include <QObject>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QWidget;

class Fade : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMs = 180;

    explicit Fade(QWidget* widget);

    // Towards shown or hidden; nothing when already on the way there.
    void setShown(bool shown);
    bool shown() const { return shown_; }
    double opacity() const;
    const QPropertyAnimation& animation() const { return *animation_; }

private:
    QWidget* widget_;
    QGraphicsOpacityEffect* effect_;
    QPropertyAnimation* animation_;
    bool shown_ = true;
};
