// The Match GPX sheet, offscreen, on a folder of real JPEGs whose capture
// times exiftool wrote and a GPX track of the folder: what it previews,
// what its controls and Place store through the Library, and the sheet as
// the window presents it for the menu item. Screenshots go to the build's
// test-output folder.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/GPXNoteBar.h"
#include "views/GPXSheet.h"
#include "views/Theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <QLayout>

using namespace LibraryHarness;

namespace {

// An ASSERT in a helper ends only the helper, so a failed save or a failed exiftool run is
// reported while the calling test carries on.
void shoot(const QString& path, const char* date) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 110));
    ASSERT_TRUE(image.save(path, "JPEG"));
    // Runs exiftool and waits for it; a program that can't be started gives a negative code, so
    // the comparison with 0 fails then too. Without -overwrite_original a backup copy of each JPEG
    // would stay beside it in the folder.
    ASSERT_EQ(QProcess::execute("exiftool",
                                {"-q", "-overwrite_original", QStringLiteral("-DateTimeOriginal=%1").arg(date), path}),
              0);
}

// The condition the tests wait on before they trust a count. An empty folder counts as not read
// yet, so the wait can't end before the photos are listed.
bool everyPhotoRead(Library& lib) {
    if (lib.details().readingMeta() || lib.folder().isLoading() || lib.folder().photos().isEmpty())
        return false;
    // Each photo is looked up as well, because "not reading" is also true before the reading has
    // begun.
    for (const QString& key : lib.folder().photoKeys())
        if (!lib.details().meta().contains(key))
            return false;
    return true;
}

// Builds a track of 31 points, one a minute with both ends included, going north from 46.000 to
// 46.030 at a fixed longitude. A photo taken at 12:05 falls on point 5, latitude 46.005.
QByteArray walk(const QDateTime& from) {
    QByteArray points;
    for (int i = 0; i <= 30; ++i) {
        // GPX times are in UTC while the photos carry plain local times. Converting from local
        // time here lets the two line up in whatever time zone the test runs.
        const QDateTime at = from.addSecs(i * 60).toUTC();
        points += "<trkpt lat=\"" + QByteArray::number(46.0 + i * 0.001) + "\" lon=\"14.5\"><time>" +
                  at.toString(Qt::ISODate).toLatin1() + "</time></trkpt>";
    }
    return "<gpx><trk><trkseg>" + points + "</trkseg></trk></gpx>";
}

// A missing button is recorded as a failure but still returned as null, so a test that keeps the
// pointer asserts it before use.
QAbstractButton* button(QWidget* sheet, const char* name) {
    auto* b = sheet->findChild<QAbstractButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

// A missing label reads as an empty string, so the comparison with the expected text fails instead
// of crashing.
QString labelText(QWidget* sheet, const char* name) {
    auto* l = sheet->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

void saveShot(QWidget* widget, const QString& name) {
    // Lets the event loop run briefly so that pending layout and painting are done before the
    // grab.
    runFor(100);
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(widget->grab().save(file)) << qPrintable(file);
}

// Four photos, three of them during the walk (one of those already placed
// in its sidecar), one hours later; the track covers 12:00 to 12:30 of the
// photos' local time.
struct Walk {
    // The folder is deleted with this object, so each test declares its Walk first: it is then
    // destroyed last, after the library that has the folder open.
    QTemporaryDir folder;
    Walk() {
        shoot(folder.filePath("A_1.jpg"), "2024:06:01 12:05:00");
        shoot(folder.filePath("A_2.jpg"), "2024:06:01 12:10:00");
        shoot(folder.filePath("A_3.jpg"), "2024:06:01 12:20:00");
        shoot(folder.filePath("A_4.jpg"), "2024:06:01 18:00:00");
        // Degrees and decimal minutes: 45,30 N and 13,30 E are 45.5 and 13.5. That is away from
        // the track, which has A_3 at 46.020 and 14.5 at 12:20.
        const QString placed =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
            "exif:GPSLatitude=\"45,30.000000N\" exif:GPSLongitude=\"13,30.000000E\"/>"
            "</rdf:RDF></x:xmpmeta>";
        TestSupport::writeFile(folder.path(), "A_3.xmp", placed.toUtf8());
        TestSupport::writeFile(folder.path(), "walk.gpx",
                               walk(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime)));
    }
};

}  // namespace

TEST(GPXSheet, PreviewsAndPlacesTheFoldersTrackAsOneStep) {
    Walk w;
    Fixture f;
    // Has to be off before the folder opens; otherwise the track would place the photos on opening
    // and leave the sheet nothing to preview.
    f.settings().set(QStringLiteral("autoMatchGPX"), false);
    ASSERT_TRUE(f.openAndWait(w.folder.path()));
    Library& lib = f.library();
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib) && !lib.locations().folderGPX().isEmpty(); }));

    // Declared before the sheet because the callback holds a reference to it.
    bool dismissed = false;
    GPXSheet sheet(lib, [&] { dismissed = true; });
    sheet.show();
    runFor(50);
    EXPECT_EQ(sheet.width(), 520);
    EXPECT_EQ(sheet.files(), QStringList{w.folder.filePath("walk.gpx")});
    EXPECT_TRUE(labelText(&sheet, "gpx.points").startsWith("31 points \u00B7 "));
    // A_1 and A_2 are the two to place, A_3 is the one already located, and A_4 at 18:00 lies
    // outside the track and is only part of the total.
    EXPECT_EQ(labelText(&sheet, "gpx.preview"),
              "2 of 4 photos will be placed. 1 photo taken during this track already has a location and stays as it "
              "is.");
    QAbstractButton* place = button(&sheet, "gpx.place");
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->text(), "Place 2 Photos");
    EXPECT_TRUE(place->isEnabled());
    saveShot(&sheet, "gpx-sheet.png");

    // Unticking takes the placed one in too; ticking again leaves it.
    auto* only = sheet.findChild<QCheckBox*>("gpx.onlyMissing");
    ASSERT_NE(only, nullptr);
    // A click goes to the widget's centre by default, which on a wide check box can miss both box
    // and text; 8 pixels from the left edge hits the box.
    QTest::mouseClick(only, Qt::LeftButton, {}, QPoint(8, only->height() / 2));
    EXPECT_FALSE(only->isChecked());
    EXPECT_EQ(place->text(), "Place 3 Photos");
    EXPECT_EQ(labelText(&sheet, "gpx.preview"), "3 of 4 photos will be placed.");
    // The choice is stored as soon as the box changes, without waiting for Place.
    EXPECT_EQ(lib.settings().boolValue("gpxOnlyMissing"), false);
    QTest::mouseClick(only, Qt::LeftButton, {}, QPoint(8, only->height() / 2));

    // Six hours shifted, only the late photo lies in the track.
    auto* offset = sheet.findChild<QDoubleSpinBox*>("gpx.offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->text(), "0 h");
    // 18:00 less six hours is 12:00, exactly the first point, so the ends of the track count as
    // inside. The other three move to between 06:05 and 06:20 and drop out.
    offset->setValue(-6);
    EXPECT_EQ(offset->text(), "-6.0 h");
    EXPECT_EQ(place->text(), "Place 1 Photos");
    EXPECT_EQ(lib.settings().doubleValue("gpxOffsetHours"), -6.0);
    // Now the photos fall at 13:35, 13:40, 13:50 and 19:30, all after the track's end at 12:30.
    offset->setValue(1.5);
    EXPECT_EQ(offset->text(), "+1.5 h");
    EXPECT_EQ(labelText(&sheet, "gpx.preview"), "No photos were taken while this track was recorded.");
    EXPECT_FALSE(place->isEnabled());
    // Back to no shift, so that Place acts on A_1 and A_2 again.
    offset->setValue(0);

    QTest::mouseClick(place, Qt::LeftButton);
    EXPECT_EQ(labelText(&sheet, "gpx.result"), "\u2714 2 photos placed \u00B7 Ctrl+Z undoes");
    EXPECT_EQ(button(&sheet, "gpx.cancel")->text(), "Done");
    EXPECT_FALSE(place->isEnabled());
    // Two photos were placed but there is one undo step, so a single undo must take back both.
    EXPECT_EQ(lib.markBook().undoStack().size(), 1);
    // Counts the photos that have a location: the two just placed and A_3 from its sidecar make 3.
    // After the undo only the sidecar's remains.
    int located = 0;
    for (const Photo& p : lib.folder().photos())
        located += lib.location(p) ? 1 : 0;
    EXPECT_EQ(located, 3);
    saveShot(&sheet, "gpx-sheet-placed.png");
    lib.marks().undo();
    located = 0;
    for (const Photo& p : lib.folder().photos())
        located += lib.location(p) ? 1 : 0;
    EXPECT_EQ(located, 1);

    QTest::mouseClick(button(&sheet, "gpx.cancel"), Qt::LeftButton);
    EXPECT_TRUE(dismissed);
}

TEST(GPXSheet, TheWindowPresentsItForTheMenuItem) {
    Walk w;
    KelvoApp app({"kelvo"});
    app.start();
    Library& lib = app.library();
    lib.places().setAutoMatchGPX(false);
    lib.open(w.folder.path(), false);
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib) && !lib.locations().folderGPX().isEmpty(); }));
    // The track was found after the window started, so the menus are refreshed before the item's
    // enabled state is checked.
    app.menus().refresh();
    QAction* item = app.menus().action(QStringLiteral("Match GPX Track…"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(runUntil([&] { return app.mainWindow().findChild<GPXSheet*>() != nullptr; }));
    auto* sheet = app.mainWindow().findChild<GPXSheet*>();
    EXPECT_EQ(lib.view().sheet(), (AppSheet{.kind = AppSheet::Kind::gpx}));
    app.mainWindow().resize(1200, 760);
    saveShot(&app.mainWindow(), "gpx-sheet-window.png");
    // Presenting the sheet has stored nothing. This also shows that no automatic matching ran, so
    // the step counted after Return is the sheet's own.
    EXPECT_TRUE(lib.markBook().undoStack().isEmpty());
    sheet->setFocus();
    // Return does what a click on Place does; Escape below then closes the sheet, which the view's
    // state shows by having no sheet.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(lib.markBook().undoStack().size(), 1);
    EXPECT_EQ(sheet->result(), "2 photos placed \u00B7 Ctrl+Z undoes");
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet().has_value(); }));
    lib.places().setAutoMatchGPX(true);
}

// The folder's own track places its photos on opening; the note over the
// loupe says so, offers Undo only while nothing newer happened, and closes.
TEST(GPXNoteBar, ShowsThePlacingAndOffersItsUndoWhileNothingNewerHappened) {
    Walk w;
    KelvoApp app({"kelvo"});
    app.start();
    Library& lib = app.library();
    // The opposite of the sheet tests, and again set before the folder opens, since opening is
    // what triggers the placing.
    lib.places().setAutoMatchGPX(true);
    lib.open(w.folder.path(), false);
    ASSERT_TRUE(runUntil([&] { return lib.locations().gpxNote().has_value(); }));
    auto* bar = app.mainWindow().findChild<GPXNoteBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(runUntil([&] { return bar->isVisible(); }));
    // Two and not three: A_3 lies within the track too but keeps the location from its sidecar.
    EXPECT_EQ(bar->text(), "Placed 2 photos from walk.gpx");
    QAbstractButton* undo = button(bar, "gpxNote.undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    app.mainWindow().resize(1200, 760);
    saveShot(&app.mainWindow(), "gpx-note.png");

    // Its look: 12-point text, 14 and 8 points of padding, a rounded box with
    // a border of the control colour, the located symbol in green, and 16
    // points free below it over the loupe.
    runFor(50);
    QWidget* over = bar->parentWidget();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the added 1.
    EXPECT_EQ(over->height() - (bar->geometry().bottom() + 1), 16);
    EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(14, 8, 14, 8));
    EXPECT_EQ(bar->findChild<QLabel*>("gpxNote.text")->font().pixelSize(), 12);
    const QImage shot =
        app.mainWindow().grab(QRect(bar->mapTo(&app.mainWindow(), QPoint(0, 0)), bar->size())).toImage();
    // Equal sizes mean one image pixel per widget pixel, so the widget coordinates used below can
    // index the image directly.
    ASSERT_EQ(shot.size(), bar->size());
    // Each channel may differ by up to 6, which allows for blending at drawn edges: 90 matches 96
    // but not 97.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
               std::abs(a.blue() - b.blue()) <= 6;
    };
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, 0), Theme::controlBorder)) << "the top border";
    EXPECT_FALSE(near(shot.pixelColor(1, 1), Theme::controlBorder)) << "a rounded corner";
    QWidget* symbol = bar->findChild<QWidget*>("gpxNote.symbol");
    ASSERT_NE(symbol, nullptr);
    // The symbol's geometry is relative to its parent, and the image starts at the bar's corner,
    // so this holds while the symbol is a direct child of the bar.
    const QPoint inDisc = symbol->geometry().topLeft() + QPoint(symbol->width() / 2, symbol->height() / 6);
    EXPECT_TRUE(near(shot.pixelColor(inDisc), Theme::ok)) << qPrintable(shot.pixelColor(inDisc).name());

    // A pick after the placing: the note's Undo can no longer take it back.
    lib.marks().togglePick();
    // The button follows the undo history: once the pick is the newest step, undoing would take
    // back the pick and not the placing.
    ASSERT_TRUE(runUntil([&] { return !undo->isEnabled(); }));
    QTest::mouseClick(button(bar, "gpxNote.close"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !bar->isVisible(); }));
    EXPECT_FALSE(lib.locations().gpxNote());
    int located = 0;
    for (const Photo& p : lib.folder().photos())
        located += lib.location(p) ? 1 : 0;
    // Closing the note only dismisses it: the two placed photos and A_3 still have their
    // locations.
    EXPECT_EQ(located, 3);
}

// Hands over to the shared runner for window tests in place of gtest's stock main.
int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
