// The map view mode in the real main window, offscreen, on a copied folder
// of real camera JPEGs, some with GPS: its top bar and placement bar, the
// inspector's location section, the drag picture of the filmstrip and the
// preview window a filmstrip click opens in map mode. Screenshots go to the
// build's test-output folder.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/Settings.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/CommonWidgets.h"
#include "views/Filmstrip.h"
#include "views/InspectorPane.h"
#include "views/LocationSection.h"
#include "views/MapCanvas.h"
#include "views/MapPane.h"
#include "views/MapTopBar.h"
#include "views/PlacementBar.h"
#include "views/PreviewWindow.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SmallWidgets.h"
#include "views/core/BrowseLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

#include <gtest/gtest.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using Kind = Panes::Kind;

namespace {

void saveShot(QWidget* widget, const QString& name) {
    runFor(100);
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(widget->grab().save(file)) << qPrintable(file);
}

qint64 idOf(Library& lib, const QString& name) {
    const QList<Photo>& photos = lib.folder().photos();
    for (qsizetype i = 0; i < photos.size(); ++i)
        if (photos[i].name == name)
            return i;
    ADD_FAILURE() << qPrintable(name);
    return -1;
}

// Three phone and camera JPEGs with GPS (Rome, Milan, Germany) and two
// without, copied under short names: G1 … G3, N1, N2.
struct Trip {
    QTemporaryDir root;
    QString folder = root.filePath("Trip");
    // With a track along the 45th parallel from 10° to 11° E beside them.
    explicit Trip(bool track = false) {
        QDir().mkpath(folder);
        const char* files[][2] = {{"jpeg/gps/Apple iPhone 4.jpg", "G1.jpg"},
                                  {"jpeg/gps/HTC Desire.jpg", "G2.jpg"},
                                  {"jpeg/gps/Sony DSC-HX5V (2).jpg", "G3.jpg"},
                                  {"jpeg/camera/Canon EOS 5D.jpg", "N1.jpg"},
                                  {"jpeg/camera/Canon EOS 7D.jpg", "N2.jpg"}};
        for (const auto& f : files)
            EXPECT_TRUE(QFile::copy(TestSupport::fixture(QString::fromUtf8(f[0])), QDir(folder).filePath(f[1])));
        if (!track)
            return;
        QByteArray points;
        for (int i = 0; i <= 20; ++i)
            points += "<trkpt lat=\"45.0\" lon=\"" + QByteArray::number(10.0 + i * 0.05) +
                      "\"><time>2024-06-01T12:" + QByteArray::number(10 + i) + ":00Z</time></trkpt>";
        TestSupport::writeFile(folder, "walk.gpx", "<gpx><trk><trkseg>" + points + "</trkseg></trk></gpx>");
    }
};

// The app on the trip folder, in its window of 1440 × 900.
struct MapWindow {
    Trip trip;
    KelvoApp app{{"kelvo"}};
    explicit MapWindow(bool track = false) : trip(track) {
        app.start();
        lib().places().setAutoMatchGPX(false);
        lib().open(trip.folder, false);
        EXPECT_TRUE(runUntil([&] { return lib().folder().photos().size() == 5 && !lib().folder().isLoading(); }));
        activate();
    }
    // The main window has the keys once it is active and something in it has the focus.
    void activate() {
        app.mainWindow().activateWindow();
        EXPECT_TRUE(runUntil(
            [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == &app.mainWindow(); }));
        runFor(50);
    }
    Library& lib() { return app.library(); }
    SessionView* session() { return app.mainWindow().rootView()->sessionView(); }
    MapPane* pane() { return qobject_cast<MapPane*>(session()->pane(int(Kind::map))); }
    Filmstrip* strip() { return qobject_cast<Filmstrip*>(session()->pane(int(Kind::filmstrip))); }
    InspectorPane* inspector() { return qobject_cast<InspectorPane*>(session()->pane(int(Kind::inspector))); }
    qint64 id(const QString& name) { return idOf(lib(), name); }
    QString key(const QString& name) { return lib().folder().photoKeys()[id(name)]; }
    void key(int qtKey, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QTest::keyClick(to, Qt::Key(qtKey), modifiers);
        runFor(50);
    }
    // Into the map, by its key, until every file's location is read.
    void enterMap() {
        key(Qt::Key_M);
        ASSERT_TRUE(runUntil([&] { return lib().view().mode() == ViewMode::map; }));
        ASSERT_TRUE(
            runUntil([&] { return !lib().locations().locating() && lib().locations().fileLocations().size() == 5; }));
        runFor(50);
    }
    // Closes the preview window a filmstrip click in the map opens.
    void backToMain() {
        app.previewWindow().close();
        activate();
    }
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << qPrintable(w->objectName());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        runFor(50);
    }
    MapCanvas* canvas() { return pane()->map(); }
    // A click on the map, and the wait until it counts as a single click.
    void clickMap(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QSignalSpy clicked(canvas(), &MapCanvas::mapClicked);
        QTest::mouseClick(canvas(), Qt::LeftButton, modifiers, at);
        ASSERT_TRUE(runUntil([&] { return clicked.count() == 1; }));
        runFor(50);
    }
    // Frames every photo with the top bar's "Fit all", waiting out the move.
    void fitAll() {
        click(pane()->topBar()->fitAllButton());
        ASSERT_TRUE(runUntil([&] { return !canvas()->animating(); }));
        runFor(50);
    }
    // Photo keys dropped as text on the map at a point; whether it took them.
    bool drop(const QString& text, QPointF at) {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &dropped);
        runFor(50);
        return enter.isAccepted() && dropped.isAccepted();
    }
    // A point of the map away from every pin and bar.
    QPoint openGround() {
        for (int y = 200; y < canvas()->height() - 120; y += 20)
            for (int x = 60; x < canvas()->width() - 60; x += 20)
                if (!canvas()->pinAt(QPointF(x, y)))
                    return QPoint(x, y);
        ADD_FAILURE() << "no open ground";
        return {};
    }
    // A click on the filmstrip cell of the photo.
    void clickCell(const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        Filmstrip* s = strip();
        const qsizetype index = lib().browse().visible().indexOf(id(name));
        ASSERT_GE(index, 0) << qPrintable(name);
        const QRectF cell = FilmstripGeometry::cellRect(int(index), s->height()).translated(-s->offset(), 0);
        QTest::mouseClick(s, Qt::LeftButton, modifiers, cell.center().toPoint());
        runFor(50);
    }
};

QString shownLabel(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    return l && l->isVisibleTo(root->window()) ? l->text() : QString();
}

}  // namespace

TEST(PlacementBarTexts, SavedWhereAndHint) {
    struct Saved {
        int count, inFiles;
        bool store;
        MarkStorage storage;
        const char* text;
    } saved[] = {
        {1, 0, false, MarkStorage::sidecars, "saved to the XMP sidecars"},
        {5, 3, false, MarkStorage::sidecars, "3 written into the files, 2 to RAW sidecars"},
        {5, 5, false, MarkStorage::sidecars, "written into the photo files"},
        {2, 0, true, MarkStorage::folderFile, "saved in Kelvo.json"},
        {2, 0, true, MarkStorage::library, "saved in Kelvo library"},
        {2, 0, true, MarkStorage::sidecars, "saved in XMP sidecars"},
    };
    for (const Saved& s : saved) {
        PlacedNote note;
        note.count = s.count;
        note.inFiles = s.inFiles;
        EXPECT_EQ(PlacementBar::savedWhere(note, s.store, s.storage), QString::fromUtf8(s.text)) << s.text;
    }
    struct Hint {
        int count, missing;
        const char* text;
    } hints[] = {
        {1, 0, "Alt+click the map to move it"},
        {3, 0, "Alt+click the map to move them all there"},
        {1, 1, "No location \u00B7 click the map to place it"},
        {4, 4, "No location \u00B7 click the map to place them"},
        {3, 1, "1 without location \u00B7 click to place those, Alt+click to move all"},
    };
    for (const Hint& h : hints)
        EXPECT_EQ(PlacementBar::hint(h.count, h.missing), QString::fromUtf8(h.text)) << h.text;
}

TEST(Map, TopBarCountsAndPlacingMode) {
    MapWindow w;
    Library& lib = w.lib();
    // Before the files are read nothing counts as missing.
    w.enterMap();
    MapPane* pane = w.pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(w.session()->paneShown(int(Kind::map)));
    EXPECT_TRUE(w.session()->paneShown(int(Kind::filmstrip)));
    EXPECT_EQ(pane->located().size(), 3u);
    MapTopBar* bar = pane->topBar();
    EXPECT_EQ(bar->status()->text(), "3 on map \u00B7 2 without location");
    EXPECT_FALSE(bar->readingPill()->isVisible());
    EXPECT_FALSE(bar->writingPill()->isVisible());
    EXPECT_FALSE(bar->showAllButton()->isVisible());
    ASSERT_TRUE(bar->showMissingButton()->isVisible());
    EXPECT_EQ(bar->showMissingButton()->text(), "Show 2 without location");
    EXPECT_TRUE(bar->fitAllButton()->isEnabled());
    // A folder without a track has no GPX toggle.
    EXPECT_FALSE(bar->gpxToggle()->isVisible());
    EXPECT_TRUE(bar->heatToggle()->isChecked());
    EXPECT_TRUE(bar->mapStyleButton(false)->isChecked());
    // "Fit all" frames the three located photos: their pins are on the map.
    w.fitAll();
    int pinned = 0;
    for (const MapGroup& g : w.canvas()->pinGroups())
        pinned += int(g.members.size());
    EXPECT_EQ(pinned, 3);
    for (const char* name : {"G1.jpg", "G2.jpg", "G3.jpg"}) {
        const QPointF at = w.canvas()->toScreen(*lib.location(w.key(name)));
        EXPECT_TRUE(w.canvas()->rect().contains(at.toPoint())) << name;
    }
    saveShot(&w.app.mainWindow(), "map-pane.png");

    // Into placing mode: the filmstrip lists the two without a location.
    w.click(bar->showMissingButton());
    EXPECT_TRUE(lib.locations().placing());
    ASSERT_TRUE(runUntil([&] { return lib.browse().visible().size() == 2; }));
    runFor(50);
    EXPECT_TRUE(bar->showAllButton()->isVisible());
    EXPECT_FALSE(bar->showMissingButton()->isVisible());
    PlacementBar* placement = pane->placementBar();
    EXPECT_TRUE(placement->placingRow()->isVisible());
    EXPECT_FALSE(placement->normalRow()->isVisible());
    EXPECT_EQ(shownLabel(placement, "placement.placingTitle"), "2 photos have no location");
    EXPECT_EQ(shownLabel(placement, "placement.placingHint"),
              "Drag photos from the filmstrip onto the map, or select them (click, Ctrl+click, Shift+click) and "
              "click the map.");
    saveShot(&w.app.mainWindow(), "map-placing.png");

    // Selecting one in the filmstrip changes the instruction.
    w.clickCell("N1.jpg", Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return lib.browse().selectedKeys().size() == 1; }));
    runFor(50);
    EXPECT_EQ(shownLabel(placement, "placement.placingTitle"), "Click the map where the selected photo was taken");
    EXPECT_EQ(shownLabel(placement, "placement.placingHint"), "Or drag them onto the map \u00B7 2 without location");
    auto* clear = placement->findChild<QAbstractButton*>("placement.placingClear");
    w.click(clear);
    EXPECT_TRUE(lib.browse().selectedKeys().isEmpty());

    // Escape leaves placing mode, as "Show all photos" does.
    // (The filmstrip click opened the preview, which has the keys now.)
    w.backToMain();
    w.key(Qt::Key_Escape);
    EXPECT_FALSE(lib.locations().placing());
    ASSERT_TRUE(runUntil([&] { return lib.browse().visible().size() == 5; }));
    w.click(bar->showMissingButton());
    ASSERT_TRUE(lib.locations().placing());
    w.click(bar->showAllButton());
    EXPECT_FALSE(lib.locations().placing());

    // The display settings are stored at once and read by the next window.
    EXPECT_FALSE(w.canvas()->heatDiscs().empty());
    w.click(bar->heatToggle());
    EXPECT_EQ(lib.settings().boolValue("mapHeat"), false);
    EXPECT_FALSE(pane->heat());
    EXPECT_TRUE(w.canvas()->heatDiscs().empty());
    w.click(bar->mapStyleButton(true));
    EXPECT_EQ(lib.settings().boolValue("mapSatellite"), true);
    EXPECT_TRUE(pane->satellite());
    EXPECT_TRUE(w.canvas()->satellite());
}

TEST(Map, PlacementBarPlacesAndUndoes) {
    MapWindow w;
    Library& lib = w.lib();
    w.enterMap();
    PlacementBar* bar = w.pane()->placementBar();

    // One target without any location.
    w.clickCell("N1.jpg");
    ASSERT_EQ(lib.currentKey(), w.key("N1.jpg"));
    EXPECT_TRUE(bar->normalRow()->isVisible());
    EXPECT_EQ(shownLabel(bar, "placement.title"), "N1.jpg");
    EXPECT_EQ(shownLabel(bar, "placement.hint"), "No location \u00B7 click the map to place it");
    EXPECT_FALSE(bar->findChild<QAbstractButton*>("placement.remove")->isVisible());
    EXPECT_FALSE(bar->findChild<QAbstractButton*>("placement.clear")->isVisible());

    // A click on the map places it, and only photos without a location.
    w.pane()->placeAt(GeoPoint{46.05108, 14.50513}, {});
    ASSERT_TRUE(runUntil([&] { return bar->noteRow()->isVisible(); }));
    EXPECT_EQ(lib.location(w.key("N1.jpg")), (GeoPoint{46.05108, 14.50513}));
    EXPECT_EQ(shownLabel(bar, "placement.noteTitle"), "Placed 1 photo");
    EXPECT_EQ(shownLabel(bar, "placement.noteWhere"), "saved to the XMP sidecars");
    EXPECT_EQ(shownLabel(bar, "placement.hint"), "Alt+click the map to move it");
    EXPECT_TRUE(bar->findChild<QAbstractButton*>("placement.remove")->isVisible());
    EXPECT_EQ(w.pane()->topBar()->status()->text(), "4 on map \u00B7 1 without location");
    saveShot(&w.app.mainWindow(), "map-placement-bar.png");
    saveShot(bar, "placement-bar.png");
    LibraryHarness::settle(lib);
    EXPECT_EQ(XMP::readLocation(QString::fromUtf8(TestSupport::readAll(QDir(w.trip.folder).filePath("N1.xmp")))),
              (GeoPoint{46.05108, 14.50513}));

    // Undo takes the placing back, also from the sidecar.
    w.click(bar->findChild<QAbstractButton*>("placement.undo"));
    EXPECT_FALSE(lib.location(w.key("N1.jpg")));
    EXPECT_FALSE(bar->noteRow()->isVisible());
    EXPECT_EQ(shownLabel(bar, "placement.hint"), "No location \u00B7 click the map to place it");

    // Three targets: two with camera GPS, one placed by hand.
    w.pane()->placeAt(GeoPoint{46.0, 14.5}, {});
    w.clickCell("G1.jpg");
    w.clickCell("G2.jpg", Qt::ControlModifier);
    w.clickCell("N1.jpg", Qt::ControlModifier);
    w.clickCell("N2.jpg", Qt::ControlModifier);
    ASSERT_EQ(lib.browse().selectedKeys().size(), 4);
    EXPECT_EQ(shownLabel(bar, "placement.title"), "4 selected");
    EXPECT_EQ(shownLabel(bar, "placement.hint"),
              "1 without location \u00B7 click to place those, Alt+click to move all");
    EXPECT_TRUE(bar->findChild<QAbstractButton*>("placement.clear")->isVisible());
    auto* remove = bar->findChild<QAbstractButton*>("placement.remove");
    ASSERT_TRUE(remove->isVisible());
    // Removing acts on every target as one step; camera GPS stays.
    const qsizetype steps = lib.markBook().undoStack().size();
    w.click(remove);
    EXPECT_EQ(lib.markBook().undoStack().size(), steps + 1);
    EXPECT_FALSE(lib.location(w.key("N1.jpg")));
    EXPECT_TRUE(lib.location(w.key("G1.jpg")));
    EXPECT_FALSE(remove->isVisible());
    EXPECT_EQ(shownLabel(bar, "placement.hint"),
              "2 without location \u00B7 click to place those, Alt+click to move all");
    // An Alt-click moves them all, also those with camera GPS.
    w.pane()->placeAt(GeoPoint{45.0, 13.0}, Qt::AltModifier);
    for (const char* name : {"G1.jpg", "G2.jpg", "N1.jpg", "N2.jpg"})
        EXPECT_EQ(lib.location(w.key(name)), (GeoPoint{45.0, 13.0})) << name;
    ASSERT_TRUE(runUntil([&] { return shownLabel(bar, "placement.noteTitle") == "Placed 4 photos"; }));
    w.click(bar->findChild<QAbstractButton*>("placement.clear"));
    EXPECT_TRUE(lib.browse().selectedKeys().isEmpty());
}

TEST(Map, ClicksAndDropsPlacePhotosWithUndo) {
    MapWindow w;
    Library& lib = w.lib();
    w.enterMap();
    w.fitAll();
    MapCanvas* canvas = w.canvas();

    // A plain click on open ground places the current photo, which had none.
    w.clickCell("N1.jpg");
    w.backToMain();
    const QPoint ground = w.openGround();
    const GeoPoint there = *canvas->toLocation(ground);
    w.clickMap(ground, {});
    ASSERT_TRUE(lib.location(w.key("N1.jpg")));
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->latitude, there.latitude, 1e-6);
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->longitude, there.longitude, 1e-6);
    // The next render draws it: four photos on the map.
    ASSERT_TRUE(runUntil([&] { return canvas->photos().size() == 4; }));
    EXPECT_EQ(w.pane()->topBar()->status()->text(), "4 on map \u00B7 1 without location");

    // A plain click elsewhere leaves a located photo where it is; Alt moves it.
    const QPoint elsewhere = ground + QPoint(0, 60);
    ASSERT_FALSE(canvas->pinAt(elsewhere));
    w.clickMap(elsewhere, {});
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->latitude, there.latitude, 1e-6);
    const GeoPoint moved = *canvas->toLocation(elsewhere);
    w.clickMap(elsewhere, Qt::AltModifier);
    runFor(50);
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->latitude, moved.latitude, 1e-6);

    // Ctrl+Z undoes the move, then the placing.
    w.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->latitude, there.latitude, 1e-6);
    w.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(lib.location(w.key("N1.jpg")));

    // Dragging the filmstrip's selection onto the map: both photos move to
    // the drop point, the one with camera GPS too, as one undo step.
    w.clickCell("G2.jpg");
    w.clickCell("N2.jpg", Qt::ControlModifier);
    w.backToMain();
    const QString text = w.strip()->dragText(w.id("N2.jpg"));
    EXPECT_EQ(text.split('\n').size(), 2);
    const GeoPoint before = *lib.location(w.key("G2.jpg"));
    const QPoint target = w.openGround() + QPoint(40, 0);
    const GeoPoint dropped = *canvas->toLocation(target);
    const qsizetype steps = lib.markBook().undoStack().size();
    ASSERT_TRUE(w.drop(text, target));
    for (const char* name : {"G2.jpg", "N2.jpg"}) {
        ASSERT_TRUE(lib.location(w.key(name))) << name;
        EXPECT_NEAR(lib.location(w.key(name))->latitude, dropped.latitude, 1e-6) << name;
    }
    EXPECT_EQ(lib.markBook().undoStack().size(), steps + 1);
    ASSERT_TRUE(runUntil([&] { return w.pane()->placementBar()->noteRow()->isVisible(); }));
    EXPECT_EQ(shownLabel(w.pane()->placementBar(), "placement.noteTitle"), "Placed 2 photos");
    saveShot(&w.app.mainWindow(), "map-dropped.png");
    w.click(w.pane()->placementBar()->findChild<QAbstractButton*>("placement.undo"));
    EXPECT_EQ(lib.location(w.key("G2.jpg")), before);
    EXPECT_FALSE(lib.location(w.key("N2.jpg")));

    // Dropped text that names no photo of the folder changes nothing.
    EXPECT_FALSE(w.drop(QStringLiteral("\n\n"), target));
    w.drop(QStringLiteral("/elsewhere/IMG_1\n") + QDir(w.trip.folder).filePath("nothing"), target);
    EXPECT_EQ(lib.markBook().undoStack().size(), steps);
    EXPECT_FALSE(lib.location(w.key("N2.jpg")));
}

TEST(Map, ClicksSnapToTheGPXTrackWhileItIsShown) {
    MapWindow w(true);
    Library& lib = w.lib();
    ASSERT_TRUE(runUntil([&] { return !lib.locations().gpxPath().isEmpty(); }));
    w.enterMap();
    MapTopBar* bar = w.pane()->topBar();
    ASSERT_TRUE(bar->gpxToggle()->isVisible());
    EXPECT_TRUE(bar->gpxToggle()->isChecked());
    EXPECT_EQ(bar->gpxToggle()->toolTip(),
              "Show the GPX track. A click next to it places the photo on the path; Alt+click moves a photo that "
              "already has a location.");
    ASSERT_TRUE(runUntil([&] { return w.pane()->mapReady(); }));

    w.clickCell("N1.jpg");
    w.backToMain();
    MapCanvas* canvas = w.canvas();
    canvas->lookAt(GeoPoint{45.0, 10.5}, 20000, false);
    runFor(50);
    const QPointF onTrack = canvas->toScreen(GeoPoint{45.0, 10.5});
    // 10 points off the track: placed on it; 20 points off: where clicked.
    const QPoint near = (onTrack + QPointF(0, 10)).toPoint(), far = (onTrack + QPointF(0, 20)).toPoint();
    ASSERT_FALSE(canvas->pinAt(near));
    w.clickMap(near, Qt::AltModifier);
    ASSERT_TRUE(lib.location(w.key("N1.jpg")));
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->latitude, 45.0, 1e-6);
    saveShot(&w.app.mainWindow(), "map-gpx.png");
    ASSERT_FALSE(canvas->pinAt(far));
    w.clickMap(far, Qt::AltModifier);
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->latitude, canvas->toLocation(far)->latitude, 1e-6);
    // With the path hidden a click places exactly where it was made (away
    // from the photo's own pin, which takes the clicks near it).
    w.click(bar->gpxToggle());
    EXPECT_EQ(lib.settings().boolValue("mapGPX"), false);
    const QPoint aside = near + QPoint(200, 0);
    ASSERT_FALSE(canvas->pinAt(aside));
    w.clickMap(aside, Qt::AltModifier);
    EXPECT_NEAR(lib.location(w.key("N1.jpg"))->latitude, canvas->toLocation(aside)->latitude, 1e-6);
    EXPECT_GT(std::abs(lib.location(w.key("N1.jpg"))->latitude - 45.0), 1e-4);

    // Stepping to a photo far outside the view brings it to the middle, at the same distance.
    const double distance = canvas->distance();
    w.clickCell("G3.jpg");
    w.backToMain();
    ASSERT_TRUE(runUntil([&] { return !canvas->animating(); }));
    const QPointF g3 = canvas->toScreen(*lib.location(w.key("G3.jpg")));
    EXPECT_NEAR(g3.x(), canvas->width() / 2.0, 1);
    EXPECT_NEAR(g3.y(), canvas->height() / 2.0, 1);
    EXPECT_NEAR(canvas->distance(), distance, distance * 0.05);
    // One well inside the view leaves the map where it is.
    const MapMath::MapPoint centre = canvas->centre();
    lib.places().setLocation(
        GeoPoint{lib.location(w.key("G3.jpg"))->latitude + 0.01, lib.location(w.key("G3.jpg"))->longitude},
        {lib.folder().photos()[w.id("N2.jpg")]}, false);
    w.clickCell("N2.jpg");
    w.backToMain();
    EXPECT_FALSE(canvas->animating());
    EXPECT_EQ(canvas->centre().x, centre.x);
    EXPECT_EQ(canvas->centre().y, centre.y);
}

TEST(Map, ADoubleClickOnTheMapZoomsAndPlacesNothing) {
    MapWindow w;
    Library& lib = w.lib();
    w.enterMap();
    w.fitAll();
    w.clickCell("N1.jpg");
    w.backToMain();
    MapCanvas* canvas = w.canvas();
    const QPoint ground = w.openGround();
    const double before = canvas->scale();
    QSignalSpy clicked(canvas, &MapCanvas::mapClicked);
    // What the window system sends for a double click: a click, then a
    // second press that comes as a double click, then its release.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, ground);
    QTest::mousePress(canvas, Qt::LeftButton, {}, ground);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, ground);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, ground);
    ASSERT_TRUE(runUntil([&] { return !canvas->animating(); }));
    runFor(QApplication::doubleClickInterval() + 100);
    EXPECT_NEAR(canvas->scale(), before / 2, before * 1e-6);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(lib.location(w.key("N1.jpg")));
}

TEST(Map, PinClicksOpenThePreviewOrZoomIn) {
    MapWindow w;
    Library& lib = w.lib();
    w.enterMap();
    // Two photos far apart under one pin once the map shows the world.
    lib.places().setLocation(GeoPoint{45.5007, 9.1103}, {lib.folder().photos()[w.id("N1.jpg")]}, false);
    lib.places().setLocation(GeoPoint{45.5, 9.2}, {lib.folder().photos()[w.id("N2.jpg")]}, false);
    w.backToMain();
    w.canvas()->setCamera(MapMath::project(GeoPoint{45.5, 9.15}), MapCanvas::worldScale / 16);
    runFor(50);
    std::optional<MapGroup> spread;
    for (const MapGroup& g : w.canvas()->pinGroups())
        if (g.members.size() >= 2)
            spread = g;
    ASSERT_TRUE(spread);
    const QPointF tip = w.canvas()->toScreen(spread->position());
    QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, (tip - QPointF(0, 20)).toPoint());
    ASSERT_TRUE(runUntil([&] { return !w.canvas()->animating(); }));
    runFor(50);
    // Zoomed in: the group's photos stand apart now.
    EXPECT_LT(w.canvas()->scale(), MapCanvas::worldScale / 16);
    EXPECT_FALSE(w.app.previewWindow().isVisible());

    // A pin of one photo makes it current and opens its preview.
    std::optional<MapGroup> single;
    for (const MapGroup& g : w.canvas()->pinGroups())
        if (g.members.size() == 1 && lib.folder().photos()[g.cover].name == "N2.jpg")
            single = g;
    ASSERT_TRUE(single);
    const QPointF at = w.canvas()->toScreen(single->position());
    QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, (at - QPointF(0, 20)).toPoint());
    ASSERT_TRUE(runUntil([&] { return w.app.previewWindow().isVisible(); }));
    EXPECT_EQ(lib.currentKey(), w.key("N2.jpg"));
}

TEST(Map, InspectorLocationSection) {
    Trip trip;
    KelvoApp app({"kelvo"});
    app.start();
    Library& lib = app.library();
    lib.places().setAutoMatchGPX(false);
    app.mainWindow().activateWindow();
    runFor(100);
    SessionView* session = app.mainWindow().rootView()->sessionView();
    auto* inspector = qobject_cast<InspectorPane*>(session->pane(int(Kind::inspector)));
    ASSERT_NE(inspector, nullptr);
    LocationSection* section = inspector->locationSection();
    ASSERT_NE(section, nullptr);

    // No folder: "—" and the offer to place.
    EXPECT_EQ(section->mapButton()->text(), "Place on map");
    EXPECT_TRUE(section->note()->isVisibleTo(section));
    EXPECT_EQ(section->note()->text(), "\u2014");
    EXPECT_EQ(section->mapButton()->toolTip(), "Map of all photos (M)");

    lib.open(trip.folder, false);
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 5 && !lib.folder().isLoading(); }));
    lib.click(idOf(lib, "G1.jpg"), {});
    runFor(50);
    ASSERT_EQ(lib.currentPhoto()->name, "G1.jpg");

    // The button opens the map, which reads the files; there the section
    // keeps only the coordinates and their source.
    QTest::mouseClick(section->mapButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return lib.view().mode() == ViewMode::map; }));
    ASSERT_TRUE(runUntil([&] { return !lib.locations().locating() && lib.locations().fileLocations().size() == 5; }));
    runFor(50);
    EXPECT_FALSE(section->mapButton()->isVisible());
    EXPECT_EQ(section->miniMap(), nullptr);
    EXPECT_EQ(section->coordinates()->text(), "41.85300\u00B0 N, 12.48883\u00B0 E");
    EXPECT_EQ(section->source()->text(), "From the photo file");

    // Back in the loupe: the mini map, the coordinates and "Open map".
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M);
    ASSERT_TRUE(runUntil([&] { return lib.view().mode() == ViewMode::loupe; }));
    runFor(50);
    EXPECT_TRUE(section->mapButton()->isVisible());
    EXPECT_EQ(section->mapButton()->text(), "Open map");
    ASSERT_NE(section->miniMap(), nullptr);
    EXPECT_TRUE(section->miniMap()->isVisible());
    EXPECT_EQ(section->miniMap()->height(), 140);
    MapCanvas* mini = section->miniMap()->canvas();
    EXPECT_NEAR(mini->distance(), 3000, 1);
    const QPointF spot = mini->toScreen(GeoPoint{41.853, 12.4888333});
    EXPECT_NEAR(spot.x(), mini->width() / 2.0, 1);
    EXPECT_NEAR(spot.y(), mini->height() / 2.0, 1);
    inspector->scrollArea()->ensureWidgetVisible(section);
    saveShot(inspector, "inspector-location.png");

    // The zoom chosen on the mini map stays for the next located photo.
    QWheelEvent wheel(QPointF(mini->width() / 2.0, mini->height() / 2.0), mini->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(mini, &wheel);
    ASSERT_TRUE(runUntil([&] { return std::abs(section->miniMap()->distance() - 3000) > 10; }));
    const double chosen = section->miniMap()->distance();
    lib.click(idOf(lib, "G2.jpg"), {});
    runFor(50);
    ASSERT_NE(section->miniMap(), nullptr);
    EXPECT_NEAR(section->miniMap()->canvas()->distance(), chosen, chosen * 0.01);
    const QPointF milan =
        section->miniMap()->canvas()->toScreen(*lib.location(lib.folder().photos()[idOf(lib, "G2.jpg")]));
    EXPECT_NEAR(milan.x(), mini->width() / 2.0, 1);

    // A photo whose file holds none: "No location"; placed, its sidecar.
    lib.click(idOf(lib, "N1.jpg"), {});
    runFor(50);
    EXPECT_EQ(section->note()->text(), "No location");
    EXPECT_EQ(section->mapButton()->text(), "Place on map");
    EXPECT_EQ(section->miniMap(), nullptr);
    lib.places().setLocation(GeoPoint{46.05108, 14.50513}, lib.places().targetPhotos(), true);
    ASSERT_TRUE(runUntil([&] { return section->source()->isVisible(); }));
    EXPECT_EQ(section->source()->text(), "From the XMP sidecar");
    EXPECT_EQ(section->coordinates()->text(), "46.05108\u00B0 N, 14.50513\u00B0 E");
}

TEST(Map, DragPictureShowsTheCount) {
    QImage thumb(120, 80, QImage::Format_RGB32);
    thumb.fill(QColor(200, 40, 40));
    const QPixmap one = DragBadge::render(thumb, 1, 1.0);
    const QPixmap twelve = DragBadge::render(thumb, 12, 1.0);
    const QPixmap grey = DragBadge::render(QImage(), 12, 1.0);
    EXPECT_EQ(one.size(), QSize(88, 64));
    const QRectF card = DragBadge::cardRect();
    const QImage a = one.toImage(), b = twelve.toImage(), c = grey.toImage();
    // The card: the picture, or the dark grey fill; a white border.
    EXPECT_EQ(QColor(a.pixel(card.center().toPoint())), QColor(200, 40, 40));
    EXPECT_EQ(QColor(c.pixel(card.center().toPoint())), QColor(38, 38, 38));
    EXPECT_EQ(QColor(a.pixel(QPoint(int(card.center().x()), int(card.top()) + 1))), QColor(Qt::white));
    // The count capsule over the top trailing corner, only from 2 photos.
    const QPoint corner(int(card.right()) + 2, int(card.top()) - 2);
    EXPECT_EQ(qAlpha(a.pixel(corner)), 0);
    EXPECT_EQ(QColor(b.pixel(corner)).rgb(), QColor(90, 169, 255).rgb());
    EXPECT_EQ(QColor(c.pixel(corner)).rgb(), QColor(90, 169, 255).rgb());
    twelve.save(QDir(TestSupport::outputFolder()).filePath("drag-badge.png"));
}

TEST(Map, FilmstripClickInMapModeOpensThePreview) {
    MapWindow w;
    w.enterMap();
    PreviewWindow& preview = w.app.previewWindow();
    EXPECT_FALSE(preview.isVisible());
    w.clickCell("G2.jpg");
    ASSERT_TRUE(runUntil([&] { return preview.isVisible(); }));
    EXPECT_EQ(w.lib().currentKey(), w.key("G2.jpg"));
    EXPECT_EQ(preview.windowTitle(), "G2.jpg");
    w.backToMain();
    // In the loupe a click only makes the photo current.
    w.key(Qt::Key_M);
    ASSERT_EQ(w.lib().view().mode(), ViewMode::loupe);
    w.clickCell("G3.jpg");
    EXPECT_EQ(w.lib().currentKey(), w.key("G3.jpg"));
    runFor(100);
    EXPECT_FALSE(preview.isVisible());
}

int main(int argc, char** argv) {
    // Nothing in the background changes marks or locations meanwhile.
    return WindowTests::runWithSettings(argc, argv, R"({"analyzeAutomatically": false, "autoMatchGPX": false})");
}
