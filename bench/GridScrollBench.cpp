// Scrolls the grid of a 5,000-photo folder offscreen and prints the frame
// times: a first pass while thumbnails stream in, a second over cached ones,
// and the filmstrip flung end to end. A frame is one scroll step, its paint,
// and the events that arrive before the next step (thumbnails landing).
//
//   grid_scroll_bench [DIR]   (DIR is filled when empty; default: a temp folder)

#include "library/FolderState.h"
#include "library/Library.h"
#include "platform/Settings.h"
#include "views/Filmstrip.h"
#include "views/GridPane.h"
#include "views/ThumbnailCache.h"
#include "views/ThumbsLink.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <memory>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int photoCount = 5000;
constexpr int distinct = 50;

// 50 distinct small JPEGs, each hard-linked 100 times over 10 folders.
void makeShoot(const QString& root) {
    QStringList sources;
    for (int k = 0; k < distinct; ++k) {
        QImage image(900, 600, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(k * 7 % 360, 120, 200));
        QPainter p(&image);
        p.setPen(Qt::black);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 120));
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(k));
        p.end();
        const QString file = root + QStringLiteral("/.src%1.jpg").arg(k);
        image.save(file, "JPEG", 85);
        sources.append(file);
    }
    for (int i = 0; i < photoCount; ++i) {
        const QString folder = root + QStringLiteral("/%1NIKON").arg(100 + i / 500);
        QDir().mkpath(folder);
        const QString name = folder + QStringLiteral("/DSC_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(sources[i % distinct]).constData(), QFile::encodeName(name).constData()) != 0)
            QFile::copy(sources[i % distinct], name);
    }
    for (const QString& s : sources)
        QFile::remove(s);
}

struct Stats {
    double median, p95, worst;
};

Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * (ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), ms.back()};
}

void print(const char* what, const std::vector<double>& paint, const std::vector<double>& frame) {
    const Stats p = stats(paint), f = stats(frame);
    std::printf(
        "%-34s %5zu frames  paint median %6.2f ms  p95 %6.2f  worst %6.2f | frame median %6.2f  p95 %6.2f  worst "
        "%6.2f\n",
        what, paint.size(), p.median, p.p95, p.worst, f.median, f.p95, f.worst);
}

template <typename Step>
void run(const char* what, QWidget& paintee, int frames, Step step) {
    std::vector<double> paint, frame;
    QElapsedTimer clock;
    for (int i = 0; i < frames; ++i) {
        clock.start();
        step(i);
        QElapsedTimer p;
        p.start();
        paintee.repaint();
        paint.push_back(p.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        frame.push_back(clock.nsecsElapsed() / 1e6);
    }
    print(what, paint, frame);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QDir().mkpath(root);
    if (QDir(root).isEmpty())
        makeShoot(root);
    QTemporaryDir config;
    Settings settings(config.filePath(QStringLiteral("settings.json")));
    Library library(settings);
    library.open(root);
    QElapsedTimer wait;
    wait.start();
    while ((library.folder().isLoading() || library.folder().photos().size() < photoCount) && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("%lld photos listed in %.2f s\n", qlonglong(library.folder().photos().size()), wait.elapsed() / 1000.0);

    std::unique_ptr<GridPane> madeGrid(ThumbsLink::makeGrid(library, ThumbnailCache::of(library.pipeline())));
    GridPane& grid = *madeGrid;
    grid.resize(1280, 800);
    grid.show();
    QCoreApplication::processEvents();
    const double height = grid.layout().contentHeight();
    std::printf("grid: %d columns, %zu rows, %.0f pt of content\n", grid.layout().columns(),
                grid.layout().rows().size(), height);

    // A steady scroll (40 pt a frame) over the first 600 frames, thumbnails streaming in.
    run("grid scroll, thumbnails arriving", *grid.viewport(), 600, [&](int i) { grid.setScrollTop(i * 40.0); });
    // Let the visible thumbnails land, then the same scroll over cached ones.
    QElapsedTimer settle;
    settle.start();
    while (ThumbnailCache::of(library.pipeline()).pendingCount() > 0 && settle.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    run("grid scroll, cached", *grid.viewport(), 600, [&](int i) { grid.setScrollTop(i * 40.0); });
    // As on screen: the scroll moves what stays visible and paints the uncovered strip.
    {
        std::vector<double> frame;
        QElapsedTimer clock;
        for (int i = 0; i < 600; ++i) {
            clock.start();
            grid.setScrollTop(30000 + i * 40.0);
            QCoreApplication::processEvents();
            frame.push_back(clock.nsecsElapsed() / 1e6);
        }
        print("grid scroll as on screen (moved)", frame, frame);
    }
    // A fling: 400 pt a frame through the whole folder.
    const int flingFrames = int(height / 400);
    run("grid fling through 5,000", *grid.viewport(), flingFrames, [&](int i) { grid.setScrollTop(i * 400.0); });

    grid.hide();
    std::unique_ptr<Filmstrip> madeStrip(ThumbsLink::makeFilmstrip(library, ThumbnailCache::of(library.pipeline())));
    Filmstrip& strip = *madeStrip;
    strip.resize(1280, 88);
    strip.show();
    run("filmstrip fling through 5,000", strip, 1000, [&](int i) { strip.setOffset(i * 450.0); });
    std::printf("thumbnail loads still pending: %d\n", ThumbnailCache::of(library.pipeline()).pendingCount());
    return 0;
}
