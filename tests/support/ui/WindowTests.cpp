/*
 * Carries a window test binary from main() to its exit status, and bounds event loops inside
 * tests. The order in run() matters: folders, hook and platform come before the application,
 * because Qt reads the environment when it is constructed.
 */
#include "support/ui/WindowTests.h"

#include "app/ui/MainWindow.h"
#include "platform/AppPaths.h"
#include "platform/WorkQueues.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace WindowTests {

int run(int argc, char** argv, const std::function<void()>& beforeApplication) {
    QTemporaryDir scratch;
    TestSupport::isolateDesktopFolders(scratch);
    if (beforeApplication)
        beforeApplication();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainWindow::applyDarkLook(application);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the application does: no background work outlives the application object.
    WorkQueues::endForExit();
    return status;
}

int runWithSettings(int argc, char** argv, const QByteArray& settings) {
    return run(argc, argv, [&settings] {
        // Asked for inside the hook, once the XDG variables point into scratch; taken earlier, the
        // path would come from before the redirect.
        const QString file = AppPaths::settingsFile();
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(settings);
    });
}

int exec(int limitMs) {
    QTimer limit;
    limit.setSingleShot(true);
    // A plain quit() makes exec() return 0, so the value tells a test which way the loop ended.
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    limit.start(limitMs);
    return QApplication::exec();
}

}  // namespace WindowTests
