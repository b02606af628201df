// The current photo's RAW clipping figures and overlays, headless: measured
// only while something shows them and only for the photo the user stays on,
// the RAW mask laid over the rendered overlay, and results of older requests
// dropped. Real RAW files in temporary folders, developed by LibRaw.

#include "assist/Overlays.h"
#include "imaging/ImagePipeline.h"
#include "imaging/RawData.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

class RawOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        RawData::clearCache();
        for (const char* name : {"A.dng", "B.dng"})
            ASSERT_TRUE(QFile::copy(TestSupport::fixture(QStringLiteral("raw/dng/colorchart.dng")),
                                    f.at(QString::fromLatin1(name))));
        f.settings().set(QStringLiteral("analyzeAutomatically"), false);
        ASSERT_TRUE(f.openAndWait(f.root()));
        ASSERT_EQ(lib().folder().photos().size(), 2);
        lib().screen().setShowInspector(false);
        lib().select(0);
        ASSERT_TRUE(runUntil([&] { return shown(); }, 30000));
    }
    Library& lib() { return f.library(); }
    QString raw(qint64 id) { return *lib().folder().photos()[id].rawURL; }
    bool shown() { return !lib().display().displayImage().isNull() && !lib().display().displayIsPlaceholder(); }
    Fixture f;
};

}  // namespace

TEST_F(RawOverlay, MeasuredOnlyWhileClippingOrTheInspectorShowsThem) {
    runFor(700);  // well past the wait before measuring
    EXPECT_FALSE(lib().display().rawStats());
    EXPECT_EQ(RawData::cacheCount(), 0);

    lib().screen().setShowClipping(true);
    ASSERT_TRUE(runUntil([&] { return lib().display().rawStats().has_value(); }, 30000));
    ASSERT_TRUE(lib().display().rawStats()->clipping);
    // Clipping alone over a RAW photo: the RAW data's mask becomes the overlay.
    // The picture's own clipping may stand first, until the figures arrive.
    EXPECT_TRUE(runUntil([&] { return lib().display().overlayImage() == *lib().display().rawStats()->clipping; }));

    // With peaking as well: the rendered overlay's size, the mask stretched over it.
    lib().screen().setShowPeaking(true);
    ASSERT_TRUE(runUntil([&] {
        return lib().display().overlayImage().size() ==
               Overlays::overlaySize(lib().display().displayImage().size(), 2400);
    }));
    EXPECT_EQ(lib().display().overlayImage().format(), QImage::Format_RGBA8888_Premultiplied);

    // Clipping off: the figures stay for the inspector, the overlay is peaking alone.
    lib().screen().setShowClipping(false);
    lib().screen().setShowPeaking(false);
    ASSERT_TRUE(runUntil([&] { return lib().display().overlayImage().isNull(); }));
    EXPECT_TRUE(lib().display().rawStats());

    // The inspector asks for them too, and a measured file comes from the cache at once.
    lib().select(1);
    EXPECT_FALSE(lib().display().rawStats());
    lib().screen().setShowInspector(true);
    ASSERT_TRUE(runUntil([&] { return lib().display().rawStats().has_value(); }, 30000));
    lib().select(0);
    EXPECT_TRUE(lib().display().rawStats());
}

TEST_F(RawOverlay, MovingOnBeforeTheWaitMeasuresOnlyWhereTheUserStays) {
    lib().screen().setShowClipping(true);
    lib().select(1);  // at once, before the wait is over
    ASSERT_TRUE(runUntil([&] { return lib().display().rawStats().has_value(); }, 30000));
    runFor(500);
    EXPECT_TRUE(RawData::cached(raw(1), 44));
    EXPECT_FALSE(RawData::cached(raw(0), 44));
    EXPECT_EQ(lib().browse().current(), 1);
}

TEST_F(RawOverlay, AnOverlayAskedForAndWithdrawnNeverAppears) {
    lib().screen().setShowPeaking(true);
    lib().screen().setShowPeaking(false);
    runFor(600);
    EXPECT_TRUE(lib().display().overlayImage().isNull());
    // And a move drops the last photo's overlay before the next one's is made.
    lib().screen().setShowPeaking(true);
    ASSERT_TRUE(runUntil([&] { return !lib().display().overlayImage().isNull(); }));
    lib().select(1);
    EXPECT_TRUE(lib().display().overlayImage().isNull());
    ASSERT_TRUE(runUntil([&] { return shown() && !lib().display().overlayImage().isNull(); }, 30000));
}

TEST_F(RawOverlay, RawModeShowsTheRenderOfARawFileAlone) {
    lib().setMode(ViewMode::loupe);
    lib().screen().setShowRaw(true);
    EXPECT_TRUE(lib().screen().rawMode());
    ASSERT_TRUE(runUntil([&] { return shown() && lib().pipeline().raw.contains(raw(0)); }, 30000));
    EXPECT_EQ(lib().screen().displaySourceText(), QStringLiteral("RAW render (LibRaw)"));
    // Zoomed in, the full-size render replaces it, asked for once however often.
    lib().screen().zoom(ZoomCommand::Kind::toggle);
    lib().screen().zoomReported(true, 100);
    lib().screen().zoomReported(true, 100);
    ASSERT_TRUE(runUntil([&] { return !lib().display().fullImage().isNull(); }, 30000));
    EXPECT_TRUE(lib().pipeline().rawFull.contains(raw(0)));
    EXPECT_FALSE(lib().display().fullLoading());
}

TEST_F(RawOverlay, SteppingInRawModeShowsThePreviewAtOnceWhileLibRawDevelops) {
    lib().setMode(ViewMode::loupe);
    lib().screen().setShowRaw(true);
    ASSERT_TRUE(runUntil([&] { return shown() && lib().pipeline().raw.contains(raw(0)); }, 30000));
    // The neighbour's picture decoded ahead, its render not asked for yet.
    const QString next = lib().folder().photos()[1].displayURL;
    ASSERT_TRUE(runUntil([&] { return lib().pipeline().display.contains(next); }, 30000));
    ASSERT_FALSE(lib().pipeline().raw.contains(raw(1)));
    lib().step(1);
    // No event has run since the step: the decoded picture stands in at once.
    EXPECT_EQ(lib().browse().current(), 1);
    EXPECT_FALSE(lib().display().displayImage().isNull());
    EXPECT_TRUE(lib().display().displayIsPlaceholder());
    ASSERT_TRUE(runUntil([&] { return shown(); }, 30000));
    ASSERT_TRUE(lib().pipeline().raw.contains(raw(1)));
    EXPECT_EQ(lib().display().displayImage(), (*lib().pipeline().raw.object(raw(1)))->image);
}
