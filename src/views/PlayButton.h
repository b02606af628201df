#pragma once
// The round play button laid over a clip in the loupe. Its click area is the
// circle; it never takes the keyboard focus.

#include <QAbstractButton>

#include <functional>

class PlayButton : public QAbstractButton {
    Q_OBJECT
public:
    // `action` runs on every click.
    explicit PlayButton(std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
