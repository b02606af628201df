// The bars and the loupe at every window size Kelvo allows: the real main
// window on a small real shoot, resized from its smallest size up to a large
// desktop, with every visible control checked to lie inside its parent and
// clear of its siblings. Also the popovers and menus of the header with real
// keys: the loupe stays under an open popover, and Return after Escape does
// not bring a closed menu back.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/PhotoDetails.h"
#include "library/Screen.h"
#include "support/LibraryHarness.h"
#include "support/ui/WindowTests.h"
#include "views/ActionBar.h"
#include "views/CommonWidgets.h"
#include "views/HeaderBar.h"
#include "views/LoupePane.h"
#include "views/Panes.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SmallWidgets.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QScreen>
#include <QToolButton>
#include <cstdio>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using Kind = Panes::Kind;

namespace {

// A shoot of real camera JPEGs, two of them in a folder of their own, so the
// header shows its folder toggle and the loupe its folder pill.
struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath("Wedding at the lake house");
    QStringList names;
    explicit Shoot(int count) {
        const QDir camera(TestSupport::fixture("jpeg/camera"));
        const QStringList all = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        QDir().mkpath(folder + "/Day 2");
        for (int i = 0; i < count && i < all.size(); ++i) {
            const QString to = i < count / 2 ? folder : folder + "/Day 2";
            QFile::copy(camera.filePath(all[i]), QDir(to).filePath(all[i]));
            names.append(all[i]);
        }
    }
};

QString describe(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        name += " \"" + b->text() + "\"";
    if (auto* l = qobject_cast<const QLabel*>(w))
        name += " \"" + l->text() + "\"";
    if (auto* p = qobject_cast<const Pill*>(w))
        name += " \"" + p->text() + "\"";
    if (auto* c = qobject_cast<const CountLabel*>(w))
        name += " \"" + c->text() + "\"";
    if (auto* f = qobject_cast<const FittedLabel*>(w))
        name += " \"" + f->shownText() + "\"";
    return name;
}

QString rectText(const QRectF& r) {
    return QStringLiteral("(%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The parts a widget paints itself, in its own coordinates, for the widgets
// that paint more than one thing side by side.
QList<QRectF> paintedParts(const QWidget* w) {
    if (auto* flag = qobject_cast<const FlagButton*>(w))
        return flag->partRects();
    return {};
}

// Walks the tree below parent: every visible child lies inside its parent,
// is given at least the room its content asks for, and no two visible
// siblings overlap; painted parts likewise. Layers are widgets that lie under
// or over the others by design (the photo under the loupe's overlays).
void checkTree(const QWidget* parent, QStringList& faults, const std::function<bool(const QWidget*)>& layer,
               const QString& path = QString()) {
    const QString here = path.isEmpty() ? describe(parent) : path;
    QList<const QWidget*> shown;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        const QString name = here + " › " + describe(w);
        if (!parent->rect().contains(w->geometry()))
            faults << name + " is cut: " + rectText(w->geometry()) + " in " + rectText(parent->rect());
        // The least room the widget asks for, as a layout reads it.
        QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        if (w->minimumWidth() > 0)
            least.setWidth(w->minimumWidth());
        if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            least.setWidth(0);
        if (least.isValid() && (w->width() < least.width() || w->height() < least.height()))
            faults << name + " is squeezed: " + rectText(w->geometry()) + ", needs " + QString::number(least.width()) +
                          "×" + QString::number(least.height());
        if (auto* label = qobject_cast<const QLabel*>(w); label && !label->wordWrap() && !label->text().isEmpty()) {
            const int need = label->fontMetrics().horizontalAdvance(label->text());
            if (need > label->contentsRect().width())
                faults << name + " has its text cut: needs " + QString::number(need) + ", has " +
                              QString::number(label->contentsRect().width());
        }
        const QList<QRectF> parts = paintedParts(w);
        for (int i = 0; i < parts.size(); ++i) {
            if (!QRectF(w->rect()).contains(parts[i]))
                faults << name + " paints part " + QString::number(i) + " outside itself: " + rectText(parts[i]);
            for (int j = i + 1; j < parts.size(); ++j)
                if (parts[i].intersects(parts[j]))
                    faults << name + " paints parts " + QString::number(i) + " and " + QString::number(j) +
                                  " over each other";
        }
        if (!layer(w))
            shown.append(w);
        checkTree(w, faults, layer, name);
    }
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults << here + ": " + describe(shown[i]) + " " + rectText(shown[i]->geometry()) + " overlaps " +
                              describe(shown[j]) + " " + rectText(shown[j]->geometry());
}

bool noLayers(const QWidget*) {
    return false;
}

// The loupe's photo (and the note standing in for it) lie under the overlays.
bool loupeLayer(const QWidget* w) {
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return cls == "ZoomableImage" || cls == "UnreadableNote" || cls == "VideoPlayerView";
}

// Whatever the active popup or the focused widget is, as a real key press reaches it.
void key(int code) {
    QWidget* to = QApplication::activePopupWidget();
    if (!to)
        to = QApplication::focusWidget();
    if (!to)
        to = QApplication::activeWindow();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code));
    runFor(0);
}

QStringList layoutFaults(SessionView* session) {
    QStringList faults;
    checkTree(session->header(), faults, noLayers);
    for (Kind k : {Kind::actionBar, Kind::loupe}) {
        QWidget* pane = session->pane(int(k));
        if (!session->paneShown(int(k)))
            continue;
        // The pane itself within the culling view.
        const QRect inSession(pane->mapTo(session, QPoint(0, 0)), pane->size());
        if (!session->rect().contains(inSession))
            faults << describe(pane) + " is cut by the window: " + rectText(inSession);
        checkTree(pane, faults, k == Kind::loupe ? loupeLayer : noLayers);
    }
    // The header, the loupe and the action bar never overlap one another.
    const QRect header(session->header()->mapTo(session, QPoint(0, 0)), session->header()->size());
    for (Kind k : {Kind::actionBar, Kind::loupe})
        if (session->paneShown(int(k))) {
            QWidget* pane = session->pane(int(k));
            const QRect r(pane->mapTo(session, QPoint(0, 0)), pane->size());
            if (r.intersects(header))
                faults << describe(pane) + " overlaps the header";
        }
    return faults;
}

}  // namespace

TEST(Layout, NothingOverlapsOrIsCutAtAnyWindowSize) {
    Shoot shoot(6);
    ASSERT_EQ(shoot.names.size(), 6);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 6 && !lib.folder().isLoading(); }));
    ASSERT_GE(lib.folder().folderCount(), 2);
    SessionView* session = main.rootView()->sessionView();
    ASSERT_TRUE(session->isVisible());

    // The fullest rows: a picked, five-star, labelled photo, a target, an
    // active filter group, the filter bar, the folders and the inspector.
    lib.setAutoAdvance(false);
    lib.photoDetails().setTarget(200);
    lib.marks().togglePick();
    lib.marks().setStars(5);
    lib.marks().setColor(LabelColor::green);
    lib.setShowFolders(true);
    lib.screen().setShowInspector(true);
    runFor(50);

    // A small or highly scaled screen lets the window shrink to fit it, but
    // never below the smallest size the bars are laid out for.
    main.fitMinimumTo(QSize(640, 400));
    main.resize(500, 300);
    runFor(20);
    EXPECT_EQ(main.size(), MainWindow::smallestSize);

    const QList<QSize> sizes = {{640, 400},  {700, 450},  {800, 500},  {900, 600},
                                {1000, 640}, {1024, 700}, {1280, 800}, {1440, 900}};
    auto* loupe = qobject_cast<LoupePane*>(session->pane(int(Kind::loupe)));
    auto* actionBar = qobject_cast<ActionBar*>(session->pane(int(Kind::actionBar)));
    ASSERT_TRUE(loupe && actionBar);
    for (bool panels : {true, false}) {
        lib.setShowFolders(panels);
        lib.screen().setShowInspector(panels);
        for (ViewMode mode : {ViewMode::loupe, ViewMode::compare}) {
            lib.setMode(mode);
            // Each bar gives way further only as it narrows (the side panels
            // giving way can make the photo's column wider in a narrower window).
            int header = HeaderBar::mostCompact, bar = ActionBar::mostCompact, pills = LoupePane::mostPillSteps;
            int barWidth = 0, loupeWidth = 0;
            for (const QSize& size : sizes) {
                main.resize(size);
                // Until the layouts and the photo shown have settled.
                runUntil([&] { return layoutFaults(session).isEmpty(); }, 2000);
                ASSERT_EQ(main.size(), size);
                const QStringList faults = layoutFaults(session);
                EXPECT_LE(session->header()->compactness(), header) << size.width();
                header = session->header()->compactness();
                if (actionBar->width() >= barWidth) {
                    EXPECT_LE(actionBar->compactness(), bar) << size.width();
                }
                bar = actionBar->compactness();
                barWidth = actionBar->width();
                if (mode == ViewMode::loupe) {
                    if (loupe->width() >= loupeWidth) {
                        EXPECT_LE(loupe->pillSteps(), pills) << size.width();
                    }
                    pills = loupe->pillSteps();
                    loupeWidth = loupe->width();
                }
                std::printf("%d×%d %s panels, mode %d: header step %d, action bar step %d, pill step %d\n",
                            size.width(), size.height(), panels ? "with" : "without", int(mode), header, bar,
                            loupe->pillSteps());
                EXPECT_TRUE(faults.isEmpty()) << size.width() << "×" << size.height() << (panels ? " with" : " without")
                                              << " side panels, mode " << int(mode) << ":\n"
                                              << qPrintable(faults.join("\n"));
                if (panels && mode == ViewMode::loupe && (size == QSize(640, 400) || size == QSize(800, 500))) {
                    const QString file =
                        QDir(TestSupport::outputFolder())
                            .filePath(QStringLiteral("layout-%1x%2.png").arg(size.width()).arg(size.height()));
                    EXPECT_TRUE(main.grab().save(file)) << qPrintable(file);
                }
            }
        }
    }
    // A longer text at the same width takes a further step by itself.
    for (int width = 640; width <= 1440; width += 16) {
        const QSize size(width, 640);
        main.resize(size);
        lib.photoDetails().setTarget(200);
        runUntil([&] { return layoutFaults(session).isEmpty(); }, 2000);
        lib.photoDetails().setTarget(2000000000);
        runUntil([&] { return layoutFaults(session).isEmpty(); }, 2000);
        const QStringList faults = layoutFaults(session);
        EXPECT_TRUE(faults.isEmpty()) << size.width() << "×" << size.height() << " with a long target:\n"
                                      << qPrintable(faults.join("\n"));
    }
}

TEST(Layout, PopoversStayOverTheLoupeAndEscapeThenReturnReopensNothing) {
    Shoot shoot(4);
    KelvoApp app({"kelvo", shoot.folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 4 && !lib.folder().isLoading(); }));
    main.resize(1440, 900);
    main.activateWindow();
    runFor(100);
    SessionView* session = main.rootView()->sessionView();
    HeaderBar* header = session->header();
    auto* loupe = qobject_cast<LoupePane*>(session->pane(int(Kind::loupe)));
    ASSERT_NE(loupe, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), session);

    // Each header popover opens as a popup window of its own, above the
    // main window, where the loupe's pill row (the lock button) lies under
    // it; the loupe changing beneath it neither closes nor covers it.
    for (HeaderPopoverButton* button : {header->cameraButton(), header->assistButton()}) {
        QTest::mouseClick(button, Qt::LeftButton);
        runFor(50);
        ASSERT_TRUE(button->popoverOpen());
        QWidget* popover = button->popover();
        EXPECT_TRUE(popover->isWindow());
        EXPECT_EQ(popover->windowType(), Qt::Popup);
        EXPECT_EQ(QApplication::activePopupWidget(), popover);
        lib.step(1);
        lib.setLockZoom(true);
        runFor(50);
        EXPECT_TRUE(button->popoverOpen());
        EXPECT_EQ(QApplication::activePopupWidget(), popover);
        lib.setLockZoom(false);
        // On a real screen the popover's pixels cover the lock button's.
        if (QGuiApplication::platformName() == "xcb") {
            QWidget* lock = loupe->lockButton();
            const QRect lockOnScreen(lock->mapToGlobal(QPoint(0, 0)), lock->size());
            const QRect popoverOnScreen = popover->frameGeometry();
            const QRect both = lockOnScreen & popoverOnScreen;
            EXPECT_FALSE(both.isEmpty()) << "the popover lies over the lock button";
            if (!both.isEmpty()) {
                const QImage screen = popover->screen()->grabWindow(0).toImage();
                const QImage own = popover->grab().toImage();
                const QPoint at = both.center();
                EXPECT_EQ(screen.pixelColor(at - popover->screen()->geometry().topLeft()),
                          own.pixelColor(at - popoverOnScreen.topLeft()));
            }
        }

        // Escape closes it and gives the keyboard back to culling; Return
        // then does not open it again.
        key(Qt::Key_Escape);
        runFor(50);
        EXPECT_FALSE(button->popoverOpen());
        EXPECT_EQ(QApplication::focusWidget(), session);
        key(Qt::Key_Return);
        runFor(50);
        EXPECT_FALSE(button->popoverOpen());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }

    // The sort menu, and in the narrowest bar the overflow and view menus:
    // Escape closes the menu, Return afterwards leaves it closed.
    auto escapeThenReturn = [&](QToolButton* button) {
        bool opened = false, reopened = false;
        QTimer::singleShot(100, [&] {
            opened = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
            key(Qt::Key_Escape);
        });
        QTest::mouseClick(button, Qt::LeftButton);  // the menu runs until Escape
        runFor(50);
        EXPECT_TRUE(opened) << qPrintable(button->objectName());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), session) << qPrintable(button->objectName());
        // Were Return to open the menu again, this would close it and tell.
        QTimer::singleShot(100, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                reopened = true;
                popup->close();
            }
        });
        key(Qt::Key_Return);
        runFor(200);
        EXPECT_FALSE(reopened) << qPrintable(button->objectName());
    };
    escapeThenReturn(header->sortButton());

    // A menu of the menu bar: Escape closes it and leaves the menu bar, so
    // Return (and every culling key) goes to the culling view again.
    QMenuBar* bar = main.menuBar();
    const QList<QAction*> titles = bar->actions();
    ASSERT_FALSE(titles.isEmpty());
    for (QAction* title : {titles.first(), titles.last()}) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        runFor(50);
        ASSERT_EQ(QApplication::activePopupWidget(), title->menu()) << qPrintable(title->text());
        key(Qt::Key_Escape);
        runFor(50);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), session) << qPrintable(title->text());
        key(Qt::Key_Return);
        runFor(50);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << qPrintable(title->text());
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        runFor(20);
    }
    lib.photoDetails().setTarget(200);
    main.fitMinimumTo(QSize(640, 400));
    main.resize(640, 400);
    runFor(50);
    ASSERT_TRUE(header->moreButton()->isVisible());
    escapeThenReturn(header->moreButton());
    escapeThenReturn(header->findChild<QToolButton*>("viewMenu"));

    // The overflow menu's tools open their popovers below it.
    QAction* camera = nullptr;
    for (QAction* a : header->moreButton()->menu()->actions())
        if (a->text() == "Camera settings…")
            camera = a;
    ASSERT_NE(camera, nullptr);
    camera->trigger();
    runFor(50);
    ASSERT_TRUE(header->cameraButton()->popoverOpen());
    const QRect more(header->moreButton()->mapToGlobal(QPoint(0, 0)), header->moreButton()->size());
    const QRect opened = header->cameraButton()->popover()->geometry();
    EXPECT_GT(opened.top(), more.bottom());
    EXPECT_LE(opened.top(), more.bottom() + 8);
    EXPECT_TRUE(opened.left() <= more.center().x() && more.center().x() <= opened.right());
    key(Qt::Key_Escape);
    runFor(50);
    EXPECT_FALSE(header->cameraButton()->popoverOpen());
    EXPECT_EQ(QApplication::focusWidget(), session);

    // The search field's symbol opens a field below it that searches as it is typed in.
    auto* search = header->findChild<QAbstractButton*>("searchButton");
    ASSERT_TRUE(search && search->isVisible());
    QTest::mouseClick(search, Qt::LeftButton);
    runFor(50);
    auto* searchPopover = header->findChild<QWidget*>("searchPopover");
    ASSERT_TRUE(searchPopover && searchPopover->isVisible());
    QTest::keyClicks(QApplication::focusWidget(), "Canon");
    runFor(50);
    EXPECT_EQ(lib.browse().searchText(), "Canon");
    key(Qt::Key_Escape);
    runFor(50);
    EXPECT_FALSE(searchPopover->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), session);
    key(Qt::Key_Return);
    runFor(50);
    EXPECT_FALSE(searchPopover->isVisible());
    EXPECT_EQ(lib.browse().searchText(), "Canon");
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
