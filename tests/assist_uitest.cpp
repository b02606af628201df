// Assist in the window: the header's Assist button counts the suggested
// rejects, the accept key rejects the suggested photo on screen and moves on,
// and the Photo menu's "Reject Assist Suggestions" and "Fill Picks to
// Target" act in one step that Ctrl+Z takes back. The real application on
// Qt's offscreen platform, with real key events; a picture of the header with
// its badge is left in build/test-output.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "platform/AppPaths.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/HeaderBar.h"
#include "views/HeaderPopoverButton.h"
#include "views/RootView.h"
#include "views/SessionView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

QString shoot(const QString& parent, const QStringList& names) {
    const QString folder = parent + "/Shoot";
    QDir().mkpath(folder);
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor(120, 110, 90));
    for (const QString& name : names)
        image.save(QDir(folder).filePath(name), "JPG");
    return folder;
}

void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code), mods);
    runFor(50);
}

// A typed letter, as the key map reads it.
void type(char c) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, c);
    runFor(50);
}

struct Window {
    KelvoApp app;
    explicit Window(const QString& folder) : app({"kelvo", folder}) {
        app.start();
        EXPECT_TRUE(runUntil(
            [&] { return !app.library().folder().photos().isEmpty() && !app.library().folder().isLoading(); }));
        app.mainWindow().activateWindow();
        runFor(100);
    }
    Library& lib() { return app.library(); }
    HeaderBar* header() { return app.mainWindow().findChild<HeaderBar*>(); }
    QString badge() { return header()->assistButton()->badge(); }
    qint64 id(const QString& name) {
        const QList<Photo>& photos = lib().folder().photos();
        for (const Photo& p : photos)
            if (p.name == name)
                return p.id;
        return -1;
    }
    QString key(const QString& name) { return lib().folder().photoKeys()[id(name)]; }
    Flag flag(const QString& name) { return lib().mark(id(name)).flag; }
    // Analyses whose "s" photos are far too dark, and Assist's notes of them.
    void analyse(const QStringList& names) {
        QHash<QString, PhotoAnalysis> analysis;
        for (const QString& name : names) {
            PhotoAnalysis a;
            a.sharpness = 50;
            a.exposure = name.startsWith('s') ? Exposure{0.05, 0, 0.2, 0} : Exposure{0.45, 0.05, 0.9, 0};
            analysis.insert(key(name), a);
        }
        lib().assistant().setAnalysis(analysis);
        lib().assistant().updateAssist();
    }
};

}  // namespace

TEST(AssistWindow, BadgeKeyAndMenus) {
    QTemporaryDir root;
    Window w(shoot(root.path(), {"a.jpg", "s1.jpg", "s2.jpg", "z.jpg"}));
    MenuCommands& menus = w.app.menus();
    QAction* rejectAll = menus.action("Reject Assist Suggestions");
    QAction* fill = menus.action("Fill Picks to Target");
    EXPECT_FALSE(rejectAll->isEnabled());
    EXPECT_FALSE(fill->isEnabled());
    EXPECT_EQ(w.badge(), "");

    w.analyse({"a.jpg", "s1.jpg", "s2.jpg", "z.jpg"});
    ASSERT_TRUE(runUntil([&] { return w.badge() == "2"; })) << w.badge().toStdString();
    EXPECT_TRUE(rejectAll->isEnabled());
    EXPECT_FALSE(fill->isEnabled());  // no target yet
    w.header()->grab().save(TestSupport::outputFolder() + "/assist-header-badge.png");

    // The accept key on a suggested photo rejects it and moves on; on a
    // photo without a suggestion it only moves on.
    w.lib().setAutoAdvance(true);
    ASSERT_EQ(QApplication::focusWidget(), w.app.mainWindow().rootView()->sessionView());
    w.lib().select(w.id("s1.jpg"));
    type('a');
    EXPECT_EQ(w.flag("s1.jpg"), Flag::reject);
    EXPECT_EQ(w.lib().browse().current(), w.id("s2.jpg"));
    EXPECT_TRUE(runUntil([&] { return w.badge() == "1"; }));
    w.lib().select(w.id("a.jpg"));
    type('a');
    EXPECT_EQ(w.flag("a.jpg"), Flag::none);
    EXPECT_EQ(w.lib().browse().current(), w.id("s1.jpg"));

    rejectAll->trigger();
    EXPECT_EQ(w.flag("s2.jpg"), Flag::reject);
    EXPECT_TRUE(runUntil([&] { return w.badge().isEmpty() && !rejectAll->isEnabled(); }));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.flag("s2.jpg"), Flag::none);
    EXPECT_EQ(w.flag("s1.jpg"), Flag::reject);
    EXPECT_TRUE(runUntil([&] { return w.badge() == "1"; }));

    // Two picks wanted: the two best open photos that Assist does not
    // suggest rejecting, in one step.
    w.lib().photoDetails().setTarget(2);
    ASSERT_TRUE(runUntil([&] { return fill->isEnabled(); }));
    fill->trigger();
    EXPECT_EQ(w.flag("a.jpg"), Flag::pick);
    EXPECT_EQ(w.flag("z.jpg"), Flag::pick);
    EXPECT_EQ(w.flag("s2.jpg"), Flag::none);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.flag("a.jpg"), Flag::none);
    EXPECT_EQ(w.flag("z.jpg"), Flag::none);
}

int main(int argc, char** argv) {
    // The analyses come from the test alone: no analysis pass replaces them.
    return WindowTests::runWithSettings(argc, argv, R"({"analyzeAutomatically": false})");
}
