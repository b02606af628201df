/*
 * Makes a player on the first toggle, steers it and discards it on stop. The player and its clip
 * path change together before playerChanged is emitted, so listeners see both in their new state.
 * While a player exists, the path given to toggle is ignored; another clip needs a stop first.
 */
#include "imaging/VideoPlayback.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include <cmath>

VideoPlayback::VideoPlayback(QObject* parent) : QObject(parent) {}

VideoPlayback::~VideoPlayback() {
    stop();
}

bool VideoPlayback::isPaused() const {
    return !player_ || player_->playbackState() != QMediaPlayer::PlayingState;
}

void VideoPlayback::toggle(const QString& clipPath) {
    if (!player_) {
        auto* player = new QMediaPlayer(this);
        // The audio output is the player's child and is deleted with it.
        player->setAudioOutput(new QAudioOutput(player));
        // A clip that cannot be played still gets its player; it simply does
        // not play, and nothing is reported.
        player->setSource(QUrl::fromLocalFile(clipPath));
        player_ = player;
        clip_ = clipPath;
        emit playerChanged();
        player->play();
        return;
    }
    if (!isPaused()) {
        player_->pause();
        return;
    }
    const qint64 duration = player_->duration();
    const bool atEnd =
        player_->mediaStatus() == QMediaPlayer::EndOfMedia || (duration > 0 && player_->position() >= duration);
    if (atEnd)
        player_->setPosition(0);
    player_->play();
}

void VideoPlayback::stop() {
    if (!player_)
        return;
    QMediaPlayer* player = player_;
    player->pause();
    // Cleared before the signal, so listeners already get null while the old object lives on until
    // the event loop deletes it.
    player_ = nullptr;
    clip_.clear();
    player->deleteLater();
    emit playerChanged();
}

void VideoPlayback::skip(double seconds) {
    if (!player_ || !std::isfinite(seconds))
        return;
    qint64 target = player_->position() + std::llround(seconds * 1000);
    if (target < 0)
        target = 0;
    const qint64 duration = player_->duration();
    if (duration > 0 && target > duration)
        target = duration;
    player_->setPosition(target);
}
