// The compare view in the real main window: a folder of camera JPEGs copied
// from the samples, compare entered and driven with the keyboard and the
// mouse, the shared zoom at 100 % with every cell's full resolution, and
// screenshots of two and four photos under build/test-output.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "imaging/ImagePipeline.h"
#include "imaging/PhotoInfo.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "platform/Settings.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"
#include "views/CompareView.h"
#include "views/CompareZoomView.h"
#include "views/RootView.h"
#include "views/SessionView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace LibraryHarness;

namespace {

QApplication& app() {
    return ViewsApp::instance("views_compare_test");
}

// Six camera photos copied into a folder of the test's own.
QString copyShoot(const QTemporaryDir& root, int count) {
    const QString folder = root.filePath("Shoot");
    QDir().mkpath(folder);
    const QDir camera(TestSupport::fixture("jpeg/camera"));
    const QStringList all = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    for (int i = 0; i < count && i < all.size(); ++i)
        QFile::copy(camera.filePath(all[i]), QDir(folder).filePath(all[i]));
    return folder;
}

void save(QWidget& window, const QString& name) {
    runFor(100);
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(window.grab().save(file)) << qPrintable(file);
}

void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code), mods);
    // The key's action runs on the next turn of the event loop.
    runFor(1);
}

QString currentName(Library& lib) {
    const auto photo = lib.currentPhoto();
    return photo ? photo->name : QString();
}

QStringList setNames(Library& lib) {
    QStringList out;
    for (qint64 id : lib.screen().compareIndices())
        out << lib.folder().photos()[id].name;
    return out;
}

bool allShown(CompareView* view, int n) {
    if (view->cellCount() != n)
        return false;
    for (int k = 0; k < n; ++k)
        if (!view->cell(k)->hasDisplay())
            return false;
    return true;
}

// Every slot shows the photo of the set at its place, with an image.
bool showsSet(CompareView* view, Library& lib) {
    const QList<qint64> ids = lib.screen().compareIndices();
    if (!allShown(view, int(ids.size())))
        return false;
    for (int k = 0; k < ids.size(); ++k)
        if (view->cell(k)->url() != lib.folder().photos()[ids[k]].displayURL)
            return false;
    return true;
}

}  // namespace

TEST(CompareView, KeysMouseAndSharedZoom) {
    app();
    QTemporaryDir root;
    const QString folder = copyShoot(root, 6);
    KelvoApp kelvo({"kelvo", folder});
    kelvo.start();
    MainWindow& main = kelvo.mainWindow();
    Library& lib = kelvo.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 6 && !lib.folder().isLoading(); }));
    main.resize(1280, 800);
    main.activateWindow();
    runFor(200);
    SessionView* session = main.rootView()->sessionView();
    auto* compare = qobject_cast<CompareView*>(session->pane(int(Panes::Kind::compare)));
    ASSERT_NE(compare, nullptr);
    const QStringList names = lib.folder().photoKeys().isEmpty() ? QStringList() : [&] {
        QStringList n;
        for (const Photo& p : lib.folder().photos())
            n << p.name;
        return n;
    }();

    // C on the first photo: it and the next, side by side.
    ASSERT_EQ(currentName(lib), names[0]);
    key(Qt::Key_C);
    ASSERT_TRUE(runUntil([&] { return lib.view().mode() == ViewMode::compare; }));
    EXPECT_TRUE(session->paneShown(int(Panes::Kind::compare)));
    EXPECT_EQ(setNames(lib), (QStringList{names[0], names[1]}));
    ASSERT_TRUE(runUntil([&] { return allShown(compare, 2); }));
    EXPECT_EQ(compare->zoomText(), "Fit");
    EXPECT_EQ(CompareView::keysText(), "← → choose · Space next burst · Backspace drop · Z 100% · Esc back");
    EXPECT_EQ(compare->cell(0)->pillTexts().value(0), names[0]);
    // Two slots share the width, with 8 around and between them.
    const int w = compare->width(), h = compare->height();
    EXPECT_NEAR(compare->cell(0)->geometry().width(), (w - 24) / 2.0, 1);
    EXPECT_EQ(compare->cell(0)->geometry().height(), h - 16);
    EXPECT_NEAR(compare->cell(1)->geometry().left(), 16 + (w - 24) / 2.0, 1);
    save(main, "compare-2.png");
    // Full resolution is not asked for at fit.
    EXPECT_EQ(compare->cell(0)->fullRequests() + compare->cell(1)->fullRequests(), 0);

    // → and ← move within the set and stop at its ends.
    key(Qt::Key_Right);
    EXPECT_EQ(currentName(lib), names[1]);
    key(Qt::Key_Right);
    EXPECT_EQ(currentName(lib), names[1]);
    key(Qt::Key_Left);
    EXPECT_EQ(currentName(lib), names[0]);
    // Space: the next two photos.
    key(Qt::Key_Space);
    EXPECT_EQ(setNames(lib), (QStringList{names[2], names[3]}));
    EXPECT_EQ(currentName(lib), names[2]);
    // A click on a cell makes its photo current.
    ASSERT_TRUE(runUntil([&] { return allShown(compare, 2); }));
    QTest::mouseClick(compare->cell(1)->zoomView(), Qt::LeftButton, {}, compare->cell(1)->rect().center());
    runFor(1);
    EXPECT_EQ(currentName(lib), names[3]);
    key(Qt::Key_Escape);
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);

    // Four selected photos: a 2 x 2 grid.
    QSet<QString> four;
    for (int i = 1; i <= 4; ++i)
        four << lib.folder().photoKeys()[i];
    lib.setSelectedKeys(four);
    key(Qt::Key_C);
    ASSERT_TRUE(runUntil([&] { return allShown(compare, 4); }));
    EXPECT_EQ(setNames(lib), (QStringList{names[1], names[2], names[3], names[4]}));
    // The current photo was in the set: it stays current.
    EXPECT_EQ(currentName(lib), names[3]);
    EXPECT_NEAR(compare->cell(3)->geometry().width(), (w - 24) / 2.0, 1);
    EXPECT_NEAR(compare->cell(3)->geometry().height(), (h - 24) / 2.0, 1);
    save(main, "compare-4.png");

    // Z: 100 % in every cell, each with its full resolution, the same photo point in the middle of each.
    key(Qt::Key_Z);
    EXPECT_EQ(lib.view().compareZoom(), (CompareZoom{1.0, {0.5, 0.5}}));
    ASSERT_TRUE(runUntil([&] {
        for (int k = 0; k < 4; ++k)
            if (!compare->cell(k)->hasFull())
                return false;
        return true;
    }));
    EXPECT_EQ(compare->zoomText(), "100%");
    // Drag in one cell: every cell follows.
    CompareZoomView* first = compare->cell(0)->zoomView();
    const QPoint mid = first->rect().center();
    QTest::mousePress(first, Qt::LeftButton, {}, mid);
    QTest::mouseMove(first, mid + QPoint(-40, -30));
    QTest::mouseRelease(first, Qt::LeftButton, {}, mid + QPoint(-40, -30));
    runFor(1);
    const QPointF centre = lib.view().compareZoom().center;
    EXPECT_GT(centre.x(), 0.5);
    EXPECT_GT(centre.y(), 0.5);
    for (int k = 0; k < 4; ++k) {
        CompareZoomView* v = compare->cell(k)->zoomView();
        const QRectF r = v->photoRect();
        // Photos larger than their cell at 100 % are drawn at one image pixel per screen pixel.
        if (v->pixels().width() > v->width() && v->pixels().height() > v->height()) {
            EXPECT_NEAR(r.width(), v->pixels().width(), 0.5) << k;
            const QPointF at = v->photoPoint(QPointF(v->width() / 2.0, v->height() / 2.0));
            EXPECT_NEAR(at.x(), centre.x(), 0.01) << k;
            EXPECT_NEAR(at.y(), centre.y(), 0.01) << k;
        }
    }
    save(main, "compare-4-zoomed.png");
    // A plain wheel pans, Ctrl and the wheel zooms around the pointer.
    QWheelEvent wheel(QPointF(mid), first->mapToGlobal(QPointF(mid)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(first, &wheel);
    runFor(1);
    EXPECT_NEAR(*lib.view().compareZoom().scale, 1.05, 1e-9);
    // Z again: back to fit.
    key(Qt::Key_Z);
    EXPECT_EQ(lib.view().compareZoom(), CompareZoom{});
    // Backspace drops the current photo; the one after it takes its place.
    key(Qt::Key_Backspace);
    EXPECT_EQ(setNames(lib), (QStringList{names[2], names[3], names[4]}));
    EXPECT_EQ(currentName(lib), names[2]);
    ASSERT_TRUE(runUntil([&] { return allShown(compare, 3); }));
    EXPECT_EQ(compare->cell(3), nullptr);
    key(Qt::Key_Escape);
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
}

// 100 % means the photo's own pixels: a cell's long edge is the one the
// image pipeline's info gives (the DNG's crop), not the size of the file's
// first image entry (the whole sensor area, or in other RAW files a small
// thumbnail), as a plain image reader would give it.
TEST(CompareView, TheLongEdgeIsThePhotosOwn) {
    app();
    QTemporaryDir root;
    const QString folder = root.filePath("Raws");
    QDir().mkpath(folder);
    for (const char* name : {"dng/colorchart.dng", "nikon-nef/Issue 247-1.nef"})
        ASSERT_TRUE(QFile::copy(TestSupport::fixture(QString("raw/") + name),
                                QDir(folder).filePath(QFileInfo(name).fileName())));
    ASSERT_EQ(QImageReader(QDir(folder).filePath("colorchart.dng")).size(), QSize(1888, 1182));
    KelvoApp kelvo({"kelvo", folder});
    kelvo.start();
    MainWindow& main = kelvo.mainWindow();
    Library& lib = kelvo.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 2 && !lib.folder().isLoading(); }));
    main.activateWindow();
    runFor(100);
    auto* compare = qobject_cast<CompareView*>(main.rootView()->sessionView()->pane(int(Panes::Kind::compare)));
    ASSERT_NE(compare, nullptr);
    lib.select(0);
    key(Qt::Key_C);
    ASSERT_TRUE(runUntil([&] { return lib.view().mode() == ViewMode::compare && compare->cellCount() == 2; }));
    // The long edges exiftool gives: the chart's DefaultCropSize, the NEF's image.
    const QHash<QString, int> expected{{"colorchart.dng", 1734}, {"Issue 247-1.nef", 3008}};
    for (int k = 0; k < 2; ++k) {
        CompareCell* cell = compare->cell(k);
        ASSERT_TRUE(runUntil([&] { return cell->longEdge().has_value(); }))
            << k << " " << qPrintable(cell->url()) << " failed " << cell->failed();
        const QString name = QFileInfo(cell->url()).fileName();
        EXPECT_EQ(cell->longEdge(), expected.value(name)) << qPrintable(name);
    }
}

// A slot that moves on to another photo never shows a late result of the one
// before, and a photo whose full resolution cannot be decoded is asked for
// once, however often the zoomed cell redraws.
TEST(CompareView, LateResultsAndFailedFullResolution) {
    app();
    QTemporaryDir root;
    const QString folder = copyShoot(root, 6);
    // Known once the folder is open: the second photo of the list.
    auto broken = std::make_shared<QString>();
    std::atomic<int> brokenDecodes{0};
    // The standard decoders, except that the second file's full resolution
    // fails the way an unsupported RAW does.
    ImagePipeline::Decoders decoders = ImagePipeline::Decoders::standard();
    const auto standardFull = decoders.fullResolution;
    // And one file's decode is held until the test opens the gate.
    auto held = std::make_shared<QString>();
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto heldStarted = std::make_shared<std::atomic<bool>>(false);
    auto heldDone = std::make_shared<std::atomic<bool>>(false);
    // The rest wait at a second gate, so the held result lands first.
    auto later = std::make_shared<std::atomic<bool>>(true);
    decoders.fullResolution = [standardFull, broken, held, gate, heldStarted, heldDone, later,
                               &brokenDecodes](const QString& url) {
        if (url == *broken) {
            ++brokenDecodes;
            return std::optional<SourcedImage>();
        }
        if (url == *held) {
            heldStarted->store(true);
            while (!gate->load())
                QThread::msleep(5);
            auto picture = standardFull(url);
            heldDone->store(true);
            return picture;
        }
        while (!later->load())
            QThread::msleep(5);
        return standardFull(url);
    };
    ImagePipeline pipeline(2000, decoders);
    QTemporaryDir config;
    Settings settings(config.filePath("settings.json"));
    Library lib(settings, pipeline);
    lib.open(folder, false);
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 6 && !lib.folder().isLoading(); }));
    *broken = lib.folder().photos()[1].displayURL;
    const std::unique_ptr<CompareView> made(CompareView::make(lib));
    CompareView& view = *made;
    view.resize(1000, 700);
    view.show();
    lib.select(0);
    lib.setMode(ViewMode::compare);
    ASSERT_TRUE(runUntil([&] { return allShown(&view, 2); }));
    EXPECT_EQ(view.cell(1)->url(), *broken);
    lib.screen().setCompareZoom(CompareZoom{1.0, {0.5, 0.5}});
    ASSERT_TRUE(runUntil([&] { return view.cell(0)->hasFull() && brokenDecodes.load() >= 1; }));
    runFor(200);
    // Pans redraw the zoomed cells many times.
    for (int i = 0; i < 30; ++i) {
        lib.screen().setCompareZoom(CompareZoom{1.0, {0.4 + i * 0.005, 0.5}});
        runFor(1);
    }
    runFor(300);
    EXPECT_EQ(brokenDecodes.load(), 1);
    EXPECT_FALSE(view.cell(1)->hasFull());
    EXPECT_TRUE(view.cell(1)->hasDisplay());

    // A slot that moves on while its full resolution decodes: the late
    // result of the old photo is dropped, and the slot loads its new photo's.
    lib.screen().compareNextSet();  // photos 2 and 3
    ASSERT_TRUE(runUntil([&] { return showsSet(&view, lib); }));
    *held = view.cell(0)->url();
    later->store(false);
    // Nothing from the cache: the loupe may have decoded it ahead.
    pipeline.fullRes.removeAllObjects();
    lib.screen().setCompareZoom(CompareZoom{1.0, {0.5, 0.5}});
    ASSERT_TRUE(runUntil([&] { return heldStarted->load(); }));
    lib.screen().compareNextSet();  // photos 4 and 5, while photo 2 still decodes
    lib.screen().setCompareZoom(CompareZoom{1.0, {0.5, 0.5}});
    ASSERT_TRUE(runUntil([&] { return showsSet(&view, lib); }));
    gate->store(true);
    ASSERT_TRUE(runUntil([&] { return heldDone->load(); }));
    runFor(200);
    // Photo 2's image arrived for a slot that shows photo 4 now: not taken.
    EXPECT_FALSE(view.cell(0)->hasFull());
    later->store(true);
    ASSERT_TRUE(runUntil([&] { return view.cell(0)->hasFull() && view.cell(1)->hasFull(); }));
    const auto fileSize = [](const QString& url) {
        QImageReader reader(url);
        reader.setAutoTransform(true);
        return reader.read().size();
    };
    ASSERT_NE(fileSize(*held), fileSize(view.cell(0)->url())) << "the photos must differ in size";
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(view.cell(k)->url(), lib.folder().photos()[lib.screen().compareIndices()[k]].displayURL);
        // The drawn full image is this photo's.
        EXPECT_EQ(view.cell(k)->zoomView()->pixels().toSize(), fileSize(view.cell(k)->url())) << k;
        // Larger than the display image at 100 %: the full resolution is drawn.
        const QSize size = fileSize(view.cell(k)->url());
        if (size.width() * 0.95 > 2000 || size.height() * 0.95 > 2000) {
            EXPECT_TRUE(view.cell(k)->zoomView()->drawsFull()) << k;
        }
    }
}
