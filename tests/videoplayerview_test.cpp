// The loupe's player view: it shows the one player it is given, never takes
// the keyboard focus, and pauses and lets go of its player when removed.

#include "views/VideoPlayerView.h"
#include "checks/SyntheticMedia.h"
#include "imaging/VideoPlayback.h"
#include "views/PlayButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

#include <functional>

namespace {

// Checks the loupe's player view and its round play button with a real clip and synthetic input.
// The suite writes one short clip into a temporary folder, and the tests that need a player each
// toggle a VideoPlayback of their own on it before they ask for player(). Loading and playing go
// on while events are handled, so settle() keeps the event loop turning until a condition holds
// and returns false after 20 seconds. The tests then read the result from the player, the focus
// widget or a click counter.
bool settle(const std::function<bool()>& condition) {
    QDeadlineTimer limit(20000);
    while (!condition()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Stands for the culling view: it counts the keys that reach it.
class KeySink : public QWidget {
public:
    KeySink() { setFocusPolicy(Qt::StrongFocus); }
    int keys = 0;

protected:
    // The base class is not called, so the key event stays accepted and ends here. The count is
    // therefore exactly the number of presses delivered to this widget.
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class PlayerView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must be static and not locals of the call. The count of 3 leaves out the closing
        // nullptr.
        static int argc = 3;
        static char name[] = "videoplayerview_test", platform[] = "-platform", offscreen[] = "offscreen";
        static char* argv[] = {name, platform, offscreen, nullptr};
        // Qt allows one application object per process, so one that exists already is used again.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        dir = new QTemporaryDir;
        clip = dir->filePath(QStringLiteral("clip.mp4"));
        ASSERT_TRUE(Benchmark::writeClip(clip, 3, 320, 180, false));
    }
    static void TearDownTestSuite() { delete dir; }
    static QTemporaryDir* dir;
    static QString clip;
};
QTemporaryDir* PlayerView::dir = nullptr;
QString PlayerView::clip;

TEST_F(PlayerView, NothingInItTakesTheFocus) {
    KeySink culling;
    culling.resize(640, 400);
    VideoPlayback playback;
    playback.toggle(clip);
    // The sink is the view's parent and deletes it, so the test has no delete of its own.
    auto* view = new VideoPlayerView(playback.player(), &culling);
    view->setGeometry(0, 0, 640, 400);
    culling.show();
    ASSERT_TRUE(settle([&] { return culling.windowHandle() && culling.windowHandle()->isExposed(); }));
    // Qt reports a focus widget only inside the active window, so the window is exposed and
    // activated before setFocus() is called.
    QApplication::setActiveWindow(&culling);
    culling.setFocus();
    ASSERT_TRUE(settle([&] { return QApplication::focusWidget() == &culling; }));
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
    for (QWidget* w : view->findChildren<QWidget*>())
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->metaObject()->className();
    EXPECT_EQ(view->picture()->aspectRatioMode(), Qt::KeepAspectRatio);

    // Playing, and clicking the controls, leave the focus where it was.
    settle([&] { return playback.player()->duration() > 0; });
    EXPECT_EQ(QApplication::focusWidget(), &culling);
    view->findChild<QToolButton*>()->click();
    view->findChild<QToolButton*>()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &culling);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
    // sendEvent() delivers before it returns, so an event on the stack is enough. Had a control
    // taken the focus, the press would go there and the count would stay 0.
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    EXPECT_EQ(culling.keys, 1);
}

TEST_F(PlayerView, ShowsTheGivenPlayerAndKeepsTheSameOne) {
    VideoPlayback playback;
    playback.toggle(clip);
    QMediaPlayer* first = playback.player();
    VideoPlayerView view(first);
    EXPECT_EQ(view.player(), first);
    EXPECT_EQ(first->videoOutput(), view.picture());
    view.setPlayer(first);  // the same object: nothing changes
    EXPECT_EQ(first->videoOutput(), view.picture());

    QMediaPlayer second;
    view.setPlayer(&second);
    EXPECT_EQ(view.player(), &second);
    EXPECT_EQ(second.videoOutput(), view.picture());
    // Changing players has two halves: the new one gets the picture, and the old one must lose it.
    EXPECT_EQ(first->videoOutput(), nullptr);
}

TEST_F(PlayerView, RemovalPausesAndDetaches) {
    VideoPlayback playback;
    playback.toggle(clip);
    QMediaPlayer* player = playback.player();
    auto* view = new VideoPlayerView(player);
    view->resize(320, 240);
    view->show();
    // A clip that cannot be decoded shows up as no duration, after the full wait, or as an error.
    // Either one skips the test, since the checks below need real playback.
    if (!settle([&] { return player->duration() > 0; }) || player->error() != QMediaPlayer::NoError)
        GTEST_SKIP() << "this machine cannot play H.264 clips";
    ASSERT_TRUE(settle([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    // The slider follows the clip's length.
    EXPECT_EQ(view->findChild<QSlider*>()->maximum(), int(player->duration()));
    // Only the view goes. The playback still holds the player, so the pointer can be read
    // afterwards.
    delete view;
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(player->videoOutput(), nullptr);
    // The player itself stays the playback's until it is stopped.
    EXPECT_EQ(playback.player(), player);
}

TEST_F(PlayerView, PlayButtonClicksOnlyOnItsCircle) {
    int clicks = 0;
    PlayButton button([&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(84, 84));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Play (Return)"));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    button.show();
    auto clickAt = [&](QPoint p) {
        // The last button argument is the state after the event: the left button is down for the
        // press and no longer down for the release.
        QMouseEvent press(QEvent::MouseButtonPress, p, button.mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, button.mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&button, &release);
    };
    clickAt({42, 42});
    EXPECT_EQ(clicks, 1);
    // The centre is (42, 42), so this point is 40 off both ways, about 57 pixels away and beyond
    // the radius of 42.
    clickAt({2, 2});  // a corner of its square, off the circle
    EXPECT_EQ(clicks, 1);
    const QImage look = button.grab().toImage();
    EXPECT_GT(qAlpha(look.pixel(look.width() / 2, 12)), 0);  // the dark circle is painted
}

}  // namespace
