// Clip playback through the Library: one player, made only by the toggle in
// the loupe on a clip, and gone again on every move, view change and close.
// A real camera clip beside two stills, played by Qt Multimedia.

#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QPointer>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

class Clips : public ::testing::Test {
protected:
    void SetUp() override {
        const QString clip = TestSupport::fixture(QStringLiteral("video/meta.mp4"));
        ASSERT_TRUE(QFileInfo::exists(clip)) << qPrintable(clip);
        ASSERT_TRUE(QFile::copy(clip, f.at(QStringLiteral("CLIP.MP4"))));
        for (const QString& name : {QStringLiteral("IMG_1.JPG"), QStringLiteral("IMG_2.JPG")}) {
            QImage image(120, 80, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            ASSERT_TRUE(image.save(f.at(name), "JPG", 90));
        }
        ASSERT_TRUE(f.openAndWait(f.root()));
        ASSERT_EQ(lib().folder().photos().size(), 3);
        clip_ = f.idOf(QStringLiteral("CLIP.MP4"));
        still_ = f.idOf(QStringLiteral("IMG_1.JPG"));
        ASSERT_GE(clip_, 0);
        ASSERT_GE(still_, 0);
        ASSERT_TRUE(lib().folder().photos()[clip_].isVideo);
        QObject::connect(&lib(), &Library::viewChanged, &lib(), [this](ViewChanges changes) {
            if (changes & ViewChange::videoPlayer)
                ++published_;
        });
    }
    Library& lib() { return f.library(); }
    // The player's notices go out after the turn that made them.
    int published() {
        QCoreApplication::sendPostedEvents();
        return published_;
    }
    // Whether the player got the clip ready; machines without the codecs
    // still get their player, which simply does not play.
    bool playable() {
        QMediaPlayer* player = lib().display().videoPlayer();
        return player && runUntil([&] { return player->duration() > 0 || player->error() != QMediaPlayer::NoError; }) &&
               player->error() == QMediaPlayer::NoError;
    }

    Fixture f;
    qint64 clip_ = -1, still_ = -1;
    int published_ = 0;
};

}  // namespace

TEST_F(Clips, ToggleMakesOnePlayerThatPausesResumesAndGoesOnAMove) {
    lib().select(clip_);
    ASSERT_EQ(lib().view().mode(), ViewMode::loupe);
    ASSERT_FALSE(lib().display().videoPlayer());
    lib().screen().toggleVideo();
    QPointer<QMediaPlayer> player = lib().display().videoPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->source().toLocalFile(), lib().folder().photos()[clip_].displayURL);
    EXPECT_EQ(published(), 1);
    if (playable()) {
        EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
        lib().screen().toggleVideo();
        EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
        player->setPosition(0);
        ASSERT_TRUE(runUntil([&] { return player->position() == 0; }));
        lib().screen().skipVideo(0.5);
        EXPECT_TRUE(runUntil([&] { return player->position() == 500; })) << player->position();
        EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
        lib().screen().toggleVideo();
        EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    }
    EXPECT_EQ(lib().display().videoPlayer(), player.data());  // still the one player
    EXPECT_EQ(published(), 1);

    lib().select(still_);
    EXPECT_FALSE(lib().display().videoPlayer());
    EXPECT_EQ(published(), 2);
    EXPECT_TRUE(runUntil([&] { return player.isNull(); }));  // discarded, not kept aside
}

TEST_F(Clips, OnlyTheLoupeOnAClipPlaysAndLeavingTheLoupeOrFolderStops) {
    // A still in the loupe: nothing to play; skipping without a player is nothing.
    lib().select(still_);
    lib().screen().toggleVideo();
    lib().screen().skipVideo(5);
    EXPECT_FALSE(lib().display().videoPlayer());

    // A clip, but the grid is shown.
    lib().select(clip_);
    lib().setMode(ViewMode::grid);
    lib().screen().toggleVideo();
    EXPECT_FALSE(lib().display().videoPlayer());
    EXPECT_EQ(published(), 0);

    for (const ViewMode away : {ViewMode::grid, ViewMode::map}) {
        lib().setMode(ViewMode::loupe);
        lib().select(clip_);
        lib().screen().toggleVideo();
        ASSERT_TRUE(lib().display().videoPlayer());
        lib().setMode(away);
        EXPECT_FALSE(lib().display().videoPlayer());
    }

    lib().setMode(ViewMode::loupe);
    lib().select(clip_);
    lib().screen().toggleVideo();
    ASSERT_TRUE(lib().display().videoPlayer());
    lib().screen().stopVideo();
    EXPECT_FALSE(lib().display().videoPlayer());
    lib().screen().stopVideo();  // nothing left to stop

    lib().screen().toggleVideo();
    ASSERT_TRUE(lib().display().videoPlayer());
    lib().closeFolder();
    EXPECT_FALSE(lib().display().videoPlayer());
    lib().screen().toggleVideo();  // no current photo any more
    EXPECT_FALSE(lib().display().videoPlayer());
}

TEST_F(Clips, AZoomedLoupeGoesBackToFitBeforeTheClipPlays) {
    lib().select(clip_);
    ASSERT_TRUE(runUntil([&] { return !lib().display().displayImage().isNull(); })) << "the clip's frame never showed";
    lib().screen().zoomReported(true, 200);
    ASSERT_TRUE(lib().view().zoomed());
    const int before = lib().view().zoomCommand().id;
    lib().screen().toggleVideo();
    EXPECT_EQ(lib().view().zoomCommand().kind, ZoomCommand::Kind::fit);
    EXPECT_EQ(lib().view().zoomCommand().id, before + 1);
    EXPECT_TRUE(lib().display().videoPlayer());

    // While the clip is loaded the zoom keys ask for nothing.
    lib().screen().zoom(ZoomCommand::Kind::toggle);
    EXPECT_EQ(lib().view().zoomCommand().id, before + 1);
}
