/*
 * Shows a QMediaPlayer's picture above a play button and a position slider, without owning the
 * player. User input goes to the player, and the player's signals come back to set the icon, the
 * range and the slider, so the player alone holds the playback state. setPlayer() swaps players by
 * detaching the old one before connecting the new one. The picture widget also hands the keyboard
 * back when its inner native window gets activated.
 */
#include "views/VideoPlayerView.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>

KeylessPlayerView::KeylessPlayerView(QWidget* parent) : QVideoWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAspectRatioMode(Qt::KeepAspectRatio);
    for (QWidget* child : findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
    // The picture is drawn into a window of its own inside ours; a platform
    // that activates that window on showing it would take the keyboard away
    // from the culling view, and no key would reach it while a clip plays.
    // The activation goes straight back to our window, and the focus to the
    // widget of our window that last had it.
    keyboardOwner_ = QApplication::focusWidget();
    // When the application loses the focus, now is null; that is skipped, so the last owner is
    // remembered until the focus returns.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window() == window())
            keyboardOwner_ = now;
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        QWindow* ours = window()->windowHandle();
        if (!focused || !ours || focused == ours || !isVisible())
            return;
        // Only a window nested inside ours is sent back. One whose parents do not lead up to ours
        // keeps its activation.
        for (QObject* up = focused->parent(); up; up = up->parent())
            if (up == ours) {
                ours->requestActivate();
                // The owner may have been deleted, which empties the QPointer, or moved to another
                // window since it was noted.
                if (keyboardOwner_ && keyboardOwner_->window() == window())
                    keyboardOwner_->setFocus(Qt::ActiveWindowFocusReason);
                return;
            }
    });
}

bool KeylessPlayerView::event(QEvent* event) {
    // Double clicks would toggle the widget's own full screen; the application
    // keeps full screen to itself.
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Both are needed: Qt offers a mouse event to the parent widget unless the receiver
        // returns true and leaves it accepted.
        event->accept();
        return true;
    }
    return QVideoWidget::event(event);
}

VideoPlayerView::VideoPlayerView(QMediaPlayer* player, QWidget* parent)
    : QWidget(parent),
      picture_(new KeylessPlayerView(this)),
      playPause_(new QToolButton(this)),
      position_(new QSlider(Qt::Horizontal, this)) {
    setFocusPolicy(Qt::NoFocus);
    playPause_->setFocusPolicy(Qt::NoFocus);
    playPause_->setAutoRaise(true);
    position_->setFocusPolicy(Qt::NoFocus);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 4);
    controls->addWidget(playPause_);
    controls->addWidget(position_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(picture_, 1);
    layout->addLayout(controls);

    connect(playPause_, &QToolButton::clicked, this, [this] {
        if (!player_)
            return;
        if (player_->playbackState() == QMediaPlayer::PlayingState)
            player_->pause();
        else
            player_->play();
    });
    // sliderMoved comes only from the user's dragging, not from setValue(), so the position
    // updates during playback do not turn into seeks.
    connect(position_, &QSlider::sliderMoved, this, [this](int ms) {
        if (player_)
            player_->setPosition(ms);
    });
    setPlayer(player);
}

VideoPlayerView::~VideoPlayerView() {
    // The player outlives this view unless its owner deleted it first, in which case the QPointer
    // is null. Pausing stops it from running on without a picture.
    if (player_)
        player_->pause();
    detach();
}

void VideoPlayerView::detach() {
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    // The output is cleared only if it is still ours: the player may have been given to another
    // view meanwhile, and that view must keep its picture.
    if (player_ && player_->videoOutput() == picture_)
        player_->setVideoOutput(nullptr);
}

void VideoPlayerView::setPlayer(QMediaPlayer* player) {
    if (player == player_)
        return;
    // Must run before player_ changes, since it works on the old player. That player is only
    // detached here, not paused as in the destructor.
    detach();
    player_ = player;
    if (player_) {
        player_->setVideoOutput(picture_);
        connections_ << connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { syncControls(); })
                     << connect(player_, &QMediaPlayer::durationChanged, this, [this] { syncControls(); })
                     << connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
                            // While the user holds the handle, playback must not pull it away.
                            if (!position_->isSliderDown())
                                position_->setValue(int(ms));
                        });
    }
    syncControls();
}

void VideoPlayerView::syncControls() {
    const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
    playPause_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playPause_->setEnabled(player_);
    position_->setEnabled(player_);
    // Milliseconds are 64 bits wide but the slider takes an int, so the length is capped at
    // INT_MAX, just under 25 days. The range comes before the value because the slider clamps:
    // going from a 60000 ms clip to one standing at 90000 ms, the old range would stop the handle
    // at 60000.
    position_->setRange(0, player_ ? int(std::min<qint64>(player_->duration(), INT_MAX)) : 0);
    if (player_ && !position_->isSliderDown())
        position_->setValue(int(std::min<qint64>(player_->position(), INT_MAX)));
}
