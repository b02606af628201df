// The slideshow and photo full screen on a real Library: which photos play,
// how a show starts, moves on by itself, pauses, loops and ends, and that
// marks keep working during it. Real JPEGs and a real clip in a temporary
// folder; the show's own timer runs, with short intervals, and every wait is
// on the library's state.

#include "library/BrowseState.h"
#include "library/CullSession.h"
#include "library/FolderState.h"
#include "library/Marks.h"
#include "library/SessionState.h"
#include "library/ViewState.h"
#include "support/CullSessionAccess.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Each test gets its own folder, library and counters. Ids are positions in the folder's photo
// list, and the tests address photos through `stills` and `clip`, so they hold wherever the clip
// sorts among the JPEGs.
class Slideshow : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 5; ++i) {
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 60, 200, 200));
            ASSERT_TRUE(image.save(f.at(QStringLiteral("IMG_%1.JPG").arg(i)), "JPG", 90));
        }
        ASSERT_TRUE(
            QFile::copy(TestSupport::fixture(QStringLiteral("video/meta.mov")), f.at(QStringLiteral("IMG_3b.MOV"))));
        ASSERT_TRUE(f.openAndWait(f.root()));
        ASSERT_EQ(lib().folder().photos().size(), 6);
        // Sorted by what the library recognised as video, not by file name. Appending in id order
        // keeps `stills` in list order, which the expected sequences below depend on.
        for (qint64 id = 0; id < 6; ++id)
            (lib().folder().photos()[id].isVideo ? clip : stills).append(id);
        ASSERT_EQ(clip.size(), 1);
        // Connected only after the folder has opened, so signals sent while loading are not
        // counted. `shown` then collects the current photo at each change, including changes the
        // test makes itself; tests clear or reset it before they watch a show.
        QObject::connect(&lib(), &Library::beep, [this] { ++beeps; });
        QObject::connect(&lib(), &Library::slideshowStarted, [this] { ++starts; });
        QObject::connect(&lib(), &Library::currentChanged, [this] { shown.append(lib().browse().current()); });
    }
    Library& lib() { return f.library(); }
    const std::optional<SlideshowState>& show() { return lib().sessionState().slideshow(); }
    qint64 current() { return lib().browse().current(); }
    // This is a toggle, so a second call for the same id takes the pick away again. Tests that
    // need a certain current photo select it afterwards instead of relying on where marking leaves
    // it.
    void pick(qint64 id) {
        lib().select(id);
        lib().marks().togglePick();
    }
    // Runs until the show has shown `count` more photos (or has ended).
    bool advances(int count) {
        // Counts from the present length, so entries already in the list do not satisfy the wait.
        const qsizetype from = shown.size();
        return runUntil([&] { return shown.size() >= from + count || !show(); }, 10000) && show();
    }

    Fixture f;
    QList<qint64> stills, clip;
    QList<qint64> shown;
    int beeps = 0;
    int starts = 0;
};

}  // namespace

TEST_F(Slideshow, PlaysTheVisibleStillsInListOrderOrOnlyThePicks) {
    EXPECT_EQ(CullSessionAccess(lib().cullSession()).slideshowList(false), stills);
    EXPECT_EQ(CullSessionAccess(lib().cullSession()).slideshowList(true), QList<qint64>());
    // Picked in reverse, the later photo first, so the expected {1, 3} can only come from list
    // order and not from the order of picking.
    pick(stills[3]);
    pick(stills[1]);
    EXPECT_EQ(CullSessionAccess(lib().cullSession()).slideshowList(true), (QList<qint64>{stills[1], stills[3]}));
    // A picked clip is still not played.
    lib().select(clip[0]);
    lib().marks().togglePick();
    EXPECT_EQ(lib().marks().mark(clip[0]).flag, Flag::pick);
    EXPECT_EQ(CullSessionAccess(lib().cullSession()).slideshowList(true), (QList<qint64>{stills[1], stills[3]}));
    // With the filter on, the plain show is limited to what the filter lets through. The clip
    // carries a pick too and passes the filter, yet it stays out of the list.
    lib().setMarkFilter(MarkFilter{.flags = {Flag::pick}});
    EXPECT_EQ(CullSessionAccess(lib().cullSession()).slideshowList(false), (QList<qint64>{stills[1], stills[3]}));
}

TEST_F(Slideshow, NothingToPlayBeepsAndChangesNothing) {
    struct Case {
        const char* what;
        bool picksOnly;
        QString search;
    } cases[] = {{"no picks", true, {}}, {"search hides every photo", false, "nothing-matches-this"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib().setSearchText(c.search);
        // Set for each case, so a start that wrongly switched to the loupe would show up in the
        // mode check below.
        lib().setMode(ViewMode::grid);
        const int before = beeps;
        lib().cullSession().startSlideshow(c.picksOnly);
        EXPECT_EQ(beeps, before + 1);
        EXPECT_FALSE(show());
        EXPECT_FALSE(lib().view().photoMode());
        EXPECT_EQ(lib().view().mode(), ViewMode::grid);
        EXPECT_FALSE(lib().sessionState().slidePending());
    }
    EXPECT_EQ(starts, 0);
}

TEST_F(Slideshow, StartsInTheLoupeOnTheCurrentPhotoOrTheFirstPick) {
    // The interval is in seconds. Thirty is far longer than the test takes, so the timer cannot
    // move the show while its starting state is checked.
    lib().setSlideshowInterval(30);
    pick(stills[3]);
    pick(stills[4]);
    // The current photo is deliberately not one of the picks: the plain show has to start on it,
    // while the picks show has to leave it for stills[3].
    lib().select(stills[2]);
    // Two photos are selected so that the check for an empty selection after the start has
    // something to prove.
    lib().setSelectedKeys({lib().folder().photoKeys()[stills[2]], lib().folder().photoKeys()[stills[0]]});
    lib().setMode(ViewMode::grid);

    lib().cullSession().startSlideshow(false);
    EXPECT_EQ(show(), (SlideshowState{.picksOnly = false, .paused = false}));
    EXPECT_EQ(current(), stills[2]);  // where the user was
    EXPECT_EQ(lib().view().mode(), ViewMode::loupe);
    EXPECT_TRUE(lib().browse().selectedKeys().isEmpty());
    EXPECT_TRUE(lib().view().photoMode());
    EXPECT_TRUE(lib().sessionState().slidePending());
    EXPECT_EQ(starts, 1);

    // Starting again while one runs starts afresh, here on the first pick.
    lib().cullSession().startSlideshow(true);
    EXPECT_EQ(show(), (SlideshowState{.picksOnly = true, .paused = false}));
    EXPECT_EQ(current(), stills[3]);
    EXPECT_EQ(starts, 2);
}

TEST_F(Slideshow, PicksOnlyMovesOnByItselfOverThePicksAndLoops) {
    pick(stills[1]);
    pick(stills[3]);
    pick(stills[4]);
    lib().select(stills[0]);
    lib().setSlideshowInterval(0.05);
    lib().setSlideshowLoops(true);
    lib().cullSession().startSlideshow(true);
    // Drops the changes caused by picking and selecting and puts the starting photo first. Four
    // further steps over the picks 1, 3, 4 then read 1, 3, 4, 1, 3.
    shown = {current()};
    ASSERT_TRUE(advances(4));
    // Only the first five entries are compared, since the timer may have stepped once more before
    // the wait noticed.
    EXPECT_EQ(shown.mid(0, 5), (QList<qint64>{stills[1], stills[3], stills[4], stills[1], stills[3]}));

    // Taking the pick from the shown photo keeps the show; the next step goes
    // to the next pick after it.
    lib().cullSession().toggleSlideshowPause();
    // The timer may have stopped on any of the picks, so the photo is chosen by hand while the
    // pause holds it there.
    lib().select(stills[3]);
    lib().marks().togglePick();  // taking a flag away never advances
    ASSERT_TRUE(show());
    EXPECT_EQ(current(), stills[3]);
    // The selection above may have added an entry; clearing leaves only the steps taken after the
    // pause. The picks are now 1 and 4, so from 3 the show goes to 4 and then loops to 1.
    shown.clear();
    lib().cullSession().toggleSlideshowPause();
    ASSERT_TRUE(advances(2));
    EXPECT_EQ(shown.mid(0, 2), (QList<qint64>{stills[4], stills[1]}));
}

TEST_F(Slideshow, PauseHoldsAndPlayGivesAFullInterval) {
    lib().setSlideshowInterval(0.05);
    lib().select(stills[0]);
    lib().cullSession().startSlideshow(false);
    // Called straight after the start, before the event loop runs again, so no timed step can come
    // in between.
    lib().cullSession().toggleSlideshowPause();
    EXPECT_TRUE(show()->paused);
    EXPECT_FALSE(lib().sessionState().slidePending());
    const qint64 held = current();
    runFor(300);  // six intervals
    EXPECT_EQ(current(), held);
    // Stepping by hand while paused stays paused.
    lib().step(1);
    EXPECT_TRUE(show()->paused);
    EXPECT_FALSE(lib().sessionState().slidePending());
    lib().cullSession().toggleSlideshowPause();
    EXPECT_FALSE(show()->paused);
    EXPECT_TRUE(lib().sessionState().slidePending());
    shown.clear();
    ASSERT_TRUE(advances(1));
}

TEST_F(Slideshow, AHandStepGivesTheNewPhotoItsTimeAtTheNewInterval) {
    // The first photo's step is an hour away; a step by hand schedules anew,
    // and a changed interval counts from the next scheduling.
    lib().setSlideshowInterval(3600);
    lib().select(stills[0]);
    lib().cullSession().startSlideshow(false);
    lib().setSlideshowInterval(0.05);
    lib().step(1);
    // Read back instead of assumed, because the neighbour in the list could be the clip, which
    // stepping by hand may reach although the show does not play it.
    const qint64 stepped = current();
    EXPECT_NE(stepped, stills[0]);
    shown.clear();
    ASSERT_TRUE(advances(1));
    // Ids follow list order, so the first still with a greater id is the one due next. The step
    // started from the first of five stills, so there is a later one to find.
    EXPECT_EQ(shown.first(), *std::find_if(stills.cbegin(), stills.cend(), [&](qint64 id) { return id > stepped; }));
}

TEST_F(Slideshow, WithoutLoopingItEndsAfterTheLastAndPhotoModeWithIt) {
    lib().setSlideshowInterval(0.05);
    lib().setSlideshowLoops(false);
    lib().select(stills[2]);
    lib().cullSession().startSlideshow(false);
    shown = {current()};
    ASSERT_TRUE(runUntil([&] { return !show(); }));
    // The whole list is compared, not just its beginning: ending the show must not add another
    // change, such as a jump back to the first photo.
    EXPECT_EQ(shown, (QList<qint64>{stills[2], stills[3], stills[4]}));  // the clip is never shown
    EXPECT_EQ(current(), stills[4]);
    EXPECT_FALSE(lib().view().photoMode());
    EXPECT_FALSE(lib().sessionState().slidePending());
}

TEST_F(Slideshow, OnePhotoLoopsOnItself) {
    pick(stills[2]);
    lib().setSlideshowInterval(0.05);
    lib().cullSession().startSlideshow(true);
    // Changes of photo cannot prove anything here, as the next photo is the same one. After about
    // six intervals the show must still be on with another step scheduled.
    runFor(300);
    ASSERT_TRUE(show());
    EXPECT_EQ(current(), stills[2]);
    EXPECT_TRUE(lib().sessionState().slidePending());
}

TEST_F(Slideshow, EndsWhenPhotoModeEndsTheViewLeavesTheLoupeOrTheFolderCloses) {
    QTemporaryDir other;
    ASSERT_TRUE(QFile::copy(f.at("IMG_1.JPG"), other.filePath("IMG_9.JPG")));
    struct Case {
        const char* what;
        // A `std::function` and not a plain function pointer, because the last case captures the
        // other folder.
        std::function<void(Library&)> end;
        bool photoModeAfter;
    } cases[] = {
        {"Esc or End Slideshow", [](Library& l) { l.cullSession().stopSlideshow(); }, false},
        {"leaving photo full screen", [](Library& l) { l.setPhotoMode(false); }, false},
        {"photo full screen toggled off", [](Library& l) { l.cullSession().togglePhotoMode(); }, false},
        {"to the grid", [](Library& l) { l.setMode(ViewMode::grid); }, false},
        {"to the map", [](Library& l) { l.setMode(ViewMode::map); }, false},
        {"the folder closes", [](Library& l) { l.closeFolder(); }, false},
        // Last: the library is then on the other folder.
        {"another folder opens", [&](Library& l) { l.open(other.path()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case that closes the folder leaves the list empty, and the next case needs photos
        // again. A case placed after the last one would not be caught by this check, since the
        // other folder has a photo too.
        if (lib().folder().photos().isEmpty()) {
            ASSERT_TRUE(f.openAndWait(f.root()));
        }
        // The grid and map cases leave the view elsewhere; going back to the loupe gives each case
        // the same start.
        lib().setMode(ViewMode::loupe);
        lib().setSlideshowInterval(30);
        lib().cullSession().startSlideshow(false);
        ASSERT_TRUE(show());
        c.end(lib());
        // Checked without waiting: the show, photo mode and the pending step must all be gone when
        // the call returns, even while another folder is only starting to open.
        EXPECT_FALSE(show());
        EXPECT_EQ(lib().view().photoMode(), c.photoModeAfter);
        EXPECT_FALSE(lib().sessionState().slidePending());
    }
}

TEST_F(Slideshow, ANextStepWithNothingLeftToPlayEndsTheShow) {
    pick(stills[0]);
    lib().setSlideshowInterval(0.05);
    lib().cullSession().startSlideshow(true);
    // The pause keeps the timer from acting while the pick is taken away, so the list is already
    // empty when play schedules the next step.
    lib().cullSession().toggleSlideshowPause();
    lib().marks().togglePick();  // the only pick is gone
    lib().cullSession().toggleSlideshowPause();
    ASSERT_TRUE(runUntil([&] { return !show(); }));
    EXPECT_FALSE(lib().view().photoMode());
}

TEST_F(Slideshow, RatingDuringAShowIsStoredLikeAnyOther) {
    lib().setSlideshowInterval(30);
    lib().select(stills[1]);
    lib().cullSession().startSlideshow(false);
    lib().marks().setStars(4);
    // Looked up by id and not through the current photo, so the check holds wherever the show
    // stands after the rating.
    EXPECT_EQ(lib().marks().mark(stills[1]).stars, 4);
    EXPECT_TRUE(show());
    // The mark is known to the library at once, but the sidecar is written separately; another
    // process may read it only after that work has settled.
    settle(lib());
    QProcess exiftool;
    // With -s3 exiftool prints the bare value without a tag name, so the trimmed output can be
    // compared with "4". If the program cannot be started, the wait below fails the test.
    exiftool.start("exiftool", {"-s3", "-XMP-xmp:Rating", lib().folder().photos()[stills[1]].sidecarURL()});
    ASSERT_TRUE(exiftool.waitForFinished(30000));
    EXPECT_EQ(exiftool.readAllStandardOutput().trimmed(), "4");
}

TEST_F(Slideshow, PhotoFullScreenGoesToTheLoupeAndNeedsPhotos) {
    lib().setMode(ViewMode::grid);
    lib().cullSession().togglePhotoMode();
    EXPECT_TRUE(lib().view().photoMode());
    EXPECT_EQ(lib().view().mode(), ViewMode::loupe);
    // Leaving photo mode does not return to the grid it was entered from; the loupe stays.
    lib().cullSession().togglePhotoMode();
    EXPECT_FALSE(lib().view().photoMode());
    EXPECT_EQ(lib().view().mode(), ViewMode::loupe);

    lib().closeFolder();
    lib().cullSession().togglePhotoMode();
    EXPECT_FALSE(lib().view().photoMode());
}
