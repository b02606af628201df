// What the window tells and does around saving: failed saves shown in the
// culling view until they succeed, Quit writing what is pending, a broken
// settings file reported, and the views reachable after the very-large-folder
// prompt. The real application object on Qt's offscreen platform.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/SmallFileSystem.h"
#include "support/ui/WindowTests.h"
#include "views/HeaderBar.h"
#include "views/InspectorPane.h"
#include "views/MapPane.h"
#include "views/NoteBar.h"
#include "views/Panes.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SheetHost.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using Kind = Panes::Kind;

namespace {

void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code), mods);
    runFor(0);
}

QByteArray tinyJpeg() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 150));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

QAbstractButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

QAbstractButton* modeButton(HeaderBar* header, const QString& title) {
    for (QPushButton* b : header->findChild<QWidget*>("viewPicker")->findChildren<QPushButton*>())
        if (b->text() == title)
            return b;
    return nullptr;
}

// A folder of real-looking photos in its own scratch place.
QString shoot(const QString& parent, int count) {
    const QString folder = parent + "/Shoot";
    QDir().mkpath(folder);
    const QByteArray jpeg = tinyJpeg();
    for (int i = 0; i < count; ++i) {
        QFile f(QDir(folder).filePath(QString("%1.JPG").arg(QChar('a' + i))));
        f.open(QIODevice::WriteOnly);
        f.write(jpeg);
    }
    return folder;
}

using TestSupport::setMode;

using LibraryHarness::sidecarMark;

// The culling window on the folder, ready for keys.
struct Window {
    KelvoApp app;
    explicit Window(const QString& folder) : app({"kelvo", folder}) {
        app.start();
        EXPECT_TRUE(runUntil(
            [&] { return !app.library().folder().photos().isEmpty() && !app.library().folder().isLoading(); }));
        app.mainWindow().activateWindow();
        runFor(100);
        app.library().setAutoAdvance(false);
    }
    Library& lib() { return app.library(); }
    NoteBar* note() { return app.mainWindow().rootView()->saveNote(); }
};

}  // namespace

// The settings file this binary starts with is broken (see main): the first
// window of the run says so, with the name it was kept under, until
// dismissed. First in this file, so that its window is the run's first.
TEST(Saves, ABrokenSettingsFileIsToldInTheWindow) {
    KelvoApp app({"kelvo"});
    app.start();
    runUntil([&] { return app.mainWindow().rootView()->settingsNote()->isVisible(); });
    NoteBar* note = app.mainWindow().rootView()->settingsNote();
    ASSERT_TRUE(note->isVisible());
    const QStringList aside =
        QDir(QFileInfo(AppPaths::settingsFile()).absolutePath()).entryList({"settings.json.broken-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(note->text().contains(aside[0])) << note->text().toStdString();
    auto* dismiss = note->findChild<QPushButton*>();
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    runFor(50);
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(app.library().storageState().settingsNote());
}

// A save that fails shows at once in the window, naming the file and the
// reason, and stays there (through other photos' good saves) until that
// photo is saved.
TEST(Saves, AFailedSaveShowsInTheWindowUntilThatPhotoIsSaved) {
    struct Case {
        const char* name;
        bool needsUnprivileged;
        std::function<void(const QString&)> make, undo;
        const char* reason;
    };
    const Case cases[] = {
        {"read-only folder", true, [](const QString& d) { setMode(d, 0555); },
         [](const QString& d) { setMode(d, 0755); }, "Permission denied"},
        {"read-only sidecar", true,
         [](const QString& d) {
             EXPECT_TRUE(FileSystem::writeAtomically(d + "/a.xmp", XMP::newPacket(Mark{Flag::none, 1}).toUtf8()).ok());
             setMode(d + "/a.xmp", 0444);
         },
         [](const QString& d) { setMode(d + "/a.xmp", 0644); }, ""},
        {"sidecar Kelvo does not edit", false,
         [](const QString& d) { EXPECT_TRUE(FileSystem::writeAtomically(d + "/a.xmp", "<not a packet/>").ok()); },
         [](const QString& d) { QFile::remove(d + "/a.xmp"); }, "left unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivileged && TestSupport::runningAsRoot()) {
            std::printf("  skipped as root (permissions do not bind root): %s\n", c.name);
            continue;
        }
        QTemporaryDir root;
        const QString folder = shoot(root.path(), 2);
        Window w(folder);
        ASSERT_EQ(w.lib().currentPhoto()->name, "a.JPG");
        EXPECT_FALSE(w.note()->isVisible());
        c.make(folder);
        key(Qt::Key_P);
        ASSERT_TRUE(runUntil([&] { return w.note()->isVisible(); }, 5000));
        EXPECT_TRUE(w.note()->text().startsWith("a.xmp")) << w.note()->text().toStdString();
        EXPECT_TRUE(w.note()->text().contains(c.reason)) << w.note()->text().toStdString();
        EXPECT_EQ(w.lib().marks().mark(0).flag, Flag::pick);
        c.undo(folder);
        if (std::string(c.name) != "read-only folder") {
            key(Qt::Key_Right);
            key(Qt::Key_2);
            w.lib().storageState().io().drain();
            runUntil([&] {
                return sidecarMark(folder + "/b.xmp").value_or(Mark()).stars == 2 && w.note()->isVisible() &&
                       w.note()->text().startsWith("a.xmp");
            });
            EXPECT_EQ(sidecarMark(folder + "/b.xmp").value_or(Mark()).stars, 2);
            EXPECT_TRUE(w.note()->isVisible());
            EXPECT_TRUE(w.note()->text().startsWith("a.xmp"));
            key(Qt::Key_Left);
        }
        key(Qt::Key_3);
        ASSERT_TRUE(runUntil([&] { return !w.note()->isVisible(); }, 5000)) << w.note()->text().toStdString();
        EXPECT_EQ(sidecarMark(folder + "/a.xmp"), (Mark{Flag::pick, 3}));
    }
}

// Files the scan leaves out because their names are not UTF-8 are named in
// the window for as long as the folder is open.
TEST(Saves, FilesSkippedByTheScanAreToldInTheWindow) {
    QTemporaryDir dir;
    const QString folder = shoot(dir.path(), 2);
    const int fd = ::open((QFile::encodeName(folder) + "/Caf\xe9.jpg").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    Window w(folder);
    NoteBar* note = w.app.mainWindow().rootView()->skippedNote();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("1 file skipped: its name is not valid UTF-8"));
    w.lib().closeFolder();
    runUntil([&] { return !note->isVisible(); });
    EXPECT_FALSE(note->isVisible());
}

TEST(Saves, AFullDiskShowsInTheWindow) {
    KELVO_ON_SMALL_FILE_SYSTEM(fs, 256);
    const QString folder = shoot(fs, 2);
    Window w(folder);
    const QString filler = SmallFileSystem::fill(fs);
    key(Qt::Key_P);
    ASSERT_TRUE(runUntil([&] { return w.note()->isVisible(); }, 5000));
    EXPECT_EQ(w.note()->text(), "a.xmp could not be saved: " + FileSystem::errorText(ENOSPC));
    QFile::remove(filler);
    key(Qt::Key_4);
    ASSERT_TRUE(runUntil([&] { return !w.note()->isVisible(); }, 5000));
    EXPECT_EQ(sidecarMark(folder + "/a.xmp"), (Mark{Flag::pick, 4}));
}

// Ctrl+Q, and closing the last window, write what is pending and end the run.
TEST(Saves, QuitWritesWhatIsPendingAndEndsTheRun) {
    for (const char* how : {"Ctrl+Q", "closing the window"}) {
        SCOPED_TRACE(how);
        QTemporaryDir root;
        const QString inLibrary = shoot(root.path() + "/lib", 2);
        const QString inSidecars = shoot(root.path() + "/xmp", 2);
        Settings::shared().set("storage:" + inLibrary, QStringLiteral("library"));
        Settings::shared().set("storage:" + inSidecars, QStringLiteral("sidecars"));
        int status = -1;
        Photo first;
        // Quits the way this round says.
        const auto quitRun = [how](Window& w) {
            if (std::string(how) == "Ctrl+Q")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
            else
                w.app.mainWindow().close();
        };
        {
            Window w(inLibrary);
            ASSERT_EQ(w.lib().storageState().storage(), MarkStorage::library);
            first = w.lib().folder().photos()[0];
            // The library file is written 0.15 s after the last change: quitting comes first.
            key(Qt::Key_P);
            ASSERT_TRUE(w.lib().storageState().store());
            QAction* quit = w.app.menus().action("Quit");
            ASSERT_NE(quit, nullptr);
            EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
            EXPECT_TRUE(quit->isEnabled());
            QTimer::singleShot(0, [&] { quitRun(w); });
            status = WindowTests::exec();
            // Nothing more may run: what is on disk now is what quitting wrote.
            const auto store = MarkStore::make(MarkStorage::library, inLibrary);
            ASSERT_TRUE(store && !store->loadError);
            const auto entry = store->entry(first.key());
            ASSERT_TRUE(entry && entry->mark);
            EXPECT_EQ(entry->mark->flag, Flag::pick);
        }
        EXPECT_EQ(status, 0);

        // Sidecar writes still queued are finished too.
        {
            Window w(inSidecars);
            QSemaphore* gate = new QSemaphore;
            w.lib().storageState().io().async([gate] { gate->tryAcquire(1, 3000); });
            key(Qt::Key_P);
            QTimer::singleShot(0, [&] {
                gate->release();
                quitRun(w);
            });
            status = WindowTests::exec();
            EXPECT_EQ(sidecarMark(inSidecars + "/a.xmp").value_or(Mark()).flag, Flag::pick);
            w.lib().storageState().io().drain();
            delete gate;
        }
        EXPECT_EQ(status, 0);
    }
}

// Marks that could not be saved are never thrown away without a word: Quit
// and closing the window ask, and the user keeps Kelvo open, moves the marks
// into the library file and quits, or quits and loses them.
TEST(Saves, QuitAsksWhenMarksAreNotSaved) {
    struct Round {
        const char* how;
        const char* answer;  // the button pressed, by its start
        bool quits;
        bool inLibrary;  // where the mark is found afterwards
    };
    const Round rounds[] = {
        {"Ctrl+Q", "Keep Kelvo Open", false, false},
        {"closing the window", "Keep Kelvo Open", false, false},
        {"Ctrl+Q", "Keep Them in the Library", true, true},
        {"closing the window", "Quit and Lose", true, false},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(std::string(r.how) + ", " + r.answer);
        QTemporaryDir root;
        const QString folder = shoot(root.path(), 2);
        Settings::shared().set("storage:" + folder, QStringLiteral("sidecars"));
        // A folder where a.JPG's sidecar must go: no write can land there,
        // whoever runs the test.
        ASSERT_TRUE(QDir().mkdir(folder + "/a.xmp"));
        Window w(folder);
        const Photo first = w.lib().folder().photos()[0];
        key(Qt::Key_P);
        ASSERT_TRUE(runUntil([&] { return w.lib().storageState().saveError().has_value(); }));
        QString asked;
        QStringList buttons;
        bool answered = false;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert || answered || alert->objectName() != "alert.unsavedMarks")
                return;
            answered = true;
            asked = alert->text() + "\n" + alert->informativeText();
            for (QAbstractButton* b : alert->buttons())
                if (b->isVisible())
                    buttons.append(b->text());
            for (QAbstractButton* b : alert->buttons())
                if (b->text().startsWith(QString::fromUtf8(r.answer)))
                    b->click();
        });
        answer.start();
        int status = -1;
        QTimer::singleShot(0, [&] {
            if (std::string(r.how) == "Ctrl+Q")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
            else
                w.app.mainWindow().close();
            if (!r.quits) {
                // Still open: the run goes on until it is ended here.
                EXPECT_TRUE(w.app.mainWindow().isVisible());
                QTimer::singleShot(100, [] { QApplication::exit(7); });
            }
        });
        status = WindowTests::exec();
        EXPECT_TRUE(answered);
        EXPECT_EQ(asked, "Some marks are not saved\nThe marks of 1 photo could not be saved: " +
                             *w.lib().storageState().saveError() + "\n\nIf Kelvo quits now, they are lost.");
        buttons.sort();  // the desktop's button order is its own
        EXPECT_EQ(buttons,
                  (QStringList{"Keep Kelvo Open", "Keep Them in the Library and Quit", "Quit and Lose 1 Mark"}));
        EXPECT_EQ(status, r.quits ? 0 : 7);
        const auto store = MarkStore::make(MarkStorage::library, folder);
        const auto entry = store ? store->entry(first.key()) : std::nullopt;
        EXPECT_EQ(entry && entry->mark && entry->mark->flag == Flag::pick, r.inLibrary);
    }
}

// What this build does not have yet is either off in the menus or says so
// where it shows; its keys change nothing.
TEST(Saves, FeaturesNotInThisBuildAreOffOrSaySo) {
    QTemporaryDir root;
    Window w(shoot(root.path(), 2));
    MenuCommands& menus = w.app.menus();
    for (const char* title : {"Reject Assist Suggestions", "Fill Picks to Target", "Slideshow of Picks"})
        EXPECT_FALSE(menus.action(QString::fromUtf8(title))->isEnabled()) << title;
    for (const char* title :
         {"Open Folder…", "Close Folder", "Quit", "Photo Full Screen", "Lock Zoom While Browsing", "Slideshow", "Undo",
          "Redo", "Camera Clocks…", "Import from Card or Folder…", "Contact Sheet (PDF)…", "Create Client Gallery…",
          "Import Client Selection…", "Compare", "Edit Metadata…", "Export Photos…", "Export List as CSV…",
          "Match GPX Track…", "Auto Cull…",
          // without a signing key it says that the package manager updates Kelvo
          "Check for Updates…"})
        EXPECT_TRUE(menus.action(QString::fromUtf8(title))->isEnabled()) << title;

    // The compare key compares the two photos and Escape goes back; the map
    // and the inspector are the real ones.
    key(Qt::Key_C);
    runFor(50);
    EXPECT_EQ(w.lib().view().mode(), ViewMode::compare);
    key(Qt::Key_Escape);
    runFor(50);
    EXPECT_EQ(w.lib().view().mode(), ViewMode::loupe);
    SessionView* session = w.app.mainWindow().rootView()->sessionView();
    EXPECT_NE(qobject_cast<InspectorPane*>(session->pane(int(Kind::inspector))), nullptr);
    EXPECT_NE(qobject_cast<MapPane*>(session->pane(int(Kind::map))), nullptr);
    // The shortcut reference is the real one ...
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Question, Qt::ShiftModifier);
    const auto shownSheet = [&] { return w.app.mainWindow().rootView()->sheetHost()->sheet(); };
    runUntil([&] { return shownSheet() && shownSheet()->isVisible(); });
    ASSERT_TRUE(w.lib().view().sheet());
    const auto sheetTexts = [&] {
        QStringList texts;
        if (QWidget* shown = w.app.mainWindow().rootView()->sheetHost()->sheet())
            for (QLabel* l : shown->findChildren<QLabel*>())
                texts.append(l->text());
        return texts;
    };
    EXPECT_TRUE(sheetTexts().contains("Keyboard shortcuts")) << sheetTexts().join(" | ").toStdString();
    w.lib().setSheet(std::nullopt);
    runUntil([&] { return !shownSheet(); });
    // ... and a sheet that is only a stand-in says so.
    for (int k = int(AppSheet::Kind::ingest) + 1; k <= int(AppSheet::Kind::shortcuts); ++k) {
        if (Sheets::installed(AppSheet::Kind(k)))
            continue;
        w.lib().setSheet(AppSheet{.kind = AppSheet::Kind(k)});
        runUntil([&] { return shownSheet() && shownSheet()->isVisible(); });
        EXPECT_TRUE(sheetTexts().contains("Not in this build yet.")) << sheetTexts().join(" | ").toStdString();
        w.lib().setSheet(std::nullopt);
        break;
    }
}

// Answering the very-large-folder prompt either way leaves the window as it
// was: keys and the view picker reach the grid, while the rest of the folder
// is still being read and after.
TEST(Saves, GridReachableAfterEitherAnswerToTheLargeFolderPrompt) {
    QTemporaryDir root;
    const QString folder = root.filePath("Dump");
    QDir().mkpath(folder);
    const QByteArray jpeg = tinyJpeg();
    const int first = Library::largeFolderLimit + 40;
    const int count = first + 200;
    auto name = [](int i) { return QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')); };
    for (int i = 0; i < count; ++i) {
        QFile f(QDir(folder).filePath(name(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
    }
    const QString firstRest = name(first);

    for (const char* answer : {"Keep reading", "Stop here"}) {
        SCOPED_TRACE(answer);
        // The first part of the folder arrives at once, the rest when let through.
        LibraryHarness::PacedWalk walk(
            {[firstRest](const ScanEntry& e) { return lastPathComponent(e.url) < firstRest; }});
        KelvoApp app({"kelvo"});
        Library& lib = app.library();
        LibraryAccess(lib).setWalker(walk.walker());
        app.start();
        lib.open(folder, false);
        MainWindow& main = app.mainWindow();
        RootView* rootView = main.rootView();
        ASSERT_TRUE(
            runUntil([&] { return rootView->largeFolderPrompt() && rootView->largeFolderPrompt()->isVisible(); }));
        QAbstractButton* choice = button(rootView->largeFolderPrompt(), QString::fromLatin1(answer));
        ASSERT_NE(choice, nullptr);
        choice->click();
        runUntil([&] { return !lib.folder().largeFolder() && main.focusWidget() == rootView->sessionView(); });
        EXPECT_FALSE(lib.folder().largeFolder());
        SessionView* session = rootView->sessionView();
        // The keyboard is culling's again once the window is.
        EXPECT_EQ(main.focusWidget(), session);
        main.activateWindow();
        runUntil([&] { return QApplication::focusWidget() == session; });
        EXPECT_EQ(QApplication::focusWidget(), session);
        ASSERT_TRUE(session->isVisible());
        EXPECT_EQ(lib.folder().isLoading(), std::string(answer) == "Keep reading");

        auto gridByKeyAndButton = [&] {
            key(Qt::Key_G);
            runUntil([&] { return lib.view().mode() == ViewMode::grid && session->paneShown(int(Kind::grid)); });
            EXPECT_EQ(lib.view().mode(), ViewMode::grid);
            EXPECT_TRUE(session->paneShown(int(Kind::grid)));
            key(Qt::Key_G);
            runUntil([&] { return lib.view().mode() == ViewMode::loupe; });
            EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
            QAbstractButton* grid = modeButton(session->header(), "Grid");
            ASSERT_NE(grid, nullptr);
            grid->click();
            runUntil([&] {
                return lib.view().mode() == ViewMode::grid && session->paneShown(int(Kind::grid)) &&
                       session->header()->modeSegment() == "Grid";
            });
            EXPECT_EQ(lib.view().mode(), ViewMode::grid);
            EXPECT_TRUE(session->paneShown(int(Kind::grid)));
            EXPECT_EQ(session->header()->modeSegment(), "Grid");
            lib.setMode(ViewMode::loupe);
            runFor(50);
        };
        gridByKeyAndButton();
        // The grid chosen while the folder is still read stays when the rest arrives.
        lib.setMode(ViewMode::grid);
        runFor(50);
        walk.release();
        ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
        runFor(100);
        EXPECT_EQ(lib.view().mode(), ViewMode::grid);
        EXPECT_TRUE(session->paneShown(int(Kind::grid)));
        lib.setMode(ViewMode::loupe);
        runFor(50);
        EXPECT_EQ(lib.folder().photos().size(), std::string(answer) == "Keep reading" ? count : first);
        gridByKeyAndButton();
    }
}

int main(int argc, char** argv) {
    // Every run of this binary starts with a settings file that is no JSON.
    return WindowTests::runWithSettings(argc, argv, "{\"recentFolders\": [\"/photos\"");
}
