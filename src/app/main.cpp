// Process entry: a check-mode flag runs that check headless and exits; without
// one the windowed application starts.

#include "app/ui/MainWindow.h"
#include "checks/CheckModes.h"
#include "model/ImageProperties.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QGuiApplication>

#include <memory>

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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setDesktopFileName(QString::fromLatin1(AppPaths::applicationId));
    MainWindow::applyDarkLook(app);
    MainWindow window;
    window.show();
    window.openFromArguments(arguments);
    return app.exec();
}
