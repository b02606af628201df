/*
 * Frames the application: the constructor builds the root view and keeps pointers to its start and
 * session views, while library signals drive the window title. Size limits follow the screen the
 * window is on, recomputed when it is shown and when it changes screens. Closing goes through
 * QuitGuard, which can veto it. Dragged files are tested with one Commands check at every stage,
 * and an accepted drop is handed to OpenRequests instead of being opened here.
 */
#include "app/ui/MainWindow.h"

#include "app/core/OpenRequests.h"

#include "app/core/Commands.h"
#include "app/ui/QuitGuard.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/StartView.h"
#include "views/Theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPalette>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleFactory>

MainWindow::MainWindow(Library& library, QWidget* parent) : QMainWindow(parent), library_(library) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Kelvo"));
    setMinimumSize(preferredMinimum);
    resize(1440, 900);
    setAcceptDrops(true);

    root_ = new RootView(library_, this);
    start_ = root_->startView();
    session_ = root_->sessionView();
    setCentralWidget(root_);

    // Every menu the bar gets is watched for Escape (see eventFilter).
    menuBar()->installEventFilter(this);

    connect(&library_, &Library::folderChanged, this, &MainWindow::refresh);
    connect(&library_, &Library::photosChanged, this, &MainWindow::refresh);
    // The two connections above only report later changes, so the title for the present state is
    // set once by hand.
    refresh();
}

// Caps the preferred size to the screen, then lifts the result to the floor, so the floor wins on
// tiny screens. With 1366x768 available the answer is 1000x640, with 800x600 it is 800x600, and
// with 600x360 it is 640x400.
QSize MainWindow::minimumFor(const QSize& available) {
    if (!available.isValid() || available.isEmpty())
        return preferredMinimum;
    return preferredMinimum.boundedTo(available).expandedTo(smallestSize);
}

void MainWindow::fitMinimumTo(const QSize& available) {
    setMinimumSize(minimumFor(available));
}

void MainWindow::fitMinimumToScreen() {
    if (const QScreen* s = screen())
        fitMinimumTo(s->availableSize());
}

// The bar announces a new menu with ActionAdded, and that is where the menu gets this same filter.
// Menus put on the bar before the filter was installed on it would go unwatched.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menuBar() && event->type() == QEvent::ActionAdded) {
        if (QMenu* menu = static_cast<QActionEvent*>(event)->action()->menu())
            menu->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape closes a menu of the bar and leaves the bar: by default the
        // bar would keep the keyboard, so that Return opened the menu again
        // and the culling keys went nowhere.
        auto* menu = qobject_cast<QMenu*>(watched);
        // Only menus whose action sits directly on the bar qualify, so Escape in a submenu keeps
        // Qt's own handling. Returning true stops the event, otherwise the menu would process the
        // key as well.
        if (menu && menu->menuAction() && menuBar()->actions().contains(menu->menuAction())) {
            menu->hide();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An ignored close event leaves the window open, which is how a refusal from the guard takes
    // effect.
    if (!QuitGuard::mayQuit(this, library_)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::event(QEvent* event) {
    // A move to another screen changes what fits.
    if (event->type() == QEvent::ScreenChangeInternal)
        fitMinimumToScreen();
    return QMainWindow::event(event);
}

void MainWindow::refresh() {
    const auto& folder = library_.folder().folderURL();
    // Without an open folder the application name stands in for the folder name.
    setWindowTitle(folder ? QFileInfo(*folder).fileName() : QStringLiteral("Kelvo"));
}

void MainWindow::applyDarkLook(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, Theme::window);
    p.setColor(QPalette::WindowText, Theme::text);
    p.setColor(QPalette::Base, Theme::panel);
    p.setColor(QPalette::AlternateBase, Theme::control);
    p.setColor(QPalette::Text, Theme::text);
    p.setColor(QPalette::PlaceholderText, Theme::text2);
    p.setColor(QPalette::Button, Theme::control);
    p.setColor(QPalette::ButtonText, Theme::text);
    p.setColor(QPalette::Highlight, Theme::pick);
    p.setColor(QPalette::HighlightedText, Theme::pickInk);
    p.setColor(QPalette::ToolTipBase, Theme::bar);
    p.setColor(QPalette::ToolTipText, Theme::text);
    p.setColor(QPalette::Mid, Theme::border);
    p.setColor(QPalette::Dark, Theme::viewer);
    p.setColor(QPalette::Light, Theme::controlBorder);
    // The Disabled group needs its own text colours, because the calls above that name no group
    // set the same colour for all groups.
    p.setColor(QPalette::Disabled, QPalette::Text, Theme::text2);
    p.setColor(QPalette::Disabled, QPalette::WindowText, Theme::text2);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::text2);
    app.setPalette(p);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The screen is looked up again at each show, since the constructor's minimum ignores the
    // screen's size. Spontaneous show events come from the window system, for instance on
    // restoring, and do not emit the signal.
    fitMinimumToScreen();
    if (!event->spontaneous())
        emit appeared();
}

// A drag refused here gets no drop, so unsuitable files are turned away before the button is
// released.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (Commands::dropFolder(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (Commands::dropFolder(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!Commands::dropFolder(urls)) {
        event->ignore();
        return;
    }
    // A drop is one more request from outside: a photo opens at itself, in
    // the open folder when it is one of its photos.
    OpenRequests::shared().request(urls);
    event->acceptProposedAction();
}
