// Pans four 24 MP photos at 100 % in the compare view offscreen and prints the
// frame times: once while their full resolutions are still arriving, once with
// all four drawn from full resolution. The reference, measured in the same run,
// is the loupe's zoom view panning one of those photos at 100 %. A frame is one
// pan step, its paint, and the events that arrive before the next step.
//
//   compare_bench [DIR]   (default: /work/benchdata/shoot, RAW+JPEG pairs)

#include "imaging/ImagePipeline.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "platform/Settings.h"
#include "views/CompareView.h"
#include "views/CompareZoomView.h"
#include "views/ZoomableImage.h"
#include "views/core/ZoomScrollView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Stats {
    double median, p95, worst;
};

Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * (ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), ms.back()};
}

void run(const char* what, QWidget& paintee, int frames, const std::function<void(int)>& step) {
    std::vector<double> frame;
    QElapsedTimer clock;
    for (int i = 0; i < frames; ++i) {
        clock.start();
        step(i);
        paintee.repaint();
        QCoreApplication::processEvents();
        frame.push_back(clock.nsecsElapsed() / 1e6);
    }
    const Stats s = stats(frame);
    std::printf("%-44s %4zu frames  median %6.2f ms  p95 %6.2f  worst %6.2f\n", what, frame.size(), s.median, s.p95,
                s.worst);
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A slow circle around the middle of the photos, in photo fractions.
QPointF circle(int i) {
    const double a = i * 0.05;
    return {0.5 + 0.25 * std::cos(a), 0.5 + 0.25 * std::sin(a)};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/work/benchdata/shoot");
    QTemporaryDir config;
    Settings settings(config.filePath(QStringLiteral("settings.json")));
    Library library(settings);
    library.open(root);
    if (!waitFor([&] { return !library.folder().isLoading() && library.folder().photos().size() >= 4; }, 60000)) {
        std::printf("no four photos in %s\n", qPrintable(root));
        return 1;
    }
    QSet<QString> four;
    for (int i = 0; i < 4; ++i)
        four << library.folder().photoKeys()[i];
    library.setSelectedKeys(four);
    library.setMode(ViewMode::compare);

    const std::unique_ptr<CompareView> made(CompareView::make(library));
    CompareView& view = *made;
    view.resize(1280, 800);
    view.show();
    const auto all = [&](const std::function<bool(CompareCell*)>& has) {
        if (view.cellCount() != 4)
            return false;
        for (int k = 0; k < 4; ++k)
            if (!has(view.cell(k)))
                return false;
        return true;
    };
    if (!waitFor([&] { return all([](CompareCell* c) { return c->hasDisplay(); }); }, 60000)) {
        std::printf("display images did not arrive\n");
        return 1;
    }
    const QSizeF pixels = view.cell(0)->zoomView()->pixels();
    std::printf("compare: 4 cells of %dx%d, photo %.0fx%.0f px\n", view.cell(0)->width(), view.cell(0)->height(),
                pixels.width(), pixels.height());

    // 100 % on all four, panned from the first frame while the full resolutions decode.
    QElapsedTimer landing;
    landing.start();
    library.screen().setCompareZoom(CompareZoom{1.0, circle(0)});
    run("compare 4 x 100 %, full res arriving", view, 120, [&](int i) {
        library.screen().setCompareZoom(CompareZoom{1.0, circle(i)});
    });
    if (!waitFor([&] { return all([](CompareCell* c) { return c->hasFull(); }); }, 120000)) {
        std::printf("full resolutions did not arrive\n");
        return 1;
    }
    std::printf("all four full resolutions shown after %.2f s\n", landing.elapsed() / 1000.0);
    run("compare 4 x 100 %, full res shown", view, 400, [&](int i) {
        library.screen().setCompareZoom(CompareZoom{1.0, circle(i)});
    });
    int drawnFull = 0;
    for (int k = 0; k < 4; ++k)
        drawnFull += view.cell(k)->zoomView()->drawsFull() ? 1 : 0;
    std::printf("cells drawing full resolution: %d of 4\n", drawnFull);

    // Reference: the loupe's zoom view, one of the same photos at 100 %, the same size.
    const QString url = view.cell(0)->url();
    const auto full = library.pipeline().fullRes.object(url);
    const auto display = library.pipeline().display.object(url);
    view.hide();
    if (!full || !display || !*display) {
        std::printf("reference images are not cached\n");
        return 1;
    }
    ZoomableImage loupe(ZoomCommand{});
    loupe.resize(1280, 800);
    loupe.show();
    ZoomableImage::Inputs inputs;
    inputs.display = (*display)->image;
    inputs.full = full->image;
    inputs.fullLongEdge = std::max(full->image.width(), full->image.height());
    inputs.photoID = 1;
    loupe.setInputs(inputs);
    QCoreApplication::processEvents();
    loupe.zoom().setMagnification(1.0);
    run("reference: loupe 1 x 100 %, full res shown", loupe, 400, [&](int i) { loupe.zoom().scroll(circle(i)); });
    return 0;
}
