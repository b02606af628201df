// The camera clocks sheet, offscreen, on a folder of real JPEGs whose camera,
// serial number and capture time exiftool wrote: how offsets are read from
// what is typed and written back, what the sheet lists and says, what its
// keys and buttons store through the Library, and the sheet as the window
// presents it. Screenshots go to the build's test-output folder.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/CameraClocksSheet.h"
#include "views/CommonWidgets.h"
#include "views/Panes.h"
#include "views/RootView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace LibraryHarness;

namespace {

// A small real JPEG with the EXIF exiftool writes.
void shoot(const QString& path, const QStringList& tags) {
    // Creates the parent folder when it is missing, since QImage::save makes no folders; an
    // existing one is left as it is.
    QDir().mkpath(QFileInfo(path).path());
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(120, 110, 90));
    ASSERT_TRUE(image.save(path, "JPEG"));
    // Without -overwrite_original exiftool would leave a backup copy beside each JPEG. A failed
    // ASSERT here ends only this helper, so the calling test still runs on.
    ASSERT_EQ(QProcess::execute("exiftool", QStringList{"-q", "-overwrite_original"} + tags + QStringList{path}), 0);
}

// Two bodies of one model told apart by their serials, and a third camera
// whose photo has no capture time.
void makeShoot(const QString& folder) {
    // The times are set so that camera 1111 spans twenty minutes and camera 2222 holds a single
    // moment an hour earlier. The tests on spans and on sorting both count on these values.
    shoot(folder + "/A_1.jpg", {"-Model=X-T5", "-SerialNumber=1111", "-DateTimeOriginal=2024:06:01 12:00:00"});
    shoot(folder + "/A_2.jpg", {"-Model=X-T5", "-SerialNumber=1111", "-DateTimeOriginal=2024:06:01 12:20:00"});
    shoot(folder + "/B_1.jpg", {"-Model=X-T5", "-SerialNumber=2222", "-DateTimeOriginal=2024:06:01 11:00:00"});
    shoot(folder + "/C_1.jpg", {"-Model=Z 6"});
}

// Ids as the sheet and the stored offsets key them: the model, then a middle dot and the serial
// where the photo has one. C_1 was given no serial, so its id is the bare model.
const QString bodyA = QStringLiteral("X-T5 \u00b7 #1111");
const QString bodyB = QStringLiteral("X-T5 \u00b7 #2222");
const QString bodyC = QStringLiteral("Z 6");

// An empty photo list counts as not read, so a wait on this cannot end before the folder's listing
// arrives. Each key is also looked up, because readingMeta() alone is false before reading starts
// as well as after it ends.
bool everyPhotoRead(Library& lib) {
    if (lib.details().readingMeta() || lib.folder().isLoading() || lib.folder().photos().isEmpty())
        return false;
    for (const QString& key : lib.folder().photoKeys())
        if (!lib.details().meta().contains(key))
            return false;
    return true;
}

// The rows' buttons share an object name and are told apart by their "body" property. Without a
// body the first button of that name is returned, which suits Reset all and Done.
QAbstractButton* button(QWidget* sheet, const QString& name, const QString& body = QString()) {
    for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>(name))
        if (body.isEmpty() || b->property("body").toString() == body)
            return b;
    // Callers use the result without a null check, so this message is what explains the crash that
    // follows a missing button.
    ADD_FAILURE() << "no button " << name.toStdString() << " " << body.toStdString();
    return nullptr;
}

// isVisibleTo() asks whether a label would show if the sheet were shown, so this also works on a
// sheet that was never shown, while labels hidden on purpose stay out.
QStringList shownTexts(QWidget* sheet) {
    QStringList texts;
    for (QLabel* l : sheet->findChildren<QLabel*>())
        if (l->isVisibleTo(sheet))
            texts.append(l->text());
    return texts;
}

// Sends key events rather than calling setText(), so the field reports the text as edited by a
// user. The old text is selected and deleted first; nothing is confirmed until the caller presses
// Return or a button.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar c : text) {
        // QTest's char overload takes plain ASCII only. U+2212, the true minus sign, is typed
        // through the other branch.
        if (c.unicode() < 0x80) {
            QTest::keyClick(field, char(c.unicode()));
        } else {
            // A character no key of the test's keyboard has, as an input method gives it.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
}

// The short event loop run lets pending layout and paint work finish before the widget is grabbed.
void saveShot(QWidget* widget, const QString& name) {
    runFor(100);
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(widget->grab().save(file)) << qPrintable(file);
}

// A library on the shoot, read through.
struct Opened {
    Fixture f;
    // The checks are EXPECT because ASSERT returns from its function, which a constructor does not
    // allow. A failed open is therefore reported, and the test continues on what was read.
    Opened() {
        makeShoot(f.root());
        EXPECT_TRUE(f.openAndWait(f.root()));
        EXPECT_TRUE(runUntil([&] { return everyPhotoRead(f.library()); }));
    }
    Library& lib() { return f.library(); }
    // A body with no entry reads as 0, the same as a stored zero. Tests that must tell the two
    // apart ask cameraOffsets() itself.
    double offset(const QString& body) { return lib().details().cameraOffsets().value(body, 0.0); }
};

}  // namespace

TEST(CameraClocksTexts, ParseReadsSignsAndOneToThreeNumbers) {
    const double none = std::numeric_limits<double>::quiet_NaN();  // stands for "does not parse"
    // Numbers are weighed from the right: "1:30" is 60 + 30 = 90 and "25:00:00" is 25 × 3600 =
    // 90000. An empty part between colons is dropped, not read as zero, so "1::30" is 90 and not
    // 3630. "9e15:00:00" would be 3.24e19 seconds, past what format() can write, and does not
    // parse.
    struct Case {
        const char* text;
        double seconds;
    } cases[] = {
        {"", 0},
        {" \t ", 0},
        {"+1:00:00", 3600},
        {"-0:02:30", -150},
        {"\u22120:02:30", -150},
        {"90", 90},
        {"1:30", 90},
        {"0:90", 90},
        {"1::30", 90},
        {":30", 30},
        {"  +2:00\t", 120},
        {"90.7", 90.7},
        {".5", 0.5},
        {"1.", 1},
        {"1e2", 100},
        {"25:00:00", 90000},
        {"1:2:3:4", none},
        {"abc", none},
        {"+", none},
        {"-", none},
        {"1h", none},
        {"--5", none},
        {"+-5", none},
        {"1:-5", none},
        {"1 :30", none},
        {"\n5", none},
        {"5\n", none},
        {"0x10", none},
        {"inf", none},
        {"-infinity", none},
        {"nan", none},
        {"1e400", none},
        {"1e19", none},
        {"9e15:00:00", none},
        {"\u0661\u0662", none},  // digits of another script
        {"1,5", none},
    };
    for (const Case& c : cases) {
        const auto parsed = CameraClocksSheet::parse(QString::fromUtf8(c.text));
        // NaN is unequal even to itself, so the marker has to be recognised with isnan() and not
        // by comparison.
        if (std::isnan(c.seconds)) {
            EXPECT_FALSE(parsed.has_value()) << c.text << " gave " << parsed.value_or(0);
        } else {
            // Stops the test before the empty optional would be dereferenced on the next line.
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_DOUBLE_EQ(*parsed, c.seconds) << c.text;
        }
    }
}

TEST(CameraClocksTexts, FormatRoundsHalvesAwayFromZeroAndNeverWrapsHours) {
    // Rounding comes before the sign is chosen: -0.4 becomes zero and is written with a plus,
    // while -89.5 becomes -90 and gives "-0:01:30". For 1e13, 2777777777 whole hours leave 2800
    // seconds, which is 46:40.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "+0:00:00"},
        {-150, "-0:02:30"},
        {3600, "+1:00:00"},
        {90000, "+25:00:00"},
        {89.5, "+0:01:30"},
        {-89.5, "-0:01:30"},
        {-0.4, "+0:00:00"},
        {-0.0, "+0:00:00"},
        {0.5, "+0:00:01"},
        {90.7, "+0:01:31"},
        {-7322, "-2:02:02"},
        {1e13, "+2777777777:46:40"},
        {9.2e18, "+2555555555555555:33:20"},
    };
    // The optional is compared with the string directly, so a refused value fails here too instead
    // of being dereferenced.
    for (const Case& c : cases)
        EXPECT_EQ(CameraClocksSheet::format(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // 9.2e18 is still written above and 9.3e18 is refused; the largest signed 64-bit integer,
    // about 9.22e18, lies between them.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 9.3e18, -9.3e18, 1e300})
        EXPECT_FALSE(CameraClocksSheet::format(bad).has_value()) << bad;
}

TEST(CameraClocksSheet, ListsTheBodiesWithTheirCountsAndSpans) {
    Opened o;
    CameraClocksSheet sheet(o.lib(), {});
    sheet.show();
    // Lets the shown sheet settle its layout, since widths and heights are checked below.
    runFor(50);
    ASSERT_EQ(sheet.bodies().size(), 3);
    EXPECT_EQ(sheet.bodies()[0].id, bodyA);
    EXPECT_EQ(sheet.bodies()[1].id, bodyB);
    EXPECT_EQ(sheet.bodies()[2].id, bodyC);
    EXPECT_EQ(sheet.width(), 600);

    // The expected times are built with the system locale and the short format, so the test holds
    // whatever locale the machine uses. A camera with one timed photo shows the same time at both
    // ends, and one without times shows just its count.
    const QLocale locale = QLocale::system();
    const QString noon = locale.toString(QDateTime(QDate(2024, 6, 1), QTime(12, 0)), QLocale::ShortFormat);
    const QString later = locale.toString(QDateTime(QDate(2024, 6, 1), QTime(12, 20)), QLocale::ShortFormat);
    const QString eleven = locale.toString(QDateTime(QDate(2024, 6, 1), QTime(11, 0)), QLocale::ShortFormat);
    const QStringList texts = shownTexts(&sheet);
    for (const QString& expected :
         {QStringLiteral("Camera clocks"),
          QStringLiteral("Shift a camera's capture times when its clock was off, so photos from several cameras "
                         "sort into the right order. Format: +1:00:00 or -0:02:30. Kelvo keeps the offsets for "
                         "this folder; the photo files are not changed."),
          QStringLiteral("2 photos · ") + noon + QStringLiteral(" – ") + later,
          QStringLiteral("1 photos · ") + eleven + QStringLiteral(" – ") + eleven, QStringLiteral("1 photos")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    for (const char* absent : {"Reading the photos…", "No capture times found."})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(absent))) << absent;
    // The note's label exists even when it does not apply and is merely hidden, so the check is on
    // visibility, not on whether it is found.
    EXPECT_FALSE(sheet.findChild<QLabel*>("clocks.oneCamera")->isVisibleTo(&sheet)) << "three cameras";
    for (const QString& body : {bodyA, bodyB, bodyC}) {
        QLineEdit* field = sheet.field(body);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "+0:00:00");
        EXPECT_EQ(field->placeholderText(), "+0:00:00");
        EXPECT_EQ(field->width(), 100);
        // The button carries the true minus sign U+2212, while the offsets in the fields are
        // written with an ASCII hyphen.
        EXPECT_EQ(button(&sheet, "clocks.minus", body)->text(), QStringLiteral("\u22121 h"));
        EXPECT_EQ(button(&sheet, "clocks.plus", body)->text(), QStringLiteral("+1 h"));
        EXPECT_EQ(button(&sheet, "clocks.plus", body)->height(), 26);
    }
    EXPECT_EQ(button(&sheet, "clocks.reset")->text(), "Reset all");
    EXPECT_EQ(button(&sheet, "clocks.done")->text(), "Done");
    saveShot(&sheet, "camera-clocks-sheet.png");
}

TEST(CameraClocksSheet, EmptyAndOneCameraNotes) {
    // No folder: nothing read and nothing reading.
    {
        // This sheet is never shown; its labels can be read all the same because shownTexts() asks
        // for visibility relative to the sheet.
        Fixture f;
        CameraClocksSheet sheet(f.library(), {});
        const QStringList texts = shownTexts(&sheet);
        EXPECT_TRUE(texts.contains("No capture times found."));
        EXPECT_FALSE(texts.contains("Reading the photos…"));
        EXPECT_TRUE(sheet.findChildren<QLineEdit*>().isEmpty());
    }
    // While the folder is read, then its one camera.
    Fixture f;
    shoot(f.at("only.jpg"), {"-Model=Z 6", "-DateTimeOriginal=2024:06:01 12:00:00"});
    Library& lib = f.library();
    lib.open(f.root());
    // Waits for reading to begin, so that the sheet below is built before the folder is known to
    // be read through.
    ASSERT_TRUE(runUntil([&] { return lib.details().readingMeta(); }));
    CameraClocksSheet sheet(lib, {});
    sheet.show();
    // A single photo can be read before the sheet is built. The note is checked just when no
    // metadata has arrived yet, which keeps the test independent of timing.
    if (lib.details().meta().isEmpty()) {
        EXPECT_TRUE(shownTexts(&sheet).contains("Reading the photos…"));
        EXPECT_TRUE(sheet.findChildren<QLineEdit*>().isEmpty());
    }
    // The sheet was built before this wait, so the row checked next shows that it follows the
    // library and does not merely list what it found at the start.
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
    runFor(50);
    ASSERT_EQ(sheet.bodies().size(), 1) << "a body read later is listed";
    EXPECT_EQ(sheet.field(bodyC)->text(), "+0:00:00") << "no draft: the zero offset";
    const QStringList texts = shownTexts(&sheet);
    EXPECT_TRUE(
        texts.contains("Only one camera in this folder. An offset still helps to match photos to another "
                       "folder or a GPS track."));
    EXPECT_FALSE(texts.contains("Reading the photos…"));
    EXPECT_FALSE(texts.contains("No capture times found."));
}

TEST(CameraClocksSheet, ReturnInAFieldStoresWhatParsesAndShowsItWrittenBack) {
    Opened o;
    CameraClocksSheet sheet(o.lib(), {});
    sheet.show();
    // The pointer is kept for the whole test, which relies on the row's field staying in place
    // when its offset is stored.
    QLineEdit* field = sheet.field(bodyA);
    ASSERT_NE(field, nullptr);
    struct Case {
        const char* typed;
        double stored;
        const char* shown;
    } good[] = {
        {"-0:02:30", -150, "-0:02:30"},
        {"\u22120:02:30", -150, "-0:02:30"},
        {"90", 90, "+0:01:30"},
        {"1:30", 90, "+0:01:30"},
        {"", 0, "+0:00:00"},
        {"90.7", 90.7, "+0:01:31"},
        {"0", 0, "+0:00:00"},
    };
    for (const Case& c : good) {
        // Every case starts from 600, so an expected 0 proves that Return wrote something and was
        // not just a value left from before.
        o.lib().photoDetails().setCameraOffset(600, bodyA);
        type(field, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(o.offset(bodyA), c.stored) << c.typed;
        // A zero offset removes the body's entry instead of storing 0. For "90.7" the fraction is
        // kept in the store although the field shows the rounded "+0:01:31".
        EXPECT_EQ(o.lib().details().cameraOffsets().contains(bodyA), c.stored != 0) << c.typed;
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(o.lib().view().sheet(), std::nullopt) << "Return in a field is not Done";
    }
    EXPECT_EQ(o.offset(bodyB), 0) << "only the edited body";

    // The last good case left no entry, so a known offset is needed to see that refused text
    // changes nothing.
    o.lib().photoDetails().setCameraOffset(600, bodyA);
    // "1e12" is a plain number and smaller than the 1e13 that format() can write, yet Return must
    // not store it either.
    for (const char* bad : {"1:2:3:4", "abc", "+", "1h", "inf", "nan", "1e400", "1e12"}) {
        type(field, QString::fromUtf8(bad));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(o.offset(bodyA), 600) << bad;
        EXPECT_EQ(field->text(), QString::fromUtf8(bad)) << "left as typed";
    }
}

TEST(CameraClocksSheet, HourButtonsStepFromTheTypedTextElseFromTheStoredOffset) {
    Opened o;
    CameraClocksSheet sheet(o.lib(), {});
    sheet.show();
    QLineEdit* field = sheet.field(bodyB);
    type(field, "+0:30:00");  // typed, not kept with Return
    // The step starts at the typed half hour, not at the stored zero: 1800 + 3600 = 5400, which is
    // stored at once and written back.
    button(&sheet, "clocks.plus", bodyB)->click();
    EXPECT_EQ(o.offset(bodyB), 5400);
    EXPECT_EQ(field->text(), "+1:30:00");

    type(field, "soon");
    button(&sheet, "clocks.minus", bodyB)->click();
    EXPECT_EQ(o.offset(bodyB), 1800) << "from the stored 5400";
    EXPECT_EQ(field->text(), "+0:30:00");

    // Two steps down from 1800 cross zero: 1800 - 7200 = -5400. Minutes belong to the size of the
    // offset, so this reads "-1:30:00".
    button(&sheet, "clocks.minus", bodyB)->click();
    button(&sheet, "clocks.minus", bodyB)->click();
    EXPECT_EQ(o.offset(bodyB), -5400);
    EXPECT_EQ(field->text(), "-1:30:00");
    EXPECT_EQ(o.offset(bodyA), 0);
}

TEST(CameraClocksSheet, ResetAllClearsTheListedBodiesOnly) {
    Opened o;
    const QString gone = QStringLiteral("EOS 5D");  // a body of no listed photo
    // Offsets are stored by body id whether or not a photo of that body is listed, so this entry
    // has no row in the sheet.
    o.lib().photoDetails().setCameraOffset(-42, gone);
    o.lib().photoDetails().setCameraOffset(3600, bodyA);
    o.lib().photoDetails().setCameraOffset(90, bodyC);
    // Built after the offsets are stored, because the fields take their first text from the store
    // at that point.
    CameraClocksSheet sheet(o.lib(), {});
    EXPECT_EQ(sheet.field(bodyA)->text(), "+1:00:00") << "loaded from the stored offsets";
    EXPECT_EQ(sheet.field(bodyC)->text(), "+0:01:30");
    // This text is not stored, so the reset has to clear what is typed in a field as well as the
    // stored offsets.
    type(sheet.field(bodyB), "+5:00");
    button(&sheet, "clocks.reset")->click();
    // Comparing the whole hash shows that the listed bodies' entries are removed, not set to zero.
    EXPECT_EQ(o.lib().details().cameraOffsets(), (QHash<QString, double>{{gone, -42}}));
    for (const QString& body : {bodyA, bodyB, bodyC})
        EXPECT_EQ(sheet.field(body)->text(), "+0:00:00") << body.toStdString();
}

TEST(CameraClocksSheet, DoneKeepsTypedOffsetsSortsByTimeAndCloses) {
    Opened o;
    // Sorting by time later on proves something only if the library did not start out that way.
    ASSERT_EQ(o.lib().folder().sortOrder(), SortOrder::folder);
    int dismissed = 0;
    CameraClocksSheet sheet(o.lib(), [&] { ++dismissed; });
    sheet.show();
    // Stored behind the open sheet's back: the field still holds the zero it was loaded with, and
    // Done writes that zero over the 120.
    o.lib().photoDetails().setCameraOffset(120, bodyC);
    type(sheet.field(bodyA), "2:00:00");  // not kept with Return
    type(sheet.field(bodyB), "later");    // does not parse: skipped
    // Set after the typing, so Done leaving -60 in place shows that a field that does not parse is
    // skipped and not stored as zero.
    o.lib().photoDetails().setCameraOffset(-60, bodyB);
    // Return outside the fields is the default button.
    button(&sheet, "clocks.done")->setFocus();
    QTest::keyClick(button(&sheet, "clocks.done"), Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(o.offset(bodyA), 7200);
    EXPECT_EQ(sheet.field(bodyA)->text(), "+2:00:00");
    EXPECT_EQ(o.offset(bodyB), -60);
    EXPECT_EQ(sheet.field(bodyB)->text(), "later");
    EXPECT_EQ(o.offset(bodyC), 0) << "its loaded draft said +0:00:00";
    // With the offsets added, B_1 counts as 10:59 (11:00 less 60 seconds) and the two A photos as
    // 14:00 and 14:20.
    EXPECT_EQ(o.lib().folder().sortOrder(), SortOrder::time);
    // B_1 at 11:00, then A_1 and A_2 two hours on, then C_1 by its file date (today).
    EXPECT_EQ(o.f.names(), QStringList({"B_1.jpg", "A_1.jpg", "A_2.jpg", "C_1.jpg"}));

    // With nothing changed, Done still sorts by time taken.
    Opened again;
    // Shares the counter with the first sheet, hence the 2 expected below. Done on untouched
    // fields must not create entries of zero.
    CameraClocksSheet untouched(again.lib(), [&] { ++dismissed; });
    button(&untouched, "clocks.done")->click();
    EXPECT_EQ(again.lib().folder().sortOrder(), SortOrder::time);
    EXPECT_TRUE(again.lib().details().cameraOffsets().isEmpty());
    EXPECT_EQ(dismissed, 2);
}

// The menu item opens the sheet over the window; Escape closes it.
TEST(CameraClocksSheet, TheWindowPresentsItForTheMenuItem) {
    // Declared before the app so that it is destroyed after it, and the folder outlives the
    // library that has it open.
    QTemporaryDir folder;
    makeShoot(folder.path());
    KelvoApp app({"kelvo"});
    app.start();
    Library& lib = app.library();
    lib.open(folder.path(), false);
    ASSERT_TRUE(runUntil([&] { return everyPhotoRead(lib); }));
    // The item's enabled state is read right after this, so the menus are brought up to date with
    // the opened folder first.
    app.menus().refresh();
    QAction* item = app.menus().action(QStringLiteral("Camera Clocks…"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(runUntil([&] { return app.mainWindow().findChild<CameraClocksSheet*>() != nullptr; }));
    auto* sheet = app.mainWindow().findChild<CameraClocksSheet*>();
    EXPECT_EQ(lib.view().sheet(), (AppSheet{.kind = AppSheet::Kind::cameraClocks}));
    // The keyboard is the sheet's: typing goes to the first camera's field.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == sheet->field(bodyA); }));
    type(sheet->field(bodyA), "1:00:00");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(lib.details().cameraOffsets().value(bodyA), 3600);
    app.mainWindow().resize(1200, 760);
    saveShot(&app.mainWindow(), "camera-clocks-window.png");
    // Sent to the focused widget, which shows that Escape closes the sheet even while a field has
    // the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Waits on the library's view state, which says whether a sheet is open, and not on the
    // widget's deletion.
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet().has_value(); }));
    EXPECT_EQ(lib.folder().sortOrder(), SortOrder::folder) << "only Done sorts";

    // Return outside the fields is Done.
    item->trigger();
    ASSERT_TRUE(runUntil([&] { return app.mainWindow().findChild<CameraClocksSheet*>() != nullptr; }));
    // The sheet is looked up again, since the pointer from the first opening must not be used
    // after that sheet was closed.
    sheet = app.mainWindow().findChild<CameraClocksSheet*>();
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == sheet->field(bodyA); }));
    EXPECT_EQ(sheet->field(bodyA)->text(), "+1:00:00");
    // Takes the keyboard out of the field, where Return would just store the offset and leave the
    // sheet open.
    sheet->setFocus();
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet().has_value(); }));
    EXPECT_EQ(lib.folder().sortOrder(), SortOrder::time);
    // Done stores the loaded "+1:00:00" again, which leaves the offset as it was: offsets replace
    // each other and do not add up.
    EXPECT_EQ(lib.details().cameraOffsets().value(bodyA), 3600);
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
