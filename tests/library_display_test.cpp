// The current photo on screen: cached decodes at once, thumbnails as stand-ins,
// stale results dropped, neighbours prefetched, full resolution for zooming.
// Real image files in temporary folders, decoded by the shared pipeline.

#include "imaging/ImagePipeline.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Moves through a real Library and checks what its display state holds right after a move and once
// background decodes have come back. The fixture saves twenty plain JPEGs of different hues, so
// one pixel tells which photo is on screen. A move looks in the pipeline's caches straight away,
// so tests that need a cached image store it before selecting; the others select first and wait
// with runUntil. The tests at the end use their own folders, for a file that cannot be decoded and
// for a raw file paired with a JPEG.
QColor colourOf(int i) {
    return QColor::fromHsv((i * 37) % 360, 200, 200);
}

class Display : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < count; ++i) {
            QImage image(120, 80, QImage::Format_RGB32);
            image.fill(colourOf(i));
            // Padding to two digits makes name order the same as number order, so the tests can
            // use i as the photo id and as the colour number.
            const QString path = f.at(QStringLiteral("IMG_%1.JPG").arg(i, 2, 10, QLatin1Char('0')));
            ASSERT_TRUE(image.save(path, "JPG", 95));
        }
        ASSERT_TRUE(f.openAndWait(f.root()));
        ASSERT_EQ(lib().folder().photos().size(), count);
    }
    Library& lib() { return f.library(); }
    QString url(qint64 id) { return lib().folder().photos()[id].displayURL; }
    // Which photo the image on screen shows, by its colour.
    int shownPhoto() {
        if (lib().display().displayImage().isNull())
            return -1;
        const QColor c = lib().display().displayImage().pixelColor(60, 40);
        // JPEG shifts colours a little, hence the tolerance. The closest hues are 10 apart, such
        // as 37 for photo 1 and 47 for photo 11, so ranges of 4 either way cannot overlap.
        for (int i = 0; i < count; ++i)
            if (std::abs(c.hue() - colourOf(i).hue()) <= 4)
                return i;
        // There is an image but its colour matches no photo, as opposed to -1 for no image.
        return -2;
    }
    static constexpr int count = 20;
    Fixture f;
};

}  // namespace

TEST_F(Display, CachedDecodeShowsAtOnceThumbnailStandsIn) {
    ImagePipeline& pipeline = lib().pipeline();
    QImage decodedImage(120, 80, QImage::Format_RGB32);
    decodedImage.fill(colourOf(7));
    // The time of 3.5 and the embedded source are read back below, which shows that the display
    // took them from this cache entry.
    pipeline.display.setObject(
        url(7), std::make_shared<const DecodedImage>(DecodedImage{decodedImage, 3.5, DecodeSource::embedded, true}), 1);
    lib().select(7);
    EXPECT_FALSE(lib().display().displayIsPlaceholder());
    EXPECT_EQ(shownPhoto(), 7);
    EXPECT_EQ(lib().display().lastDecodeMs(), 3.5);
    EXPECT_EQ(lib().display().lastSource(), DecodeSource::embedded);

    QImage thumb(60, 40, QImage::Format_RGB32);
    thumb.fill(colourOf(19));
    // Far outside every prefetch so far, so it cannot be decoded already.
    pipeline.thumbs.setObject(url(19), thumb, 1);
    lib().select(19);
    EXPECT_TRUE(lib().display().displayIsPlaceholder());
    EXPECT_EQ(lib().display().displayImage().size(), QSize(60, 40));
    ASSERT_TRUE(runUntil([&] { return !lib().display().displayIsPlaceholder(); }));
    EXPECT_EQ(lib().display().displayImage().size(), QSize(120, 80));  // the real decode replaced it
    EXPECT_FALSE(lib().display().displayFailed());
    // The histogram is waited for separately, as it may still be empty when the image is in.
    ASSERT_TRUE(runUntil([&] { return !lib().display().histogram().isEmpty(); }));
    EXPECT_EQ(lib().display().histogram().size(), 44);
}

TEST_F(Display, OnlyTheLastOfQuickStepsIsShown) {
    lib().select(0);
    // There is no wait between the steps, so decodes of photos already passed can come back after
    // 10 has become current.
    for (int i = 0; i < 10; ++i)
        lib().step(1);
    ASSERT_EQ(lib().browse().current(), 10);
    ASSERT_TRUE(runUntil([&] { return !lib().display().displayIsPlaceholder(); }));
    runFor(300);  // every earlier completion has come back by now
    EXPECT_EQ(shownPhoto(), 10);
    // Back to one that was decoded meanwhile: shown from the cache.
    lib().select(3);
    EXPECT_FALSE(lib().display().displayIsPlaceholder());
    EXPECT_EQ(shownPhoto(), 3);
}

TEST_F(Display, PrefetchOrderAndReadyAhead) {
    lib().select(0);
    QStringList expected;
    // The current photo comes first, then the eight after it; nothing lies before photo 0.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8})
        expected.append(url(i));
    EXPECT_EQ(lib().screen().prefetchList(), expected);
    lib().select(5);
    EXPECT_EQ(lib().display().aheadTotal(), 8);
    ASSERT_TRUE(runUntil([&] {
        // The count is refreshed on every poll, so the wait sees decodes that finished since the
        // last one. From photo 5 the eight ahead are 6 to 13.
        LibraryAccess(lib()).updateReadyAhead();
        return lib().display().readyAhead() == 8;
    }));
    lib().select(count - 1);
    EXPECT_EQ(lib().display().aheadTotal(), 0);

    // Three visible, the current one in the middle: current, next, previous.
    MarkFilter picks;
    picks.flags = {Flag::pick};
    // Marking must not move on to another photo while the three picks are set.
    lib().setAutoAdvance(false);
    for (qint64 id : {4, 6, 9}) {
        lib().select(id);
        lib().marks().togglePick();
    }
    lib().setMarkFilter(picks);
    lib().select(6);
    // Neighbours are counted among the visible photos, so 9 and 4 follow 6 and the hidden ones
    // between them are skipped.
    EXPECT_EQ(lib().screen().prefetchList(), (QStringList{url(6), url(9), url(4)}));
}

TEST_F(Display, QuickStepsLookFurtherAheadInTheirDirection) {
    ImagePipeline& pipeline = lib().pipeline();
    OperationQueue& queue = pipeline.queue(ImagePipeline::Queue::display);
    // Opening the folder may already have decoded some photos, so one counts as requested if it is
    // waiting in the queue or is in the cache.
    const auto requested = [&](int id) {
        return pipeline.pendingPriority(ImagePipeline::Queue::display, url(id)).has_value() ||
               pipeline.display.contains(url(id));
    };
    // With the queue held, new requests stay pending and their priorities can be read.
    queue.setSuspended(true);
    lib().select(0);
    runFor(200);  // a pause: the next move is a single step
    lib().step(1);
    // A single step looks eight ahead: from photo 1 that reaches 9 and not 10.
    EXPECT_TRUE(requested(9));
    EXPECT_FALSE(requested(10));
    // Moves in quick succession, as a held key makes them: up to 16 ahead.
    lib().step(1);
    lib().step(1);
    // The current photo is now 3. Eight ahead would end at 11, so 12 to 19 can only come from the
    // longer reach, and 3 + 16 is just the last photo.
    for (int id = 12; id <= 19; ++id)
        EXPECT_TRUE(requested(id)) << id;
    EXPECT_EQ(pipeline.pendingPriority(ImagePipeline::Queue::display, url(19)), OperationPriority::low);
    queue.setSuspended(false);
    // The held requests are worked off before the test ends, so none is left waiting.
    queue.waitUntilIdle();
}

TEST_F(Display, ZoomRequestsAndFullResolution) {
    lib().select(2);
    lib().setMode(ViewMode::grid);
    lib().screen().zoom(ZoomCommand::Kind::actual);
    // The id counts the zoom commands issued, so 0 means that none went out.
    EXPECT_EQ(lib().view().zoomCommand().id, 0);  // not in the grid
    lib().setMode(ViewMode::loupe);
    ASSERT_TRUE(
        runUntil([&] { return !lib().display().displayImage().isNull() && !lib().display().displayIsPlaceholder(); }));
    lib().screen().zoom(ZoomCommand::Kind::fit);
    EXPECT_EQ(lib().view().zoomCommand().id, 1);
    // Fitting needs no more than the image on screen, so it starts no full decode; actual size
    // does.
    EXPECT_FALSE(lib().display().fullLoading());
    lib().screen().zoom(ZoomCommand::Kind::actual);
    EXPECT_EQ(lib().view().zoomCommand().id, 2);
    ASSERT_TRUE(runUntil([&] { return !lib().display().fullImage().isNull(); }));
    EXPECT_FALSE(lib().display().fullLoading());
    EXPECT_EQ(lib().display().fullSource(), DecodeSource::full);
}

TEST_F(Display, LockZoomKeepsTheZoomAcrossAMove) {
    for (const bool lock : {true, false}) {
        lib().setLockZoom(lock);
        // The two rounds use photos far apart, so the second does not land on the photo whose full
        // image the first one loaded.
        lib().select(lock ? 4 : 12);
        // Stands in for the view reporting that it is zoomed in.
        lib().screen().zoomReported(true, 200);
        lib().step(1);
        EXPECT_EQ(lib().view().zoomed(), lock);
        if (lock) {
            ASSERT_TRUE(runUntil([&] { return !lib().display().fullImage().isNull(); }));
            // Dividing by 5 allows for JPEG rounding: photo 5 has hue 185, so 185 to 189 pass,
            // while photo 4, left behind by the step, has 148 and would fail.
            EXPECT_EQ(lib().display().fullImage().pixelColor(60, 40).hue() / 5, colourOf(5).hue() / 5);
        }
    }
}

TEST_F(Display, ModeRules) {
    // A folder of one photo cannot be compared: the mode stays.
    Fixture single;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(single.at("one.JPG"), "JPG"));
    ASSERT_TRUE(single.openAndWait(single.root()));
    single.library().setMode(ViewMode::compare);
    EXPECT_EQ(single.library().view().mode(), ViewMode::loupe);

    lib().setPhotoMode(true);
    lib().setMode(ViewMode::grid);
    // Switching to the grid ends photo mode.
    EXPECT_FALSE(lib().view().photoMode());
}

TEST(DisplayFailures, UndecodableFilesSetTheirStateAndClearLoading) {
    Fixture f;
    f.make({"broken.JPG"});  // not an image at all
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    ASSERT_TRUE(runUntil([&] { return lib.display().displayFailed(); }));
    // After a failed decode the display still counts as a placeholder, since no real image
    // replaced it.
    EXPECT_TRUE(lib.display().displayIsPlaceholder());
    // With a stand-in on screen, zooming asks for full resolution, which fails.
    QImage stand(40, 30, QImage::Format_RGB32);
    stand.fill(Qt::gray);
    lib.pipeline().display.setObject(
        lib.folder().photos()[0].displayURL,
        std::make_shared<const DecodedImage>(DecodedImage{stand, 1, DecodeSource::embedded, true}), 1);
    lib.select(0);
    // Photo 0 was current already, so didMove is called as well to make the display look in the
    // cache again.
    LibraryAccess(lib).didMove();
    ASSERT_FALSE(lib.display().displayImage().isNull());
    lib.screen().zoom(ZoomCommand::Kind::actual);
    EXPECT_TRUE(lib.display().fullLoading());
    // A failed full decode has to clear the loading flag too, or the photo would seem to load for
    // ever.
    ASSERT_TRUE(runUntil([&] { return !lib.display().fullLoading(); }));
    EXPECT_TRUE(lib.display().fullImage().isNull());
}

TEST(DisplayDetails, RawAndJpegDetailsComeFromTheRawFile) {
    const QString raw = TestSupport::fixture(QStringLiteral("raw/nikon-nef/Nikon.nef"));
    ASSERT_TRUE(QFile::exists(raw));
    Fixture f;
    ASSERT_TRUE(QFile::copy(raw, f.at("DSC_1.NEF")));
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(f.at("DSC_1.JPG"), "JPG"));  // no camera in it
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    // The shared base name DSC_1 makes the two files one photo.
    ASSERT_EQ(lib.folder().photos().size(), 1);
    ASSERT_TRUE(runUntil([&] { return lib.display().info().camera.has_value(); }));
    EXPECT_TRUE(lib.display().info().camera->contains(QStringLiteral("D70")));
    // The file's location is recorded once, here as none.
    const QString key = lib.folder().photos()[0].key();
    // A key with an empty value means the file was read and has no location; a missing key would
    // mean that it has not been recorded yet.
    ASSERT_TRUE(lib.locations().fileLocations().contains(key));
    EXPECT_FALSE(lib.locations().fileLocations().value(key).has_value());
}
