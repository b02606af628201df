// The slideshow and photo full screen in the real window: the menu items and
// keys that start, pause and end a show, the window's full screen following
// photo mode, the badge of a paused show, the pointer hidden until the mouse
// moves, and the session's summary card with its copied sentence.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/BrowseState.h"
#include "library/CullSession.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/SessionState.h"
#include "library/ViewState.h"
#include "support/CullSessionAccess.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/ui/WindowTests.h"
#include "views/CommonWidgets.h"
#include "views/HeaderBar.h"
#include "views/PointerHider.h"
#include "views/RootView.h"
#include "views/SessionSummaryView.h"
#include "views/SessionView.h"
#include "views/SmallWidgets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

// Compared with the badge's text in full. If the wording changes in only one place, the waits for
// the badge fail, but the checks that it is absent would still pass.
const QString pausedText = QStringLiteral("Paused · Space plays · Esc ends");

// A temporary folder of camera JPEGs that is removed with this object. `root` has to be declared
// before `folder`, whose initializer uses it. The name "Wedding" turns up again in the copied
// summary sentence.
struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath("Wedding");
    explicit Shoot(int count) { TestSupport::copyCameraJpegs(folder, count); }
};

// The running application on its own shoot. Members are destroyed in reverse order, so the
// application goes before the folder it works on is deleted; swapping `shoot` and `app` would also
// pass the folder on before it exists.
struct Window {
    Shoot shoot;
    KelvoApp app;
    explicit Window(int count) : shoot(count), app({"kelvo", shoot.folder}) {
        app.start();
        Library& l = lib();
        // Waits for the full list, the end of loading and a displayed image, so tests do not start
        // on a half-open folder. A constructor cannot use ASSERT, so a timeout is reported here
        // and the test still goes on.
        EXPECT_TRUE(runUntil([&] {
            return l.folder().photos().size() == count && !l.folder().isLoading() &&
                   !l.display().displayImage().isNull();
        }));
        // Keys are sent to the focus widget, and there is none without an active window.
        app.mainWindow().activateWindow();
        runFor(100);
    }
    Library& lib() { return app.library(); }
    // The title is the one the action is looked up by, not its present text: "Slideshow" still
    // finds the item while it reads "End Slideshow".
    QAction* action(const char* title) { return app.menus().action(QString::fromUtf8(title)); }
    // The paused badge, when it is on screen.
    bool badgeShown() {
        for (Pill* p : app.mainWindow().findChildren<Pill*>())
            if (p->text() == pausedText && p->isVisibleTo(&app.mainWindow()))
                return true;
        return false;
    }
};

// Sends the key to whatever has the focus, as a real key press would, then lets the event loop run
// briefly. Without a focus widget the assertion leaves only this helper; the calling test
// continues.
void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code), mods);
    runFor(30);
}

}  // namespace

TEST(SlideshowWindow, MenuItemsStartAndEndShows) {
    Window w(3);
    Library& lib = w.lib();
    lib.setSlideshowInterval(30);
    EXPECT_TRUE(w.action("Slideshow")->isEnabled());
    EXPECT_FALSE(w.action("Slideshow of Picks")->isEnabled());  // nothing picked

    // The show itself is there as soon as the trigger returns; the menu text and the window's full
    // screen follow later and are therefore waited for.
    w.action("Slideshow")->trigger();
    ASSERT_TRUE(lib.sessionState().slideshow());
    EXPECT_FALSE(lib.sessionState().slideshow()->picksOnly);
    EXPECT_TRUE(runUntil([&] { return w.action("Slideshow")->text() == "End Slideshow"; }));
    EXPECT_TRUE(runUntil([&] { return w.app.mainWindow().isFullScreen(); }));
    // The same action now ends the show.
    w.action("Slideshow")->trigger();
    EXPECT_FALSE(lib.sessionState().slideshow());
    EXPECT_FALSE(lib.view().photoMode());
    EXPECT_TRUE(runUntil([&] { return w.action("Slideshow")->text() == "Slideshow"; }));
    EXPECT_TRUE(runUntil([&] { return !w.app.mainWindow().isFullScreen(); }));

    lib.select(1);
    lib.marks().togglePick();
    // Moves off the picked photo, so that being on photo 1 after the start proves that the show
    // went to the pick.
    lib.select(0);
    // Triggering a disabled action does nothing, so the menu must first have caught up with the
    // new pick.
    ASSERT_TRUE(runUntil([&] { return w.action("Slideshow of Picks")->isEnabled(); }));
    w.action("Slideshow of Picks")->trigger();
    ASSERT_TRUE(lib.sessionState().slideshow());
    EXPECT_TRUE(lib.sessionState().slideshow()->picksOnly);
    EXPECT_EQ(lib.browse().current(), 1);
    lib.cullSession().stopSlideshow();
}

TEST(SlideshowWindow, KeysPlayPauseStepAndEnd) {
    Window w(3);
    Library& lib = w.lib();
    lib.setSlideshowInterval(30);
    // The session view handles the keys below; if the focus were elsewhere, each later check would
    // fail for an unrelated reason.
    ASSERT_EQ(QApplication::focusWidget(), w.app.mainWindow().rootView()->sessionView());

    QTest::keyClick(QApplication::focusWidget(), 's');
    runFor(30);
    ASSERT_TRUE(lib.sessionState().slideshow());
    EXPECT_TRUE(lib.view().photoMode());
    EXPECT_FALSE(w.badgeShown());

    key(Qt::Key_Space);
    ASSERT_TRUE(lib.sessionState().slideshow());
    EXPECT_TRUE(lib.sessionState().slideshow()->paused);
    EXPECT_TRUE(runUntil([&] { return w.badgeShown(); }));
    // The show is paused, so only the arrow key can change the photo between this read and the
    // comparison.
    const qint64 before = lib.browse().current();
    key(Qt::Key_Right);  // the arrows step as always
    EXPECT_EQ(lib.browse().current(), before + 1);
    EXPECT_TRUE(lib.sessionState().slideshow()->paused);
    key(Qt::Key_Space);
    EXPECT_FALSE(lib.sessionState().slideshow()->paused);
    EXPECT_TRUE(runUntil([&] { return !w.badgeShown(); }));

    // Rating keys keep working during the show.
    QTest::keyClick(QApplication::focusWidget(), '3');
    runFor(30);
    // The mark is read from the photo that is current after the key press. Had the rating moved on
    // to the next photo, that one would have no stars and the check would fail.
    EXPECT_EQ(lib.marks().mark(lib.browse().current()).stars, 3);
    ASSERT_TRUE(lib.sessionState().slideshow());

    // One press ends the show and photo mode together; it does not take a second one to leave full
    // screen.
    key(Qt::Key_Escape);
    EXPECT_FALSE(lib.sessionState().slideshow());
    EXPECT_FALSE(lib.view().photoMode());
    EXPECT_TRUE(runUntil([&] { return !w.app.mainWindow().isFullScreen(); }));
}

TEST(SlideshowWindow, LeavingFullScreenEndsTheShow) {
    Window w(2);
    Library& lib = w.lib();
    lib.setSlideshowInterval(30);
    lib.cullSession().startSlideshow(false);
    // The window must be in full screen first, or `showNormal` would have nothing to leave and the
    // show would go on.
    ASSERT_TRUE(runUntil([&] { return w.app.mainWindow().isFullScreen(); }));
    // Changes the window directly, not through the library, so this tests the way back: from the
    // window's state to photo mode and the show.
    w.app.mainWindow().showNormal();
    EXPECT_TRUE(runUntil([&] { return !lib.sessionState().slideshow(); }));
    EXPECT_FALSE(lib.view().photoMode());
}

TEST(SlideshowWindow, ThePointerHidesUntilTheMouseMoves) {
    Window w(2);
    Library& lib = w.lib();
    lib.setSlideshowInterval(30);
    lib.cullSession().startSlideshow(false);
    // No wait here: the pointer must be hidden when the start returns.
    EXPECT_TRUE(PointerHider::hidden());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QWidget* session = w.app.mainWindow().rootView()->sessionView();
    // Starts from where the pointer is now, so the offset of 40 by 30 is a real movement wherever
    // the test machine left the mouse.
    const QPoint from = session->mapFromGlobal(QCursor::pos());
    QTest::mouseMove(session, from + QPoint(40, 30));
    runFor(30);
    EXPECT_FALSE(PointerHider::hidden());
    // Qt keeps override cursors on a stack, so null means that no blank cursor was left behind by
    // an unmatched call.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    lib.cullSession().stopSlideshow();
}

TEST(SlideshowWindow, SummaryCardShowsTheFiguresAndCopiesTheSentence) {
    Window w(3);
    Library& lib = w.lib();
    // Built without a parent, straight on the library's session state, so the card can be tested
    // apart from the sheet that carries it.
    SessionSummaryView card(lib.sessionState(), lib.cullSession());
    card.resize(480, 160);
    card.show();
    EXPECT_TRUE(SessionSummaryView::worthShowing(lib.sessionState()));  // the first photo was looked at
    // Reads only labels that would be seen on the card; a hidden line such as the one about Assist
    // does not count.
    auto texts = [&] {
        QStringList out;
        for (QLabel* l : card.findChildren<QLabel*>())
            if (l->isVisibleTo(&card))
                out.append(l->text());
        return out;
    };
    // Under a minute of culling: no per-minute figure; no Assist line yet.
    QStringList shown = texts();
    for (const char* t :
         {"This session", "photos looked at", "culling", "a minute", "keep rate", "under a minute", "—", "0%"})
        EXPECT_TRUE(shown.contains(t)) << t << " in " << shown.join(" | ").toStdString();
    EXPECT_FALSE(shown.join(" ").contains("Assist and Auto Cull marked"));

    lib.select(1);
    lib.marks().togglePick();
    // Adds two marks that were not made by the user, without running Assist. With the pick made by
    // hand this gives the "2 photos for you, you marked 1" below, and the 2 in the copied
    // sentence.
    CullSessionAccess(lib.cullSession()).sessionMarked(false, 2);
    card.refresh();
    shown = texts();
    EXPECT_TRUE(shown.contains("33%")) << shown.join(" | ").toStdString();  // one pick among three
    EXPECT_TRUE(shown.contains("Assist and Auto Cull marked 2 photos for you, you marked 1."))
        << shown.join(" | ").toStdString();

    runFor(50);
    EXPECT_TRUE(card.grab().save(QDir(TestSupport::outputFolder()).filePath("session-card.png")));

    // Takes the first button found in the card; a second button there would make this lookup
    // ambiguous.
    QPushButton* copy = card.findChild<QPushButton*>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), "Copy summary");
    EXPECT_EQ(copy->toolTip(), "Copy these numbers as a sentence, e.g. for a post");
    copy->click();
    EXPECT_EQ(copy->text(), "Copied");
    EXPECT_TRUE(card.copied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lib.cullSession().sessionSummaryText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Culled Wedding with Kelvo: "));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(" Assist marked 2 of them for me."));

    // The Finish sheet carries the card.
    w.app.mainWindow().rootView()->sessionView()->header()->finishButton()->click();
    // The card built above is not a child of the main window, so only the sheet's own card can
    // satisfy this search.
    EXPECT_TRUE(runUntil([&] {
        for (SessionSummaryView* v : w.app.mainWindow().findChildren<SessionSummaryView*>())
            if (v->isVisibleTo(&w.app.mainWindow()))
                return true;
        return false;
    }));
}

// The card's figures, the map's progress pills and pin badges and the GPX
// sheet's shift keep one width for every digit, also when the desktop's font
// has proportional figures (Quicksand's "1" is narrower than its "0").
TEST(SlideshowWindow, FiguresHaveDigitsOfEqualWidth) {
    Window w(3);
    // The application font is shared by the tests in this process, so it is put back at the end.
    const QFont before = QApplication::font();
    QApplication::setFont(QFont("Quicksand"));
    // Qt quietly substitutes another family when a font is not installed. QFontInfo reports the
    // family really used, so this stops the test before it measures the wrong font.
    ASSERT_EQ(QFontInfo(Look::font(17, QFont::DemiBold)).family(), "Quicksand");
    // If the plain font already had equal digits, the checks below would pass without
    // `equalDigits` doing anything.
    ASSERT_FALSE(Look::hasEqualDigits(Look::font(17, QFont::DemiBold))) << "the desktop font's own figures";
    const struct {
        double size;
        QFont::Weight weight;
    } uses[] = {{17, QFont::DemiBold}, {12, QFont::Normal}, {10, QFont::Bold}, {13, QFont::Normal}};
    for (const auto& u : uses) {
        const QFont f = Look::equalDigits(Look::font(u.size, u.weight));
        EXPECT_TRUE(Look::hasEqualDigits(f)) << u.size;
        // Evening out the digits must leave the rest of the font alone: a size of 17 stays 17
        // pixels, and the weight stays as asked.
        EXPECT_EQ(f.pixelSize(), int(u.size));
        EXPECT_EQ(f.weight(), u.weight);
    }
    // Created while Quicksand is the application font, so its labels are made under the condition
    // being tested.
    SessionSummaryView card(w.lib().sessionState(), w.lib().cullSession());
    for (int i = 0; i < 4; ++i) {
        auto* value = card.findChild<QLabel*>(QString("summary.value%1").arg(i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_TRUE(Look::hasEqualDigits(value->font())) << i;
    }
    QApplication::setFont(before);
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
