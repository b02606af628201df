// The sheets of the main window, in a real window on the offscreen platform:
// each menu command opens its sheet in the window, keys and extra mouse
// buttons do nothing of culling while it is up, and once it is dismissed (by
// its own control, Escape or the Library) the next key culls without a click.

#include "app/core/KeyBindings.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/Panes.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SheetHost.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using K = AppSheet::Kind;

namespace {

struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath("Sheets");
    explicit Shoot(int count) { TestSupport::copyCameraJpegs(folder, count); }
};

// A plain sheet with a Close button, for the cases this build has no sheet
// of its own for: the router is what is under test here.
void installPlainSheets() {
    for (int k = int(K::ingest); k <= int(K::shortcuts); ++k) {
        if (Sheets::installed(K(k)))
            continue;
        Sheets::install(K(k), [](Library&, const AppSheet& sheet, std::function<void()> dismiss, QWidget* parent) {
            auto* w = new QWidget(parent);
            w->setObjectName("plain." + sheet.id());
            auto* layout = new QVBoxLayout(w);
            auto* name = new QLineEdit(w);
            name->setObjectName("plain.name");
            layout->addWidget(name);
            auto* close = new QPushButton("Close", w);
            close->setObjectName("plain.close");
            QObject::connect(close, &QPushButton::clicked, w, [dismiss] { dismiss(); });
            layout->addWidget(close);
            w->resize(300, 120);
            return w;
        });
    }
}

void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, key, mods);
}

void typed(char c) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, c);
}

}  // namespace

TEST(SheetRouter, EveryMenuSheetOpensAndGivesTheKeysBack) {
    Shoot shoot(3);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 3 && !lib.folder().isLoading(); }));
    main.activateWindow();
    RootView* root = main.rootView();
    SessionView* session = root->sessionView();
    ASSERT_TRUE(runUntil([&] { return session->isVisible() && QApplication::focusWidget() == session; }));
    installPlainSheets();
    app.menus().refresh();

    // Marks stay on the photo they were made on; an extra mouse button is
    // bound to reject, so that what a press does shows.
    lib.setAutoAdvance(false);
    KeyMap keys = KeyBindings::of(lib).map();
    keys.keys[KeyAction::reject] = "mouse4";
    KeyBindings::of(lib).set(keys);
    const auto flag = [&] { return lib.marks().mark(lib.browse().current()).flag; };

    struct Case {
        const char* menu;
        const char* id;
    } cases[] = {
        {"Import from Card or Folder…", "ingest:"},  // no memory card on a test machine
        {"Camera Clocks…", "clocks"},
        {"Edit Metadata…", "metadata"},
        {"Create Client Gallery…", "gallery"},
        {"Import Client Selection…", "selection"},
        {"Export List as CSV…", "csv"},
        {"Export Photos…", "export"},
        {"Match GPX Track…", "gpx"},
        {"Auto Cull…", "autocull"},
        {"Contact Sheet (PDF)…", "contactsheet"},
        {"Keyboard Shortcuts", "shortcuts"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        QAction* action = app.menus().action(QString::fromUtf8(c.menu));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        ASSERT_TRUE(runUntil([&] { return lib.view().sheet() && root->sheetHost()->isVisible(); }));
        EXPECT_EQ(lib.view().sheet()->id(), c.id);
        QWidget* shown = root->sheetHost()->sheet();
        ASSERT_NE(shown, nullptr);

        // While it is up, culling keys and buttons do nothing.
        const Flag before = flag();
        // (The sheet's backdrop covers the culling view: a click lands there.)
        typed('p');
        typed('x');
        QTest::mouseClick(root->sheetHost(), Qt::BackButton, Qt::NoModifier, QPoint(5, 5));
        runFor(50);
        EXPECT_EQ(flag(), before);
        EXPECT_TRUE(lib.view().sheet());

        // Typing into the sheet's own field takes the keyboard there first.
        if (auto* name = shown->findChild<QLineEdit*>("plain.name")) {
            QTest::mouseClick(name, Qt::LeftButton);
            ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == name; }));
            QTest::keyClicks(name, "px");
        }
        // Dismissed in turn by its own control, by Escape and by the Library.
        const int way = round++ % 3;
        auto* close = shown->findChild<QPushButton*>("plain.close");
        if (way == 0 && close)
            close->click();
        else if (way == 1 || (way == 0 && !close))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            lib.setSheet(std::nullopt);
        ASSERT_TRUE(runUntil([&] { return !lib.view().sheet() && !root->sheetHost()->isVisible(); }));
        // No click: the keyboard is the culling view's again.
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == session; }));
        typed('p');
        ASSERT_TRUE(runUntil([&] { return flag() == Flag::pick; }));
        QTest::mouseClick(session, Qt::BackButton, Qt::NoModifier, QPoint(20, 20));
        ASSERT_TRUE(runUntil([&] { return flag() == Flag::reject; }));
        typed('u');
        ASSERT_TRUE(runUntil([&] { return flag() == Flag::none; }));
    }
}

TEST(SheetRouter, QuestionMarkIsTheReferenceUnlessBound) {
    Shoot shoot(2);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 2 && !lib.folder().isLoading(); }));
    main.activateWindow();
    SessionView* session = main.rootView()->sessionView();
    ASSERT_TRUE(runUntil([&] { return session->isVisible() && QApplication::focusWidget() == session; }));

    press(Qt::Key_Question, Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return bool(lib.view().sheet()); }));
    EXPECT_EQ(lib.view().sheet()->id(), "shortcuts");
    press(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet() && QApplication::focusWidget() == session; }));

    // Bound to an action, "?" runs it and opens nothing.
    lib.setAutoAdvance(false);
    KeyMap keys = KeyBindings::of(lib).map();
    keys.keys[KeyAction::reject] = "?";
    KeyBindings::of(lib).set(keys);
    press(Qt::Key_Question, Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return lib.marks().mark(lib.browse().current()).flag == Flag::reject; }));
    runFor(50);
    EXPECT_FALSE(lib.view().sheet());
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
