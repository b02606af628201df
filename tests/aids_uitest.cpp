// The culling aids on the thumbnails, the loupe, the inspector and the
// header, in the real window on copies of real camera files: burst bars and
// badges with the Library's own burst counts, the Assist badge's reasons on
// hover; the faces strip cut from the decoded photo, a click zooming to that
// face; the inspector's Assist and metadata blocks; the search field typed
// into key by key. Text from files and analysis shows as written, never as
// markup. Leaves screenshots of each in build/test-output.

#include "app/core/KeyBindings.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/AssistSection.h"
#include "views/CommonWidgets.h"
#include "views/FacesStrip.h"
#include "views/Filmstrip.h"
#include "views/GridPane.h"
#include "views/HeaderBar.h"
#include "views/InspectorPane.h"
#include "views/InspectorSections.h"
#include "views/LoupePane.h"
#include "views/Panes.h"
#include "views/RootView.h"
#include "views/SearchField.h"
#include "views/SessionView.h"
#include "views/Theme.h"
#include "views/ThumbBadges.h"
#include "views/core/BrowseLayout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWindow>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using Panes::Kind;

namespace {

// Sends the press and release to the window's handle rather than to the widget, so Qt's own hit
// testing decides who gets them. A target that is covered or lies outside the window would
// therefore miss its click, as it would for a user.
void clickAt(QWidget* target, QPoint local = {}) {
    // A null point stands for the centre. QPoint(0, 0) counts as null too, so the exact top-left
    // corner cannot be asked for.
    if (local.isNull())
        local = target->rect().center();
    QWidget* window = target->window();
    // The window's handle takes positions in window coordinates, so the widget's local point is
    // mapped up through its parents first.
    const QPoint inWindow = target->mapTo(window, local);
    // While a popup is open it has the pointer: the press goes to it, as
    // the window system sends it. The release comes as a later event, after
    // whatever the press set going.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window)
        QTest::mousePress(popup->windowHandle(), Qt::LeftButton, {}, popup->mapFromGlobal(target->mapToGlobal(local)));
    else
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    runFor(30);
    // The release goes to the target's own window even when the press went to a popup, because the
    // press may already have closed that popup.
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    runFor(60);
}

// grab() renders the widget itself, not the screen, so other windows lying over it do not get into
// the picture. The result of the write is not checked: the pictures are for looking at and decide
// no test.
void save(QWidget* w, const QString& name) {
    w->grab().save(TestSupport::outputFolder() + "/" + name);
}

// Changes one binding by editing a copy of the key map and setting it back whole, so the other
// bindings stay as they were. The short run afterwards lets key caps and tooltips catch up before
// the caller reads them.
void bindKey(Library& lib, KeyAction action, const std::optional<QString>& key) {
    KeyMap map = KeyBindings::of(lib).map();
    map.set(key, action);
    KeyBindings::of(lib).set(map);
    runFor(30);
}

// A window on a folder, analysis off so the tests decide what it found.
struct Session {
    // Declared first for two reasons: folder's initialiser needs it, and members are destroyed in
    // reverse order, so the app is gone before the temporary directory is removed.
    QTemporaryDir root;
    QString folder = root.filePath("Shoot");
    std::unique_ptr<KelvoApp> app;
    // Borrowed from the app, as is session below: null until start() has run and valid only while
    // app lives.
    Library* lib = nullptr;
    SessionView* session = nullptr;

    // For tests that only need some photos. A test that writes its own files fills the folder
    // itself and calls start() directly.
    void open(int photos) {
        TestSupport::copyCameraJpegs(folder, photos);
        start();
    }
    // Expects the folder to be filled already. It returns void because the ASSERT macros leave a
    // function with a plain return.
    void start() {
        app = std::make_unique<KelvoApp>(QStringList{"kelvo"});
        app->start();
        lib = &app->library();
        // Analysis and the faces strip are switched off before the folder opens. Done afterwards,
        // a photo could already have been analysed and its results would mix with those a test
        // sets.
        lib->assistant().setAnalyzeAutomatically(false);
        lib->setShowFaces(false);
        lib->open(folder);
        // Both halves are needed: the photo list is still empty before the first file is read, and
        // it can hold photos while the rest of the folder is loading.
        ASSERT_TRUE(runUntil([&] { return !lib->folder().photos().isEmpty() && !lib->folder().isLoading(); }));
        // A fixed size keeps layouts and screenshots comparable between runs; activating the
        // window is what lets it take keyboard focus for the typed keys.
        app->mainWindow().resize(1440, 900);
        app->mainWindow().activateWindow();
        runFor(100);
        session = app->mainWindow().rootView()->sessionView();
        ASSERT_NE(session, nullptr);
    }
    // Turns a photo's id into its key. Analyses and notes are handed to the assistant by key,
    // while note() and burst() take the id; Library::index goes the other way.
    QString key(qint64 id) const { return lib->folder().photoKeys()[id]; }
};

// A face with its rectangle as x, y, width and height in fractions of the image. Without an
// openness value it stands for a face whose eyes gave no reading. Sharpness is the same for each
// one, so it cannot be what makes two faces differ.
FaceInfo face(QRectF rect, std::optional<double> openness) {
    FaceInfo f;
    f.rect = rect;
    f.eyeOpenness = openness;
    f.sharpness = 0.5;
    return f;
}

}  // namespace

// ------------------------------------------------------------------ badges and bars

TEST(ThumbBadges, TheRowFollowsTheBurstTheNoteAndTheCellSize) {
    // The picture does not start at the origin, so a layout that forgot to add the picture's own
    // position would fail: the first badge is due at x = 106, or at 103 in the small form.
    const QRectF picture(100, 50, 180, 120);
    BurstInfo twelve{.id = 4, .index = 0, .count = 12, .members = {}};
    // Carries both flags at once, to show that the suggested reject wins and the best-of-burst
    // badge is left out.
    AssistNote both{.suggestReject = true, .bestInBurst = true, .reasons = {"Blurry", "Eyes closed"}, .score = 0.2};
    AssistNote best{.suggestReject = false, .bestInBurst = true, .reasons = {}, .score = 0.9};
    AssistNote scoreOnly{.suggestReject = false, .bestInBurst = false, .reasons = {}, .score = 0.5};
    using K = ThumbBadges::Badge::Kind;
    const struct {
        const char* what;
        std::optional<BurstInfo> burst;
        std::optional<AssistNote> note;
        bool collapsed, small;
        QList<K> kinds;
        // Left empty where the help is not checked, for instance for a row with only the burst
        // count.
        QString help;
    } cases[] = {
        {"in a burst, not collapsed", twelve, std::nullopt, false, false, {}, {}},
        {"a collapsed burst", twelve, std::nullopt, true, false, {K::collapsedBurst}, {}},
        {"the same in the filmstrip", twelve, std::nullopt, true, true, {K::collapsedBurst}, {}},
        {"reject and best: the wand only",
         twelve,
         both,
         true,
         false,
         {K::collapsedBurst, K::suggestedReject},
         "Blurry\nEyes closed"},
        {"the best of its burst", std::nullopt, best, false, false, {K::bestOfBurst}, "Best of its burst"},
        {"a score only", std::nullopt, scoreOnly, true, false, {}, {}},
        {"no burst, collapsed or not", std::nullopt, std::nullopt, true, false, {}, {}},
    };
    for (const auto& c : cases) {
        const QList<ThumbBadges::Badge> row = ThumbBadges::layout(picture, c.burst, c.note, c.collapsed, c.small);
        QList<K> kinds;
        for (const auto& b : row)
            kinds.append(b.kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
        // A case that expects no badges is finished here; first() and last() below need a row that
        // is not empty.
        if (row.isEmpty())
            continue;
        const double pad = c.small ? 3 : 6;
        EXPECT_DOUBLE_EQ(row.first().box.left(), picture.left() + pad) << c.what;
        if (row.size() == 2) {
            // QRectF::right() is exactly left plus width, unlike QRect's, so the gap between the
            // badges is 3 with nothing to correct.
            EXPECT_DOUBLE_EQ(row[1].box.left(), row[0].box.right() + 3) << c.what;
        }
        if (row.first().kind == K::collapsedBurst) {
            EXPECT_EQ(row.first().text, "12") << c.what;
        }
        if (!c.help.isEmpty()) {
            // The help is asked for at the last badge, which is the wand or the star even when the
            // burst count stands before it.
            EXPECT_EQ(ThumbBadges::helpAt(row, row.last().box.center()), c.help) << c.what;
        }
    }
    EXPECT_EQ(ThumbBadges::fontSize(true), 8);
    EXPECT_EQ(ThumbBadges::fontSize(false), 10);
    // The small badge is the smaller one.
    const auto big = ThumbBadges::layout(picture, twelve, std::nullopt, true, false);
    const auto small = ThumbBadges::layout(picture, twelve, std::nullopt, true, true);
    EXPECT_LT(small.first().box.height(), big.first().box.height());
}

TEST(ThumbBadges, BurstColoursRepeatEverySixBursts) {
    const QList<QColor> expected{QColor("#5AA9FF"), QColor("#B78CFF"), QColor("#4FD1C5"),
                                 QColor("#F6AD55"), QColor("#F687B3"), QColor("#9AE6B4")};
    EXPECT_EQ(BurstBar::colors(), expected);
    EXPECT_EQ(BurstBar::color(0), BurstBar::color(6));
    EXPECT_EQ(BurstBar::color(6), QColor("#5AA9FF"));
    EXPECT_EQ(BurstBar::color(5), QColor("#9AE6B4"));
    // Two ids share a colour only when they differ by a multiple of six, so bursts one to five
    // apart must differ. Ids 5 and 6 are the pair where the list wraps: the last colour next to
    // the first.
    for (int id = 0; id < 12; ++id)
        for (int d = 1; d <= 5; ++d)
            EXPECT_NE(BurstBar::color(id), BurstBar::color(id + d)) << id << "+" << d;
}

// Runs the whole way from capture times in real files to bursts, badges and tooltips. The notes
// are set by hand, but the grouping is the Library's own, so the times written below decide the
// counts expected further down.
TEST(ThumbBadges, TheGridShowsBurstsAsTheLibraryGroupsThem) {
    // One camera: a1-a3 a second apart, b1-b2 a second apart, c1 alone.
    Session s;
    ASSERT_TRUE(QDir().mkpath(s.folder));
    QImage image(300, 200, QImage::Format_RGB32);
    const struct {
        const char* name;
        const char* time;
        QColor colour;
    } shots[] = {{"a1", "10:00:00", Qt::darkRed},   {"a2", "10:00:01", Qt::red},
                 {"a3", "10:00:02", Qt::darkRed},   {"b1", "10:00:30", Qt::darkGreen},
                 {"b2", "10:00:31", Qt::darkGreen}, {"c1", "10:01:00", Qt::darkBlue}};
    QStringList args;
    for (const auto& shot : shots) {
        image.fill(shot.colour);
        const QString path = QDir(s.folder).filePath(QString::fromLatin1(shot.name) + ".jpg");
        ASSERT_TRUE(image.save(path, "JPG"));
        // Each argument takes a line of its own in the argument file, and -execute ends one file's
        // set. A single exiftool process can so tag all six photos.
        args << "-q"
             << "-overwrite_original"
             << "-Make=Sony"
             << "-Model=ILCE-1" << QStringLiteral("-DateTimeOriginal=2024:06:01 %1").arg(QString::fromLatin1(shot.time))
             << path << "-execute";
    }
    QFile argFile(s.root.filePath("args"));
    ASSERT_TRUE(argFile.open(QIODevice::WriteOnly));
    argFile.write(args.join('\n').toUtf8());
    // Closing flushes the buffered text; exiftool would otherwise read an empty or cut-off file.
    argFile.close();
    // Needs exiftool on the PATH. QProcess::execute gives a negative number when the program
    // cannot start or crashes, so that fails here as well as an error exit.
    ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-@", argFile.fileName()}), 0);
    // Opened only now, with the capture times in place, as the grouping depends on them.
    s.start();
    Library& lib = *s.lib;
    lib.assistant().setGroupBursts(true);
    // The list has an entry per photo in a burst, not per burst: three for a1 to a3 and two for b1
    // and b2. c1 stands alone and has none.
    ASSERT_TRUE(runUntil([&] { return lib.details().bursts().size() == 5; }));
    lib.setMode(ViewMode::grid);
    runFor(100);
    auto* grid = qobject_cast<GridPane*>(s.session->pane(int(Kind::grid)));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->isVisible());

    // A suggested reject with reasons that hold markup: the help reads as written.
    const qint64 a2 = *lib.index(s.key(1));
    const QString reasons = "<b>Blurry</b> & soft\nEyes closed";
    // Position 1 is a2 and position 3 is b1, in the order the photos were taken. The others get no
    // note.
    lib.assistant().setAssistNotes(
        {{s.key(1), AssistNote{.suggestReject = true,
                               .bestInBurst = false,
                               .reasons = {"<b>Blurry</b> & soft", "Eyes closed"},
                               .score = 0.1}},
         {s.key(3), AssistNote{.suggestReject = false, .bestInBurst = true, .reasons = {}, .score = 0.9}}});
    runFor(100);
    ASSERT_TRUE(lib.assistant().note(a2));
    save(grid, "badges-grid.png");

    // Hovering the wand on a2's cell shows the reasons; elsewhere nothing.
    const QList<qint64>& visible = lib.browse().visible();
    // Nothing is collapsed yet, so all six photos have a cell: 3 + 2 + 1.
    ASSERT_EQ(visible.size(), 6);
    // The badges are laid out over the picture, which takes only the top thumbHeight() of a cell,
    // so the rest of the cell is cut off here.
    auto pictureOf = [&](qint64 id) -> QRectF {
        const QRectF cell = *grid->layout().cellRect(id);
        return QRectF(cell.left(), cell.top(), cell.width(), grid->layout().thumbHeight());
    };
    const QRectF cell = pictureOf(a2);
    // Works out the badge's place with the layout function itself instead of fixed numbers. With
    // collapsed false the burst count is left out, which leaves the wand alone.
    const auto badges = ThumbBadges::layout(cell, lib.assistant().burst(a2), lib.assistant().note(a2), false, false);
    ASSERT_EQ(badges.size(), 1);
    QHelpEvent hover(QEvent::ToolTip, badges.first().box.center().toPoint(),
                     grid->viewport()->mapToGlobal(badges.first().box.center().toPoint()));
    // Sending the help event directly skips the wait a resting pointer needs before Qt asks for a
    // tooltip.
    QApplication::sendEvent(grid->viewport(), &hover);
    runFor(50);
    EXPECT_TRUE(QToolTip::isVisible());
    // The reasons are escaped, so <b> arrives as &lt;b&gt; and & as &amp;. The surrounding
    // paragraph makes the tooltip rich text and its white-space:pre keeps the line break between
    // the two reasons.
    EXPECT_EQ(QToolTip::text(), "<p style='white-space:pre'>" + reasons.toHtmlEscaped() + "</p>")
        << "markup in a reason is escaped, shown as written";
    QToolTip::hideText();
    // hideText() takes the tip down after a short delay. Without this wait the old tip could still
    // be up and the check for the empty spot would fail.
    ASSERT_TRUE(runUntil([] { return !QToolTip::isVisible(); }, 3000));
    // The badge sits near a corner of the picture, so the middle is clear of it.
    const QPoint middle = cell.center().toPoint();
    QHelpEvent away(QEvent::ToolTip, middle, grid->viewport()->mapToGlobal(middle));
    QApplication::sendEvent(grid->viewport(), &away);
    runFor(100);
    EXPECT_FALSE(QToolTip::isVisible());

    // The filmstrip's smaller badge tells the same.
    lib.setMode(ViewMode::loupe);
    runFor(100);
    auto* strip = qobject_cast<Filmstrip*>(s.session->pane(int(Kind::filmstrip)));
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisible());
    const int index = int(lib.browse().visible().indexOf(a2));
    // The strip places cells by their index among the visible photos, in coordinates of its whole
    // length. Taking off the scroll offset gives the place inside the widget, which is what the
    // event needs.
    const QRectF stripCell = FilmstripGeometry::cellRect(index, strip->height()).translated(-strip->offset(), 0);
    const auto small = ThumbBadges::layout(stripCell, lib.assistant().burst(a2), lib.assistant().note(a2), false, true);
    ASSERT_EQ(small.size(), 1);
    const QPoint wand = small.first().box.center().toPoint();
    QHelpEvent hoverStrip(QEvent::ToolTip, wand, strip->mapToGlobal(wand));
    QApplication::sendEvent(strip, &hoverStrip);
    runFor(50);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("Eyes closed"));
    save(strip, "badges-filmstrip.png");
    QToolTip::hideText();
    lib.setMode(ViewMode::grid);
    runFor(100);

    // Collapsed, one cell per burst; the count badge says the Library's count.
    lib.assistant().setCollapseBursts(true);
    // Three cells remain: one for the a burst, one for the b burst and c1 on its own.
    ASSERT_TRUE(runUntil([&] { return lib.browse().visible().size() == 3; }));
    for (qint64 id : lib.browse().visible()) {
        const auto burst = lib.assistant().burst(id);
        // Passing no note keeps the wand and the star out of the row, so the first badge can only
        // be the burst count: 3 and 2 here, and nothing for c1.
        const auto row = ThumbBadges::layout(QRectF(0, 0, 180, 120), burst, std::nullopt, true, false);
        if (burst) {
            EXPECT_EQ(row.first().text, QString::number(burst->count));
        } else {
            EXPECT_TRUE(row.isEmpty());
        }
    }
    runFor(100);
    save(grid, "badges-grid-collapsed.png");
    lib.assistant().setCollapseBursts(false);
}

// ------------------------------------------------------------------ faces strip

TEST(FacesStrip, CropsAreSquaresAroundTheFaceClippedToTheImage) {
    // The expected squares have a side 1.5 times the face's longer edge. In the first case the
    // face is 300 by 400 pixels around (3150, 2200), so the side is 600 and the corner (2850,
    // 1900). In the second a 15 pixel square around (5, 5) runs from -2.5 to 12.5; clipped at 0
    // and rounded outwards it leaves 13. A face of one pixel or an image without size gives no
    // crop.
    const struct {
        QSize image;
        QRectF face;
        std::optional<QRect> crop;
    } cases[] = {
        {{6000, 4000}, {0.5, 0.5, 0.05, 0.1}, QRect(2850, 1900, 600, 600)},
        {{1000, 1000}, {0, 0, 0.01, 0.01}, QRect(0, 0, 13, 13)},
        {{1000, 1000}, {0.5, 0.5, 0.001, 0.001}, std::nullopt},
        {{0, 0}, {0.5, 0.5, 0.1, 0.1}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaceThumb::cropRect(c.image, c.face), c.crop) << c.image.width() << " " << c.face.x();
    // The limit counts as closed: 0.12 is closed and 0.13 is not. A face without a reading is
    // never called closed.
    EXPECT_TRUE(FaceThumb::eyesLookClosed(face({}, 0.12)));
    EXPECT_FALSE(FaceThumb::eyesLookClosed(face({}, 0.13)));
    EXPECT_FALSE(FaceThumb::eyesLookClosed(face({}, std::nullopt)));
}

TEST(FacesStrip, AClickOnAFaceZoomsTheLoupeToIt) {
    Session s;
    s.open(2);
    Library& lib = *s.lib;
    auto* loupe = qobject_cast<LoupePane*>(s.session->pane(int(Kind::loupe)));
    ASSERT_NE(loupe, nullptr);
    // The strip cuts its crops from the decoded photo, so the faces are only set once there is
    // one.
    ASSERT_TRUE(runUntil([&] { return !lib.display().displayImage().isNull(); }));
    PhotoAnalysis analysis;
    // One face at the limit for closed eyes, one just above it and one without a reading, so the
    // tooltips below cover each outcome.
    analysis.faces = {face({0.2, 0.2, 0.12, 0.18}, 0.12), face({0.5, 0.3, 0.1, 0.15}, 0.13),
                      face({0.7, 0.5, 0.08, 0.12}, std::nullopt)};
    // The second photo gets an analysis without faces, which the end of the test needs: analysed,
    // but nothing to show.
    lib.assistant().setAnalysis({{s.key(0), analysis}, {s.key(1), PhotoAnalysis{}}});
    lib.setShowFaces(true);
    bindKey(lib, KeyAction::nextFace, QStringLiteral("e"));
    runFor(100);
    FacesStrip* strip = loupe->facesStrip();
    ASSERT_TRUE(strip->isVisible());
    ASSERT_EQ(strip->thumbs().size(), 3);
    EXPECT_EQ(strip->keyCap()->text(), "E");
    const QList<FaceThumb*> thumbs = strip->thumbs();
    // Closed eyes replace the hint about the key, so only the other two tooltips change with the
    // binding.
    EXPECT_EQ(thumbs[0]->toolTip(), "Eyes look closed · click to zoom in");
    EXPECT_EQ(thumbs[1]->toolTip(), "Click to zoom in (E for the next face)");
    EXPECT_EQ(thumbs[2]->toolTip(), "Click to zoom in (E for the next face)");
    for (FaceThumb* t : thumbs) {
        EXPECT_FALSE(t->active());
        EXPECT_EQ(t->size(), QSize(64, 64));
    }
    // The crops come from the decoded image.
    const QImage& shown = lib.display().fullImage().isNull() ? lib.display().displayImage() : lib.display().fullImage();
    // Face rectangles are fractions, so the crop in pixels depends on which image is in use: the
    // full one once it is there, the display image until then.
    EXPECT_EQ(thumbs[1]->shownCrop(), FaceThumb::cropRect(shown.size(), analysis.faces[1].rect));
    save(strip, "faces-strip.png");

    // Kept to show that the click issued a new command; the kind alone could be left from an
    // earlier one.
    const int commands = lib.view().zoomCommand().id;
    clickAt(thumbs[1]);
    ASSERT_TRUE(runUntil([&] { return lib.view().faceIndex() == 1; }, 3000));
    EXPECT_GT(lib.view().zoomCommand().id, commands);
    EXPECT_EQ(lib.view().zoomCommand().kind, ZoomCommand::Kind::focus);
    runFor(100);
    EXPECT_TRUE(thumbs[1]->active());
    EXPECT_FALSE(thumbs[0]->active());
    // Zooming brings the full resolution; the crops are cut again from it.
    ASSERT_TRUE(runUntil([&] { return !lib.display().fullImage().isNull(); }));
    runFor(100);
    // Same face, larger image: the crop rectangle has to be worked out again from the new size, or
    // it would show the wrong part of the photo.
    EXPECT_EQ(thumbs[1]->shownCrop(), FaceThumb::cropRect(lib.display().fullImage().size(), analysis.faces[1].rect));
    save(strip, "faces-strip-active.png");
    save(loupe, "faces-loupe.png");

    // The key's title follows the binding; an unbound key leaves the help's parentheses empty.
    bindKey(lib, KeyAction::nextFace, QStringLiteral("mouse3"));
    EXPECT_EQ(strip->keyCap()->text(), "Middle click");
    EXPECT_EQ(strip->thumbs()[2]->toolTip(), "Click to zoom in (Middle click for the next face)");
    bindKey(lib, KeyAction::nextFace, std::nullopt);
    EXPECT_EQ(strip->keyCap()->text(), "E");
    EXPECT_EQ(strip->thumbs()[2]->toolTip(), "Click to zoom in ( for the next face)");
    bindKey(lib, KeyAction::nextFace, QStringLiteral("e"));

    // Twelve faces: the first eight show, and a click on the last zooms to index 7.
    PhotoAnalysis crowd;
    for (int i = 0; i < 12; ++i)
        crowd.faces.append(face({0.02 + 0.08 * i, 0.4, 0.06, 0.09}, 0.3));
    // Replaces the three faces set before. The twelve stand side by side without overlapping and
    // the last ends at 0.02 + 0.88 + 0.06 = 0.96, inside the image.
    lib.assistant().setAnalysis({{s.key(0), crowd}, {s.key(1), PhotoAnalysis{}}});
    runFor(100);
    // The list is fetched again, as the one taken earlier was for the three faces.
    ASSERT_EQ(strip->thumbs().size(), 8);
    clickAt(strip->thumbs()[7]);
    EXPECT_TRUE(runUntil([&] { return lib.view().faceIndex() == 7; }, 3000));

    // Faces off, or a photo without faces: no strip.
    lib.setShowFaces(false);
    runFor(50);
    EXPECT_FALSE(strip->isVisible());
    lib.setShowFaces(true);
    // Faces are on again at this point, so only the second photo's empty face list can be what
    // hides the strip.
    lib.select(1);
    runFor(100);
    EXPECT_FALSE(strip->isVisible());
}

// ------------------------------------------------------------------ inspector

TEST(InspectorAssist, RowsFollowTheNoteAndTheAnalysis) {
    // Scores are shown as whole percentages, rounded to the nearest with halves going up: 0.125 is
    // 12.5 and shows 13, 0.734 shows 73 and 0.004 shows 0.
    const struct {
        double score;
        const char* shown;
    } scores[] = {{0.125, "13"}, {0.734, "73"}, {0.004, "0"}, {1.0, "100"}};
    for (const auto& c : scores)
        EXPECT_EQ(AssistSection::scoreText(AssistNote{.score = c.score}), c.shown) << c.score;
    EXPECT_EQ(AssistSection::scoreText(std::nullopt), "—");

    const double big = 0.2;  // a main face
    PhotoAnalysis three;
    // One closed pair of eyes is enough for the whole row to say so, and the face without a
    // reading still counts towards the three.
    three.faces = {face({0, 0, big, big}, 0.10), face({0.3, 0, big, big}, std::nullopt),
                   face({0.6, 0, big, big}, 0.40)};
    EXPECT_EQ(AssistSection::facesText(three), "3 · eyes closed");
    PhotoAnalysis two;
    // With no reading on either face the text says open: only a measured low value makes it
    // closed.
    two.faces = {face({0, 0, big, big}, std::nullopt), face({0.3, 0, big, big}, std::nullopt)};
    EXPECT_EQ(AssistSection::facesText(two), "2 · eyes open");
    PhotoAnalysis tiny;
    // The eyes are well below the limit, yet a face this small is not counted, so neither the
    // number nor the closed eyes show.
    tiny.faces = {face({0, 0, 0.01, 0.01}, 0.05)};
    EXPECT_EQ(AssistSection::facesText(tiny), "none");
    EXPECT_EQ(AssistSection::facesText(PhotoAnalysis{}), "none");

    // The labels come out by falling confidence, whatever their order in the analysis, and the
    // weakest of the five, sand at 0.20, is left out.
    EXPECT_EQ(
        AssistSection::seenText({{"beach", 0.31}, {"dog", 0.92}, {"sky", 0.55}, {"sand", 0.20}, {"people", 0.40}}),
        "dog, sky, people, beach");
}

TEST(InspectorAssist, TheSectionShowsWhatAssistSaysOfTheCurrentPhoto) {
    Session s;
    s.open(3);
    Library& lib = *s.lib;
    lib.screen().setShowInspector(true);
    runFor(100);
    auto* inspector = qobject_cast<InspectorPane*>(s.session->pane(int(Kind::inspector)));
    ASSERT_NE(inspector, nullptr);
    AssistSection* section = inspector->assistSection();
    // isHidden() asks about the section's own state; isVisible() would also be false whenever a
    // parent is not shown.
    EXPECT_TRUE(section->isHidden()) << "not analysed: no section";

    PhotoAnalysis analysis;
    analysis.faces = {face({0.1, 0.1, 0.2, 0.2}, 0.10), face({0.5, 0.1, 0.2, 0.2}, 0.5)};
    analysis.labels = {{"beach", 0.31}, {"dog", 0.92}, {"sky", 0.55}, {"sand", 0.20}, {"people", 0.40}};
    PhotoAnalysis plain;
    // The three photos cover three states: a note with reasons, an analysis without a note, and a
    // note that only says best of its burst.
    lib.assistant().setAnalysis({{s.key(0), analysis}, {s.key(1), plain}, {s.key(2), analysis}});
    lib.assistant().setAssistNotes(
        {{s.key(0), AssistNote{.suggestReject = true,
                               .bestInBurst = true,
                               .reasons = {"<i>Blurry</i> compared with its burst", "Eyes closed"},
                               .score = 0.125}},
         {s.key(2), AssistNote{.suggestReject = false, .bestInBurst = true, .reasons = {}, .score = 0.734}}});
    runFor(100);
    ASSERT_FALSE(section->isHidden());
    // This note is also marked best in its burst, but the reasons for a reject take the verdict's
    // place alone.
    EXPECT_EQ(section->verdict(), QStringList({"<i>Blurry</i> compared with its burst", "Eyes closed"}));
    // As plain text the <i> in the reason stays visible as typed; QLabel's automatic format would
    // turn it into italics.
    for (QLabel* line : section->verdictLabels())
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
    using Rows = QList<std::pair<QString, QString>>;
    EXPECT_EQ(section->rows(),
              (Rows{{"Score", "13"}, {"Faces", "2 · eyes closed"}, {"Seen", "dog, sky, people, beach"}}));
    save(inspector, "inspector-assist.png");

    // Stepping on: an analysed photo without a note, then the best of its burst.
    QTest::keyClick(s.session, Qt::Key_Right);
    runFor(100);
    // Makes sure the key really moved on, so the rows below are those of the second photo.
    ASSERT_EQ(lib.browse().current(), 1);
    EXPECT_EQ(section->verdict(), QStringList({"Nothing to flag"}));
    EXPECT_EQ(section->rows(), (Rows{{"Score", "—"}, {"Faces", "none"}})) << "no labels: no Seen row";
    QTest::keyClick(s.session, Qt::Key_Right);
    runFor(100);
    EXPECT_EQ(section->verdict(), QStringList({"Best of its burst"}));
    EXPECT_EQ(section->rows().first(), (std::pair<QString, QString>{"Score", "73"}));
    save(inspector, "inspector-assist-best.png");
}

TEST(InspectorAssist, TheLibrarysOwnNotesAreWhatTheBlockSays) {
    Session s;
    s.open(2);
    Library& lib = *s.lib;
    lib.screen().setShowInspector(true);
    runFor(100);
    auto* inspector = qobject_cast<InspectorPane*>(s.session->pane(int(Kind::inspector)));
    ASSERT_NE(inspector, nullptr);
    // Two people, one with closed eyes: Assist works out the note itself.
    PhotoAnalysis closed;
    // Both photos share sharpness and size, so the faces are the only thing that differs between
    // them.
    closed.sharpness = 50;
    closed.longEdge = 2000;
    closed.faces = {face({0.1, 0.1, 0.2, 0.2}, 0.05), face({0.5, 0.1, 0.2, 0.2}, 0.5)};
    PhotoAnalysis open = closed;
    open.faces = {face({0.1, 0.1, 0.2, 0.2}, 0.5)};
    lib.assistant().setAnalysis({{s.key(0), closed}, {s.key(1), open}});
    // Works out the notes from the analyses just set, so it has to come after setAnalysis. Here no
    // notes are set by hand.
    lib.assistant().updateAssist();
    runFor(100);
    const auto note = lib.assistant().note(0);
    // Checks that there is a note before looking into it; the lines below rely on that.
    ASSERT_TRUE(note && note->suggestReject);
    AssistSection* section = inspector->assistSection();
    // Compared with the note itself, so the block must repeat the Library's reasons in full and in
    // order. The next line then pins one reason: the face at 0.05 is closed and the one at 0.5 is
    // not, hence 1 of 2.
    EXPECT_EQ(section->verdict(), note->reasons);
    EXPECT_TRUE(section->verdict().contains("Eyes closed: 1 of 2 people")) << qPrintable(section->verdict().join("|"));
    EXPECT_EQ(section->rows().first().second, AssistSection::scoreText(note));
    EXPECT_EQ(section->rows()[1].second, "2 · eyes closed");
    save(inspector, "inspector-assist-library.png");
    lib.select(1);
    runFor(100);
    const auto second = lib.assistant().note(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(section->rows().first().second, AssistSection::scoreText(second));
    EXPECT_EQ(section->rows()[1].second, "1 · eyes open");
}

TEST(InspectorMetadata, EditOpensTheSheetAndTheHelpNamesTheKey) {
    Session s;
    s.open(2);
    Library& lib = *s.lib;
    lib.screen().setShowInspector(true);
    runFor(100);
    auto* inspector = qobject_cast<InspectorPane*>(s.session->pane(int(Kind::inspector)));
    ASSERT_NE(inspector, nullptr);
    QPushButton* edit = inspector->editMetadataButton();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "Edit…");
    EXPECT_FALSE(inspector->metadataEmpty()->isHidden());
    EXPECT_EQ(inspector->metadataEmpty()->text(), "No title or keywords");

    bindKey(lib, KeyAction::metadata, QStringLiteral("i"));
    EXPECT_EQ(edit->toolTip(), "Title, caption, keywords, copyright (I)");
    bindKey(lib, KeyAction::metadata, QStringLiteral("mouse3"));
    EXPECT_EQ(edit->toolTip(), "Title, caption, keywords, copyright (Middle click)");
    bindKey(lib, KeyAction::metadata, std::nullopt);
    EXPECT_EQ(edit->toolTip(), "Title, caption, keywords, copyright ()");

    // Only a city and a country: one Place row.
    IPTCMeta values;
    values.city = "Bled";
    values.country = "Slovenia";
    // The bar separates the levels of a nested keyword; the inspector shows it as " > ", while a
    // plain keyword stays as it is.
    values.keywords = {"dog", "Places|Slovenia|Bled"};
    EXPECT_TRUE(
        lib.photoDetails()
            .applyIPTC(values, {IPTCField::city, IPTCField::country, IPTCField::keywords}, false, {*lib.currentPhoto()})
            .ok());
    runFor(200);
    EXPECT_TRUE(inspector->metadataEmpty()->isHidden());
    EXPECT_EQ(inspector->metadata()->shownValue("Place"), "Bled, Slovenia");
    EXPECT_EQ(inspector->metadata()->shownValue("Keywords"), "dog, Places > Slovenia > Bled");
    save(inspector, "inspector-metadata.png");

    clickAt(edit);
    // The click is taken as done once the view state holds a sheet, so the check does not depend
    // on how fast the sheet's window appears.
    ASSERT_TRUE(runUntil([&] { return lib.view().sheet().has_value(); }, 3000));
    EXPECT_EQ(lib.view().sheet()->kind, AppSheet::Kind::metadata);
    // Closes the sheet and lets the window settle before the session is torn down.
    lib.setSheet(std::nullopt);
    runFor(100);
}

// ------------------------------------------------------------------ search field

TEST(SearchField, EveryKeystrokeSearchesAndTheClearButtonEmptiesIt) {
    Session s;
    s.open(2);
    Library& lib = *s.lib;
    auto* field =
        qobject_cast<SearchField*>(s.session->header()->findChild<QWidget*>(Panes::objectName(Kind::searchField)));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->size(), QSize(150, 26));
    EXPECT_EQ(field->edit()->placeholderText(), "Search: dog, beach, sign…");
    EXPECT_EQ(field->toolTip(),
              "Finds photos by what is in them (recognised on this computer), text in them, "
              "keywords, title, file name or camera");
    EXPECT_TRUE(field->clearButton()->isHidden());
    save(field, "search-empty.png");

    // Collects the search text at each filter change, so the checks below see how often a search
    // ran as well as its final text.
    QStringList seen;
    QObject::connect(&lib, &Library::filtersChanged, [&] { seen.append(lib.browse().searchText()); });
    clickAt(field->edit());
    // The keys below go to whichever widget has the focus, so the click must have given it to the
    // edit line first.
    ASSERT_EQ(QApplication::focusWidget(), field->edit());
    // A std::string holds just the three letters; looping over the literal itself would also send
    // its closing null character. The pause after each key lets its search come through
    // separately.
    for (const char c : std::string("dog")) {
        QTest::keyClick(QApplication::focusWidget(), c);
        runFor(30);
    }
    EXPECT_EQ(seen, QStringList({"d", "do", "dog"}));
    EXPECT_EQ(lib.browse().searchText(), "dog");
    EXPECT_FALSE(field->clearButton()->isHidden());
    save(field, "search-typed.png");

    // Return changes nothing further.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    runFor(30);
    EXPECT_EQ(seen.size(), 3);

    clickAt(field->clearButton());
    // The clear button empties the search and the field together, and the list below shows that
    // this took a single filter change.
    EXPECT_EQ(lib.browse().searchText(), "");
    EXPECT_EQ(field->edit()->text(), "");
    EXPECT_TRUE(field->clearButton()->isHidden());
    EXPECT_EQ(seen, QStringList({"d", "do", "dog", ""}));

    // A long text scrolls inside; the field keeps its width. A search set
    // elsewhere shows in the field.
    lib.setSearchText(QString(80, QLatin1Char('x')));
    runFor(50);
    // The text was set on the Library, not typed, so this shows that the field follows the search
    // as well as driving it.
    EXPECT_EQ(field->edit()->text(), QString(80, QLatin1Char('x')));
    EXPECT_EQ(field->width(), 150);
    EXPECT_FALSE(field->clearButton()->isHidden());
    lib.setSearchText(QString());
    runFor(50);
    EXPECT_TRUE(field->clearButton()->isHidden());
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
