// Geometry and state of the browsing panes: zoom, wheel browsing, the grid,
// the filmstrip and the thumbnail cells, all without a window.

#include "app/core/KeyBindings.h"
#include "views/ZoomHold.h"
#include "views/core/BrowseLayout.h"
#include "views/core/PhotoWheel.h"
#include "views/core/ZoomScrollView.h"

#include "support/LibraryHarness.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Qt keeps a reference to argc and the argv pointer for the application's whole life, so all three
// are static beside the instance. The first call builds it and later calls return the same one.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "panes_core_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop for at least ms milliseconds of wall time. Timers and posted calls of the
// view get their turn inside processEvents, so a plain sleep here would leave animations and
// reports undelivered.
void runFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Flat grey is enough, because the tests look at sizes and never at pixels. The fill gives the
// otherwise uninitialised image memory a defined content.
QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

// A 1000 x 700 pt view at backing scale 1, as the zoom-view check uses.
struct Zoom {
    ZoomScrollView view;
    // With scale 1 a point is a device pixel, so the numbers in the tests need no conversion.
    // Tests that need another viewport or scale set it afterwards.
    Zoom() {
        app();
        view.setBackingScale(1);
        view.setViewport({1000, 700});
    }
};

}  // namespace

// ------------------------------------------------------------------ zoom view

TEST(ZoomGeometry, OpensAtFitWithTheCanvasOfTheFullLongEdge) {
    // The preview is 1500 x 1000, but the stated long edge of 6000 scales the canvas by 4 to 6000
    // x 4000. Fit leaves 144 points of the width and 12 of the height free: 856 / 6000 = 0.143 is
    // smaller than 688 / 4000 = 0.172, so the width decides.
    Zoom z;
    z.view.setImages(picture(1500, 1000), {}, 6000, 1);
    EXPECT_EQ(z.view.canvasPixels(), QSizeF(6000, 4000));
    EXPECT_FALSE(z.view.isZoomed());
    EXPECT_NEAR(z.view.magnification(), std::min(688.0 / 4000, 856.0 / 6000), 1e-9);
    EXPECT_EQ(z.view.shownImage().width(), 1500);
}

// With no image set there is no size to divide by, and fit falls back to 1.
TEST(ZoomGeometry, EmptyCanvasFitsAtOne) {
    Zoom z;
    EXPECT_EQ(z.view.fitMagnification(), 1.0);
}

// Each row opens one photo, zooms or not, and then shows a second one. The last argument of
// setImages tells photos apart: it goes from 1 to 2 here, while the tests that deliver a sharper
// image of the same photo repeat it.
TEST(ZoomGeometry, LockZoomKeepsMagnificationAndSpot) {
    struct Row {
        bool lock;
        bool zoomFirst;
        int nextW, nextH;
        bool expectZoomed;
    };
    const Row rows[] = {
        {true, true, 1500, 1000, true},    // same zoom, same spot
        {true, true, 1000, 1500, true},    // portrait keeps 100 %
        {false, true, 1500, 1000, false},  // without Lock Zoom the next photo fits
        {true, false, 1500, 1000, false},  // Lock Zoom at fit stays at fit
    };
    for (const Row& row : rows) {
        Zoom z;
        z.view.setImages(picture(1500, 1000), {}, 6000, 1);
        if (row.zoomFirst) {
            z.view.setMagnification(1);
            // Far enough from the edges to be reachable on both next canvases: 0.7 of the
            // portrait's 4000-point width is 2800, and half the view is 500, so no clamping
            // disturbs the comparison.
            z.view.scroll({0.7, 0.7});
        }
        // Read back from the view rather than assumed, and read before setImages replaces the
        // canvas.
        const QPointF before = z.view.visibleCentreFraction();
        // Has to be set before the next setImages, the call in which the zoom is either kept or
        // dropped.
        z.view.lockZoom = row.lock;
        z.view.setImages(picture(row.nextW, row.nextH), {}, 6000, 2);
        EXPECT_EQ(z.view.isZoomed(), row.expectZoomed) << row.lock << row.zoomFirst << row.nextH;
        if (row.expectZoomed) {
            EXPECT_NEAR(z.view.magnification(), 1, 0.01);
            EXPECT_NEAR(z.view.visibleCentreFraction().x(), before.x(), 0.02);
            EXPECT_NEAR(z.view.visibleCentreFraction().y(), before.y(), 0.02);
        }
    }
}

TEST(ZoomGeometry, FullResolutionArrivingKeepsZoomAndSpotAndIsShownWhenNeeded) {
    Zoom z;
    z.view.setImages(picture(1500, 1000), {}, 6000, 5);
    z.view.setMagnification(1);
    z.view.scroll({0.3, 0.6});
    const QPointF before = z.view.visibleCentreFraction();
    // The same number 5 marks this as the same photo, so zoom and spot stay without the test
    // setting lockZoom. The canvas was already 6000 x 4000 from the stated long edge, so its size
    // does not change either.
    z.view.setImages(picture(1500, 1000), picture(6000, 4000), 6000, 5);
    EXPECT_NEAR(z.view.magnification(), 1, 1e-9);
    EXPECT_NEAR(z.view.visibleCentreFraction().x(), before.x(), 0.02);
    EXPECT_EQ(z.view.shownImage().width(), 6000);
    // At fit the canvas is about 856 pixels wide, which the 1500-pixel preview covers, so
    // updateContents goes back to it. At magnification 1 all 6000 pixels were needed.
    z.view.setMagnification(z.view.fitMagnification());
    z.view.updateContents();
    EXPECT_EQ(z.view.shownImage().width(), 1500);
}

TEST(ZoomGeometry, Levels) {
    // fit = 0.3 for a 3000 x 2000 canvas in a 1044 x 612 view; fit 1.5 for a small photo.
    struct Row {
        QSizeF canvas;
        double at;
        bool up;
        double expect;
    };
    // Fit is a level of its own beside 0.5, 1, 2 and 4: going down from 2.0 the small photo stops
    // at its fit of 1.5. A level that is nearly reached is skipped: from 0.495 the step up goes to
    // 1.0, but from 0.49 it still stops at 0.5. At either end, 4.0 going up and fit going down,
    // the value stays.
    const Row rows[] = {
        {{3000, 2000}, 0.495, true, 1.0}, {{3000, 2000}, 0.49, true, 0.5}, {{3000, 2000}, 4.0, true, 4.0},
        {{3000, 2000}, 0.3, false, 0.3},  {{3000, 2000}, 1.0, false, 0.5}, {{3000, 2000}, 0.3, true, 0.5},
        {{600, 400}, 1.5, true, 2.0},     {{600, 400}, 2.0, false, 1.5},
    };
    for (const Row& row : rows) {
        Zoom z;
        z.view.setViewport({1044, 612});
        QImage img = picture(int(row.canvas.width()), int(row.canvas.height()));
        // Without a stated long edge the canvas takes the picture's own size, so the row's canvas
        // is the size of the image made here.
        z.view.setImages(img, {}, std::nullopt, 1);
        // Guards the rows' premise: (1044 - 144) / 3000 and (612 - 12) / 2000 are both 0.3. Were
        // fit anything else, the expected levels would mean nothing.
        if (row.canvas.width() == 3000) {
            ASSERT_NEAR(z.view.fitMagnification(), 0.3, 1e-9);
        }
        z.view.setMagnification(row.at);
        EXPECT_NEAR(z.view.nextLevel(row.up), row.expect, 1e-9) << row.at << " up " << row.up;
    }
    Zoom small;
    small.view.setViewport({1044, 612});
    small.view.setImages(picture(600, 400), {}, std::nullopt, 1);
    EXPECT_NEAR(small.view.fitMagnification(), 1.5, 1e-9);
    // Fit enlarges this photo, so the lower limit is actual size and not fit. For photos larger
    // than the view fit lies below 1.
    EXPECT_EQ(small.view.minimumMagnification(), 1.0);
}

TEST(ZoomGeometry, FaceFocus) {
    // A 2000-pt-high canvas in a 700-pt view.
    struct Row {
        double faceHeight;
        double expect;
    };
    // A face of 0.1 is 200 points high, and 1.75 brings it to 350, half the view's height. A face
    // of 0.4 is 800 points high and would need 0.4375 for that, but focusing does not go below
    // actual size.
    for (const Row& row : {Row{0.1, 1.75}, Row{0.4, 1.0}}) {
        Zoom z;
        z.view.setImages(picture(3000, 2000), {}, std::nullopt, 1);
        z.view.focus(QRectF(0.4, 0.3, 0.1, row.faceHeight), QPointF(0.45, 0.35));
        EXPECT_NEAR(z.view.magnification(), row.expect, 1e-9);
        // The spot is checked for the small face, where the rectangle's middle and the given point
        // are the same: 0.4 + 0.1 / 2 = 0.45 and 0.3 + 0.1 / 2 = 0.35.
        if (row.expect > 1.5) {
            EXPECT_NEAR(z.view.visibleCentreFraction().x(), 0.45, 1e-6);
            EXPECT_NEAR(z.view.visibleCentreFraction().y(), 0.35, 1e-6);
        }
    }
}

TEST(ZoomGeometry, WheelZoomFactorsAndAnchor) {
    struct Row {
        bool precise;
        double factor;
    };
    // One unit of delta is a whole line for a classic wheel and a single point for a precise
    // device, hence 5 % against 0.5 %.
    for (const Row& row : {Row{false, 1.05}, Row{true, 1.005}}) {
        Zoom z;
        z.view.setImages(picture(3000, 2000), {}, std::nullopt, 1);
        z.view.setMagnification(1);
        // The anchor is in canvas coordinates. Its place on the screen must be taken before the
        // zoom, since the test is that this place does not move while everything around it does.
        const QPointF anchor(1200, 900);
        const QPointF screen = z.view.toViewport(anchor);
        z.view.wheelZoom(1, row.precise, anchor);
        EXPECT_NEAR(z.view.magnification(), row.factor, 1e-9);
        EXPECT_NEAR(z.view.toViewport(anchor).x(), screen.x(), 1e-6);
        EXPECT_NEAR(z.view.toViewport(anchor).y(), screen.y(), 1e-6);
    }
}

TEST(ZoomGeometry, PanIsClampedToTheCanvasAndSmallCanvasesSitInTheMiddle) {
    Zoom z;
    z.view.setImages(picture(3000, 2000), {}, std::nullopt, 1);
    z.view.setMagnification(1);
    // A positive pan drags the picture right and down, which uncovers its top left corner. The
    // distance is far beyond the canvas, so the clamp alone decides where it ends, and the
    // comparison can be exact.
    z.view.pan({100000, 100000});
    EXPECT_EQ(z.view.visibleRect().topLeft(), QPointF(0, 0));
    z.view.pan({-100000, -100000});
    EXPECT_EQ(z.view.visibleRect().bottomRight(), QPointF(3000, 2000));
    // At fit the canvas is about 856 x 571 points in a 1000 x 700 view, smaller both ways. There
    // is nothing to pan, and the middle of the view is the canvas middle, 1500 and 1000.
    z.view.setMagnification(z.view.fitMagnification());
    EXPECT_NEAR(z.view.visibleRect().center().x(), 1500, 1e-6);
    EXPECT_NEAR(z.view.visibleRect().center().y(), 1000, 1e-6);
}

// No point is given with the command, so the zoom ends at the middle of the photo. The test waits
// a little longer than fallbackMs, after which the zoom has ended even without a window to drive
// it.
TEST(ZoomGeometry, ToggleAnimatesToActualAtTheMiddleAndBack) {
    Zoom z;
    z.view.setImages(picture(1500, 1000), {}, 6000, 1);
    z.view.apply({ZoomCommand::Kind::toggle, {}, {}, 1});
    runFor(ZoomScrollView::fallbackMs + 100);
    EXPECT_NEAR(z.view.magnification(), 1, 1e-6);
    EXPECT_NEAR(z.view.visibleCentreFraction().x(), 0.5, 0.01);
    EXPECT_NEAR(z.view.visibleCentreFraction().y(), 0.5, 0.01);
    z.view.apply({ZoomCommand::Kind::toggle, {}, {}, 2});
    runFor(ZoomScrollView::fallbackMs + 100);
    EXPECT_FALSE(z.view.isZoomed());
}

TEST(ZoomGeometry, ReportsOnlyChangesAfterTheUpdate) {
    Zoom z;
    std::vector<std::pair<bool, int>> reports;
    // Set before the first setImages, so that the report of the opening state is caught too.
    z.view.onZoomChange = [&](bool zoomed, int percent) { reports.push_back({zoomed, percent}); };
    z.view.setImages(picture(1500, 1000), {}, 6000, 1);
    EXPECT_TRUE(reports.empty());  // posted, not called from inside the update
    // Delivers the posted report. Until the event loop runs, the list stays empty however often
    // the view changed.
    runFor(20);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].first);
    // Nothing changed since the last report, so this call adds none. Of the three calls, just one
    // leads to a new entry: 1.004 and 1.0 both read as zoomed at 100 %.
    z.view.report();
    z.view.setMagnification(1.004);
    z.view.report();  // rounds to 100 like 1.0 does
    z.view.setMagnification(1.0);
    z.view.report();
    runFor(20);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], std::make_pair(true, 100));
}

// At fit the magnification follows the view: 1400 x 900 gives (1400 - 144) / 3000 = 0.419. Once
// zoomed, the user's magnification of 2 outlives the resize.
TEST(ZoomGeometry, ResizeKeepsFitAtFitAndZoomedAtItsMagnification) {
    Zoom z;
    z.view.setImages(picture(3000, 2000), {}, std::nullopt, 1);
    z.view.setViewport({1400, 900});
    EXPECT_NEAR(z.view.magnification(), z.view.fitMagnification(), 1e-9);
    z.view.setMagnification(2);
    z.view.setViewport({800, 600});
    EXPECT_NEAR(z.view.magnification(), 2, 1e-9);
}

// ------------------------------------------------------------------ wheel browsing

namespace {

// A wheel with its steps recorded in order, +1 for the next photo and -1 for the one before. The
// callback holds this object's address, so a WheelRun must stay where it was built and not be
// copied or moved.
struct WheelRun {
    PhotoWheel wheel;
    std::vector<int> steps;
    WheelRun() {
        wheel.enabled = true;
        wheel.step = [this](int d) { steps.push_back(d); };
    }
    // The time in seconds is passed in and not read from a clock, so the tests set the spacing of
    // events exactly and never wait.
    void send(double t, double dy, bool precise, WheelInput::Phase phase = WheelInput::Phase::none,
              bool momentum = false) {
        wheel.handle({0, dy, precise, phase, momentum, t});
    }
};

}  // namespace

TEST(PhotoWheel, LineWheelStepsAtMostOncePer30ms) {
    struct Row {
        double spacing;
        size_t steps;
    };
    // At 0.01 s spacing the second and third events come 10 and 20 ms after the first step and are
    // dropped. At 0.05 s each event is past the 30 ms limit and steps.
    for (const Row& row : {Row{0.01, 1}, Row{0.05, 3}}) {
        WheelRun r;
        for (int i = 0; i < 3; ++i)
            r.send(1 + i * row.spacing, -1, false);
        EXPECT_EQ(r.steps.size(), row.steps) << row.spacing;
        EXPECT_EQ(r.steps[0], +1);  // towards the user: next photo
    }
}

TEST(PhotoWheel, TrackpadStepsAtTheStartThenEvery45Points) {
    WheelRun r;
    // The gesture's first event steps at once, however small, and its 5 points are not carried
    // over. The ten that follow add up to 100: steps at 45 and 90, with 10 left pending.
    r.send(1.0, 5, true, WheelInput::Phase::began);
    for (int i = 1; i <= 10; ++i)
        r.send(1.0 + i * 0.01, 10, true, WheelInput::Phase::changed);
    EXPECT_EQ(r.steps, (std::vector<int>{-1, -1, -1}));
    EXPECT_NEAR(r.wheel.pending(), 10, 1e-9);
}

TEST(PhotoWheel, SmoothMouseLearnsItsClickSize) {
    struct Row {
        double burstLength;
        double laterSum;
        double expectClick;
    };
    // The first burst adds up to 3 + 30 = 33, and 36.5 is halfway between that and the starting
    // 40. Spread over 0.3 s it is too long to count as one click, so 40 stays. In the last row the
    // sum is 203, but 95 is halfway between 40 and 150, so a large burst counts for less than its
    // sum.
    const Row rows[] = {{0.2, 30, 36.5}, {0.3, 30, 40}, {0.2, 200, 95}};
    for (const Row& row : rows) {
        WheelRun r;
        // First burst: a first event, then four more spread over the burst's length.
        r.send(1.0, -3, true);
        for (int i = 1; i <= 4; ++i)
            r.send(1.0 + row.burstLength * i / 4, -row.laterSum / 4, true);
        // Still the starting value: that a burst is over shows when the next one begins, so
        // nothing is learned while it lasts.
        EXPECT_EQ(r.wheel.clickSize(), 40);
        r.send(3.0, -3, true);  // the next burst teaches
        EXPECT_NEAR(r.wheel.clickSize(), row.expectClick, 1e-9) << row.burstLength << " " << row.laterSum;
        EXPECT_EQ(r.steps.front(), +1);
    }
}

TEST(PhotoWheel, ZeroDeltaIsConsumedAndDisabledPasses) {
    WheelRun r;
    r.send(1, 20, true, WheelInput::Phase::began);
    r.send(1.01, 0, true, WheelInput::Phase::changed);
    // The first event has already stepped and left nothing pending. The zero delta neither adds to
    // that nor steps again.
    EXPECT_EQ(r.wheel.pending(), 0);
    EXPECT_EQ(r.steps.size(), 1u);
    r.wheel.enabled = false;
    // A disabled wheel returns false, which tells the caller that the event was not used and can
    // go elsewhere.
    EXPECT_FALSE(r.wheel.handle({0, -1, false, WheelInput::Phase::none, false, 5}));
}

TEST(WheelToHorizontal, VerticalWheelScrollsTheStripSideways) {
    struct Row {
        double origin, dx, dy;
        bool precise;
        bool consumed;
        double x;
    };
    const Row rows[] = {
        {100, 0, -1, false, true, 140},   // 40 pt per line
        {0, 0, 1, false, true, 0},        // at the start, upwards: consumed, stays
        {100, 0, 12, true, true, 88},     // precise deltas move by points
        {100, 20, 5, true, false, 100},   // mostly horizontal: the strip's own scrolling
        {990, 0, -1, false, true, 1000},  // limited at the end
    };
    for (const Row& row : rows) {
        // The content is 1500 points wide in a 500-point view, so the offset ends at 1000: from
        // 990 one line would reach 1030 and is cut back. An event that is not consumed returns the
        // origin unchanged.
        const auto result = WheelToHorizontal::scroll(row.origin, 1500, 500, {row.dx, row.dy, row.precise});
        EXPECT_EQ(result.consumed, row.consumed) << row.origin << " " << row.dy;
        EXPECT_NEAR(result.x, row.x, 1e-9);
    }
}

// ------------------------------------------------------------------ grid

TEST(GridGeometry, ColumnsFromWidth) {
    // A column is added as soon as each cell can be 200 points wide: 3 x 200 + 2 gaps of 16 + 48
    // of padding = 680, and 4 x 200 + 3 x 16 + 48 = 896. One point less gives one column fewer,
    // and even a width of 31 keeps two.
    const std::pair<double, int> rows[] = {{679, 2}, {680, 3}, {1000, 4}, {31, 2}, {895, 3}, {896, 4}, {2000, 9}};
    for (auto [width, columns] : rows)
        EXPECT_EQ(GridGeometry::columns(width), columns) << width;
}

namespace {

// One photo per folder entry, with the index as its id, so the tests can write plain numbers as
// ids. An empty folder name stands for the library folder itself.
QList<Photo> photosIn(const QStringList& folders) {
    QList<Photo> photos;
    for (int i = 0; i < folders.size(); ++i) {
        Photo p;
        p.id = i;
        p.folder = folders[i];
        p.name = QStringLiteral("P%1.jpg").arg(i);
        photos.append(p);
    }
    return photos;
}

}  // namespace

TEST(GridGeometry, Sections) {
    const QList<Photo> photos = photosIn({"", "", "day2", "day2", "day3"});
    const QString folder = QStringLiteral("/shoots/Wedding");
    // Sorted by time: none.
    EXPECT_FALSE(GridGeometry::sections({0, 1, 2}, photos, false, 3, folder));
    // One folder in the library: none.
    EXPECT_FALSE(GridGeometry::sections({0, 1, 2}, photos, true, 1, folder));
    // Only one folder's photos visible: a single run gives none.
    EXPECT_FALSE(GridGeometry::sections({2, 3}, photos, true, 3, folder));
    const auto runs = GridGeometry::sections({0, 1, 2, 3, 4}, photos, true, 3, folder);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 3);
    // Photos directly in the library folder have no folder name to show, so their section takes
    // the last part of the library's path.
    EXPECT_EQ((*runs)[0], (GridSection{"", "Wedding", {0, 1}}));
    EXPECT_EQ((*runs)[1], (GridSection{"day2", "day2", {2, 3}}));
    // Without a library path that section still exists, but its title is empty.
    const auto untitled = GridGeometry::sections({0, 2}, photos, true, 3, std::nullopt);
    ASSERT_TRUE(untitled);
    EXPECT_EQ((*untitled)[0].title, QString());
}

TEST(GridLayout, RowsCellsAndVisibleRange) {
    QList<qint64> ids;
    for (int i = 0; i < 5000; ++i)
        ids.append(i);
    const GridLayout grid(1000, ids, std::nullopt);
    EXPECT_EQ(grid.columns(), 4);
    // 48 is the padding of 24 on both sides, the other 48 the three gaps of 16 between four
    // columns, which leaves 226 points for each cell.
    EXPECT_NEAR(grid.cellWidth(), (1000 - 48 - 48) / 4.0, 1e-9);
    EXPECT_EQ(grid.rows().size(), 1250u);
    // Id 5 is the sixth photo: second row, second column. So its left edge is one cell and one gap
    // past the padding, 24 + 226 + 16 = 266, and its top likewise with the row gap of 18.
    const QRectF c5 = *grid.cellRect(5);
    EXPECT_NEAR(c5.left(), 24 + grid.cellWidth() + 16, 1e-9);
    EXPECT_NEAR(c5.top(), 24 + grid.cellHeight() + 18, 1e-9);
    EXPECT_EQ(grid.idAt(c5.center()), 5);
    EXPECT_FALSE(grid.idAt(QPointF(10, 10)));  // in the padding
    // One point below the row's top edge the row is still cut into view, so it must remain the
    // first. The allowance of 2 below covers rows showing partly at the top and bottom.
    const auto [first, last] = grid.visibleRows(c5.top() + 1, 600);
    EXPECT_EQ(first, 1);
    EXPECT_LE(last - first, int(600 / (grid.cellHeight() + 18)) + 2);
    EXPECT_NEAR(grid.contentHeight(), 48 + 1250 * grid.cellHeight() + 1249 * 18, 1e-6);
}

TEST(GridLayout, SectionsStartNewRowsUnderTheirHeaders) {
    const QList<Photo> photos = photosIn({"", "", "", "a", "a"});
    const auto runs = GridGeometry::sections({0, 1, 2, 3, 4}, photos, true, 2, QStringLiteral("/x/Root"));
    const GridLayout grid(700, {0, 1, 2, 3, 4}, runs);  // 3 columns
    // Headers are rows of their own: header, three cells, header, two cells. A header row is found
    // by its section and a cell row by its count.
    ASSERT_EQ(grid.rows().size(), 4u);
    EXPECT_EQ(grid.rows()[0].section, 0);
    EXPECT_EQ(grid.rows()[1].count, 3);
    EXPECT_EQ(grid.rows()[2].section, 1);
    EXPECT_EQ(grid.rows()[3].count, 2);
    EXPECT_NEAR(grid.cellRect(3)->left(), 24, 1e-9);
}

TEST(GridLayout, RevealScrollsTheLeastAndCentreCentres) {
    struct Row {
        QRectF rect;
        double scroll;
        double expect;
    };
    const Row rows[] = {
        {{0, 500, 10, 100}, 0, 0},      // already shown
        {{0, 650, 10, 100}, 0, 150},    // below: bottom edge to the bottom
        {{0, 100, 10, 100}, 300, 100},  // above: top edge to the top
        {{0, 9950, 10, 100}, 0, 9400},  // limited by the content
    };
    // The view is 600 high and the content 10000. The rectangle below needs 650 + 100 - 600 = 150.
    // The last one would need 9450, but scrolling ends at 10000 - 600 = 9400.
    for (const Row& row : rows)
        EXPECT_NEAR(GridLayout::reveal(row.rect, row.scroll, 600, 10000), row.expect, 1e-9);
    // The rectangle's middle, 1050, less half the view gives 750. Near the top the same sum is 60
    // - 300, below zero, and is held at 0.
    EXPECT_NEAR(GridLayout::centre({0, 1000, 10, 100}, 600, 10000), 750, 1e-9);
    EXPECT_NEAR(GridLayout::centre({0, 10, 10, 100}, 600, 10000), 0, 1e-9);
}

// ------------------------------------------------------------------ filmstrip and cells

TEST(FilmstripGeometry, CellsCentringAndVisibleRange) {
    // An empty strip is just its padding of 12 on each side. Each cell then takes 84, with gaps of
    // 6 between them, so cells start 90 apart.
    EXPECT_EQ(FilmstripGeometry::contentWidth(0), 24);
    EXPECT_EQ(FilmstripGeometry::contentWidth(3), 24 + 3 * 84 + 2 * 6);
    EXPECT_EQ(FilmstripGeometry::cellRect(2), QRectF(12 + 180, 16, 84, 56));
    EXPECT_EQ(FilmstripGeometry::centredOffset(0, 100, 800), 0);
    // The middle of cell 50 lies at 12 + 4500 + 42 = 4554, and half the view's 800 is taken off.
    // Cells 0 and 99 cannot reach the middle and stop at the two ends of the strip.
    EXPECT_NEAR(FilmstripGeometry::centredOffset(50, 100, 800), 12 + 50 * 90 + 42 - 400, 1e-9);
    EXPECT_NEAR(FilmstripGeometry::centredOffset(99, 100, 800), FilmstripGeometry::contentWidth(100) - 800, 1e-9);
    // The view covers 962 to 1762. Cell 10 ends at 996 and still shows, cell 19 starts at 1722 and
    // shows too, cell 20 starts at 1812. So the second number is one past the last visible cell.
    const auto [first, last] = FilmstripGeometry::visibleRange(12 + 10 * 90 + 50, 800, 1000);
    EXPECT_EQ(first, 10);  // its right part still shows
    EXPECT_EQ(last, 20);
    EXPECT_EQ(FilmstripGeometry::indexAt(12 + 90 + 5, 40, 10), 1);
    EXPECT_FALSE(FilmstripGeometry::indexAt(12 + 87, 40, 10));     // in the gap
    EXPECT_FALSE(FilmstripGeometry::indexAt(12 + 90 + 5, 5, 10));  // above the cell
}

TEST(ThumbGeometry, CornersAndHighlight) {
    const QRectF cell(0, 0, 84, 56);
    // Both dots are placed from the right edge: the flag at the top, 84 - 3 - 15 = 66, and the
    // label at the bottom, 84 - 4 - 8 = 72. Grid cells use larger dots and insets, 6 and 7.
    EXPECT_EQ(ThumbGeometry::flagDot(cell, ThumbStyle::strip()), QRectF(66, 3, 15, 15));
    EXPECT_EQ(ThumbGeometry::labelDot(cell, ThumbStyle::strip()), QRectF(72, 44, 8, 8));
    const QRectF grid(0, 0, 210, 140);
    EXPECT_EQ(ThumbGeometry::flagDot(grid, ThumbStyle::grid()), QRectF(184, 6, 20, 20));
    EXPECT_EQ(ThumbGeometry::labelDot(grid, ThumbStyle::grid()), QRectF(193, 123, 10, 10));
    EXPECT_EQ(ThumbStyle::strip().rejectOpacity, 0.40);
    EXPECT_EQ(ThumbStyle::grid().rejectOpacity, 0.45);
    // Filling a square from a 400 x 267 picture uses the full height, so the part taken is 267
    // wide and the sides are cropped.
    EXPECT_EQ(ThumbGeometry::fillSource({400, 267}, {84, 84}).width(), 267);

    struct Row {
        bool current, inSelection, dimmed, large;
        bool tint;
        double inner;
        bool white;
        double ring;
    };
    // Current wins over selected: white inner line, no tint, and a ring 1 point further out than
    // the line is wide. Large cells get thicker lines, 3 instead of 2.5 for current and 4 instead
    // of 3 for selected.
    const Row rows[] = {
        {true, true, false, false, false, 2.5, true, 3.5},  // current in the selection: no tint
        {true, false, false, true, false, 3, true, 4},     {false, true, false, false, true, 3, false, 0},
        {false, true, false, true, true, 4, false, 0},     {false, false, true, false, false, 0, false, 0},
    };
    for (const Row& row : rows) {
        const auto h = ThumbGeometry::highlight(row.current, row.inSelection, row.dimmed, row.large);
        EXPECT_EQ(h.tint, row.tint);
        EXPECT_EQ(h.innerWidth, row.inner);
        EXPECT_EQ(h.innerWhite, row.white);
        EXPECT_EQ(h.ringOutset, row.ring);
        EXPECT_EQ(h.dimOpacity, row.dimmed ? 0.4 : 1.0);
    }
}

TEST(ZoomGeometry, SharperImageLandingMidZoomEndsTheZoomAtItsTarget) {
    Zoom z;
    z.view.setImages(picture(1838, 1225), {}, std::nullopt, 7);
    z.view.apply({ZoomCommand::Kind::toggle, {}, {}, 1});
    // Long enough for the zoom to be under way, short enough not to finish it. The ASSERT after it
    // stops the test if that does not hold, since the rest would then prove nothing.
    runFor(40);
    ASSERT_TRUE(z.view.animating());
    // Same photo, but the canvas grows from 1838 x 1225 to 3000 x 2000 because no long edge was
    // stated. Values on their way for the old canvas no longer fit, so the view jumps to the
    // target.
    z.view.setImages(picture(1838, 1225), picture(3000, 2000), std::nullopt, 7);
    EXPECT_FALSE(z.view.animating());
    EXPECT_NEAR(z.view.magnification(), 1, 1e-9);
    EXPECT_EQ(z.view.canvasPixels(), QSizeF(3000, 2000));
    EXPECT_NEAR(z.view.visibleCentreFraction().x(), 0.5, 0.01);
    // Waits past the time when the ended zoom's fallback would have come, to show that it no
    // longer moves anything.
    runFor(ZoomScrollView::fallbackMs + 50);
    EXPECT_NEAR(z.view.magnification(), 1, 1e-9);
}

// ------------------------------------------------------------------ zoom key hold

TEST(ZoomHold, RepeatedReleasesOfAHeldKeyDoNotEndTheHold) {
    app();
    LibraryHarness::Fixture fixture;
    Library& lib = fixture.library();
    ZoomHold hold;
    KeyPress up;
    up.type = KeyPress::Type::up;
    // Taken from the library's key map, so the test follows the binding. The ASSERT below makes
    // sure that a key is bound at all.
    up.characters = KeyBindings::of(lib).map().keys.value(KeyAction::zoom);
    ASSERT_FALSE(up.characters.isEmpty());
    EXPECT_FALSE(hold.swallows(up, lib)) << "nothing held";
    // Set directly, as a press one second old, so the test needs neither a key press nor a wait.
    hold.pressed = ZoomHold::Clock::now() - std::chrono::seconds(1);
    // X11 sends a release before each repeated press while the key is held.
    up.isAutoRepeat = true;
    // The repeated release is swallowed, so nothing else reacts to it, yet the press stays
    // recorded and the hold goes on.
    EXPECT_TRUE(hold.swallows(up, lib));
    EXPECT_TRUE(hold.pressed.has_value());
    // Ctrl+Z is undo, never the hold.
    up.isAutoRepeat = false;
    up.modifiers = Qt::ControlModifier;
    EXPECT_FALSE(hold.swallows(up, lib));
    // The third argument says that a text field has the focus. Neither this nor the modifier ends
    // the hold, as the last release shows: it still finds a press to end.
    EXPECT_FALSE(hold.swallows(up, lib, true));
    up.modifiers = {};
    EXPECT_FALSE(hold.swallows(up, lib, true)) << "typing into a text field";
    EXPECT_TRUE(hold.swallows(up, lib));
    EXPECT_FALSE(hold.pressed.has_value());
}

TEST(ZoomGeometry, PinchZoomsAboutThePointAndCancelsAZoomUnderWay) {
    Zoom z;
    z.view.setImages(picture(3000, 2000), {}, std::nullopt, 1);
    // Starts an animated zoom to actual size and leaves it unfinished, so that the pinch has
    // something to cancel.
    z.view.apply({ZoomCommand::Kind::actual, {}, {}, 1});
    ASSERT_TRUE(z.view.animating());
    z.view.setMagnification(1);
    const QPointF anchor(1000, 800);
    const QPointF screen = z.view.toViewport(anchor);
    // The pinch amount is relative: 1 x (1 + 0.25) = 1.25.
    z.view.pinch(0.25, anchor);
    EXPECT_FALSE(z.view.animating());
    EXPECT_NEAR(z.view.magnification(), 1.25, 1e-9);
    EXPECT_NEAR(z.view.toViewport(anchor).x(), screen.x(), 1e-6);
    runFor(ZoomScrollView::fallbackMs + 50);
    EXPECT_NEAR(z.view.magnification(), 1.25, 1e-9) << "the cancelled zoom's fallback does nothing";
}

TEST(ZoomGeometry, LockZoomKeepsTheSpotWhileTheNextPhotosSizeIsStillUnknown) {
    Zoom z;
    ZoomScrollView& v = z.view;
    v.setImages(picture(1500, 1000), picture(6000, 4000), 6000, 1);
    v.setMagnification(1);
    v.scroll({0.1, 0.12});
    const QPointF spot = v.visibleCentreFraction();
    v.lockZoom = true;

    // Shown first with a size read for something else (a pair's smaller RAW):
    // the canvas limits the middle, but the real size brings the spot back.
    v.setImages(picture(1500, 1000), {}, 3000, 2);
    // At magnification 1 half the view is 500 points, so the middle cannot lie left of 500 / 3000
    // = 0.167 on this canvas. On the 6000-point one the limit is 0.083, which leaves the spot near
    // 0.1 reachable.
    EXPECT_GT(v.visibleCentreFraction().x(), spot.x() + 0.05) << "clamped on the smaller canvas meanwhile";
    // The full image's own 6000 x 4000 pixels outrank the stated 3000, and the view returns to the
    // wanted spot rather than to the clamped one.
    v.setImages(picture(1500, 1000), picture(6000, 4000), 3000, 2);
    EXPECT_NEAR(v.visibleCentreFraction().x(), spot.x(), 1e-6);
    EXPECT_NEAR(v.visibleCentreFraction().y(), spot.y(), 1e-6);
    EXPECT_NEAR(v.magnification(), 1, 1e-9);

    // No size known yet: the photo before's is assumed, so 100 % is the
    // preview enlarged at the spot, never the whole preview.
    v.setImages(picture(1500, 1000), {}, std::nullopt, 3);
    EXPECT_EQ(v.canvasPixels(), QSizeF(6000, 4000));
    EXPECT_NEAR(v.magnification(), 1, 1e-9);
    EXPECT_NEAR(v.visibleCentreFraction().x(), spot.x(), 1e-6);
    // The wanted middle is kept apart from the scroll position, so clamping on a canvas of the
    // wrong size does not lose it. A pan by the user clears it, as the old spot is then no longer
    // wanted.
    ASSERT_TRUE(v.keptCentre().has_value());

    // Panned while locked: the new spot is the one the next photo gets.
    v.pan({-200, -100});
    EXPECT_FALSE(v.keptCentre().has_value());
    const QPointF panned = v.visibleCentreFraction();
    // The new canvas is 4000 x 3000. The panned spot, about 0.13 and 0.145, is some 533 and 435
    // points in, beyond half the view both ways, so it is reached without clamping.
    v.setImages(picture(1000, 750), {}, 4000, 4);
    EXPECT_NEAR(v.visibleCentreFraction().x(), panned.x(), 1e-6);
    EXPECT_NEAR(v.visibleCentreFraction().y(), panned.y(), 1e-6);
}

TEST(ZoomGeometry, AnotherScreenScaleKeepsOneImagePixelPerDevicePixel) {
    Zoom z;
    ZoomScrollView& v = z.view;
    v.setImages(picture(1500, 1000), picture(6000, 4000), 6000, 1);
    v.setMagnification(1);
    v.scroll({0.3, 0.6});
    const QPointF spot = v.visibleCentreFraction();
    // Each scale starts from the state the one before left, and the last returns to the first, so
    // an error in any change would carry on into the following checks.
    for (double scale : {2.0, 1.5, 1.0}) {
        v.setBackingScale(scale);
        // Device pixels per image pixel: magnification x scale x canvas points per pixel.
        EXPECT_NEAR(v.magnification() * scale * v.canvasSize().width() / 6000, 1, 1e-9) << scale;
        EXPECT_NEAR(v.visibleCentreFraction().x(), spot.x(), 1e-6) << scale;
        EXPECT_NEAR(v.visibleCentreFraction().y(), spot.y(), 1e-6) << scale;
    }
    // The same change made at fit: the magnification must equal the newly computed fit, not the
    // old number.
    v.setMagnification(v.fitMagnification());
    v.setBackingScale(2);
    EXPECT_FALSE(v.isZoomed()) << "at fit stays at fit";
    EXPECT_NEAR(v.magnification(), v.fitMagnification(), 1e-9);
}

TEST(PhotoWheel, HighResolutionWheelFractionsStepOncePerClick) {
    struct Event {
        double t;
        int angle;      // eighths of a degree
        double pixels;  // 0: none
    };
    struct Row {
        const char* name;
        std::vector<Event> events;
        size_t steps;
        bool precise;
    };
    // Cuts clicks of 120 units into equal fragments, 15 units giving 8 events a click, all turned
    // towards the user. The fragment has to divide 120, or the clicks come out short.
    auto spin = [](int fragment, int clicks, double spacing, double start = 0) {
        std::vector<Event> e;
        const int perClick = 120 / fragment;
        for (int i = 0; i < clicks * perClick; ++i)
            e.push_back({start + i * spacing, -fragment, 0});
        return e;
    };
    // The second run must start later than the first ends, since the events are handled in list
    // order. Here one click of fragments ends at 7 x 0.035 = 0.245 s and the next begins at 1.0.
    auto join = [](std::vector<Event> a, const std::vector<Event>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Row> rows{
        {"line wheel, clicks 0.05 s apart", {{0, -120, 0}, {0.05, -120, 0}, {0.1, -120, 0}}, 3, false},
        {"15-unit fragments of one click", spin(15, 1, 0.035), 1, true},
        {"40-unit fragments of one click", spin(40, 1, 0.035), 1, true},
        {"15-unit fragments of three clicks in one burst", spin(15, 3, 0.01), 3, true},
        {"two clicks of fragments apart", join(spin(15, 1, 0.035), spin(15, 1, 0.035, 1.0)), 2, true},
        {"a whole click amid fragments stays precise", {{0, -15, 0}, {0.02, -120, 0}, {0.04, -15, 0}}, 2, true},
        {"pixel deltas", {{0, -15, -3}, {0.02, -15, -3}}, 1, true},
    };
    for (const Row& row : rows) {
        // A fresh converter for each row, because it remembers having seen a fraction: after one,
        // a whole click of 120 is also reported as precise. A shared one would carry that into the
        // next row.
        WheelDeltas deltas;
        WheelRun run;
        bool precise = true;
        for (const Event& e : row.events) {
            const WheelInput in = deltas.convert(0, e.angle, 0, e.pixels, e.t);
            // Stays true when every event of the row was precise, so a single line event is enough
            // to turn it false.
            precise = precise && in.precise;
            run.wheel.handle(in);
        }
        EXPECT_EQ(run.steps.size(), row.steps) << row.name;
        EXPECT_EQ(precise, row.precise) << row.name;
        for (int s : run.steps)
            EXPECT_EQ(s, +1) << row.name;
    }
    // A line is 40 points of a fraction's wheel: 15 units are 5 points.
    WheelDeltas deltas;
    EXPECT_DOUBLE_EQ(deltas.convert(0, 15, 0, 0, 0).dy, 5);
    // A new converter, since the one above has already seen a fraction. Here 240 units are two
    // whole clicks and come out as 2 lines, not as points.
    EXPECT_DOUBLE_EQ(WheelDeltas().convert(0, 240, 0, 0, 0).dy, 2);
}
