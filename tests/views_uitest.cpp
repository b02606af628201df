// The main window as a photographer uses it: the start view, then a real
// folder culled with keys and mouse buttons sent to the window, the sidecars
// read back from disk by exiftool afterwards. Screenshots of both screens go
// to build/test-output.

#include "app/core/KeyBindings.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Windows.h"
#include "library/BrowseState.h"
#include "library/CardState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/MemoryCards.h"
#include "library/PhotoDetails.h"
#include "library/ViewState.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/ui/WindowTests.h"
#include "views/CommonWidgets.h"
#include "views/HeaderBar.h"
#include "views/Panes.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SheetHost.h"
#include "views/StartView.h"
#include "views/Theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using Kind = Panes::Kind;

namespace {

struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath("Wedding");
    QStringList names;
    explicit Shoot(int count) { names = TestSupport::copyCameraJpegs(folder, count); }
    QString sidecar(const QString& name) const {
        return QDir(folder).filePath(QFileInfo(name).completeBaseName() + ".xmp");
    }
};

void save(QWidget& window, const QString& name) {
    runFor(100);
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(window.grab().save(file)) << qPrintable(file);
}

// A key as the keyboard sends it, to whatever has the keyboard now.
void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code), mods);
    runFor(0);
}

void typed(char c) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, c);
}

// A key held down on X11: a press, then pairs of auto-repeat release and
// press, then the real release.
void hold(int code, const QString& text, int repeats, int heldMs = 0) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, code, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(QApplication::focusWidget(), &e);
    };
    send(QEvent::KeyPress, false);
    runFor(0);
    for (int i = 0; i < repeats; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        runFor(0);
    }
    if (heldMs)
        runFor(heldMs);
    send(QEvent::KeyRelease, false);
    runFor(0);
}

QString currentName(Library& lib) {
    const auto photo = lib.currentPhoto();
    return photo ? photo->name : QString();
}

QHash<QString, QJsonObject> exiftool(const QStringList& files) {
    QProcess p;
    p.start("exiftool", QStringList{"-j", "-n", "-XMP:all"} + files);
    p.waitForFinished(30000);
    QHash<QString, QJsonObject> byFile;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        byFile.insert(QFileInfo(v.toObject().value("SourceFile").toString()).fileName(), v.toObject());
    return byFile;
}

bool fileHas(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text);
}

}  // namespace

TEST(Views, StartViewAndSharedWidgets) {
    KelvoApp app({"kelvo"});
    app.start();
    MainWindow& main = app.mainWindow();
    runFor(200);
    RootView* root = main.rootView();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->startView()->isVisible());
    EXPECT_FALSE(root->sessionView()->isVisible());
    EXPECT_EQ(main.windowTitle(), "Kelvo");
    EXPECT_FALSE(root->loadingShown());

    // The key hints with the default keys, and the footer's fixed height.
    const ShortcutFooter::Items expected = {
        {"← →", "browse"},  {"P", "pick"},    {"X", "reject"}, {"1–5", "stars"}, {"Space", "next unrated"},
        {"Z", "zoom 100%"}, {"C", "compare"}, {"E", "faces"},  {"G", "grid"},    {"M", "map"}};
    EXPECT_EQ(root->startView()->footer()->items(), expected);
    EXPECT_EQ(root->startView()->footer()->height(), 36);
    auto* open = root->startView()->findChild<StyledButton*>("openFolder");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->height(), 40);
    EXPECT_EQ(open->text(), "Open Folder…");
    EXPECT_EQ(root->startView()->findChild<QWidget*>("dropZone")->width(), 680);
    EXPECT_EQ(root->startView()->findChild<QWidget*>("recentSection"), nullptr);

    // An unbound action keeps its pair with an empty key; a rebound one shows upper-cased.
    KeyMap map = KeyBindings::of(app.library()).map();
    map.set(std::nullopt, KeyAction::compare);
    map.set(QString("k"), KeyAction::pick);
    KeyBindings::of(app.library()).set(map);
    // The new keys reach the footer on the next notice.
    ASSERT_TRUE(runUntil([&] { return root->startView()->footer()->items() != expected; }));
    const auto hints = root->startView()->footer()->items();
    EXPECT_EQ(hints[1], qMakePair(QString("K"), QString("pick")));
    EXPECT_EQ(hints[6], qMakePair(QString(), QString("compare")));
    KeyBindings::of(app.library()).set(KeyMap::defaults());

    // The shared widgets' texts.
    EXPECT_EQ(SectionTitle("Recent").shownText(), "RECENT");
    EXPECT_EQ(CountLabel(0, "rejects", Theme::reject).text(), "0 rejects");
    EXPECT_EQ(KeyCap("⌘O", true).text(), "Ctrl+O");
    EXPECT_EQ(ShortcutFooter(ShortcutFooter::Items{}).sizeHint().height(), 36);

    save(main, "start-view.png");

    // A folder whose first photos are not found yet: the loading card over
    // the start view, and Escape stops the reading.
    QTemporaryDir waiting;
    QFile::copy(TestSupport::fixture("jpeg/camera/Canon EOS 5D.jpg"), waiting.filePath("a.jpg"));
    LibraryHarness::PacedWalk walk({[](const ScanEntry&) { return false; }});
    walk.onlyFor(waiting.path());
    LibraryAccess(app.library()).setWalker(walk.walker());
    app.library().open(waiting.path(), false);
    ASSERT_TRUE(runUntil([&] { return app.library().folder().isLoading(); }));
    runUntil([&] { return root->loadingShown() && root->startView()->isVisible(); });
    EXPECT_TRUE(root->loadingShown());
    EXPECT_TRUE(root->startView()->isVisible());
    QTest::keyClick(&main, Qt::Key_Escape);
    runUntil([&] { return !app.library().folder().isLoading() && !root->loadingShown(); });
    EXPECT_FALSE(app.library().folder().isLoading());
    EXPECT_FALSE(root->loadingShown());
    walk.release(2);
    runFor(100);
}

TEST(Views, CullingWithKeysAndMouseButtons) {
    {
        QProcess probe;
        probe.start("exiftool", {"-ver"});
        ASSERT_TRUE(probe.waitForFinished(30000) && probe.exitCode() == 0)
            << "exiftool is needed (scripts/install-deps.sh)";
    }
    Shoot shoot(8);
    ASSERT_EQ(shoot.names.size(), 8);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 8 && !lib.folder().isLoading(); }));
    main.activateWindow();
    runFor(200);
    RootView* root = main.rootView();
    SessionView* session = root->sessionView();
    ASSERT_TRUE(session->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), session);
    EXPECT_EQ(main.windowTitle(), "Wedding");

    // The layout of the loupe: header, filter bar, loupe with action bar and
    // filmstrip, the inspector; no folder sidebar for a folder without subfolders.
    HeaderBar* header = session->header();
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->height(), 52);
    EXPECT_EQ(header->title(), "Wedding");
    EXPECT_FALSE(header->showsFolderToggle());
    EXPECT_EQ(header->modeSegment(), "Loupe");
    for (Kind k : {Kind::filterBar, Kind::loupe, Kind::actionBar, Kind::filmstrip, Kind::inspector})
        EXPECT_TRUE(session->paneShown(int(k))) << qPrintable(Panes::name(k));
    for (Kind k : {Kind::folderSidebar, Kind::grid, Kind::map, Kind::compare, Kind::noMatches})
        EXPECT_FALSE(session->paneShown(int(k))) << qPrintable(Panes::name(k));
    EXPECT_EQ(session->pane(int(Kind::inspector))->width(), 260);
    save(main, "culling-view.png");
    // At the window's smallest size the bar still holds every item.
    main.resize(1000, 640);
    runFor(50);
    save(main, "culling-view-smallest.png");
    EXPECT_EQ(header->finishButton()->width(), header->finishButton()->sizeHint().width());
    EXPECT_LE(header->finishButton()->geometry().right(), header->width());
    EXPECT_GE(header->counts(0)->width(), header->counts(0)->sizeHint().width());
    main.resize(1440, 900);
    runFor(50);

    const QStringList order = [&] {
        QStringList names;
        for (qint64 id : lib.browse().visible())
            names.append(lib.folder().photos()[id].name);
        return names;
    }();
    ASSERT_EQ(order.size(), 8);
    EXPECT_EQ(currentName(lib), order[0]);

    // Step, pick (advances), reject (advances), stars and a label (stay).
    key(Qt::Key_Right);
    runFor(20);
    EXPECT_EQ(currentName(lib), order[1]);
    key(Qt::Key_Left);
    runFor(20);
    EXPECT_EQ(currentName(lib), order[0]);
    typed('p');
    runFor(20);
    EXPECT_EQ(lib.pickCount(), 1);
    EXPECT_EQ(currentName(lib), order[1]);
    typed('x');
    runFor(20);
    EXPECT_EQ(lib.rejectCount(), 1);
    EXPECT_EQ(currentName(lib), order[2]);
    typed('3');
    typed('6');
    runFor(20);
    EXPECT_EQ(currentName(lib), order[2]);
    EXPECT_EQ(lib.marks().mark(lib.browse().current()).stars, 3);
    EXPECT_EQ(lib.marks().mark(lib.browse().current()).color, LabelColor::red);
    EXPECT_EQ(header->picksText(), "1 picks");
    EXPECT_EQ(header->counts(1)->text(), "1 rejects");
    EXPECT_EQ(header->counts(2)->text(), "5 left");
    EXPECT_EQ(header->counts(1)->color(), Theme::reject);
    // A delivery target: the picks read against it and turn green once reached.
    lib.photoDetails().setTarget(2);
    runFor(20);
    EXPECT_EQ(header->picksText(), "1 / 2 picks");
    EXPECT_EQ(header->picksColor(), Theme::pick);
    lib.photoDetails().setTarget(1);
    runFor(20);
    EXPECT_EQ(header->picksText(), "1 / 1 picks");
    EXPECT_EQ(header->picksColor(), Theme::ok);
    lib.photoDetails().setTarget(std::nullopt);
    runFor(20);
    EXPECT_EQ(header->picksText(), "1 picks");
    // The auto-advance toggle and the filter bar's button follow the library.
    auto* advance = header->findChild<SymbolButton*>("autoAdvance");
    ASSERT_NE(advance, nullptr);
    EXPECT_EQ(advance->color(), Theme::pick);
    EXPECT_EQ(header->filtersText(), "Filters");

    // Holding the pick key picks once; holding an arrow steps on every repeat.
    key(Qt::Key_Right);
    runFor(20);
    ASSERT_EQ(currentName(lib), order[3]);
    hold(Qt::Key_P, "p", 4);
    runFor(20);
    EXPECT_EQ(lib.pickCount(), 2);
    EXPECT_EQ(currentName(lib), order[4]);
    hold(Qt::Key_Left, QString(), 2);
    runFor(20);
    EXPECT_EQ(currentName(lib), order[1]);

    // Ctrl+Z undoes the last mark through the Edit menu; the handler leaves it alone.
    key(Qt::Key_Z, Qt::ControlModifier);
    runFor(20);
    EXPECT_EQ(lib.pickCount(), 1);

    // The fourth mouse button bound to reject marks the current photo; the
    // middle button, unbound, is not used.
    KeyMap map = KeyBindings::of(lib).map();
    map.set(QString("mouse4"), KeyAction::reject);
    KeyBindings::of(lib).set(map);
    lib.setAutoAdvance(false);
    QWidget* loupe = session->pane(int(Kind::loupe));
    lib.select(lib.browse().visible()[5]);
    const QString target = currentName(lib);
    ASSERT_EQ(target, order[5]);
    QTest::mouseClick(loupe, Qt::BackButton, Qt::NoModifier, loupe->rect().center());
    runFor(20);
    EXPECT_EQ(lib.rejectCount(), 2);
    EXPECT_EQ(currentName(lib), target);
    EXPECT_FALSE(session->mouseButton(2));

    // Grid: Up goes a row of 5 back; Escape in the loupe goes to the grid, G
    // in the grid back to the loupe; the filter bar follows the backslash.
    lib.setAutoAdvance(true);
    lib.select(lib.browse().visible()[6]);
    typed('g');
    // The panes follow the mode on the view notice, which goes out a turn later.
    EXPECT_TRUE(runUntil([&] { return session->paneShown(int(Kind::grid)); }, 5000));
    EXPECT_EQ(lib.view().mode(), ViewMode::grid);
    EXPECT_TRUE(session->paneShown(int(Kind::grid)));
    EXPECT_FALSE(session->paneShown(int(Kind::filmstrip)));
    EXPECT_EQ(header->modeSegment(), "Grid");
    key(Qt::Key_Up);
    runFor(20);
    EXPECT_EQ(currentName(lib), order[1]);
    key(Qt::Key_Escape);
    runFor(20);
    EXPECT_EQ(lib.view().mode(), ViewMode::grid);
    typed('g');
    runFor(20);
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
    key(Qt::Key_Escape);
    runFor(20);
    EXPECT_EQ(lib.view().mode(), ViewMode::grid);
    key(Qt::Key_Return);
    runFor(20);
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
    const bool bar = lib.browse().showFilterBar();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backslash, Qt::NoModifier);
    runFor(20);
    EXPECT_EQ(lib.browse().showFilterBar(), !bar);
    EXPECT_EQ(session->paneShown(int(Kind::filterBar)), !bar);

    // Photo full screen: only the loupe remains and the window goes full
    // screen; Escape brings both back.
    typed('v');
    runFor(100);
    EXPECT_TRUE(lib.view().photoMode());
    EXPECT_TRUE(main.isFullScreen());
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(session->paneShown(int(Kind::actionBar)));
    EXPECT_FALSE(session->paneShown(int(Kind::inspector)));
    key(Qt::Key_Escape);
    runFor(100);
    EXPECT_FALSE(lib.view().photoMode());
    EXPECT_FALSE(main.isFullScreen());
    EXPECT_TRUE(header->isVisible());
    // Leaving full screen by the window's own means ends photo mode.
    typed('v');
    runFor(100);
    ASSERT_TRUE(main.isFullScreen());
    main.showNormal();
    runFor(100);
    EXPECT_FALSE(lib.view().photoMode());
    // A window already in full screen stays there when photo mode ends.
    main.showFullScreen();
    runFor(100);
    typed('v');
    runFor(100);
    EXPECT_TRUE(lib.view().photoMode());
    key(Qt::Key_Escape);
    runFor(100);
    EXPECT_FALSE(lib.view().photoMode());
    EXPECT_TRUE(main.isFullScreen());
    main.showNormal();
    runFor(100);
    EXPECT_FALSE(lib.view().photoMode());
    session->setFocus();

    // "?" shows the shortcut reference in the window; while it is up the keys
    // and buttons do nothing of culling; Escape closes it and the next key culls.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, session);
    QTest::keyClick(focus, Qt::Key_Question, Qt::ShiftModifier, 0);
    runFor(20);
    ASSERT_TRUE(lib.view().sheet());
    EXPECT_EQ(lib.view().sheet()->kind, AppSheet::Kind::shortcuts);
    EXPECT_TRUE(root->sheetHost()->isVisible());
    const int rejects = lib.rejectCount();
    typed('x');
    QTest::mouseClick(root->sheetHost(), Qt::BackButton, Qt::NoModifier, QPoint(5, 5));
    runFor(20);
    EXPECT_EQ(lib.rejectCount(), rejects);
    key(Qt::Key_Escape);
    runFor(20);
    EXPECT_FALSE(lib.view().sheet());
    EXPECT_EQ(QApplication::focusWidget(), session);

    // Escape in the search field clears it and gives the keys back.
    auto* search = session->findChild<QWidget*>(Panes::objectName(Kind::searchField));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    runFor(20);
    // The keys go where the window sends them: the field's text.
    QWidget* typing = QApplication::focusWidget();
    ASSERT_TRUE(typing == search || search->isAncestorOf(typing));
    QTest::keyClicks(typing, "px");
    runFor(20);
    EXPECT_EQ(lib.browse().searchText(), "px");
    EXPECT_EQ(lib.rejectCount(), rejects);
    QTest::keyClick(typing, Qt::Key_Escape);
    runFor(50);
    EXPECT_EQ(lib.browse().searchText(), "");
    EXPECT_EQ(QApplication::focusWidget(), session);

    // Finish… opens its sheet over the culling view; Escape closes it.
    header->finishButton()->click();
    runFor(20);
    EXPECT_TRUE(session->showFinish());
    key(Qt::Key_Escape);
    runFor(20);
    EXPECT_FALSE(session->showFinish());
    EXPECT_EQ(QApplication::focusWidget(), session);

    // Keys with Ctrl held are the menus'; Delete outside compare goes on;
    // a button press in the preview window is not the culling view's.
    const int picks = lib.pickCount();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    runFor(20);
    EXPECT_EQ(lib.pickCount(), picks);
    EXPECT_FALSE(session->handle(KeyPress{.phase = KeyPress::Phase::down, .key = Qt::Key_Backspace}));
    EXPECT_FALSE(session->handle(KeyPress{.phase = KeyPress::Phase::up, .key = Qt::Key_P, .text = "p"}));
    app.previewWindow().bringForward();
    runFor(50);
    QTest::mouseClick(&app.previewWindow(), Qt::BackButton, Qt::NoModifier, QPoint(10, 10));
    runFor(20);
    EXPECT_EQ(lib.rejectCount(), rejects);
    app.previewWindow().close();
    main.activateWindow();
    session->setFocus();
    runFor(50);
    // Space goes to the next photo without a flag or stars.
    lib.select(lib.browse().visible()[0]);
    key(Qt::Key_Space);
    runFor(20);
    EXPECT_TRUE(lib.marks().mark(lib.browse().current()).flag == Flag::none &&
                lib.marks().mark(lib.browse().current()).stars == 0)
        << qPrintable(currentName(lib));
    EXPECT_NE(currentName(lib), order[0]);

    // Every mark on disk as the keys left it.
    ASSERT_TRUE(runUntil([&] {
        return !fileHas(shoot.sidecar(order[3]), "kelvo:Flag") &&
               fileHas(shoot.sidecar(order[0]), "kelvo:Flag=\"pick\"") &&
               fileHas(shoot.sidecar(order[1]), "kelvo:Flag=\"reject\"") &&
               fileHas(shoot.sidecar(order[2]), "xmp:Label=\"Red\"");
    }));
    runFor(300);
    ASSERT_TRUE(runUntil([&] { return fileHas(shoot.sidecar(order[5]), "kelvo:Flag=\"reject\""); }));
    const auto tool = exiftool({shoot.sidecar(order[0]), shoot.sidecar(order[1]), shoot.sidecar(order[2]),
                                shoot.sidecar(order[3]), shoot.sidecar(order[5])});
    const auto of = [&](int i) { return tool.value(QFileInfo(shoot.sidecar(order[i])).fileName()); };
    EXPECT_EQ(of(0).value("Flag").toString(), "pick");
    EXPECT_EQ(of(1).value("Flag").toString(), "reject");
    EXPECT_EQ(of(1).value("Rating").toInt(99), -1);
    EXPECT_EQ(of(2).value("Rating").toInt(), 3);
    EXPECT_EQ(of(2).value("Label").toString(), "Red");
    // The pick of the fourth photo was undone.
    EXPECT_TRUE(of(3).value("Flag").toString().isEmpty());
    // The mouse button's reject.
    EXPECT_EQ(of(5).value("Flag").toString(), "reject");

    // The start view's hints name the button as the user bound it.
    EXPECT_EQ(StartView::hints(lib)[2], qMakePair(QString("Mouse 4"), QString("reject")));
    KeyBindings::of(lib).set(KeyMap::defaults());
}

TEST(Views, ClipKeysPlayPauseSkipAndStopTheOnePlayer) {
    const QString clipFixture = TestSupport::fixture("video/meta.mp4");
    ASSERT_TRUE(QFileInfo::exists(clipFixture)) << qPrintable(clipFixture);
    Shoot shoot(2);
    ASSERT_TRUE(QFile::copy(clipFixture, QDir(shoot.folder).filePath("CLIP.MP4")));
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 3 && !lib.folder().isLoading(); }));
    main.activateWindow();
    runUntil([&] { return QApplication::focusWidget() == main.rootView()->sessionView(); });
    qint64 clip = -1;
    for (const Photo& p : lib.folder().photos())
        if (p.isVideo)
            clip = p.id;
    ASSERT_GE(clip, 0);
    lib.select(clip);
    ASSERT_EQ(QApplication::focusWidget(), main.rootView()->sessionView());

    key(Qt::Key_Return);
    runUntil([&] { return bool(lib.display().videoPlayer()); });
    QPointer<QMediaPlayer> player = lib.display().videoPlayer();
    ASSERT_TRUE(player);
    // The player's view never takes the keyboard: the culling view keeps it.
    EXPECT_EQ(QApplication::focusWidget(), main.rootView()->sessionView());
    if (runUntil([&] { return player->duration() > 0 || player->error() != QMediaPlayer::NoError; }) &&
        player->error() == QMediaPlayer::NoError) {
        EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
        typed('k');
        runFor(50);
        EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
        player->setPosition(0);
        ASSERT_TRUE(runUntil([&] { return player->position() == 0; }));
        typed('l');  // five seconds on, held at the end of this one-second clip
        runFor(50);
        EXPECT_TRUE(runUntil([&] { return player->position() == player->duration(); })) << player->position();
        EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    }
    key(Qt::Key_Escape);
    runFor(50);
    EXPECT_FALSE(lib.display().videoPlayer());
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);  // Esc stopped the clip and did nothing else

    // Finish stops a playing clip.
    key(Qt::Key_Return);
    runFor(50);
    ASSERT_TRUE(lib.display().videoPlayer());
    main.rootView()->sessionView()->header()->finishButton()->click();
    runFor(50);
    EXPECT_FALSE(lib.display().videoPlayer());
}

TEST(Views, ZoomKeyHeldPeeksAndReturnsToFit) {
    Shoot shoot(2);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] {
        return lib.folder().photos().size() == 2 && !lib.folder().isLoading() && !lib.display().displayImage().isNull();
    }));
    app.mainWindow().activateWindow();
    runFor(100);
    SessionView* session = app.mainWindow().rootView()->sessionView();
    ASSERT_EQ(QApplication::focusWidget(), session);

    // The real loupe applies each zoom command and reports its zoom back.
    // Held with X11 repeats: zoomed while held, back to fit on the release.
    QWidget* to = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
    QApplication::sendEvent(to, &press);
    EXPECT_TRUE(runUntil([&] { return lib.view().zoomed(); }, 3000));
    EXPECT_TRUE(session->zoomHold().pressed.has_value());
    for (int i = 0; i < 3; ++i) {
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, "z", true);
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z", true);
        QApplication::sendEvent(to, &up);
        QApplication::sendEvent(to, &again);
        runFor(20);
        EXPECT_TRUE(lib.view().zoomed());
    }
    runFor(400);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, "z");
    QApplication::sendEvent(to, &release);
    EXPECT_TRUE(runUntil([&] { return !lib.view().zoomed(); }, 3000));
    EXPECT_FALSE(session->zoomHold().pressed.has_value());

    // Pressed while zoomed: back to fit, and the release does nothing more.
    QTest::keyClick(to, 'z');
    ASSERT_TRUE(runUntil([&] { return lib.view().zoomed(); }, 3000));
    runFor(400);  // past the hold threshold, so the next press is a new tap
    QTest::keyPress(to, 'z');
    EXPECT_TRUE(runUntil([&] { return !lib.view().zoomed(); }, 3000));
    EXPECT_FALSE(session->zoomHold().pressed.has_value());
    QTest::keyRelease(to, 'z');
    runFor(300);
    EXPECT_FALSE(lib.view().zoomed());

    // In the grid the zoom key stamps nothing.
    lib.setMode(ViewMode::grid);
    QTest::keyClick(to, 'z');
    runFor(20);
    EXPECT_FALSE(session->zoomHold().pressed.has_value());
}

TEST(Views, PromptsAreDialogsWithTheirTexts) {
    Shoot shoot(2);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 2 && !lib.folder().isLoading(); }));
    RootView* root = app.mainWindow().rootView();

    // Names are shown as written, not as markup.
    lib.setLargeFolder(
        LargeFolder{.id = QUuid::createUuid(), .url = "/x/Dump <b>one", .photoCount = 6000, .folderCount = 3});
    ASSERT_TRUE(runUntil([&] { return root->largeFolderPrompt() != nullptr; }));
    int markup = 0;
    for (QLabel* label : root->largeFolderPrompt()->findChildren<QLabel*>()) {
        if (label->text().contains("<b>")) {
            ++markup;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(markup, 1);
    for (QAbstractButton* b : root->largeFolderPrompt()->buttons())
        if (b->text() == "Keep reading")
            b->click();
    EXPECT_TRUE(runUntil([&] { return root->largeFolderPrompt() == nullptr; }));
    EXPECT_FALSE(lib.folder().largeFolder());

    EXPECT_EQ(
        RootView::largeFolderMessage("/media/me/DUMP", 12345, 1200),
        "DUMP already has " + QLocale().toString(12345) +
            " photos in 1200 folders, and Kelvo is still reading it. Did you mean to open one shoot or memory card?");
    // "Stop here" answers the prompt and stops the reading.
    lib.setLargeFolder(
        LargeFolder{.id = QUuid::createUuid(), .url = shoot.folder, .photoCount = 6000, .folderCount = 3});
    ASSERT_TRUE(runUntil([&] { return root->largeFolderPrompt() != nullptr; }));
    QMessageBox* large = root->largeFolderPrompt();
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(large->isVisible());
    EXPECT_EQ(large->text(), "This folder is very large");
    QAbstractButton* stop = nullptr;
    for (QAbstractButton* b : large->buttons())
        if (b->text() == "Stop here")
            stop = b;
    ASSERT_NE(stop, nullptr);
    stop->click();
    runUntil([&] { return !lib.folder().largeFolder() && !lib.folder().isLoading(); });
    EXPECT_FALSE(lib.folder().largeFolder());
    EXPECT_FALSE(lib.folder().isLoading());
    EXPECT_EQ(lib.folder().photos().size(), 2);

    // The memory-card prompt asks for attention once per card: a second card
    // that takes the offer over asks again, the same card shown again does not.
    const int alerts = root->cardAlerts();
    lib.memoryCards().setInsertedCard(QString("/media/me/NIKON_Z9"));
    ASSERT_TRUE(runUntil([&] { return root->cardPrompt() != nullptr; }));
    EXPECT_EQ(root->cardAlerts(), alerts + 1);
    lib.memoryCards().setInsertedCard(QString("/media/me/EOS_DIGITAL"));
    EXPECT_EQ(root->cardAlerts(), alerts + 2);
    lib.memoryCards().setInsertedCard(QString("/media/me/EOS_DIGITAL"));
    EXPECT_EQ(root->cardAlerts(), alerts + 2);
    // Not Now clears the card.
    QMessageBox* card = root->cardPrompt();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(), "Memory card “EOS_DIGITAL” inserted");
    EXPECT_EQ(
        card->informativeText(),
        "Cull it instead of Wedding? Your marks here are already saved. Or import a verified copy to your disk first.");
    QAbstractButton* later = nullptr;
    for (QAbstractButton* b : card->buttons())
        if (b->text() == "Not Now")
            later = b;
    ASSERT_NE(later, nullptr);
    later->click();
    runUntil([&] { return !lib.cards().insertedCard(); });
    EXPECT_FALSE(lib.cards().insertedCard());
    // Import… takes the card to the import sheet, shown inside the window.
    lib.memoryCards().setInsertedCard(QString("/media/me/EOS_DIGITAL"));
    ASSERT_TRUE(runUntil([&] { return root->cardPrompt() != nullptr; }));
    for (QAbstractButton* b : root->cardPrompt()->buttons())
        if (b->text() == "Import…")
            b->click();
    runUntil([&] { return lib.view().sheet() && root->sheetHost()->isVisible(); });
    EXPECT_FALSE(lib.cards().insertedCard());
    ASSERT_TRUE(lib.view().sheet());
    EXPECT_EQ(lib.view().sheet()->id(), "ingest:/media/me/EOS_DIGITAL");
    EXPECT_TRUE(root->sheetHost()->isVisible());
    // A sheet with another identity replaces it; none dismisses it.
    lib.setSheet(AppSheet{.kind = AppSheet::Kind::metadata});
    runFor(20);
    EXPECT_TRUE(root->sheetHost()->isVisible());
    lib.setSheet(std::nullopt);
    EXPECT_TRUE(runUntil([&] { return !root->sheetHost()->isVisible(); }));
}

TEST(Views, LayoutFollowsFoldersFiltersAndLoading) {
    Shoot shoot(4);
    ASSERT_EQ(shoot.names.size(), 4);
    // Two of the photos in a folder of their own.
    const QDir top(shoot.folder);
    top.mkdir("Day 2");
    for (int i = 2; i < 4; ++i)
        QFile::rename(top.filePath(shoot.names[i]), top.filePath("Day 2/" + shoot.names[i]));
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 4 && !lib.folder().isLoading(); }));
    RootView* root = app.mainWindow().rootView();
    SessionView* session = root->sessionView();
    HeaderBar* header = session->header();
    ASSERT_GE(lib.folder().folderCount(), 2);
    EXPECT_TRUE(session->paneShown(int(Kind::folderSidebar)));
    EXPECT_EQ(session->pane(int(Kind::folderSidebar))->width(), 220);
    EXPECT_TRUE(header->showsFolderToggle());
    EXPECT_TRUE(header->subtitle().endsWith(" · " + QString::number(lib.folder().folderCount()) + " folders"));
    save(app.mainWindow(), "culling-view-folders.png");
    // The header's folder toggle and the F key both hide and show the sidebar.
    auto* toggle = header->findChild<QAbstractButton*>("folderToggle");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    runFor(20);
    EXPECT_FALSE(lib.folder().showFolders());
    EXPECT_FALSE(session->paneShown(int(Kind::folderSidebar)));
    typed('f');
    runFor(20);
    EXPECT_TRUE(session->paneShown(int(Kind::folderSidebar)));

    // Nothing matches: the loupe and the grid give way to the no-matches view.
    lib.setSearchText("no photo is called this");
    runFor(20);
    ASSERT_TRUE(lib.nothingMatches());
    EXPECT_TRUE(session->paneShown(int(Kind::noMatches)));
    EXPECT_FALSE(session->paneShown(int(Kind::loupe)));
    EXPECT_FALSE(session->paneShown(int(Kind::actionBar)));
    lib.setSearchText("");
    runFor(20);
    EXPECT_TRUE(session->paneShown(int(Kind::loupe)));

    // Another folder whose first photos are not found yet: the window dims
    // under the loading card, and Escape stops the reading.
    Shoot other(2);
    LibraryHarness::PacedWalk walk({[](const ScanEntry&) { return false; }});
    walk.onlyFor(other.folder);
    LibraryAccess(lib).setWalker(walk.walker());
    lib.open(other.folder, false);
    ASSERT_TRUE(runUntil([&] { return lib.folder().isLoading(); }));
    runFor(50);
    EXPECT_TRUE(root->loadingShown());
    EXPECT_FALSE(lib.folder().streaming());
    save(app.mainWindow(), "loading.png");
    key(Qt::Key_Escape);
    runFor(50);
    EXPECT_FALSE(lib.folder().isLoading());
    EXPECT_FALSE(root->loadingShown());
    walk.release(2);
    runFor(100);

    // While the photos stream in, the header carries the loading badge.
    Shoot third(3);
    ASSERT_EQ(third.names.size(), 3);
    LibraryHarness::PacedWalk firstOnly({LibraryHarness::named({third.names[0]})});
    firstOnly.onlyFor(third.folder);
    LibraryAccess(lib).setWalker(firstOnly.walker());
    lib.open(third.folder, false);
    ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }));
    runFor(50);
    EXPECT_FALSE(root->loadingShown());
    EXPECT_TRUE(header->showsLoadingBadge());
    auto* badge = header->findChild<LoadingBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), "Reading… " + lib.loadingCountText());
    firstOnly.release();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    EXPECT_FALSE(badge->isVisible());

    // Closing the folder returns to the start view with the folders just
    // culled under Recent, a divider between each two.
    lib.closeFolder();
    runFor(50);
    EXPECT_TRUE(root->startView()->isVisible());
    const int recent = int(lib.cards().recentFolders().size());
    ASSERT_GE(recent, 2);
    auto* list = root->startView()->findChild<QWidget*>("recentList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->findChildren<QAbstractButton*>("recentRow").size(), recent);
    EXPECT_EQ(list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 2 * recent - 1);
    save(app.mainWindow(), "start-view-recent.png");
    // A Recent row opens its folder (the oldest one: the first shoot).
    const QString oldest = lib.cards().recentFolders().back();
    EXPECT_EQ(oldest, shoot.folder);
    list->findChildren<QAbstractButton*>("recentRow").back()->click();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().photos().isEmpty() && !lib.folder().isLoading(); }));
    EXPECT_EQ(lib.folder().folderURL(), oldest);
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
