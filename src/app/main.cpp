// Process entry: a check-mode flag runs that check headless and exits; a
// launch while Kelvo already runs hands its paths over and ends; otherwise
// the windowed application starts.

#include "app/core/OpenRequests.h"
#include "app/core/SingleInstance.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "checks/CheckModes.h"
#include "model/ImageProperties.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>

namespace {

QStringList rawArguments(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

// The paths a launch names, made absolute here: the running instance has
// another working folder.
QStringList launchPaths(const QStringList& arguments) {
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(u'-') && !arguments[i].isEmpty())
            paths.append(arguments[i]);
    QStringList absolute;
    for (const QUrl& url : OpenRequests::urlsForPaths(paths, QDir::currentPath()))
        absolute.append(url.toLocalFile());
    return absolute;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread reads a photo's metadata.
    ImageProperties::initializeLibraries();
    const QStringList arguments = rawArguments(argc, argv);
    if (CheckModes::requestedFlag(arguments)) {
        AppPaths::useOffscreenWithoutDisplay();
        QGuiApplication app(argc, argv);
        return *CheckModes::run(arguments);
    }

    // Before any window or display connection: a second launch only passes on.
    if (SingleInstance::handOver(launchPaths(arguments)))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setDesktopFileName(QString::fromLatin1(AppPaths::applicationId));
    MainWindow::applyDarkLook(app);
    KelvoApp kelvo(arguments);
    kelvo.start();
    return app.exec();
}
