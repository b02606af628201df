// The real kelvo on a real X server (Xvfb): the main window comes up dark with
// the folder from the command line open, and a screenshot of the screen is
// kept in the build's test-output folder.

#include "support/TestSupport.h"
#include "views/Theme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <functional>

#include <sys/stat.h>

namespace {

using TestSupport::outputFolder;

bool waitUntil(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

struct Stopper {
    QProcess& p;
    ~Stopper() {
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    }
};

}  // namespace

TEST(MainWindowOnX, OpensTheCommandLineFolderAndIsScreenshot) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("import").isEmpty())
        GTEST_SKIP() << "Xvfb and ImageMagick's import come with scripts/install-deps.sh";

    // A copy of real camera files, so nothing can touch the fixtures.
    QTemporaryDir work;
    const QString shoot = work.filePath("Shoot 2026");
    QDir().mkpath(shoot);
    const QDir camera(TestSupport::fixture("jpeg/camera"));
    const QStringList names = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& n : names)
        QFile::copy(camera.filePath(n), QDir(shoot).filePath(n));

    QProcess xvfb;
    Stopper stopX{xvfb};
    // -displayfd picks a free display and names it on standard output.
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    QByteArray number;
    ASSERT_TRUE(waitUntil(
        [&] {
            xvfb.waitForReadyRead(100);
            number += xvfb.readAllStandardOutput();
            return number.contains('\n');
        },
        30))
        << "Xvfb named no display";
    const QString display = ":" + QString::fromLatin1(number.trimmed());

    QTemporaryDir home;
    const QString runtime = home.filePath("runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString stateFile = home.filePath("state.json");
    const QString grabbed = outputFolder() + "/main-window.png";
    const QString screen = outputFolder() + "/xvfb-screen.png";
    QFile::remove(grabbed);
    QFile::remove(screen);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("KELVO_STATE_FILE", stateFile);
    env.insert("KELVO_SCREENSHOT", grabbed);
    QProcess kelvo;
    Stopper stopKelvo{kelvo};
    kelvo.setProcessEnvironment(env);
    kelvo.setProcessChannelMode(QProcess::ForwardedChannels);
    kelvo.start(TestSupport::kelvoBinary(), {shoot});
    ASSERT_TRUE(kelvo.waitForStarted(10000));

    QJsonObject state;
    const bool open = waitUntil(
        [&] {
            QFile f(stateFile);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            state = QJsonDocument::fromJson(f.readAll()).object();
            return state["title"].toString() == "Shoot 2026" && state["photos"].toInt() == names.size() &&
                   !state["loading"].toBool() && QFileInfo::exists(grabbed);
        },
        60);
    ASSERT_TRUE(open) << QJsonDocument(state).toJson().toStdString();
    EXPECT_EQ(state["folder"].toString(), shoot);
    EXPECT_EQ(state["screen"].toString(), "session");

    // Only the main window is up, at its default size.
    const QJsonArray windows = state["windows"].toArray();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].toObject()["name"].toString(), "main");
    EXPECT_EQ(windows[0].toObject()["width"].toInt(), 1440);
    EXPECT_EQ(windows[0].toObject()["height"].toInt(), 900);

    // A point of the header bar's own margin, left of everything it shows:
    // the folder's name and the analysis count beside it come and go.
    const QPoint headerPoint(8, 45);

    // The whole X screen as the server holds it. The loading card fades after
    // the folder is open, so the screen is taken again until the culling view
    // is up (its header bar), as a user would wait for it.
    const bool culling = waitUntil(
        [&] {
            QProcess import;
            import.start("import", {"-display", display, "-window", "root", screen});
            if (!import.waitForFinished(60000) || import.exitCode() != 0)
                return false;
            return QImage(screen).pixelColor(headerPoint).rgb() == Theme::bar.rgb();
        },
        20);
    EXPECT_TRUE(culling) << "the X screen never showed the culling view";

    // Dark whatever the desktop says: most of the window is the theme's dark
    // surfaces, the photo and thumbnails aside.
    for (const QString& picture : {grabbed, screen}) {
        const QImage image = QImage(picture).copy(0, 0, 1440, 900);
        ASSERT_FALSE(image.isNull()) << picture.toStdString();
        qint64 dark = 0, all = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4, ++all)
                dark += qGray(image.pixel(x, y)) < 48;
        EXPECT_GT(double(dark) / double(all), 0.6) << picture.toStdString();
        // The header bar, left of the view picker, has the bars' colour.
        EXPECT_EQ(image.pixelColor(headerPoint).rgb(), Theme::bar.rgb())
            << picture.toStdString() << " " << image.pixelColor(headerPoint).name().toStdString();
    }
    std::printf("screenshots: %s %s\n", qPrintable(grabbed), qPrintable(screen));
}
