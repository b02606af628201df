// How long the clipping and focus-peaking overlays take to appear over a
// 24 MP photo: from the switch being turned on to the overlay published by the
// Library, at fit (from the display picture) and zoomed in (from the full
// resolution, at the larger limit). The reference, measured in the same run,
// is Qt's own smooth reduction of the same full-resolution picture to the
// zoomed overlay's size, which any overlay made at that size must at least
// match in work.
//
//   overlay_bench [PHOTO=/work/benchdata/base24.jpg] [ROUNDS=15]

#include "assist/Overlays.h"
#include "imaging/ImagePipeline.h"
#include "library/Assistant.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, size_t(0.95 * double(ms.size() - 1) + 0.5))];
    std::printf("%-48s %3zu rounds  median %7.2f ms  p95 %7.2f  worst %7.2f\n", what, ms.size(), median, p95,
                ms.back());
}

// Turns the switch on and times until the overlay is published, then off again.
std::vector<double> timeSwitch(Library& lib, const std::function<void(bool)>& set, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        set(true);
        if (!waitFor([&] { return !lib.display().overlayImage().isNull(); }, 10000)) {
            std::printf("no overlay arrived\n");
            return {};
        }
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        set(false);
        waitFor([&] { return lib.display().overlayImage().isNull(); }, 1000);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const QString photo = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/work/benchdata/base24.jpg");
    const int rounds = argc > 2 ? std::max(3, atoi(argv[2])) : 15;
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("shoot"));
    QDir().mkpath(folder);
    if (!QFile::link(photo, QDir(folder).filePath(QStringLiteral("IMG_0001.JPG")))) {
        std::printf("cannot link %s\n", qPrintable(photo));
        return 1;
    }
    Settings settings(scratch.filePath(QStringLiteral("settings.json")));
    Library lib(settings);
    lib.assistant().setAnalyzeAutomatically(false);
    lib.open(folder);
    if (!waitFor(
            [&] {
                return !lib.folder().isLoading() && !lib.display().displayImage().isNull() &&
                       !lib.display().displayIsPlaceholder();
            },
            60000)) {
        std::printf("the photo was not shown\n");
        return 1;
    }
    const QSize display = lib.display().displayImage().size();
    std::printf("photo %s, display picture %dx%d\n", qPrintable(photo), display.width(), display.height());

    const auto peaking = [&](bool on) { lib.screen().setShowPeaking(on); };
    const auto clipping = [&](bool on) { lib.screen().setShowClipping(on); };
    const auto both = [&](bool on) {
        lib.screen().setShowClipping(on);
        lib.screen().setShowPeaking(on);
    };
    print("fit: peaking on -> overlay shown", timeSwitch(lib, peaking, rounds));
    print("fit: clipping on -> overlay shown", timeSwitch(lib, clipping, rounds));
    print("fit: both on -> overlay shown", timeSwitch(lib, both, rounds));

    // Zoomed in: the overlay is made from the full resolution.
    lib.screen().zoom(ZoomCommand::Kind::toggle);
    lib.screen().zoomReported(true, 100);
    if (!waitFor([&] { return !lib.display().fullImage().isNull(); }, 60000)) {
        std::printf("the full resolution did not arrive\n");
        return 1;
    }
    const QImage full = lib.display().fullImage();
    const QSize zoomedSize = Overlays::overlaySize(full.size(), 4000);
    std::printf("full resolution %dx%d, zoomed overlay %dx%d\n", full.width(), full.height(), zoomedSize.width(),
                zoomedSize.height());
    print("zoomed: peaking on -> overlay shown", timeSwitch(lib, peaking, rounds));
    print("zoomed: both on -> overlay shown", timeSwitch(lib, both, rounds));

    std::vector<double> render, reference;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto overlay = Overlays::render(full, true, true, 4000);
        render.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.start();
        const QImage scaled = full.scaled(zoomedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        reference.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!overlay || scaled.isNull())
            return 1;
    }
    print("Overlays::render of the full resolution, both", render);
    print("reference: QImage::scaled (smooth) to that size", reference);
    return 0;
}
