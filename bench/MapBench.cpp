// Pans the map over 10,000 located photos offscreen and prints the frame
// times against the same pan over the base map alone, measured in the same
// run; a frame is one drag step (a real mouse-move event), the repaint of
// the offscreen window, and the events that arrive before the next step
// (base-map tiles painted on the workers). Also times the regrouping that
// follows each finished camera move. The target is 60 frames per second: a
// median frame under 16 ms.
//
//   map_bench [SHOOT]   (SHOOT: a folder of JPEGs for the pins' thumbnails;
//                        default /work/benchdata/shoot)

#include "imaging/ImagePipeline.h"
#include "location/MapTiles.h"
#include "platform/Settings.h"
#include "views/MapCanvas.h"
#include "views/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int photoCount = 10000;
constexpr int frames = 600;

struct Stats {
    double median, p95, worst;
};

Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[size_t(double(ms.size()) * 0.95)], ms.back()};
}

// 10,000 photos over a region about 40 km across: a few dense shoots and a
// scatter between them, as a season of work around one town looks.
std::vector<MapItem> photos(const QStringList& thumbs) {
    std::mt19937 random(7);
    std::normal_distribution<double> spread(0, 1);
    std::uniform_real_distribution<double> flat(-0.25, 0.25);
    const GeoPoint centres[] = {{46.05, 14.50}, {46.10, 14.35}, {45.98, 14.62}, {46.16, 14.58}, {46.02, 14.28}};
    std::vector<MapItem> items;
    items.reserve(photoCount);
    for (int i = 0; i < photoCount; ++i) {
        GeoPoint p;
        if (i % 5 == 4) {
            p = {46.05 + flat(random), 14.5 + flat(random) * 1.4};
        } else {
            const GeoPoint c = centres[i % 5];
            p = {c.latitude + spread(random) * 0.01, c.longitude + spread(random) * 0.014};
        }
        items.push_back({.index = i,
                         .point = p,
                         .thumbnail = thumbs.isEmpty() ? QString() : thumbs[i % thumbs.size()],
                         .name = QStringLiteral("IMG_%1.JPG").arg(i),
                         .key = QStringLiteral("/shoot/img_%1").arg(i),
                         .flag = i % 7 == 0 ? Flag::pick : (i % 11 == 0 ? Flag::reject : Flag::none),
                         .stars = i % 6,
                         .selected = i % 97 == 0});
    }
    return items;
}

void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// One drag across the map and back, a frame per step.
std::vector<double> pan(QApplication& app, MapCanvas& canvas, int count) {
    std::vector<double> ms;
    ms.reserve(size_t(count));
    const QPointF start(canvas.width() / 2.0, canvas.height() / 2.0);
    send(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        // A figure of eight of about 300 points each way.
        const double t = i * 2 * 3.14159265 / 240;
        const QPointF at = start + QPointF(300 * std::sin(t), 150 * std::sin(2 * t)) + QPointF(5 + i % 3, 0);
        clock.start();
        send(canvas, QEvent::MouseMove, at, Qt::LeftButton);
        canvas.repaint();
        app.processEvents();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    send(canvas, QEvent::MouseButtonRelease, start, Qt::NoButton);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QApplication app(argc, argv);
    Settings::shared().set(QLatin1String(MapTiles::tilesKey), false);

    const QString shoot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/work/benchdata/shoot");
    QStringList thumbs;
    for (const QString& name : QDir(shoot).entryList({QStringLiteral("*.JPG"), QStringLiteral("*.jpg")}, QDir::Files))
        thumbs << QDir(shoot).filePath(name);
    ThumbnailCache& cache = ThumbnailCache::of(ImagePipeline::shared());

    MapCanvas canvas(&cache);
    canvas.resize(1440, 900);
    canvas.show();
    canvas.lookAt({46.06, 14.48}, 40000, false);
    std::printf("map_bench: %d photos, view %dx%d, base map %s, %lld thumbnails\n", photoCount, canvas.width(),
                canvas.height(), canvas.hasBaseMap() ? "from the atlas" : "plain (atlas not installed)",
                static_cast<long long>(thumbs.size()));

    // Reference: the same pan over the base map alone (tiles warmed first).
    pan(app, canvas, 120);
    const Stats base = stats(pan(app, canvas, frames));

    // The photos: group, load the pins' thumbnails, then pan.
    QElapsedTimer clock;
    clock.start();
    canvas.setPhotos(photos(thumbs), 42);
    const double firstGroup = double(clock.nsecsElapsed()) / 1e6;
    for (int i = 0; i < 600 && (cache.pendingCount() > 0 || canvas.tilesLoading() > 0); ++i) {
        app.processEvents(QEventLoop::AllEvents, 50);
        cache.waitForWorkers();
    }
    canvas.repaint();
    const size_t pins = canvas.pinGroups().size();
    const size_t discs = canvas.heatDiscs().size();
    pan(app, canvas, 60);
    const std::vector<double> full = pan(app, canvas, frames);
    const Stats map = stats(full);
    double total = 0;
    for (const double t : full)
        total += t;

    // Regrouping after a finished move: the 10,000 photos into pins and heat cells.
    std::vector<double> regroup;
    for (int i = 0; i < 40; ++i) {
        const QPointF at(canvas.width() / 2.0 + (i % 2 ? 40 : -40), canvas.height() / 2.0);
        send(canvas, QEvent::MouseButtonPress, QPointF(canvas.width() / 2.0, canvas.height() / 2.0), Qt::LeftButton);
        send(canvas, QEvent::MouseMove, at, Qt::LeftButton);
        clock.start();
        send(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton);
        regroup.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const Stats settle = stats(regroup);

    std::printf("  reference, base map alone: median %.2f ms, p95 %.2f ms, worst %.2f ms (%.0f fps at the median)\n",
                base.median, base.p95, base.worst, 1000.0 / base.median);
    std::printf("  10,000 photos as %zu pins and %zu heat discs: median %.2f ms, p95 %.2f ms, worst %.2f ms\n", pins,
                discs, map.median, map.p95, map.worst);
    std::printf("  frames per second over the pan: %.1f (%d frames in %.0f ms); at the median %.0f\n",
                frames * 1000.0 / total, frames, total, 1000.0 / map.median);
    std::printf("  grouping at a finished move: first %.2f ms, then median %.2f ms, worst %.2f ms\n", firstGroup,
                settle.median, settle.worst);
    std::printf("  target 60 fps: median frame %.2f ms %s 16 ms\n", map.median, map.median < 16 ? "<" : ">=");
    return map.median < 16 ? 0 : 1;
}
