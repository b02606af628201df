#pragma once
// The one clip player of the application. Everything that plays, pauses,
// seeks or stops a clip goes through these three operations, so there is at
// most one player at a time, and it never outlives the clip it was made for.
//
// The library owns one VideoPlayback and publishes its player to the loupe.
// Its toggle runs only in the loupe on a current clip and asks for the fit
// zoom first when the loupe is zoomed in and no player exists yet; it stops
// the player whenever the view mode changes away from the loupe, the current
// photo changes, the folder closes or Finish starts. Main thread only.

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>

class VideoPlayback : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayback(QObject* parent = nullptr);
    ~VideoPlayback() override;

    // The playing (or paused) clip's player; null while none exists.
    QMediaPlayer* player() const { return player_; }
    // The file the player was made for; empty without a player.
    QString clip() const { return clip_; }

    // Without a player: makes one for the clip and starts playing. With one:
    // pauses it while it plays or waits to play; otherwise plays it, from the
    // start when it stands at (or past) its end.
    void toggle(const QString& clipPath);
    // Pauses and discards the player; nothing without one.
    void stop();
    // Moves the position by `seconds` (negative: back), kept within the clip
    // (at most its end only when its length is known). An exact seek; playing
    // or paused stays as it was. Nothing without a player.
    void skip(double seconds);

    // Whether the player counts as paused for toggle: anything but playing
    // (a player that reached the end has stopped there).
    bool isPaused() const;

signals:
    // The player was made or discarded.
    void playerChanged();

private:
    QPointer<QMediaPlayer> player_;
    QString clip_;
};
