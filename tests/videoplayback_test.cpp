// The clip player's three operations on a real player (Qt Multimedia over
// GStreamer) with clips we write ourselves.

#include "imaging/VideoPlayback.h"
#include "checks/SyntheticMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaPlayer>
#include <QTemporaryDir>

#include <functional>

namespace {

// Counts how often playerChanged is emitted from the moment of construction. The connected
// function holds the address of this object, so a copy would not go on counting.
struct Counter {
    explicit Counter(VideoPlayback& p) {
        QObject::connect(&p, &VideoPlayback::playerChanged, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

class Playback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv as long as it lives, so both
        // are static and not locals that end with this function.
        static int argc = 1;
        static char name[] = "videoplayback_test";
        static char* argv[] = {name, nullptr};
        // A process may have only one application object, and the player needs it for its events.
        // It is left alive until the process ends.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        dir = new QTemporaryDir;
        long_ = dir->filePath(QStringLiteral("long.mp4"));
        short_ = dir->filePath(QStringLiteral("short.mp4"));
        // Six seconds leave room for the seeks in the tests, while half a second lets a test reach
        // the end quickly.
        ASSERT_TRUE(Benchmark::writeClip(long_, 6, 320, 180, false));
        ASSERT_TRUE(Benchmark::writeClip(short_, 0.5, 320, 180, false));
    }
    static void TearDownTestSuite() { delete dir; }

    // Runs the event loop in small steps until the condition holds; false
    // when it never did within a generous limit.
    static bool settle(const std::function<bool()>& condition) {
        // The condition is tested before the clock, so one that already holds returns at once
        // without running any events. The limit is 20 seconds.
        QDeadlineTimer limit(20000);
        while (!condition()) {
            if (limit.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // processEvents does not carry out deleteLater requests when called outside a running
            // event loop, so they are delivered here. Without this the wait for a discarded player
            // would run into the limit.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
    // The duration stays 0 until the clip has been read, so a positive one marks it as loaded.
    // False after the limit makes the tests skip.
    static bool loaded(VideoPlayback& p) {
        return settle([&] { return p.player() && p.player()->duration() > 0; });
    }

    static QTemporaryDir* dir;
    static QString long_, short_;
};
QTemporaryDir* Playback::dir = nullptr;
QString Playback::long_, Playback::short_;

TEST_F(Playback, ToggleMakesOnePlayerThenPausesAndResumes) {
    VideoPlayback playback;
    Counter changed(playback);
    playback.toggle(long_);
    QMediaPlayer* player = playback.player();
    // The player exists as soon as toggle returns, before the clip has loaded.
    ASSERT_TRUE(player);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(playback.clip(), long_);
    if (!loaded(playback) || player->error() != QMediaPlayer::NoError)
        GTEST_SKIP() << "this machine cannot play H.264 clips";
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

    playback.toggle(long_);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    EXPECT_TRUE(playback.isPaused());
    player->setPosition(2000);
    // A seek takes effect later, through the event loop. The 100 ms of slack accept a player that
    // lands slightly before the asked place.
    ASSERT_TRUE(settle([&] { return player->position() >= 1900; }));

    playback.toggle(long_);  // resumes where it was, not from the start
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_GE(player->position(), 1900);
    // Pausing and resuming keep the same player, so no second signal is sent.
    EXPECT_EQ(playback.player(), player);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Playback, ToggleAtTheEndPlaysFromTheStart) {
    VideoPlayback playback;
    playback.toggle(short_);
    if (!loaded(playback) || playback.player()->error() != QMediaPlayer::NoError)
        GTEST_SKIP() << "this machine cannot play H.264 clips";
    QMediaPlayer* player = playback.player();
    ASSERT_TRUE(settle([&] { return player->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    // A clip that has played to its end counts as paused, which is why the next toggle starts it
    // again.
    EXPECT_TRUE(playback.isPaused());
    playback.toggle(short_);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    // The clip lasts 500 ms, so a position below 400 shows that it went back and did not stay at
    // the end.
    EXPECT_LT(player->position(), 400);
}

TEST_F(Playback, SkipStaysWithinTheClipAndKeepsPausedPaused) {
    VideoPlayback playback;
    playback.skip(5);  // no player: nothing happens
    EXPECT_FALSE(playback.player());
    playback.toggle(long_);
    if (!loaded(playback) || playback.player()->error() != QMediaPlayer::NoError)
        GTEST_SKIP() << "this machine cannot play H.264 clips";
    QMediaPlayer* player = playback.player();
    playback.toggle(long_);  // pause
    const qint64 duration = player->duration();

    player->setPosition(2000);
    // The clip is paused, so the position stands still and can be compared exactly. Waiting first
    // makes sure the skip starts from the new place and not from the old one.
    ASSERT_TRUE(settle([&] { return player->position() == 2000; }));
    playback.skip(-5);
    // 2000 - 5000 would be -3000 ms; the skip stops at 0.
    EXPECT_TRUE(settle([&] { return player->position() == 0; })) << player->position();

    player->setPosition(duration - 1000);
    ASSERT_TRUE(settle([&] { return player->position() == duration - 1000; }));
    playback.skip(5);
    // One second before the end, a skip of five stops at the duration itself.
    EXPECT_TRUE(settle([&] { return player->position() == duration; })) << player->position();

    player->setPosition(1000);
    ASSERT_TRUE(settle([&] { return player->position() == 1000; }));
    playback.skip(2.5);
    // Skips are given in seconds and may have fractions: 1000 + 2500 = 3500 ms.
    EXPECT_TRUE(settle([&] { return player->position() == 3500; })) << player->position();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
}

TEST_F(Playback, StopDiscardsThePlayer) {
    VideoPlayback playback;
    Counter changed(playback);
    playback.stop();  // nothing to stop
    EXPECT_EQ(changed.count(), 0);
    playback.toggle(long_);
    // A QPointer turns null when its object is deleted, so the test can watch the old player go
    // without touching freed memory.
    QPointer<QMediaPlayer> player = playback.player();
    playback.stop();
    // The player is gone from the playback at once, while the object itself is deleted later by
    // the event loop, which the settle call below waits for.
    EXPECT_FALSE(playback.player());
    EXPECT_TRUE(playback.clip().isEmpty());
    // One signal for the player made by toggle and one for its removal; the first stop, without a
    // player, sent none.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(settle([&] { return player.isNull(); }));
    // A new toggle makes a new player.
    playback.toggle(short_);
    EXPECT_TRUE(playback.player());
}

TEST_F(Playback, UnplayableClipStillGetsAPlayer) {
    const QString bad = TestSupport::writeFile(dir->path(), QStringLiteral("bad.mov"), "not a movie");
    VideoPlayback playback;
    playback.toggle(bad);
    ASSERT_TRUE(playback.player());
    // The failure is reported some time after toggle, as an error or as a media status. The result
    // of the wait is not checked, since the calls below have to work either way.
    settle([&] {
        return playback.player()->error() != QMediaPlayer::NoError ||
               playback.player()->mediaStatus() == QMediaPlayer::InvalidMedia;
    });
    // On a clip that failed to load, toggle and skip must simply return, and stop must still
    // remove the player.
    playback.toggle(bad);
    playback.skip(3);
    playback.stop();
    EXPECT_FALSE(playback.player());
}

}  // namespace
