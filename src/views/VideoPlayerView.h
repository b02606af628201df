#pragma once
// The loupe's host for the playing clip: the clip's picture, letter-boxed, and
// a small control row (play/pause and a position slider) under it. None of it
// ever takes the keyboard focus, so keys typed while a clip plays still reach
// the culling view's key handling and cull as usual.

#include <QMediaPlayer>
#include <QPointer>
#include <QVideoWidget>
#include <QWidget>

class QSlider;
class QToolButton;

// The picture: a video widget that never accepts the focus and has no
// full-screen mode of its own.
class KeylessPlayerView : public QVideoWidget {
    Q_OBJECT
public:
    explicit KeylessPlayerView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    QPointer<QWidget> keyboardOwner_;
};

class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayerView(QMediaPlayer* player, QWidget* parent = nullptr);
    // Removal pauses the player and detaches it from the picture.
    ~VideoPlayerView() override;

    QMediaPlayer* player() const { return player_; }
    // Shows another player; giving the one already shown changes nothing.
    void setPlayer(QMediaPlayer* player);

    KeylessPlayerView* picture() const { return picture_; }

private:
    void detach();
    void syncControls();

    QPointer<QMediaPlayer> player_;
    KeylessPlayerView* picture_;
    QToolButton* playPause_;
    QSlider* position_;
    QList<QMetaObject::Connection> connections_;
};
