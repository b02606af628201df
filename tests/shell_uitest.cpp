// The application's windows and menus, built as the kelvo binary builds them,
// on Qt's offscreen platform with its own settings and runtime folders.

#include "app/core/OpenRequests.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "app/ui/Windows.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "support/LibraryHarness.h"
#include "support/ui/WindowTests.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath("Shoot");
    Shoot() { TestSupport::copyCameraJpegs(folder, 3); }
};

bool dropOn(QWidget& target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

}  // namespace

TEST(Shell, WindowsOfTheRun) {
    Shoot shoot;
    KelvoApp app({"kelvo", "--unknown", shoot.folder});
    app.start();
    MainWindow& main = app.mainWindow();
    ASSERT_TRUE(
        runUntil([&] { return app.library().folder().photos().size() == 3 && !app.library().folder().isLoading(); }));
    EXPECT_EQ(main.windowTitle(), "Shoot");
    EXPECT_EQ(main.size(), QSize(1440, 900));
    // 1000 × 640, or the screen when it is smaller, never below 640 × 400.
    EXPECT_EQ(main.minimumSize(), MainWindow::minimumFor(main.screen()->availableSize()));
    EXPECT_EQ(MainWindow::minimumFor(QSize(2560, 1440)), QSize(1000, 640));
    EXPECT_EQ(MainWindow::minimumFor(QSize(1024, 576)), QSize(1000, 576));
    EXPECT_EQ(MainWindow::minimumFor(QSize(640, 400)), QSize(640, 400));
    EXPECT_EQ(MainWindow::minimumFor(QSize(480, 320)), QSize(640, 400));
    EXPECT_TRUE(main.sessionScreen()->isVisible());
    EXPECT_FALSE(app.previewWindow().isVisible());
    EXPECT_FALSE(app.settingsWindow().isVisible());
    // Dark whatever the desktop's theme says.
    EXPECT_EQ(main.palette().color(QPalette::Window), QColor(22, 22, 22));

    // The preview window: one, 900 × 640 at the screen's top right corner.
    app.previewWindow().bringForward();
    app.previewWindow().bringForward();
    runFor(50);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Titled with the current photo's name ("Preview" without one).
    const auto photo = app.library().currentPhoto();
    EXPECT_EQ(app.previewWindow().windowTitle(), photo ? photo->name : QStringLiteral("Preview"));
    EXPECT_EQ(app.previewWindow().size(), QSize(900, 640));
    // Within the few pixels of frame that the offscreen platform makes up.
    EXPECT_NEAR(app.previewWindow().frameGeometry().right(), area.right(), 4);
    EXPECT_NEAR(app.previewWindow().frameGeometry().top(), area.top(), 4);
    int previews = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        previews += w->objectName() == "preview" ? 1 : 0;
    EXPECT_EQ(previews, 1);

    // Settings… opens the settings window on its General tab.
    app.menus().action("Settings…")->trigger();
    EXPECT_TRUE(app.settingsWindow().isVisible());
    EXPECT_EQ(app.settingsWindow().tab(), "general");

    // The application ends with its last window, whichever that is: closing
    // the main window leaves it running while the preview is open.
    app.settingsWindow().close();
    int lastClosed = 0;
    bool runningAfterMainClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { ++lastClosed; });
    QTimer::singleShot(0, [&] { main.close(); });
    QTimer::singleShot(300, [&] {
        runningAfterMainClosed = true;
        app.previewWindow().close();
    });
    EXPECT_EQ(WindowTests::exec(), 0);
    EXPECT_TRUE(runningAfterMainClosed);
    EXPECT_EQ(lastClosed, 1);
}

TEST(Shell, UndoActsOnTypedTextFirst) {
    Shoot shoot;
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 3 && !lib.folder().isLoading(); }));
    lib.setAutoAdvance(false);
    lib.marks().togglePick();
    ASSERT_EQ(lib.pickCount(), 1);

    // A text field of the window (the search field will be one) being edited.
    auto* field = new QLineEdit(app.mainWindow().sessionScreen());
    new QVBoxLayout(app.mainWindow().sessionScreen());
    app.mainWindow().sessionScreen()->layout()->addWidget(field);
    field->show();
    app.mainWindow().activateWindow();
    field->setFocus();
    runUntil([&] { return QApplication::focusWidget() == field; });
    ASSERT_EQ(QApplication::focusWidget(), field);
    field->insert("sunset");

    QAction* undo = app.menus().action("Undo");
    undo->trigger();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(lib.pickCount(), 1);  // the mark is untouched

    field->clearFocus();
    app.mainWindow().setFocus();
    runFor(50);
    undo->trigger();
    EXPECT_EQ(lib.pickCount(), 0);
    app.menus().action("Redo")->trigger();
    EXPECT_EQ(lib.pickCount(), 1);
}

TEST(Shell, DropsOpenLocalFoldersOnly) {
    Shoot shoot;
    Shoot other;
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 3 && !lib.folder().isLoading(); }));

    EXPECT_FALSE(dropOn(app.mainWindow(), {QUrl("https://example.com/Shoot/")}));
    EXPECT_FALSE(dropOn(app.mainWindow(), {}));
    runFor(50);
    EXPECT_EQ(lib.folder().folderURL(), shoot.folder);

    // A dropped photo opens its folder.
    const QString photo = QDir(other.folder).filePath(QDir(other.folder).entryList(QDir::Files).front());
    EXPECT_TRUE(dropOn(app.mainWindow(), {QUrl::fromLocalFile(photo), QUrl::fromLocalFile(shoot.folder)}));
    ASSERT_TRUE(runUntil([&] { return lib.folder().folderURL() == other.folder && !lib.folder().isLoading(); }));
    EXPECT_EQ(app.mainWindow().windowTitle(), "Shoot");
    EXPECT_TRUE(runUntil([&] { return lib.currentPhoto() && lib.currentPhoto()->displayURL == photo; }));

    // A dropped photo from an export inside the shoot opens the export's
    // folder at it, as any request from outside does.
    const QString exported = TestSupport::writeFile(other.folder, "Export/web.jpg", TestSupport::readAll(photo));
    TestSupport::writeFile(other.folder, "Export/.kelvo-export", "");
    EXPECT_TRUE(dropOn(app.mainWindow(), {QUrl::fromLocalFile(exported)}));
    ASSERT_TRUE(
        runUntil([&] { return lib.folder().folderURL() == other.folder + "/Export" && !lib.folder().isLoading(); }));
    EXPECT_TRUE(runUntil([&] { return lib.currentPhoto() && lib.currentPhoto()->name == "web.jpg"; }));
}

TEST(Shell, OpenRequestsBeforeTheWindowWinOverTheCommandLine) {
    Shoot shoot;
    Shoot requested;
    // An open-with request that came in before the window existed.
    OpenRequests::shared().setTarget({});
    ASSERT_EQ(OpenRequests::shared().request({QUrl::fromLocalFile(requested.folder)}), OpenRequests::Outcome::pending);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().folderURL() == requested.folder && !lib.folder().isLoading(); }));
    EXPECT_TRUE(OpenRequests::shared().pending().isEmpty());
    EXPECT_EQ(lib.folder().photos().size(), 3);
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
