/*
 * Ties the library, the windows, the menus and the single-instance socket together. Paths from the
 * command line and from later launches both go through the shared OpenRequests object, which
 * reaches the library through the target set in appear(). The constructor makes the connections,
 * start() then begins serving and shows the main window, and the window's appearance triggers
 * appear(). With an environment variable set, a timer also writes the state to a file for tests,
 * and that same timer drives the optional screenshot.
 */
#include "app/ui/KelvoApp.h"

#include "app/core/OpenRequests.h"
#include "app/core/SingleInstance.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "app/ui/Windows.h"
#include "imaging/ImagePipeline.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"
#include "views/AutoCullSheet.h"
#include "views/ClientGallerySheet.h"
#include "views/ClientSelectionSheet.h"
#include "views/ContactSheetSheet.h"
#include "views/GPXSheet.h"
#include "views/IngestSheet.h"
#include "views/PaneMakers.h"
#include "views/SettingsView.h"
#include "views/ShortcutsSheet.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

// Static and free of application state, because main() calls it before any application object
// exists; start() uses it again on the same arguments.
QStringList KelvoApp::existingPaths(const QStringList& arguments, const QString& workingFolder) {
    QStringList paths;
    const QDir base(workingFolder);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.isEmpty() || a.startsWith(u'-'))
            continue;
        // Relative names are resolved against the given folder: "../b.jpg" in "/home/u/a" becomes
        // "/home/u/b.jpg". A web link is treated as a relative name too, and drops out because no
        // such file exists.
        const QFileInfo info(base.absoluteFilePath(a));
        if (info.exists())
            paths.append(QDir::cleanPath(info.absoluteFilePath()));
    }
    return paths;
}

KelvoApp::KelvoApp(const QStringList& arguments)
    : arguments_(arguments), library_(std::make_unique<Library>(Settings::shared(), ImagePipeline::shared())) {
    PaneMakers::installBrowsingPanes();
    ClientSelectionSheet::install();
    ContactSheetSheet::install();
    ClientGallerySheet::install();
    AutoCullSheet::install();
    GPXSheet::install();
    IngestSheet::install();
    // The windows are built on the library. It is declared before them in the class, so it is also
    // destroyed after them.
    main_ = std::make_unique<MainWindow>(*library_);
    preview_ = std::make_unique<PreviewWindow>(*library_, main_.get());
    settings_ = std::make_unique<SettingsWindow>(*library_);
    menus_ = new MenuCommands(*main_, *library_, {.openSettings = [this] { settings_->bringForward(); }});
    ShortcutsSheet::setOpenSettings([this] {
        settings_->view().setTab(QStringLiteral("shortcuts"));
        settings_->bringForward();
    });
    instance_ = new SingleInstance(this);

    // Remembers the present number before connecting, so that only a later change counts as a
    // request to show the preview.
    seenPreviewRequest_ = library_->display().previewRequest();
    connect(library_.get(), &Library::viewChanged, this, [this](ViewChanges changes) {
        if (changes & ViewChange::previewRequest)
            previewRequested();
    });
    connect(main_.get(), &MainWindow::appeared, this, &KelvoApp::appear);
    connect(instance_, &SingleInstance::received, this, &KelvoApp::received);
    connect(library_.get(), &Library::beep, qApp, &QApplication::beep);
}

KelvoApp::~KelvoApp() {
    // These callbacks capture this object but are held outside it, so they are cleared before the
    // members they use are destroyed.
    ShortcutsSheet::setOpenSettings({});
    OpenRequests::shared().setTarget({});
    OpenRequests::shared().setActivate({});
}

void KelvoApp::start() {
    // A failure does not stop the start: the application then runs without taking paths from later
    // launches, and the state report shows "serving" as false.
    instance_->listen();

    // The desktop's Open With starts us as `kelvo PATH…`, just as a shell
    // does: what the first launch names goes through the request step like
    // what a later launch hands over, so a double start of the same folder
    // opens it once. Names of nothing are skipped without a message, and a
    // request from outside that is already waiting wins over the command line.
    const QStringList paths = existingPaths(arguments_, QDir::currentPath());
    if (!paths.isEmpty() && OpenRequests::shared().pending().isEmpty())
        count(OpenRequests::shared().request(OpenRequests::urlsForPaths(paths, QStringLiteral("/"))));

    if (const QString file = qEnvironmentVariable("KELVO_STATE_FILE"); !file.isEmpty())
        startStateReport(file);
    // Has an effect only together with KELVO_STATE_FILE, since maybeScreenshot() is called from
    // the state report alone.
    screenshotFile_ = qEnvironmentVariable("KELVO_SCREENSHOT");
    main_->show();
    // Requests before this point wait for the window's first appearance;
    // later ones bring it forward.
    OpenRequests::shared().setActivate([this] { activate(); });
}

void KelvoApp::appear() {
    // Only this copy loses the program name. The member keeps it for the next appearance, and
    // because existingPaths() skips the first entry.
    QStringList arguments = arguments_;
    if (!arguments.isEmpty())
        arguments.removeFirst();
    library_->openFromArguments(arguments);
    OpenRequests::shared().setTarget([this](const QStringList& paths) { openExternal(paths); });
    const QStringList pending = OpenRequests::shared().takePending();
    if (!pending.isEmpty())
        openExternal(pending);
}

void KelvoApp::openExternal(const QStringList& paths) {
    library_->openExternal(paths);
}

void KelvoApp::activate() {
    // Raising alone does not bring back a minimized or hidden window, so those states are undone
    // first.
    if (main_->isMinimized())
        main_->showNormal();
    if (!main_->isVisible())
        main_->show();
    main_->raise();
    main_->activateWindow();
}

void KelvoApp::received(const QStringList& paths) {
    // Counts every hand-over, empty ones too, while outcomes_ counts only requests with paths,
    // including the command line's. Starting with one existing file and then launching again
    // without paths gives one request and one outcome.
    ++requests_;
    if (paths.isEmpty()) {
        // A later `kelvo` with nothing to open only asks for the window.
        activate();
        return;
    }
    count(OpenRequests::shared().request(OpenRequests::urlsForPaths(paths, QStringLiteral("/"))));
}

void KelvoApp::count(int outcome) {
    // The hash starts a new outcome at 0. Keys are the enum values as int, which is how the state
    // report looks them up.
    ++outcomes_[outcome];
}

void KelvoApp::previewRequested() {
    const int request = library_->display().previewRequest();
    // The view-change flag alone is not enough; the preview comes forward only when the number
    // differs from the last one seen.
    if (request == seenPreviewRequest_)
        return;
    seenPreviewRequest_ = request;
    preview_->bringForward();
}

// ---------------------------------------------------------------- test hooks

void KelvoApp::startStateReport(const QString& file) {
    stateFile_ = file;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &KelvoApp::writeStateReport);
    timer->start(100);
}

void KelvoApp::writeStateReport() {
    QJsonArray windows;
    // Only visible windows with an object name are reported, so a window needs a name to show up
    // here.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !w->objectName().isEmpty())
            windows.append(QJsonObject{{"name", w->objectName()},
                                       {"title", w->windowTitle()},
                                       {"width", w->width()},
                                       {"height", w->height()}});
    QJsonArray menus;
    for (QAction* m : main_->menuBar()->actions()) {
        QJsonArray items;
        if (QMenu* menu = m->menu())
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    items.append(QJsonObject{{"title", a->text()},
                                             {"enabled", a->isEnabled()},
                                             {"checked", a->isChecked()},
                                             {"shortcut", a->shortcut().toString(QKeySequence::PortableText)}});
        menus.append(QJsonObject{{"title", m->text()}, {"items", items}});
    }
    // QJsonObject keeps its keys sorted, so an unchanged state gives the same bytes each time and
    // can be compared as text below. Outcomes that have not occurred read as 0.
    const QJsonObject state{
        {"pid", qint64(QCoreApplication::applicationPid())},
        {"title", main_->windowTitle()},
        {"folder", library_->folder().folderURL().value_or(QString())},
        {"photos", int(library_->folder().photos().size())},
        {"current", library_->currentPhoto() ? library_->currentPhoto()->name : QString()},
        {"loading", library_->folder().isLoading()},
        {"requests", requests_},
        {"delivered", outcomes_.value(int(OpenRequests::Outcome::delivered))},
        {"repeated", outcomes_.value(int(OpenRequests::Outcome::repeated))},
        {"pending", outcomes_.value(int(OpenRequests::Outcome::pending))},
        {"ignored", outcomes_.value(int(OpenRequests::Outcome::nothing))},
        {"serving", instance_->isListening()},
        {"screen", main_->sessionScreen()->isVisible() ? "session" : "start"},
        {"windows", windows},
        {"menus", menus},
    };
    const QByteArray data = QJsonDocument(state).toJson(QJsonDocument::Compact);
    // The file is rewritten only when something changed. The state is remembered only after a
    // successful write, so a failed one is tried again at the next tick, 100 ms later.
    if (data != lastState_ && FileSystem::writeAtomically(stateFile_, data).ok())
        lastState_ = data;
    maybeScreenshot();
}

void KelvoApp::maybeScreenshot() {
    // Taken once, and only when photos are loaded and the session screen is showing. Until then
    // each tick of the report timer simply tries again.
    if (screenshotFile_.isEmpty() || screenshotTaken_ || library_->folder().photos().isEmpty() ||
        library_->folder().isLoading() || !main_->isVisible() || !main_->sessionScreen()->isVisible())
        return;
    // The culling view as it settles, not as it was one layout pass before:
    // under load the header could still be laid out for the start screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // While the loading overlay is visible the picture would show it instead of the settled view,
    // so this tick is passed over.
    if (const auto* dim = main_->findChild<QWidget*>(QStringLiteral("loadingOverlay")); dim && dim->isVisible())
        return;
    // Written whole or not at all: a test waiting for the file must never read half a picture.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The flag is set only when both encoding and writing succeed; otherwise it stays false and a
    // later tick takes a fresh picture.
    screenshotTaken_ = main_->grab().save(&buffer, "PNG") && FileSystem::writeAtomically(screenshotFile_, png).ok();
}
