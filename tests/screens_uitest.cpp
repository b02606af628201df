// The windows on a desktop of two screens: Qt's offscreen platform set up
// with a second, larger screen to the right of the first.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "support/LibraryHarness.h"
#include "support/ui/WindowTests.h"
#include "views/PreviewWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

const QRect firstScreen(0, 0, 1440, 900);
const QRect secondScreen(1440, 0, 2560, 1440);

// The offscreen platform's description of the desktop, written before the
// application starts.
QString writeScreens() {
    const QString file =
        QDir::temp().filePath(QStringLiteral("kelvo-screens-%1.json").arg(QCoreApplication::applicationPid()));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    const auto screen = [](const char* name, QRect r) {
        return QStringLiteral(R"({"name": "%1", "x": %2, "y": %3, "width": %4, "height": %5, "logicalDpi": 96,
                                 "logicalBpp": 32, "dpr": 1})")
            .arg(QLatin1String(name))
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    out.write(QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
                              "screens": [%1, %2]})")
                  .arg(screen("First", firstScreen), screen("Second", secondScreen))
                  .toUtf8());
    return file;
}

}  // namespace

// The preview opens at its default size at the top trailing corner of the
// other screen, so the photo follows there while the main window keeps its
// own; it never covers that screen whole.
TEST(TwoScreens, ThePreviewOpensAtItsSizeInTheOtherScreensCorner) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    KelvoApp app({"kelvo"});
    app.start();
    ASSERT_TRUE(runUntil([&] { return app.mainWindow().isVisible(); }));
    ASSERT_EQ(app.mainWindow().screen()->geometry(), firstScreen);
    PreviewWindow& preview = app.previewWindow();
    preview.bringForward();
    ASSERT_TRUE(runUntil([&] { return preview.isVisible(); }));
    runFor(100);
    EXPECT_EQ(preview.size(), QSize(900, 640));
    EXPECT_EQ(preview.screen()->geometry(), secondScreen);
    const QRect available = preview.screen()->availableGeometry();
    EXPECT_EQ(preview.frameGeometry().topRight(), available.topRight());
}

int main(int argc, char** argv) {
    QString screens;
    const int status = WindowTests::run(argc, argv, [&screens] {
        screens = writeScreens();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
    });
    QFile::remove(screens);
    return status;
}
