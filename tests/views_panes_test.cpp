// The browsing panes as widgets, offscreen, on a copy of the fixture shoot:
// grid, filmstrip, loupe and action bar, the small widgets, the colour of the
// loupe, and wheel browsing. Screenshots go to build/artefacts/.

#include "app/core/KeyBindings.h"
#include "imaging/ImagePipeline.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "platform/Settings.h"
#include "views/ActionBar.h"
#include "views/ClipLengths.h"
#include "views/Fade.h"
#include "views/Filmstrip.h"
#include "views/GridPane.h"
#include "views/LoupeLink.h"
#include "views/LoupePane.h"
#include "views/MarkLink.h"
#include "views/PlayButton.h"
#include "views/ScreenColour.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"
#include "views/ThumbnailCache.h"
#include "views/ThumbsLink.h"
#include "views/VideoPlayerView.h"
#include "views/ZoomableImage.h"

#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <memory>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Builds the application on the first call and returns the same one after that. It is never
// deleted, so it outlives every widget in the tests.
QApplication& app() {
    // Static because QApplication keeps a reference to argc and uses argv for as long as it lives;
    // locals would be gone once this function returns.
    static int argc = 1;
    static char name[] = "views_panes_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // Must be set before the constructor below, which picks the platform plugin. Set later, it
        // would have no effect and the tests would need a real display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        return a;
    }();
    return *instance;
}

// Returns a path in the artefacts folder beside the program's own folder and makes that folder if
// needed. Call it after app(), since applicationDirPath() needs the application object.
QString artefact(const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../artefacts");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// The shoot, copied so nothing can write next to the fixtures.
void copyShoot(const QString& to) {
    const QString from = TestSupport::fixture(QStringLiteral("shoot"));
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Keeps the part of the path below the shoot: with from "/f/shoot" and file
        // "/f/shoot/card/a.jpg", mid() leaves "/card/a.jpg", which is added to the new root.
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

// Every test builds its own library on a copy of the shoot, so marks and settings made by one are
// not carried into the next.
struct Shoot : ::testing::Test {
    std::unique_ptr<Fixture> fixture;
    void SetUp() override {
        app();
        fixture = std::make_unique<Fixture>();
        // The sample shoot must be there; without it no test body runs.
        ASSERT_TRUE(QFileInfo::exists(TestSupport::fixture(QStringLiteral("shoot"))));
        copyShoot(fixture->at(QStringLiteral("Shoot")));
        ASSERT_TRUE(fixture->openAndWait(fixture->at(QStringLiteral("Shoot"))));
        // The tests pick photos by position, such as the sixth or the neighbours of the middle
        // one, and count on there being enough of them.
        ASSERT_GT(lib().browse().visible().size(), 20);
    }
    Library& lib() { return fixture->library(); }
    // Finds the first photo in folder order whose name starts with the prefix, or gives -1. Check
    // for -1 before using the result: the tests use an id as an index into photos() and
    // photoKeys().
    qint64 named(const QString& prefix) {
        for (const Photo& p : lib().folder().photos())
            if (p.name.startsWith(prefix))
                return p.id;
        return -1;
    }
};

// Waits until the thumbnails the view asked for have arrived.
bool thumbnailsSettle(const std::function<bool()>& allShown) {
    // allShown is called only when nothing is pending. An empty queue may just mean that no cell
    // has been painted yet, so the callers repaint there; the grid test then reads the count
    // again, as painting can ask for more.
    return runUntil(
        [&] {
            QCoreApplication::processEvents();
            return ThumbnailCache::of(ImagePipeline::shared()).pendingCount() == 0 && allShown();
        },
        20000);
}

}  // namespace

// ------------------------------------------------------------------ grid

// The filmstrip and the map's pins ask for the same photos at other sizes:
// each size is kept, so neither pushes the other's pictures out and asking
// again starts no new load.
TEST_F(Shoot, ThumbnailsOfTwoSizesLiveSideBySide) {
    // A cache of its own starts empty, so the count further down holds nothing but what this test
    // loads.
    ThumbnailCache cache(lib().pipeline());
    QStringList urls;
    for (const Photo& p : lib().folder().photos())
        if (!p.isVideo && urls.size() < 4)
            urls << p.displayURL;
    ASSERT_EQ(urls.size(), 4);
    const QSize strip(216, 144), pin(88, 88);
    cache.want(urls, strip, 8);
    cache.want(urls, pin, 0);
    ASSERT_TRUE(runUntil([&] { return cache.pendingCount() == 0; }, 20000));
    cache.waitForWorkers();
    runFor(50);
    int shown = 0;
    for (const QString& url : urls) {
        // A picture that cannot be loaded is left out of the sum, and the check after the loop
        // allows one such photo among the four.
        if (cache.failed(url))
            continue;
        ++shown;
        EXPECT_TRUE(cache.has(url, strip)) << qPrintable(url);
        EXPECT_TRUE(cache.has(url, pin)) << qPrintable(url);
        EXPECT_EQ(cache.cell(url, strip).size(), strip) << qPrintable(url);
        EXPECT_EQ(cache.cell(url, pin).size(), pin) << qPrintable(url);
    }
    EXPECT_GE(shown, 3);
    // One entry for each photo and size: four loaded photos give 8, three give 6. A failed photo
    // takes up no entry.
    EXPECT_EQ(cache.count(), 2 * shown);
    cache.want(urls, strip, 8);
    cache.want(urls, pin, 0);
    // Read with no events in between, so a load started by the two calls above would still be
    // counted. This covers a failed photo too: it is not tried again.
    EXPECT_EQ(cache.pendingCount(), 0) << "nothing to load again";
}

TEST_F(Shoot, GridPaintsOnlyVisibleCellsWithSectionsAndSavesAScreenshot) {
    std::unique_ptr<GridPane> madeGrid(ThumbsLink::makeGrid(lib(), ThumbnailCache::of(lib().pipeline())));
    GridPane& grid = *madeGrid;
    grid.resize(1000, 700);
    grid.show();
    // The grid works out its columns from its width and writes them to the library. The result of
    // the wait is not needed, because the next line checks the value.
    runUntil([&] { return lib().view().gridColumns() == 4; });
    EXPECT_EQ(lib().view().gridColumns(), 4);
    ASSERT_TRUE(grid.layout().sections().size() >= 2) << "the shoot's three card folders";
    // Painting is what makes the grid ask for thumbnails, so each round repaints at once and then
    // looks whether that started new loads.
    EXPECT_TRUE(thumbnailsSettle([&] {
        grid.viewport()->repaint();
        return ThumbnailCache::of(lib().pipeline()).pendingCount() == 0;
    }));
    runFor(200);
    const QImage shot = grid.grab().toImage();
    ASSERT_TRUE(shot.save(artefact(QStringLiteral("grid.png"))));
    // Only what shows is painted: four columns of at most four rows here.
    EXPECT_LE(grid.lastPaintedCells(), 4 * 4);
    EXPECT_GT(grid.lastPaintedCells(), 0);
    // This pixel lies in the margin, outside any cell, so it must have the plain background
    // colour.
    EXPECT_EQ(shot.pixelColor(5, 5), Theme::viewer);

    // Resizing across 896 pt writes the column count once.
    lib().setGridColumns(0);
    // The 0 is a marker that no layout would produce. Going from 1000 to 880 crosses the 896
    // limit, so the grid must replace it with 3.
    grid.resize(880, 700);
    runFor(50);
    EXPECT_EQ(lib().view().gridColumns(), 3);
    lib().setGridColumns(0);
    // Both 880 and 860 lie below the limit. The grid sees no change of band, so the marker must
    // still be there afterwards.
    grid.resize(860, 700);
    runFor(50);
    EXPECT_EQ(lib().view().gridColumns(), 0) << "within a band nothing is written";
}

TEST_F(Shoot, GridDoubleClickOpensTheLoupeAndClearsTheSelection) {
    std::unique_ptr<GridPane> madeGrid(ThumbsLink::makeGrid(lib(), ThumbnailCache::of(lib().pipeline())));
    GridPane& grid = *madeGrid;
    grid.resize(1000, 700);
    grid.show();
    lib().setMode(ViewMode::grid);
    runFor(50);
    // Three photos are selected first, so that the press has a selection to clear.
    lib().setSelectedKeys(
        {lib().folder().photoKeys()[0], lib().folder().photoKeys()[1], lib().folder().photoKeys()[2]});
    const qint64 target = grid.layout().items()[5];
    // cellRect() counts from the top of the whole content while mouse events count from the top of
    // the viewport, so the scrolled distance is taken off.
    const QPointF at = grid.layout().cellRect(target)->center() - QPointF(0, grid.scrollTop());
    QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers the press before it returns, so the checks need no wait. The press
    // alone makes the photo current and drops the selection; the double click then only has to
    // change the mode.
    QCoreApplication::sendEvent(grid.viewport(), &press);
    EXPECT_EQ(lib().browse().current(), target);
    EXPECT_TRUE(lib().browse().selectedKeys().isEmpty());
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &twice);
    EXPECT_EQ(lib().view().mode(), ViewMode::loupe);
    EXPECT_EQ(lib().browse().current(), target);
}

// ------------------------------------------------------------------ filmstrip

TEST_F(Shoot, FilmstripCentresTheCurrentPhotoDragsKeysAndSavesAScreenshot) {
    std::unique_ptr<Filmstrip> madeStrip(ThumbsLink::makeFilmstrip(lib(), ThumbnailCache::of(lib().pipeline())));
    Filmstrip& strip = *madeStrip;
    strip.resize(900, 88);
    strip.show();
    // A photo from the middle has neighbours on both sides, so the strip can really centre it. At
    // the start of the list the offset is 0 instead, as the click test shows.
    const qint64 middle = lib().browse().visible()[lib().browse().visible().size() / 2];
    lib().select(middle);
    runFor(50);
    const qsizetype index = lib().browse().visible().indexOf(middle);
    EXPECT_NEAR(strip.offset(), FilmstripGeometry::centredOffset(int(index), int(lib().browse().visible().size()), 900),
                0.5);
    // The shoot has more than 20 photos, but a strip 900 wide may paint at most 11 cells: those
    // out of sight are skipped.
    EXPECT_LE(strip.lastPaintedCells(), 11);

    // Marks on some cells, so the screenshot shows them.
    lib().select(lib().browse().visible()[index + 1]);
    // Marks go to the current photo, and a pick can move on to the next one, so each photo is
    // selected by name of its place before it is marked.
    lib().marks().togglePick();
    lib().select(lib().browse().visible()[index - 1]);
    lib().marks().setStars(3);
    lib().marks().setColor(LabelColor::green);
    lib().select(lib().browse().visible()[index + 2]);
    lib().marks().toggleReject();
    // Goes back to the middle photo so that the screenshot shows the marked cells around it.
    lib().select(middle);
    EXPECT_TRUE(thumbnailsSettle([&] {
        strip.repaint();
        return true;
    }));
    runFor(200);
    ASSERT_TRUE(strip.grab().toImage().save(artefact(QStringLiteral("filmstrip.png"))));

    const QStringList keys = lib().folder().photoKeys();
    const qint64 a = lib().browse().visible()[0], b = lib().browse().visible()[1], c = lib().browse().visible()[2];
    lib().setSelectedKeys({keys[a], keys[b], keys[c]});
    // Dragging a photo that is part of the selection takes the whole selection along, one key to a
    // line. The sixth photo, checked next, is not selected and so travels alone.
    EXPECT_EQ(strip.dragText(b), keys[a] + "\n" + keys[b] + "\n" + keys[c]);
    EXPECT_EQ(strip.dragKeys(lib().browse().visible()[5]), QStringList{keys[lib().browse().visible()[5]]});
}

TEST_F(Shoot, FilmstripClickMakesCurrentAndTheWheelScrollsSideways) {
    std::unique_ptr<Filmstrip> madeStrip(ThumbsLink::makeFilmstrip(lib(), ThumbnailCache::of(lib().pipeline())));
    Filmstrip& strip = *madeStrip;
    strip.resize(600, 88);
    strip.show();
    lib().select(lib().browse().visible()[0]);
    runFor(50);
    // With the strip at its start, the rectangle of cell 2 can be used as widget coordinates
    // without a correction.
    EXPECT_EQ(strip.offset(), 0);
    const QPointF cell = FilmstripGeometry::cellRect(2).center();
    QMouseEvent press(QEvent::MouseButtonPress, cell, strip.mapToGlobal(cell), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, cell, strip.mapToGlobal(cell), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &press);
    QCoreApplication::sendEvent(&strip, &release);
    EXPECT_EQ(lib().browse().current(), lib().browse().visible()[2]);
    int previews = 0;
    // Counts the requests for a preview. The same click is sent in two modes: the loupe must raise
    // none, the map exactly one.
    QObject::connect(&strip, &Filmstrip::previewRequested, [&] { ++previews; });
    QCoreApplication::sendEvent(&strip, &press);
    QCoreApplication::sendEvent(&strip, &release);
    EXPECT_EQ(previews, 0) << "in the loupe a click only makes the photo current";
    lib().setMode(ViewMode::map);
    // The library may decline the map mode, so this part runs only if the mode was really taken.
    if (lib().view().mode() == ViewMode::map) {
        QCoreApplication::sendEvent(&strip, &press);
        QCoreApplication::sendEvent(&strip, &release);
        EXPECT_EQ(previews, 1);
    }
    lib().setMode(ViewMode::loupe);

    const double before = strip.offset();
    // An angle of -120 is one notch of an ordinary wheel turned down. The strip has no vertical
    // way to go and turns it into 40 to the right.
    QWheelEvent down(QPointF(100, 40), strip.mapToGlobal(QPointF(100, 40)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&strip, &down);
    EXPECT_NEAR(strip.offset(), before + 40, 1e-9);
}

// ------------------------------------------------------------------ loupe

TEST_F(Shoot, LoupeShowsTheDisplayImageWithItsPillsAndSavesAScreenshot) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(1100, 760);
    loupe.show();
    const qint64 id = named(QStringLiteral("DSC_0201"));
    ASSERT_GE(id, 0);
    lib().select(id);
    lib().marks().togglePick();  // advances
    lib().select(id);
    lib().marks().setStars(3);
    lib().marks().setColor(LabelColor::green);
    // A placeholder also gives an image that is not null, so both conditions are needed before the
    // loupe shows the real picture.
    ASSERT_TRUE(
        runUntil([&] { return !lib().display().displayImage().isNull() && !lib().display().displayIsPlaceholder(); }));
    runFor(200);
    EXPECT_TRUE(loupe.zoomView().isVisible());
    EXPECT_FALSE(loupe.zoomView().zoom().isZoomed());

    const QStringList pills = loupe.pillTexts();
    // The flag, stars and label pills stand next to each other in that order, so the other two are
    // looked up by their distance from PICK.
    const qsizetype pick = pills.indexOf(QStringLiteral("PICK"));
    ASSERT_GE(pick, 0) << pills.join(" | ").toStdString();
    EXPECT_EQ(pills[pick + 1], QStringLiteral("★★★"));
    EXPECT_EQ(pills[pick + 2], QStringLiteral("●"));
    EXPECT_TRUE(pills.contains(QStringLiteral("Fit · Z for 100%")));
    EXPECT_TRUE(
        pills.contains(QStringLiteral("%1 / %2").arg(lib().browse().position()).arg(lib().browse().visible().size())));
    EXPECT_TRUE(pills.contains(lib().folder().photos()[id].name));

    const QImage shot = loupe.grab().toImage();
    ASSERT_TRUE(shot.save(artefact(QStringLiteral("loupe.png"))));
    // The photo covers the middle; the margin beside it is the viewer colour.
    EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 2), Theme::viewer);
    // The bottom left corner lies beside the fitted photo. Together with the check on the middle
    // it shows that the photo is drawn, and drawn in the right place.
    EXPECT_EQ(shot.pixelColor(3, shot.height() - 3), Theme::viewer);

    // Lock Zoom help follows the key map.
    EXPECT_TRUE(loupe.lockHelp().endsWith(QStringLiteral("Click or press ") +
                                          KeyBindings::of(lib()).map().keys.value(KeyAction::lockZoom).toUpper() +
                                          ".") ||
                loupe.lockHelp().endsWith(QStringLiteral("Click or press Photo › Lock Zoom.")));

    // Zooming with the pill: the pill shows the percentage, then fit again.
    lib().screen().zoom(ZoomCommand::Kind::toggle);
    // The library can report the zoom while the view is still moving, so the test also waits for
    // the animation to end before it reads the pill.
    ASSERT_TRUE(runUntil([&] { return lib().view().zoomed() && !loupe.zoomView().zoom().animating(); }, 3000));
    // The view reports its last percentage on the turn after the animation ends.
    EXPECT_TRUE(runUntil([&] { return loupe.pillTexts().contains(QStringLiteral("100% · Z to fit")); }, 3000))
        << loupe.pillTexts().join(" | ").toStdString() << " " << lib().view().zoomPercent() << " mag "
        << loupe.zoomView().zoom().magnification() << " fit " << loupe.zoomView().zoom().fitMagnification()
        << " canvas " << loupe.zoomView().zoom().canvasPixels().width() << " full "
        << lib().display().fullImage().width() << " display " << lib().display().displayImage().width() << " anim "
        << loupe.zoomView().zoom().animating();
    ASSERT_TRUE(loupe.grab().toImage().save(artefact(QStringLiteral("loupe-100.png"))));
    lib().screen().zoom(ZoomCommand::Kind::fit);
    ASSERT_TRUE(runUntil([&] { return !lib().view().zoomed(); }, 3000));
}

// The pills follow a mark at once, and the Lock Zoom help a new key map, on
// the key map's notice alone: nothing else in the library changes with it.
TEST_F(Shoot, TheLoupesPillsFollowAMarkAndTheKeyMapAtOnce) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(1100, 760);
    loupe.show();
    // With auto-advance on, a mark could move the loupe to the next photo, and the pills read
    // below would belong to that one.
    lib().setAutoAdvance(false);
    const qint64 id = named(QStringLiteral("DSC_0201"));
    ASSERT_GE(id, 0);
    lib().select(id);
    ASSERT_TRUE(runUntil([&] { return !lib().display().displayImage().isNull(); }));
    runFor(100);
    // No events run between the mark and the check, so the pill has to change within the call
    // itself. The pick that follows is held to the same rule.
    lib().marks().setStars(4);
    EXPECT_TRUE(loupe.pillTexts().contains(QStringLiteral("★★★★"))) << loupe.pillTexts().join(" | ").toStdString();
    lib().marks().togglePick();
    EXPECT_TRUE(loupe.pillTexts().contains(QStringLiteral("PICK"))) << loupe.pillTexts().join(" | ").toStdString();

    // The map is read whole, one key is changed and the whole is set again, which leaves the other
    // keys as they were. The key is stored as "q" and shown as "Q".
    KeyMap keys = KeyBindings::of(lib()).map();
    keys.keys[KeyAction::lockZoom] = QStringLiteral("q");
    KeyBindings::of(lib()).set(keys);
    EXPECT_TRUE(loupe.lockHelp().endsWith(QStringLiteral("Click or press Q."))) << loupe.lockHelp().toStdString();
    EXPECT_TRUE(loupe.lockButton()->toolTip().contains(QStringLiteral("press Q")))
        << loupe.lockButton()->toolTip().toStdString();
}

TEST_F(Shoot, TheLoupeHostsTheClipPlayerWhileOneExists) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(1100, 760);
    loupe.show();
    const qint64 clip = named(QStringLiteral("MVI_0005"));
    const qint64 still = named(QStringLiteral("DSC_0201"));
    ASSERT_GE(clip, 0);
    ASSERT_GE(still, 0);
    lib().select(clip);
    ASSERT_TRUE(runUntil([&] { return !lib().display().displayImage().isNull(); }));
    // Selecting a clip shows its still frame and the play button; the player and its view appear
    // only once playing is asked for.
    EXPECT_FALSE(loupe.playerView());
    ASSERT_TRUE(loupe.playButton().isVisible());
    EXPECT_EQ(loupe.playButton().toolTip(), QStringLiteral("Play (Return)"));

    // A click in the middle of the round button runs the toggle.
    loupe.playButton().click();
    ASSERT_TRUE(lib().display().videoPlayer());
    // The pane hears of the new player on the library's next notice.
    ASSERT_TRUE(runUntil([&] { return loupe.playerView() != nullptr; }));
    // A QPointer turns null when its object is deleted. The check after the move to the still
    // therefore proves that the view is gone and not merely hidden.
    QPointer<VideoPlayerView> view = loupe.playerView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->player(), lib().display().videoPlayer());
    EXPECT_FALSE(loupe.playButton().isVisible());
    // The picture takes no keyboard focus, so clicking on it does not draw the keys away from the
    // widget that had them.
    EXPECT_EQ(view->picture()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(loupe.pillTexts().contains(QStringLiteral("Fit · Z for 100%")));  // no zooming a playing clip

    // Pausing keeps the view; a move removes it, and the still shows no button.
    lib().screen().toggleVideo();
    // The second toggle pauses. The same view must still be there, as a new one would have
    // replaced the picture being looked at.
    EXPECT_EQ(loupe.playerView(), view.data());
    lib().select(still);
    // The view must be gone as soon as select() returns. When the mode changes instead, as below,
    // the test gives the pane some turns to follow.
    EXPECT_TRUE(view.isNull());
    EXPECT_FALSE(loupe.playerView());
    EXPECT_FALSE(loupe.playButton().isVisible());

    // Leaving the loupe removes it too.
    lib().select(clip);
    lib().screen().toggleVideo();
    ASSERT_TRUE(runUntil([&] { return loupe.playerView() != nullptr; }));
    lib().setMode(ViewMode::grid);
    EXPECT_TRUE(runUntil([&] { return loupe.playerView() == nullptr; }));
    lib().setMode(ViewMode::loupe);
}

TEST_F(Shoot, ClipCellsShowTheClipsLengthOnceItIsRead) {
    const qint64 clip = named(QStringLiteral("MVI_0005"));
    ASSERT_GE(clip, 0);
    const QString path = lib().folder().photos()[clip].displayURL;
    QObject cell;
    int repaints = 0;
    // The callback is the notice that a length has arrived. The asker is expected to call
    // lengthOf() again then, as a cell does when it repaints.
    ClipLengths lengths(&cell, [&] { ++repaints; });
    // The first question returns nothing and sets off the reading.
    EXPECT_EQ(lengths.lengthOf(path), std::nullopt);  // the symbol alone until read
    ASSERT_TRUE(runUntil([&] { return repaints == 1; }));
    const std::optional<QString> length = lengths.lengthOf(path);
    ASSERT_TRUE(length);
    // Minutes without padding, then two digits for the seconds, such as "0:05" or "12:34".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+:\\d\\d$")).match(*length).hasMatch()) << length->toStdString();
    // Waits past the first notice, so that a second one would be seen.
    runFor(100);
    EXPECT_EQ(repaints, 1);  // read once

    // The filmstrip's cell draws the badge wider once the length is there.
    ThumbCellValues v;
    // The cell values hold a pointer into the library's list, so they must not be used after that
    // list has changed.
    v.photo = &lib().folder().photos()[clip];
    // Each call paints on a new white image with no picture, so two results can differ only
    // through the badge.
    auto paint = [&](std::optional<QString> text) {
        v.clipLength = std::move(text);
        QImage image(84, 56, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        ThumbPainter::paintThumbCell(p, QRectF(0, 0, 84, 56), v, QImage());
        return image;
    };
    const QImage withLength = paint(length);
    EXPECT_NE(paint(std::nullopt), withLength);
    ASSERT_TRUE(withLength.save(artefact(QStringLiteral("clip-cell.png"))));
}

TEST_F(Shoot, WheelOverTheLoupeStepsPhotosAtFitOnly) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(900, 600);
    loupe.show();
    // Starts at the fourth photo, which surely has one after it to step to.
    lib().select(lib().browse().visible()[3]);
    ASSERT_TRUE(runUntil([&] { return !lib().display().displayImage().isNull(); }));
    runFor(50);
    const qint64 before = lib().browse().current();
    // One notch down over the middle of the loupe. The same event is sent again later, so that the
    // zoom alone explains the different outcome.
    QWheelEvent next(QPointF(450, 300), loupe.mapToGlobal(QPointF(450, 300)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&loupe.zoomView(), &next);
    EXPECT_EQ(lib().browse().visible().indexOf(lib().browse().current()), lib().browse().visible().indexOf(before) + 1);
    // Zoomed for real (on a photo whose 100 % decodes): the view reports its own
    // state back, so a zoom only reported to the library would be undone by the
    // view's next report.
    lib().select(named(QStringLiteral("DSC_0201")));
    ASSERT_TRUE(
        runUntil([&] { return !lib().display().displayImage().isNull() && !lib().display().displayIsPlaceholder(); }));
    lib().screen().zoom(ZoomCommand::Kind::toggle);
    ASSERT_TRUE(runUntil([&] { return lib().view().zoomed() && !loupe.zoomView().zoom().animating(); }, 3000));
    const qint64 zoomedAt = lib().browse().current();
    runFor(50);  // past the line wheel's 0.03 s
    QCoreApplication::sendEvent(&loupe.zoomView(), &next);
    EXPECT_EQ(lib().browse().current(), zoomedAt) << "a zoomed loupe pans instead";
    lib().screen().zoom(ZoomCommand::Kind::fit);
    ASSERT_TRUE(runUntil([&] { return !lib().view().zoomed(); }, 3000));
}

TEST_F(Shoot, PhotoModeHidesOverlaysUntilThePointerNearsAnEdge) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(1000, 800);
    loupe.show();
    lib().setFullScreenFilmstrip(true);
    lib().setAutoHideOverlays(true);
    // Outside photo mode the overlays stay, whatever auto-hide says.
    loupe.pointerAt(std::nullopt);
    EXPECT_TRUE(loupe.topShown());
    EXPECT_FALSE(loupe.bottomShown());
    lib().setPhotoMode(true);
    runFor(20);
    EXPECT_FALSE(loupe.topShown());
    // The pane is 800 high. The top overlays show above y = 90: 89 does, 90 does not. The
    // filmstrip shows below y = 672, the last 128 of the height: 673 does, 672 does not.
    struct Row {
        double y;
        bool top, bottom;
    };
    for (const Row& row :
         {Row{89, true, false}, Row{90, false, false}, Row{672, false, false}, Row{673, false, true}}) {
        loupe.pointerAt(QPointF(500, row.y));
        EXPECT_EQ(loupe.topShown(), row.top) << row.y;
        EXPECT_EQ(loupe.bottomShown(), row.bottom) << row.y;
        EXPECT_EQ(loupe.floatingFilmstrip().isVisible(), row.bottom) << row.y;
    }
    // Photo mode keeps only the flag, stars, label and overlay pills.
    const qint64 id = lib().browse().current();
    lib().marks().setStars(2);
    EXPECT_EQ(lib().marks().mark(id).stars, 2);
    loupe.pointerAt(QPointF(500, 10));
    // Compares the full list: the pointer at y = 10 brings the overlays in, yet the name, position
    // and zoom pills must be missing. Stars are the only mark set here.
    EXPECT_EQ(loupe.pillTexts(), QStringList{QStringLiteral("★★")});
    lib().setAutoHideOverlays(false);  // both shown, for the screenshot
    // The result is not checked, because the picture matters only to the screenshot; the checks
    // after it do not depend on it.
    runUntil([&] { return !lib().display().displayImage().isNull(); }, 5000);
    thumbnailsSettle([&] {
        loupe.floatingFilmstrip().repaint();
        return true;
    });
    runFor(150);
    ASSERT_TRUE(loupe.grab().toImage().save(artefact(QStringLiteral("loupe-photomode.png"))));
    lib().setPhotoMode(false);
    runFor(20);
    EXPECT_TRUE(loupe.topShown());
}

TEST_F(Shoot, TheNextPhotoComesFromThePrefetchCacheInTheSameTurn) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(900, 600);
    loupe.show();
    const qint64 first = named(QStringLiteral("DSC_0202"));
    ASSERT_GE(first, 0);
    lib().select(first);
    const qsizetype at = lib().browse().visible().indexOf(first);
    const QString nextURL = lib().folder().photos()[lib().browse().visible()[at + 1]].displayURL;
    // Waits until the next photo is in the pipeline's display cache while the current one is still
    // shown. Without this wait the step could meet a photo that has yet to be decoded.
    ASSERT_TRUE(runUntil([&] { return ImagePipeline::shared().display.contains(nextURL); }, 15000));
    lib().step(1);
    // No event has run since the step: the picture was there already.
    EXPECT_FALSE(lib().display().displayImage().isNull());
    EXPECT_FALSE(lib().display().displayIsPlaceholder());
    // The widget is checked as well as the library: it must already hold the new photo's number
    // and a picture of the same size.
    EXPECT_EQ(loupe.zoomView().zoom().photoID(), int(lib().browse().current()));
    EXPECT_EQ(loupe.zoomView().zoom().shownImage().size(), lib().display().displayImage().size());
}

TEST(ZoomableImageWidget, DoubleClickDragAndCtrlWheel) {
    app();
    // The last value is the command's id, 4. The view is told of it at creation, so the inputs
    // below that carry id 4 bring nothing new and the photo stays at fit.
    ZoomableImage view(ZoomCommand{ZoomCommand::Kind::toggle, {}, {}, 4});
    view.resize(1000, 700);
    view.show();
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ZoomableImage::Inputs in;
    in.display = photo;
    in.photoID = 1;
    in.command = {ZoomCommand::Kind::toggle, {}, {}, 4};  // present at creation: never applied
    view.setInputs(in);
    ZoomScrollView& zoom = view.zoom();
    EXPECT_FALSE(zoom.isZoomed());

    // Double click zooms to 100 % about the clicked point.
    const QPointF at(700, 300);
    // Taken before the zoom: it is the point of the photo under the pointer. After the zoom, the
    // same point must be back at (700, 300), give or take 1.
    const QPointF canvasPoint = zoom.toCanvas(at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &twice);
    ASSERT_TRUE(runUntil([&] { return !zoom.animating(); }, 2000));
    EXPECT_NEAR(zoom.magnification(), 1, 1e-6);
    EXPECT_NEAR(zoom.toViewport(canvasPoint).x(), at.x(), 1.0);
    EXPECT_NEAR(zoom.toViewport(canvasPoint).y(), at.y(), 1.0);

    // A hand drag moves the photo with the pointer.
    const QPointF origin = zoom.visibleRect().topLeft();
    auto mouse = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, view.mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    mouse(QEvent::MouseButtonPress, QPointF(500, 350), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(400, 300), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(400, 300), Qt::NoButton);
    // The pointer goes from (500, 350) to (400, 300), so the photo moves 100 left and 50 up. The
    // part in view therefore moves the other way, by +100 and +50.
    EXPECT_NEAR(zoom.visibleRect().left() - origin.x(), 100, 1e-6);
    EXPECT_NEAR(zoom.visibleRect().top() - origin.y(), 50, 1e-6);

    // Ctrl + one wheel click: 5 % more, about the pointer.
    QWheelEvent wheel(QPointF(300, 200), view.mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    // The zoom stood at 1 after the double click, and one notch multiplies it: 1 × 1.05 = 1.05.
    EXPECT_NEAR(zoom.magnification(), 1.05, 1e-6);

    // A new command id is applied once.
    in.command = {ZoomCommand::Kind::fit, {}, {}, 5};
    view.setInputs(in);
    ASSERT_TRUE(runUntil([&] { return !zoom.animating(); }, 2000));
    EXPECT_FALSE(zoom.isZoomed());
    // Changed by hand, so that the fit command would be noticed if id 5 were carried out again:
    // the value would drop from 2.
    zoom.setMagnification(2);
    view.setInputs(in);
    EXPECT_NEAR(zoom.magnification(), 2, 1e-9) << "the same id again does nothing";
}

TEST_F(Shoot, ALibraryShowsThePicturesOfThePipelineItIsGiven) {
    // Kept to the end of the process, as the thumbnail cache made for it keeps it.
    static ImagePipeline* own = new ImagePipeline(800);
    // A temporary folder gives the second library its own settings file. It is declared before the
    // settings and the library, so it is removed after both are gone.
    QTemporaryDir config;
    Settings settings(config.filePath(QStringLiteral("settings.json")));
    Library other(settings, *own);
    EXPECT_EQ(&other.pipeline(), own);
    EXPECT_EQ(&lib().pipeline(), &ImagePipeline::shared());  // the default
    // There is one shared thumbnail cache for each pipeline: the same pipeline gives the same
    // object, another pipeline a different one.
    EXPECT_EQ(&ThumbnailCache::of(*own), &ThumbnailCache::of(other.pipeline()));
    EXPECT_NE(&ThumbnailCache::of(*own), &ThumbnailCache::of(lib().pipeline()));
}

TEST_F(Shoot, ThumbnailsAreMadeAtTheCellsSizeAndTheCacheStaysBounded) {
    // At most four pictures, with a byte limit far too high to matter, so the count alone decides
    // what has to go.
    ThumbnailCache cache(ImagePipeline::shared(), 4, 1'000'000'000);
    QStringList urls;
    for (const Photo& p : lib().folder().photos())
        if (!p.isVideo && urls.size() < 8)
            urls.append(p.displayURL);
    ASSERT_EQ(urls.size(), 8);
    const QSize size(168, 112);
    // The photos are loaded one by one, each finished before the next is asked for, so their age
    // in the cache follows the list. After eight loads the first must have been dropped.
    for (const QString& url : urls) {
        cache.want({url}, size, 8);
        ASSERT_TRUE(runUntil([&] { return cache.pendingCount() == 0; }, 15000));
    }
    EXPECT_LE(cache.count(), 4);
    const QImage last = cache.cell(urls.last(), size);
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(last.size(), size);
    EXPECT_EQ(last.pixelColor(0, 0).alpha(), 0) << "corners come rounded";
    EXPECT_TRUE(cache.cell(urls.first(), size).isNull()) << "the least recently painted went first";
    // All the pictures have the same size and format, so the total must be the count times one
    // picture. A dropped picture that was still counted would show here.
    EXPECT_EQ(cache.bytes(), qint64(cache.count()) * last.sizeInBytes());
}

TEST(LoupeColour, PicturesAreConvertedIntoTheScreensSpace) {
    app();
    QImage adobe(4, 4, QImage::Format_RGB32);
    adobe.fill(QColor(0, 200, 0));
    // Setting the colour space labels the pixels and leaves their numbers alone, so the image now
    // says that (0, 200, 0) is meant in Adobe RGB.
    adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    ASSERT_TRUE(ScreenColour::needsConversion(adobe));
    const QImage shown = ScreenColour::shared().forScreen(adobe);
    EXPECT_EQ(shown.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Adobe RGB's green lies outside sRGB: it comes out clipped, not as the same numbers.
    EXPECT_NE(shown.pixelColor(0, 0), QColor(0, 200, 0));
    QImage srgb = adobe.copy();
    srgb.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // The same cache key means that the very same image came back: one already in the screen's
    // space is neither converted nor copied.
    EXPECT_EQ(ScreenColour::shared().forScreen(srgb).cacheKey(), srgb.cacheKey());
}

// ------------------------------------------------------------------ action bar and small widgets

TEST_F(Shoot, ActionBarMirrorsTheMarkAndSavesAScreenshot) {
    std::unique_ptr<ActionBar> madeBar(MarkLink::makeActionBar(lib()));
    ActionBar& bar = *madeBar;
    bar.resize(1100, 56);
    bar.show();
    // Keeps the first photo current through all the clicks, as every check reads the mark of the
    // current photo.
    lib().setAutoAdvance(false);
    lib().select(lib().browse().visible()[0]);
    lib().marks().setStars(3);
    runFor(20);
    // The photo has three stars already, so a click on the third star takes them away and leaves
    // 0. A click on the fourth then sets 4.
    bar.starButton(3).click();
    EXPECT_EQ(lib().marks().mark(lib().browse().current()).stars, 0);
    bar.starButton(4).click();
    EXPECT_EQ(lib().marks().mark(lib().browse().current()).stars, 4);
    bar.pickButton().click();
    EXPECT_TRUE(bar.pickButton().active());
    EXPECT_EQ(bar.pickButton().toolTip(), "Pick (" + KeyBindings::of(lib()).map().keys.value(KeyAction::pick) + ")");
    EXPECT_EQ(bar.pickButton().height(), 38);
    bar.labelButton(2).click();
    EXPECT_EQ(lib().marks().mark(lib().browse().current()).color, LabelColor::green);
    bar.labelButton(2).click();
    // A second click on the same label removes it. The colour is optional, and no label means that
    // it has no value.
    EXPECT_FALSE(lib().marks().mark(lib().browse().current()).color.has_value());
    bar.labelButton(3).click();
    runFor(20);
    ASSERT_TRUE(bar.grab().toImage().save(artefact(QStringLiteral("actionbar.png"))));
    // The middle button has a name of its own, other mouse buttons show their number, and an
    // ordinary key is returned as it is.
    EXPECT_EQ(ActionBar::keyTitle(QStringLiteral("mouse3")), QStringLiteral("Middle click"));
    EXPECT_EQ(ActionBar::keyTitle(QStringLiteral("mouse5")), QStringLiteral("Mouse 5"));
    EXPECT_EQ(ActionBar::keyTitle(QStringLiteral("6")), QStringLiteral("6"));
}

TEST(SmallWidgets, SizesTooltipsAndHits) {
    app();
    // A photo without a flag gets a dot of no size, so it takes up no room.
    EXPECT_EQ(SmallPaint::flagDotSize(Flag::none, 20), QSizeF(0, 0));
    EXPECT_EQ(SmallPaint::flagDotSize(Flag::pick, 20), QSizeF(20, 20));
    FlagButton button(QStringLiteral("Pick"), Symbol::checkmark, Theme::pick, Theme::pickInk);
    button.setKey(QStringLiteral("p"));
    EXPECT_EQ(button.sizeHint().height(), 38);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Pick (p)"));
    const int wide = button.sizeHint().width();
    button.setActive(true);
    EXPECT_EQ(button.sizeHint().width(), wide) << "the state changes the look, not the size";
    button.setKey({});
    // An empty key is not a special case: the brackets stay, with nothing between them.
    EXPECT_EQ(button.toolTip(), QStringLiteral("Pick ()"));
    // A key that reads as markup is shown as written, never as HTML.
    button.setKey(QStringLiteral("<b>"));
    // Qt shows a tooltip as rich text when it looks like markup, so the signs are escaped: "<b>"
    // becomes "&lt;b&gt;". Text without such signs passes through unchanged, as the next check
    // shows.
    EXPECT_TRUE(button.toolTip().contains(QStringLiteral("Pick (&lt;b&gt;)"))) << button.toolTip().toStdString();
    EXPECT_EQ(plainToolTip(QStringLiteral("Pick (p)")), QStringLiteral("Pick (p)"));

    RoundIconButton round(Symbol::chevronLeft, QStringLiteral("Previous (←)"));
    int clicks = 0;
    QObject::connect(&round, &QAbstractButton::clicked, [&] { ++clicks; });
    round.show();
    // Two clicks are sent: (2, 2) lies in the corner of the widget but outside the circle, (22,
    // 22) inside it. Only the second may count.
    for (QPoint at : {QPoint(2, 2), QPoint(22, 22)}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, round.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, round.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&round, &press);
        QCoreApplication::sendEvent(&round, &release);
    }
    EXPECT_EQ(clicks, 1) << "the corner outside the circle misses";

    AssistTag tag;
    AssistNote both;
    both.suggestReject = both.bestInBurst = true;
    both.reasons = {QStringLiteral("Blurry"), QStringLiteral("Too dark")};
    // The tag shows and hides itself to suit its note: an empty note hides it, with no call from
    // the owner.
    tag.setNote(both);
    EXPECT_FALSE(tag.isHidden());
    tag.setNote(AssistNote{});
    EXPECT_TRUE(tag.isHidden());

    // A reject in the strip is drawn at 40 %: its picture blends with the strip behind.
    QImage cell(84, 56, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::black);
    QPainter p(&cell);
    Photo photo;
    ThumbCellValues v;
    v.photo = &photo;
    v.mark.flag = Flag::reject;
    QImage white(84, 56, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    ThumbPainter::paintThumbCell(p, QRectF(0, 0, 84, 56), v, white);
    // Ends the painting before the image is read, so that everything drawn is in its pixels.
    p.end();
    // White at 40 % over black gives 0.4 × 255 = 102. The point lies in the lower left part, clear
    // of the flag dot at the top right.
    EXPECT_NEAR(cell.pixelColor(20, 40).red(), 102, 2);
}

// ------------------------------------------------------------------ fades, clips, columns, dimming

TEST_F(Shoot, OverlaysAndTheFloatingFilmstripFadeWithAShortEaseOut) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(1000, 800);
    loupe.show();
    lib().setFullScreenFilmstrip(true);
    lib().setAutoHideOverlays(true);
    lib().setPhotoMode(true);
    // The switches reach the pane on the library's next notice.
    QCoreApplication::sendPostedEvents();
    for (const Fade* fade : {&loupe.topFade(), &loupe.filmstripFade()}) {
        EXPECT_EQ(fade->animation().duration(), 180);
        EXPECT_EQ(fade->animation().easingCurve().type(), QEasingCurve::OutCubic);
    }
    // Both fades have to be at rest, since moving the pointer can start one in and the other out
    // together.
    auto settled = [&] {
        return loupe.topFade().animation().state() == QAbstractAnimation::Stopped &&
               loupe.filmstripFade().animation().state() == QAbstractAnimation::Stopped;
    };
    struct Row {
        std::optional<QPointF> pointer;
        bool top, bottom;
    };
    for (const Row& row : {Row{std::nullopt, false, false}, Row{QPointF(500, 10), true, false},
                           Row{QPointF(500, 700), false, true}, Row{QPointF(500, 400), false, false}}) {
        loupe.pointerAt(row.pointer);
        // At once: hidden ones take no clicks, shown ones are on their way in.
        EXPECT_EQ(loupe.floatingFilmstrip().testAttribute(Qt::WA_TransparentForMouseEvents), !row.bottom);
        if (row.bottom) {
            EXPECT_TRUE(loupe.floatingFilmstrip().isVisible());
        }
        ASSERT_TRUE(runUntil(settled, 3000));
        EXPECT_DOUBLE_EQ(loupe.topFade().opacity(), row.top ? 1.0 : 0.0);
        EXPECT_DOUBLE_EQ(loupe.filmstripFade().opacity(), row.bottom ? 1.0 : 0.0);
        EXPECT_EQ(loupe.floatingFilmstrip().isVisible(), row.bottom) << "faded out, it paints nothing";
    }
    lib().setPhotoMode(false);
    // Delivers the notice first, so that the fade has started. Without it, the wait below could
    // find both animations still at rest from before and end too early.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(runUntil(settled, 3000));
    EXPECT_DOUBLE_EQ(loupe.topFade().opacity(), 1.0);
}

TEST_F(Shoot, ThePlayButtonGoesOnceTheClipsFrameIsZoomed) {
    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib(), ThumbnailCache::of(lib().pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(1100, 760);
    loupe.show();
    const qint64 clip = named(QStringLiteral("MVI_0005"));
    ASSERT_GE(clip, 0);
    lib().select(clip);
    ASSERT_TRUE(runUntil([&] { return !lib().display().displayImage().isNull(); }));
    ASSERT_TRUE(loupe.playButton().isVisible());
    lib().screen().zoom(ZoomCommand::Kind::zoomIn);
    // The library reports the zoom first and the button follows later, so the two are waited for
    // one after the other.
    ASSERT_TRUE(runUntil([&] { return lib().view().zoomed(); }, 3000));
    // The loupe hears of the zoom on the view notice, a turn after the change.
    EXPECT_TRUE(runUntil([&] { return !loupe.playButton().isVisible(); }, 3000));
    lib().screen().zoom(ZoomCommand::Kind::fit);
    ASSERT_TRUE(runUntil([&] { return !lib().view().zoomed(); }, 3000));
    // Back at fit, the button returns: being zoomed hides it only for the time being.
    EXPECT_TRUE(runUntil([&] { return loupe.playButton().isVisible(); }, 3000));
}

TEST_F(Shoot, GridColumnsDoNotChangeWithTheScrollBar) {
    std::unique_ptr<GridPane> madeGrid(ThumbsLink::makeGrid(lib(), ThumbnailCache::of(lib().pipeline())));
    GridPane& grid = *madeGrid;
    grid.show();
    // Tall enough for every row (no bar), then short (a bar): same columns.
    struct Row {
        int height;
        bool bar;
    };
    for (int width : {700, 913, 1130}) {
        // Begins empty for each width. The tall pane, without a scroll bar, fills in the count,
        // and the short pane with a bar must come to the same one.
        std::optional<int> columns;
        for (const Row& row : {Row{20000, false}, Row{400, true}}) {
            grid.resize(width, row.height);
            runFor(50);
            EXPECT_EQ(grid.verticalScrollBar()->isVisible(), row.bar) << width << " x " << row.height;
            if (!columns)
                columns = grid.layout().columns();
            EXPECT_EQ(grid.layout().columns(), *columns) << width << " x " << row.height;
            EXPECT_EQ(lib().view().gridColumns(), *columns);
        }
    }
    // The width is the pane's less the bar's room, whether the bar shows or not.
    EXPECT_EQ(grid.layoutWidth(),
              1130 - grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid.verticalScrollBar()));
}

TEST(ThumbCells, ADimmedCellDimsItsMarksToo) {
    app();
    Photo photo;
    photo.name = QStringLiteral("IMG_0001.JPG");
    ThumbCellValues v;
    v.photo = &photo;
    v.mark.flag = Flag::pick;
    v.mark.color = LabelColor::green;
    // Paints one cell without a picture on a transparent image, so the alpha read later comes from
    // the cell's own drawing. The values are shared between calls, but the dimming is set anew
    // each time.
    auto paint = [&](bool dimmed, bool grid) {
        v.dimmed = dimmed;
        QImage image(240, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        if (grid)
            ThumbPainter::paintGridCell(p, QRectF(10, 10, 216, 166), 144, v, QImage());
        else
            ThumbPainter::paintThumbCell(p, QRectF(10, 10, 84, 56), v, QImage());
        return image;
    };
    // The middle of the flag dot (top-trailing) and of the label dot (bottom-trailing).
    struct Spot {
        bool grid;
        QPoint flag, label;
    };
    // For the small cell at (10, 10), 84 by 56, the flag lies at (83, 20) and the label at (86,
    // 58). In the grid cell they lie at (210, 26) and (214, 142): the label is measured from the
    // picture's height of 144, not from the cell's 166.
    for (const Spot& s : {Spot{false, {10 + 84 - 3 - 8, 10 + 3 + 7}, {10 + 84 - 4 - 4, 10 + 56 - 4 - 4}},
                          Spot{true, {10 + 216 - 6 - 10, 10 + 6 + 10}, {10 + 216 - 7 - 5, 10 + 144 - 7 - 5}}}) {
        const QImage plain = paint(false, s.grid);
        const QImage dimmed = paint(true, s.grid);
        for (QPoint at : {s.flag, s.label}) {
            const QColor a = plain.pixelColor(at);
            const QColor b = dimmed.pixelColor(at);
            // The undimmed mark must be fully opaque, which also proves that the point hits it.
            // Dimmed, its alpha has to fall below 0.6 × 255 = 153.
            EXPECT_EQ(a.alpha(), 255) << s.grid << " " << at.x() << "," << at.y();
            EXPECT_LT(b.alpha(), 0.6 * a.alpha()) << "faded";
            // Darkened as well, as the picture under it is.
            EXPECT_LT(b.valueF(), 0.85 * a.valueF()) << s.grid << " " << at.x() << "," << at.y();
        }
    }
}

TEST(ZoomableImageWidget, OneHundredPercentFollowsTheScreensScale) {
    app();
    ZoomableImage view(ZoomCommand{});
    view.resize(1000, 700);
    view.show();
    QImage display(1500, 1000, QImage::Format_RGB32);
    display.fill(Qt::darkCyan);
    QImage full(6000, 4000, QImage::Format_RGB32);
    full.fill(Qt::darkCyan);
    ZoomableImage::Inputs in;
    in.display = display;
    in.full = full;
    // The photo's real long edge. The display image is only 1500 wide, so 100 % has to be worked
    // out from this and not from the display image.
    in.fullLongEdge = 6000;
    in.photoID = 1;
    view.setInputs(in);
    ZoomScrollView& zoom = view.zoom();
    const double start = zoom.backingScale();
    zoom.setMagnification(1 / start * start);  // 100 %
    // A place away from the middle, so that a jump back to the centre would be noticed once the
    // scale changes.
    zoom.scroll({0.25, 0.4});
    // Screen pixels for each photo pixel, which is 1 at 100 %. At scale 1 the canvas is 6000 wide
    // and gives 1 × 1 × 6000 / 6000; at scale 2 it is 3000 wide and gives 1 × 2 × 3000 / 6000.
    auto devicePerImagePixel = [&](double scale) {
        return zoom.magnification() * scale * zoom.canvasSize().width() / 6000;
    };
    ASSERT_NEAR(devicePerImagePixel(start), 1, 1e-9);
    // Acts as if the window had moved to a screen twice as dense. The canvas must halve, while the
    // zoom level and the point in the centre stay the same.
    view.screenScaleChanged(2 * start);
    EXPECT_NEAR(devicePerImagePixel(2 * start), 1, 1e-9);
    EXPECT_EQ(zoom.canvasSize(), QSizeF(6000, 4000) / (2 * start));
    EXPECT_NEAR(zoom.visibleCentreFraction().x(), 0.25, 1e-6);
    EXPECT_NEAR(zoom.visibleCentreFraction().y(), 0.4, 1e-6);
    // The screen change event reads the window's own scale again.
    QEvent screenChange(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(&view, &screenChange);
    // The doubled scale was only passed in by hand, so after the event the view must be back at
    // the scale its window really has, still at 100 %.
    EXPECT_DOUBLE_EQ(zoom.backingScale(), view.devicePixelRatioF());
    EXPECT_NEAR(devicePerImagePixel(zoom.backingScale()), 1, 1e-9);
}
