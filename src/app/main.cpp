// Process entry: a check-mode flag runs that check headless and exits; a
// launch while Kelvo already runs hands its paths over and ends; otherwise
// the windowed application starts.

#include "app/core/SingleInstance.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "checks/CheckModes.h"
#include "model/ImageProperties.h"
#include "platform/AppPaths.h"
#include "platform/WorkQueues.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>

#include <algorithm>

namespace {

QStringList rawArguments(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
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

    // Before any window or display connection: a second launch only passes on
    // the paths it names (made absolute: the running one has another folder).
    const QStringList paths = KelvoApp::existingPaths(arguments, QDir::currentPath());
    // Named only what is nothing here (a web link, a missing file): a running
    // Kelvo is left as it is, neither opening nor coming forward.
    const bool namedSomething = std::any_of(arguments.cbegin() + std::min<qsizetype>(1, arguments.size()),
                                            arguments.cend(), [](const QString& a) { return !a.startsWith(u'-'); });
    if (namedSomething && paths.isEmpty() && SingleInstance::isServed())
        return 0;
    if (SingleInstance::handOver(paths))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setDesktopFileName(QString::fromLatin1(AppPaths::applicationId));
    MainWindow::applyDarkLook(app);
    int status = 0;
    {
        KelvoApp kelvo(arguments);
        kelvo.start();
        status = app.exec();
    }
    // Background work that has not started is dropped; what runs ends before
    // the application and the process's statics are torn down under it.
    WorkQueues::endForExit();
    return status;
}
