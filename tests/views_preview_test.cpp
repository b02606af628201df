// The preview window beside the real main window, offscreen, on a copied
// folder of camera JPEGs: it follows the current photo as the main window's
// keys step, its own keys mark and step, the info bar, the placement rules on
// tables of screens, and the source label of the loupe.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/SourceText.h"
#include "library/ViewState.h"
#include "views/PreviewWindow.h"

#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

// Qt needs a QApplication before the first widget exists. The tests that build widgets come
// through here first; the three table tests work on plain values and don't.
QApplication& app() {
    return ViewsApp::instance("views_preview_test");
}

// Full path for a picture saved by a test, in test-output next to the directory of the executable.
// The directory is made on demand, and mkpath also succeeds when it already exists. Asking for
// applicationDirPath needs a living application object, so call this only after app().
QString artefact(const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// A copy of some camera JPEGs, one with a GPS position, one with a long name.
struct Shoot {
    // Declared before folder, whose initializer asks root for its path. The destructor of root
    // removes the directory with all copies.
    QTemporaryDir root;
    QString folder = root.filePath("Shoot");
    Shoot() {
        QDir().mkpath(folder);
        const QDir camera(TestSupport::fixture("jpeg/camera"));
        // Sorted by name, so that the same four files are taken on each run. The fixture directory
        // must hold at least four JPEGs, as all[3] is read below.
        const QStringList all = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        // The new names fix the order the tests count on: A1, A2, A3, B1, C1 at positions 1 to 5.
        // A copy that fails shows up in Window, which waits for five photos.
        for (int i = 0; i < 3; ++i)
            QFile::copy(camera.filePath(all[i]), QDir(folder).filePath(QStringLiteral("A%1.jpg").arg(i + 1)));
        QFile::copy(TestSupport::fixture("jpeg/gps/Apple iPhone 4.jpg"), QDir(folder).filePath("B1.jpg"));
        QFile::copy(camera.filePath(all[3]),
                    QDir(folder).filePath(QStringLiteral("C1 a very long file name from a shared drive of the "
                                                         "wedding, second shooter, card two.jpg")));
    }
};

// The running application on its own Shoot. The order of the members matters: the QApplication
// comes before any widget, and the folder exists before kelvo is given its path. Destruction runs
// the other way, so kelvo is gone before the folder is deleted.
struct Window {
    QApplication& application = app();
    Shoot shoot;
    KelvoApp kelvo;
    Window() : kelvo({"kelvo", shoot.folder}) {
        kelvo.start();
        Library& l = lib();
        // Scanning and decoding go on after start(), so the tests begin only when all five photos
        // are listed, loading has ended and a first image is there. EXPECT is used because ASSERT
        // returns from a function and can't be used in a constructor.
        EXPECT_TRUE(runUntil([&] {
            return l.folder().photos().size() == 5 && !l.folder().isLoading() && !l.display().displayImage().isNull();
        }));
        kelvo.mainWindow().activateWindow();
        runFor(100);
    }
    Library& lib() { return kelvo.library(); }
    PreviewWindow& preview() { return kelvo.previewWindow(); }
    // Empty when there is no current photo.
    QString currentName() {
        const auto photo = lib().currentPhoto();
        return photo ? photo->name : QString();
    }
    // True when both the title and the first text of the bar stand for the current photo. The
    // title must be the full name; the bar may have an ellipsis in it. An empty bar text is
    // refused, as it would otherwise equal the empty name of no photo.
    bool previewShowsCurrent() {
        // The name in the bar, shortened in its middle when the bar lacks room.
        const QString name = currentName(), shown = preview().barTexts().value(0);
        // A full name gives one part. "C1 a…two.jpg" gives "C1 a" and "two.jpg", which must be the
        // start and the end of the name.
        const QStringList ends = shown.split(QChar(0x2026));
        return preview().windowTitle() == name && !shown.isEmpty() &&
               (shown == name || (ends.size() == 2 && name.startsWith(ends[0]) && name.endsWith(ends[1])));
    }
    // Asks through the library's screen state instead of showing the window directly, so the
    // application's own link from request to window is tested too. A failed ASSERT leaves only
    // this function, not the test that called it.
    void open() {
        lib().screen().requestPreview();
        ASSERT_TRUE(runUntil([&] { return preview().isVisible(); }));
        QApplication::setActiveWindow(&preview());
        preview().setFocus();
    }
};

// A real key press on the widget, repeated or not.
void press(QWidget* to, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier,
           bool repeat = false) {
    // Qt offers a key as ShortcutOverride before the KeyPress, which lets a widget claim it ahead
    // of shortcuts. The same order is kept here, and the press follows whatever the answer to the
    // first event was.
    QKeyEvent override(QEvent::ShortcutOverride, key, mods, text, repeat);
    QApplication::sendEvent(to, &override);
    QKeyEvent down(QEvent::KeyPress, key, mods, text, repeat);
    QApplication::sendEvent(to, &down);
    // A repeat stands for a key still held down, so it gets no release.
    if (!repeat) {
        QKeyEvent up(QEvent::KeyRelease, key, mods, text, false);
        QApplication::sendEvent(to, &up);
    }
    // Lets queued events and short timers run. Many checks read the library or the bar right after
    // press() and rely on this pause.
    runFor(30);
}

}  // namespace

// Arrows and Escape answer with any modifier in the table and also when repeated. Flags and stars
// answer once per press, with Shift or the keypad allowed but not Ctrl, so that holding P can't
// flip a pick on and off.
TEST(PreviewKeys, AnswerTable) {
    using PreviewKeys::Action;
    struct Case {
        int key;
        const char* text;
        bool repeat;
        Qt::KeyboardModifiers mods;
        Action action;
        int stars;
    };
    // Ctrl+P is listed with the control character 0x10 and with a plain "p" as its text: the
    // refusal has to come from the modifier, not from the text alone.
    const Case cases[] = {
        {Qt::Key_Left, "", false, Qt::NoModifier, Action::stepBack, 0},
        {Qt::Key_Left, "", true, Qt::NoModifier, Action::stepBack, 0},
        {Qt::Key_Right, "", true, Qt::ControlModifier, Action::stepForward, 0},
        {Qt::Key_Right, "", false, Qt::ShiftModifier | Qt::AltModifier, Action::stepForward, 0},
        {Qt::Key_Escape, "\x1b", true, Qt::ControlModifier, Action::close, 0},
        {Qt::Key_P, "p", false, Qt::NoModifier, Action::pick, 0},
        {Qt::Key_P, "P", false, Qt::ShiftModifier, Action::pick, 0},
        {Qt::Key_P, "p", true, Qt::NoModifier, Action::ignore, 0},
        {Qt::Key_P, "\x10", false, Qt::ControlModifier, Action::ignore, 0},
        {Qt::Key_P, "p", false, Qt::ControlModifier, Action::ignore, 0},
        {Qt::Key_X, "x", false, Qt::NoModifier, Action::reject, 0},
        {Qt::Key_U, "U", false, Qt::ShiftModifier, Action::clearFlag, 0},
        {Qt::Key_0, "0", false, Qt::NoModifier, Action::stars, 0},
        {Qt::Key_3, "3", false, Qt::NoModifier, Action::stars, 3},
        {Qt::Key_5, "5", false, Qt::KeypadModifier, Action::stars, 5},
        {Qt::Key_6, "6", false, Qt::NoModifier, Action::ignore, 0},
        {Qt::Key_3, "3", true, Qt::NoModifier, Action::ignore, 0},
        {Qt::Key_Q, "q", false, Qt::NoModifier, Action::ignore, 0},
        {Qt::Key_Up, "", false, Qt::NoModifier, Action::ignore, 0},
    };
    for (const Case& c : cases) {
        const PreviewKeys::Answer a = PreviewKeys::answer(c.key, QString::fromLatin1(c.text), c.repeat, c.mods);
        EXPECT_EQ(a.action, c.action) << c.key << " " << c.text << " repeat " << c.repeat;
        // The number of stars has a meaning only for the stars action; the 0 in the other rows is
        // a filler and is not compared.
        if (c.action == Action::stars) {
            EXPECT_EQ(a.stars, c.stars) << c.text;
        }
    }
}

TEST(PreviewPlacement, ScreenTable) {
    const QSize size(900, 640);
    // Left, top, right and bottom. They add to the size, so the expected frames are 900 + 2 + 2 =
    // 904 wide and 640 + 30 + 2 = 672 high.
    const QMargins frame(2, 30, 2, 2);
    struct Case {
        const char* what;
        QList<QRect> screens;
        // Index into screens; -1 means that the main window's screen is not known.
        int mainScreen;
        // Index of the chosen screen, or -1 with an empty frame when there is none.
        int screen;
        QRect frame;  // 900 × 640 inside the frame, at the screen's top right
    };
    // The right edge of the frame meets the right edge of the screen even when the window is too
    // wide: on 800 pixels the frame starts at 800 - 904 = -104. With several screens the main
    // window's own is left out and the largest of the rest wins. The 3840 × 2120 screen at x =
    // -3840 ends at 0, which puts the frame at -904.
    const Case cases[] = {
        {"no screen", {}, 0, -1, {}},
        {"one screen: top trailing corner", {QRect(0, 0, 1920, 1050)}, 0, 0, QRect(1920 - 904, 0, 904, 672)},
        {"one screen with a panel on top", {QRect(0, 28, 2560, 1412)}, 0, 0, QRect(2560 - 904, 28, 904, 672)},
        {"small screen: still the default size", {QRect(0, 0, 800, 600)}, 0, 0, QRect(-104, 0, 904, 672)},
        {"unknown main screen counts as the first", {QRect(0, 0, 1920, 1050)}, -1, 0, QRect(1016, 0, 904, 672)},
        {"second screen to the right: its corner",
         {QRect(0, 0, 1920, 1050), QRect(1920, 0, 2560, 1440)},
         0,
         1,
         QRect(1920 + 2560 - 904, 0, 904, 672)},
        {"main on the second: the first's corner",
         {QRect(0, 0, 1920, 1050), QRect(1920, 0, 2560, 1440)},
         1,
         0,
         QRect(1920 - 904, 0, 904, 672)},
        {"three screens: the largest other",
         {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024), QRect(-3840, 40, 3840, 2120)},
         0,
         2,
         QRect(-904, 40, 904, 672)},
        {"equal others: the first of them",
         {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080), QRect(3840, 0, 1920, 1080)},
         1,
         0,
         QRect(1920 - 904, 0, 904, 672)},
    };
    for (const Case& c : cases) {
        const PreviewPlacement::Place p = PreviewPlacement::place(c.screens, c.mainScreen, size, frame);
        EXPECT_EQ(p.screen, c.screen) << c.what;
        EXPECT_EQ(p.frame, c.frame) << c.what;
    }
}

TEST(SourceText, RuleTable) {
    using In = SourceText::Inputs;
    struct Case {
        In in;
        const char* text;
    };
    // Fields not named keep the defaults of Inputs, and designated initializers must follow the
    // order of declaration. The rows show which rule wins: RAW mode comes before a missing photo
    // and before a video, and a RAW with a camera JPEG beside it reads "Camera JPEG" where the
    // same full decode of a lone RAW reads "RAW render (LibRaw)". An embedded source counts as
    // "Embedded preview" only for a photo with a RAW.
    const Case cases[] = {
        {In{.rawMode = true, .hasPhoto = false}, "RAW render (LibRaw)"},
        {In{.rawMode = true, .hasPhoto = true, .isVideo = true}, "RAW render (LibRaw)"},
        {In{.hasPhoto = false}, ""},
        {In{.hasPhoto = true, .isVideo = true, .playerOpen = true}, "Video · Esc to close"},
        {In{.hasPhoto = true, .isVideo = true}, "Video · Return to play"},
        {In{.hasPhoto = true, .rawPair = true, .hasRaw = true, .lastSource = DecodeSource::full}, "Camera JPEG"},
        {In{.hasPhoto = true, .hasRaw = true, .lastSource = DecodeSource::embedded}, "Embedded preview"},
        {In{.hasPhoto = true, .hasRaw = true, .lastSource = DecodeSource::extracted}, "Embedded preview"},
        {In{.hasPhoto = true, .lastSource = DecodeSource::embedded}, "Image"},
        {In{.hasPhoto = true, .hasRaw = true, .lastSource = DecodeSource::full}, "RAW render (LibRaw)"},
        {In{.hasPhoto = true, .lastSource = DecodeSource::full}, "Image"},
        {In{.hasPhoto = true, .lastSource = DecodeSource::videoFrame}, "Video"},
        // LibRaw cannot develop the RAW: the preview shown instead says so.
        {In{.rawMode = true, .hasPhoto = true, .rawPair = true, .hasRaw = true, .rawFailed = true},
         "LibRaw can't develop this RAW · Camera JPEG"},
        {In{.rawMode = true, .hasPhoto = true, .hasRaw = true, .lastSource = DecodeSource::embedded, .rawFailed = true},
         "LibRaw can't develop this RAW · Embedded preview"},
    };
    // The expected texts hold a middle dot, so they are read as UTF-8.
    for (const Case& c : cases)
        EXPECT_EQ(SourceText::text(c.in), QString::fromUtf8(c.text)) << c.text;
}

TEST(PreviewWindow, FollowsTheMainWindowsKeys) {
    Window w;
    Library& lib = w.lib();
    PreviewWindow& preview = w.preview();
    // Starting the application must not open the preview by itself.
    EXPECT_FALSE(preview.isVisible());
    w.open();
    // One window on the offscreen screen: its top trailing corner, floating.
    EXPECT_TRUE(preview.windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Within the few pixels of frame that the offscreen platform makes up.
    EXPECT_NEAR(preview.frameGeometry().right(), area.right(), 4);
    EXPECT_NEAR(preview.frameGeometry().top(), area.top(), 4);
    // size() leaves out the frame, unlike the two checks above it.
    EXPECT_EQ(preview.size(), QSize(900, 640));
    EXPECT_TRUE(w.previewShowsCurrent());
    EXPECT_FALSE(preview.photoRect().isEmpty());

    // Right arrow pressed in the main window: the preview follows each step.
    QWidget& main = w.kelvo.mainWindow();
    // open() left the preview active. The main window has to be active again, or focusWidget()
    // below would be a widget of the preview and the steps would test the preview's own keys.
    QApplication::setActiveWindow(&main);
    main.activateWindow();
    // Positions count from 1, so the three steps lead to 2, 3 and 4, and the last one is B1.jpg.
    for (int i = 1; i <= 3; ++i) {
        // Asked anew for each step, as a key goes to whichever widget has the focus at that
        // moment.
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        ASSERT_EQ(to->window(), &main);
        press(to, Qt::Key_Right, QString());
        ASSERT_TRUE(runUntil([&] { return lib.browse().position() == i + 1; })) << i;
        EXPECT_TRUE(runUntil([&] { return w.previewShowsCurrent(); })) << i;
    }
    // The picture is the one the library decoded for the main window (B1, the
    // phone photo with a position): its middle pixel is the image's.
    ASSERT_EQ(w.currentName(), "B1.jpg");
    // While a placeholder is displayed, the pixels compared below could come from two different
    // images.
    ASSERT_TRUE(runUntil([&] { return !lib.display().displayIsPlaceholder(); }));
    runFor(50);
    const QImage shot = preview.grab().toImage();
    EXPECT_TRUE(shot.save(artefact("preview-window.png")));
    const QImage& shown = lib.display().displayImage();
    const QRectF r = preview.photoRect();
    // photoRect is in logical pixels but the grabbed image in device pixels. With a ratio of 2, a
    // center at (400, 250) is read at (800, 500).
    const QColor seen = shot.pixelColor(
        QPoint(int(r.center().x() * shot.devicePixelRatio()), int(r.center().y() * shot.devicePixelRatio())));
    const QColor want = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    // Scaling the photo to the window blends neighbouring pixels, so the colours are compared with
    // a tolerance of 24 steps out of 255.
    EXPECT_NEAR(seen.red(), want.red(), 24);
    EXPECT_NEAR(seen.green(), want.green(), 24);
    EXPECT_NEAR(seen.blue(), want.blue(), 24);
    // Its location, once the files have been read.
    const QString key = lib.currentPhoto()->key();
    // Known means that the file has been looked at, not that it has a position: A3.jpg below
    // becomes known too and has none.
    EXPECT_TRUE(runUntil([&] { return lib.locations().isKnown(key); }));
    runFor(50);
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(lib.location(*lib.currentPhoto()));
    EXPECT_TRUE(preview.barTexts().contains(lib.location(*lib.currentPhoto())->text()));
    EXPECT_EQ(preview.barTexts().last(), QStringLiteral("← → · P / X · 1–5 · Esc"));

    // Back one: a camera JPEG without a position says so.
    press(QApplication::focusWidget(), Qt::Key_Left, QString());
    ASSERT_TRUE(runUntil([&] { return w.previewShowsCurrent() && w.currentName() == "A3.jpg"; }));
    EXPECT_TRUE(runUntil([&] { return lib.locations().isKnown(lib.currentPhoto()->key()); }));
    runFor(50);
    EXPECT_TRUE(preview.barTexts().contains("No location")) << preview.barTexts().join('|').toStdString();
}

TEST(PreviewWindow, ItsOwnKeysMarkAndStep) {
    Window w;
    Library& lib = w.lib();
    // With auto-advance off a mark leaves the current photo in place, so the keys below can be
    // pressed in a row on the same photo.
    lib.setAutoAdvance(false);
    w.open();
    PreviewWindow& preview = w.preview();
    // Looks up the current photo on each call, so it follows a step and never holds an old mark.
    auto mark = [&] { return lib.marks().mark(lib.browse().current()); };

    press(&preview, Qt::Key_P, "p");
    EXPECT_EQ(mark().flag, Flag::pick);
    EXPECT_EQ(preview.barTexts().value(1), "PICK");
    // Ctrl+Z goes on to the application's Undo, which takes the pick back.
    press(&preview, Qt::Key_Z, "\x1a", Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return mark().flag == Flag::none; }));
    press(&preview, Qt::Key_P, "p");
    EXPECT_EQ(mark().flag, Flag::pick);
    // A repeat of P does nothing; Ctrl+P is left to the application.
    press(&preview, Qt::Key_P, "p", Qt::NoModifier, true);
    // P toggles, so a repeat that was taken as a press would have cleared the pick. That it is
    // still there proves the key was ignored.
    EXPECT_EQ(mark().flag, Flag::pick);
    press(&preview, Qt::Key_P, "\x10", Qt::ControlModifier);
    EXPECT_EQ(mark().flag, Flag::pick);
    // P on a picked photo takes the pick away and stays.
    const qint64 at = lib.browse().current();
    press(&preview, Qt::Key_P, "P", Qt::ShiftModifier);
    EXPECT_EQ(mark().flag, Flag::none);
    EXPECT_EQ(lib.browse().current(), at);

    press(&preview, Qt::Key_3, "3");
    EXPECT_EQ(mark().stars, 3);
    EXPECT_TRUE(preview.barTexts().contains(QString(3, QChar(0x2605))));
    press(&preview, Qt::Key_3, "3");
    // The same number a second time takes the stars away, just as P does with a pick.
    EXPECT_EQ(mark().stars, 0);
    press(&preview, Qt::Key_4, "4");
    press(&preview, Qt::Key_0, "0");
    // Set to 4 first, so that the 0 has something to clear.
    EXPECT_EQ(mark().stars, 0);

    // Held right arrow steps on every repeat, Ctrl+Right too.
    press(&preview, Qt::Key_Right, "", Qt::NoModifier, false);
    press(&preview, Qt::Key_Right, "", Qt::NoModifier, true);
    press(&preview, Qt::Key_Right, "", Qt::NoModifier, true);
    // One press and two repeats from position 1.
    EXPECT_EQ(lib.browse().position(), 4);
    press(&preview, Qt::Key_Right, "", Qt::ControlModifier);
    // The last photo, C1, whose long name the narrow bar is tested with.
    EXPECT_EQ(lib.browse().position(), 5);
    EXPECT_TRUE(runUntil([&] { return w.previewShowsCurrent(); }));

    // The long name is shortened in its middle; the marks and the hint keep
    // their places at the ends.
    press(&preview, Qt::Key_P, "p");
    press(&preview, Qt::Key_4, "4");
    // Set through the library, not by a key of the preview; the bar has to pick the change up all
    // the same.
    lib.marks().setColor(LabelColor::green);
    EXPECT_TRUE(runUntil([&] { return lib.locations().isKnown(lib.currentPhoto()->key()); }));
    preview.resize(500, 300);
    runFor(30);
    const QStringList bar = preview.barTexts();
    // Everything after the name, in its fixed order: flag, stars, colour label, location, hint.
    // Only the name gives way when the bar is narrow.
    EXPECT_EQ(bar.mid(1), QStringList({"PICK", QString(4, QChar(0x2605)), "label", "No location",
                                       QStringLiteral("← → · P / X · 1–5 · Esc")}))
        << bar.join('|').toStdString();
    const QString shown = preview.barTexts().value(0);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("C1 ")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".jpg")) << shown.toStdString();
    EXPECT_TRUE(preview.grab().toImage().save(artefact("preview-window-narrow.png")));

    // X rejects and, with auto-advance on, moves on (back at the start).
    lib.setAutoAdvance(true);
    // Selected by id: visible() lists the ids of the photos in their order, so [0] is A1.
    lib.select(lib.browse().visible()[0]);
    press(&preview, Qt::Key_X, "x");
    // Read through the first id and not through mark(), since the current photo is already the
    // second one by now.
    EXPECT_EQ(lib.marks().mark(lib.browse().visible()[0]).flag, Flag::reject);
    EXPECT_EQ(lib.browse().position(), 2);
    EXPECT_TRUE(runUntil([&] { return w.previewShowsCurrent(); }))
        << preview.windowTitle().toStdString() << " | " << preview.barTexts().join('|').toStdString();

    // No smaller than 360 x 260.
    preview.resize(100, 100);
    // The window's minimum size wins over the 100 × 100 asked for.
    EXPECT_EQ(preview.size(), QSize(360, 260));
}

TEST(PreviewWindow, DoubleClickShowsTheLoupeAndEscapeCloses) {
    Window w;
    Library& lib = w.lib();
    // Starts in the grid, so that the loupe can only come from the double click.
    lib.setMode(ViewMode::grid);
    w.open();
    PreviewWindow& preview = w.preview();
    const QPointF at = preview.photoRect().center();
    // The four events Qt delivers for a real double click: the second press arrives as
    // MouseButtonDblClick in place of MouseButtonPress.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event, so a release reports no button held.
        QMouseEvent e(type, at, preview.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&preview, &e);
    }
    EXPECT_TRUE(runUntil([&] { return lib.view().mode() == ViewMode::loupe; }));

    // Escape must close the preview and nothing more: the main window, the current photo and the
    // loupe stay as they are.
    const qint64 current = lib.browse().current();
    press(&preview, Qt::Key_Escape, "\x1b");
    EXPECT_TRUE(runUntil([&] { return !preview.isVisible(); }));
    EXPECT_TRUE(w.kelvo.mainWindow().isVisible());
    EXPECT_EQ(lib.browse().current(), current);
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
    // A later request opens the same window again.
    w.open();
    // preview is the reference taken before closing, so this also shows that the window was hidden
    // and not destroyed.
    EXPECT_TRUE(preview.isVisible());
}

// Builds the window straight on a library with no folder opened, without KelvoApp. The fixture is
// declared before the window and so outlives it.
TEST(PreviewWindow, NoPhotoWithoutACurrentPhoto) {
    app();
    QTemporaryDir empty;
    LibraryHarness::Fixture fixture;
    Library& lib = fixture.library();
    PreviewWindow preview(lib);
    preview.bringForward();
    runFor(30);
    EXPECT_EQ(preview.windowTitle(), "Preview");
    EXPECT_TRUE(preview.photoRect().isEmpty());
    // Without a photo the bar keeps an empty name and the hint, with no "No location" in between.
    EXPECT_EQ(preview.barTexts(), QStringList({QString(), QStringLiteral("← → · P / X · 1–5 · Esc")}));
    // Keys still reach the library, which does nothing without a photo.
    press(&preview, Qt::Key_Right, "");
    // Nothing is compared after these two keys; the test passes if they are handled without a
    // current photo and the window can still be drawn.
    press(&preview, Qt::Key_P, "p");
    EXPECT_TRUE(preview.grab().toImage().save(artefact("preview-window-empty.png")));
}
