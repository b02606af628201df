// The analysis, three ways:
//   1. a saved analysis of 10,000 photos (made up here, with faces, labels,
//      text and prints) read back into an empty cache, beside a plain read of
//      the file's bytes;
//   2. the analysis of every JPEG of a 24 MP shoot with all its parts on, on
//      WORKERS threads, beside the working-image decode alone on as many,
//      in photos per second and in processor time per photo;
//   3. a folder of STALL photos (hard links to the shoot's JPEGs) opened in
//      the Library and analysed as the application does: the rate of the
//      Assist parts (every photo has a result) and of the whole analysis,
//      beside the working-image decode alone on as many workers in the same
//      class in the same run; the longest stretch the main thread spent away
//      from its loop (sampled by a 5 ms timer) while the pass ran, beside the
//      same while the folder only opened.
//
//   analysis_bench [SHOOT=/work/benchdata/shoot] [WORKERS=8] [STALL=2000] [PARTS=stm]

#include "assist/AnalysisCache.h"
#include "assist/ContentNet.h"
#include "assist/PhotoAnalyzer.h"
#include "assist/SavedAnalysis.h"
#include "library/Assistant.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "model/PhotoScanner.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The processor time of the whole process so far: on a machine shared with
// other work the wall-clock figures follow the load, the time spent per
// photo does not.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double loadNow() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

// ---------------------------------------------------------------- 1. saved analysis

PhotoAnalysis madeUp(QRandomGenerator& rng, int printLength) {
    PhotoAnalysis a;
    a.sharpness = rng.bounded(500.0);
    a.highlightsClipped = rng.bounded(0.1);
    a.longEdge = 6000;
    a.exposure = Exposure{rng.bounded(1.0), 0.02, 0.97, 0.01};
    for (int f = 0, n = int(rng.bounded(3)); f < n; ++f) {
        FaceInfo face;
        face.rect = QRectF(rng.bounded(0.8), rng.bounded(0.8), 0.1, 0.15);
        face.leftEye = QPointF(0.3, 0.3);
        face.rightEye = QPointF(0.35, 0.3);
        face.eyeOpenness = 0.25;
        face.quality = 0.6;
        face.sharpness = rng.bounded(300.0);
        a.faces.append(face);
    }
    a.labels = {{QStringLiteral("person"), 0.8}, {QStringLiteral("outdoor"), 0.4}, {QStringLiteral("dog"), 0.3}};
    a.text = {QStringLiteral("START 42")};
    std::vector<float> print(static_cast<size_t>(printLength));
    for (float& v : print)
        v = float(rng.generateDouble());
    a.featurePrint = FeaturePrint(std::move(print));
    return a;
}

void savedLoad(const QString& scratch) {
    constexpr int photos = 10000;
    constexpr int printLength = 512;
    QRandomGenerator rng(7);
    const QString folder = scratch + QStringLiteral("/Shoot");
    const QString cacheFolder = scratch + QStringLiteral("/cache");
    SavedAnalysis::Entries entries;
    const QString prefix = AnalysisCache::standardized(folder).toLower();
    for (int i = 0; i < photos; ++i)
        entries.insert(QStringLiteral("%1/img_%2|%3").arg(prefix).arg(i, 5, 10, QLatin1Char('0')).arg(12000000 + i),
                       madeUp(rng, printLength));
    AnalysisCache writer({}, {}, [cacheFolder] { return cacheFolder; });
    const QString file = *writer.savedPath(folder);
    QDir().mkpath(cacheFolder);
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(SavedAnalysis::encode(entries));
    }
    const qint64 bytes = QFileInfo(file).size();

    double bestLoad = 1e9, bestRead = 1e9;
    for (int round = 0; round < 5; ++round) {
        AnalysisCache reader({}, {}, [cacheFolder] { return cacheFolder; });
        QElapsedTimer t;
        t.start();
        reader.loadSaved(folder);
        bestLoad = std::min(bestLoad, msSince(t));
        if (!reader.cached(entries.cbegin().key()))
            std::printf("saved analysis: FAILED to load back\n");
        t.restart();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QByteArray data = f.readAll();
        bestRead = std::min(bestRead, msSince(t));
        if (data.size() != bytes)
            std::printf("saved analysis: short read\n");
    }
    std::printf(
        "saved analysis of %d photos (%.1f MB, prints of %d numbers): loaded into the cache in %.1f ms "
        "(target under 200 ms); reference: reading its bytes alone %.1f ms\n",
        photos, double(bytes) / 1e6, printLength, bestLoad, bestRead);
}

// ---------------------------------------------------------------- 2. throughput

QStringList shootJpegs(const QString& shoot) {
    QStringList files;
    for (const QString& name :
         QDir(shoot).entryList({QStringLiteral("*.JPG"), QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files.append(QDir(shoot).filePath(name));
    return files;
}

void throughput(const QString& shoot, int workers) {
    const QStringList files = shootJpegs(shoot);
    if (files.isEmpty()) {
        std::printf("throughput: no JPEGs in %s\n", qPrintable(shoot));
        return;
    }
    QList<Photo> photos;
    for (const Photo& p : PhotoScanner::scan(shoot).photos)
        if (files.contains(p.displayURL))
            photos.append(p);

    // The decode alone: every worker takes the next file.
    std::atomic<int> next{0}, decoded{0};
    QElapsedTimer t;
    t.start();
    const double decodeCpuFrom = cpuMs();
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (int i; (i = next.fetch_add(1)) < files.size();)
                    if (PhotoAnalyzer::decode(files[i], PhotoAnalyzer::workingMaxPixel))
                        decoded.fetch_add(1);
            });
        for (std::thread& th : threads)
            th.join();
    }
    const double decodeMs = msSince(t);
    const double decodeCpuMs = cpuMs() - decodeCpuFrom;

    // Every part on: the content network gives the labels and prints.
    PhotoAnalyzer::shared().setContentModel(ContentNet::asContentModel());
    if (!ContentNet::shared().isAvailable())
        std::printf("    %s\n", qPrintable(ContentNet::shared().problem()));
    AnalysisCache cache([](const QString& file) { return PhotoAnalyzer::shared().run(file); },
                        &AnalysisCache::smallExposure, [] { return QString(); });
    cache.setWorkers(workers);
    std::atomic<int> reported{0};
    t.restart();
    const double analyseCpuFrom = cpuMs();
    cache.analyzeAll(
        photos, std::nullopt, [] { return false; },
        [&](const AnalysisCache::Results& batch) { reported.fetch_add(int(batch.size())); });
    const double analyseMs = msSince(t);
    const double analyseCpuMs = cpuMs() - analyseCpuFrom;
    const QStringList missing = PhotoAnalyzer::shared().unavailable();
    std::printf(
        "analysis of %lld 24 MP JPEGs, all parts on, %d workers on %u cores: %.1f photos/s (%d analysed; "
        "target at least 20)%s\n",
        qlonglong(photos.size()), workers, std::thread::hardware_concurrency(), double(reported) / (analyseMs / 1000),
        int(reported), missing.isEmpty() ? "" : " -- parts missing on this computer:");
    for (const QString& m : missing)
        std::printf("    %s\n", qPrintable(m));
    std::printf("reference: working-image decode alone, %d workers: %.1f photos/s\n", workers,
                double(decoded) / (decodeMs / 1000));
    if (reported > 0 && decoded > 0)
        std::printf(
            "processor time per photo: analysis %.0f ms, decode alone %.0f ms: the analysis runs at %.0f %% of "
            "the decode's speed (at least 40 %% reaches 20 photos/s where the decode alone makes 50)\n",
            analyseCpuMs / reported, decodeCpuMs / decoded, 100 * (decodeCpuMs / decoded) / (analyseCpuMs / reported));
}

// ---------------------------------------------------------------- 3. main-thread stall

constexpr qint64 referenceMs = 8000;

struct Stall {
    qint64 longestMs = 0;
    qint64 atMs = 0;  // when the longest stall ended, from the open
    bool whileLoading = false;
    double seconds = 0;
    double assistSeconds = 0;  // until every photo had its Assist parts
    int analysed = 0;
    double cpuMs = 0;  // of the whole process over the run
};

Stall openAndAnalyse(QCoreApplication& app, Library& library, const QString& folder, bool analyse, int timeoutMs) {
    Stall s;
    QElapsedTimer clock, beat;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 gap = beat.restart();
        if (gap > s.longestMs) {
            s.longestMs = gap;
            s.atMs = clock.elapsed();
            s.whileLoading = library.folder().isLoading();
        }
        const bool opened = !library.folder().isLoading() && !library.folder().photos().isEmpty();
        if (analyse && s.assistSeconds == 0 && opened && library.details().analyzeTotal() > 0 &&
            library.details().analysis().size() >= library.folder().photos().size())
            s.assistSeconds = double(clock.elapsed()) / 1000;
        // Without analysis the sampling goes on for a while after the open,
        // over the same work on the photo on screen that the analysed run sees.
        const bool done = analyse ? library.details().analyzeTotal() > 0 && !library.details().analyzing()
                                  : clock.elapsed() > referenceMs;
        if ((opened && done) || clock.elapsed() > timeoutMs)
            app.quit();
    });
    library.assistant().setAnalyzeAutomatically(analyse);
    const double cpuFrom = cpuMs();
    QTimer::singleShot(0, [&] {
        clock.start();
        beat.start();
        sampler.start();
        library.open(folder);
    });
    app.exec();
    s.seconds = double(clock.elapsed()) / 1000;
    s.analysed = int(library.details().analysis().size());
    s.cpuMs = cpuMs() - cpuFrom;
    return s;
}

void stall(QCoreApplication& app, const QString& shoot, int count, const QString& scratch) {
    const QStringList files = shootJpegs(shoot);
    if (files.isEmpty())
        return;
    const QString folder = scratch + QStringLiteral("/stall");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString to = QStringLiteral("%1/DSC_%2.JPG").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(files[i % files.size()]).constData(), QFile::encodeName(to).constData()) != 0)
            QFile::copy(files[i % files.size()], to);
    }
    Settings settings(scratch + QStringLiteral("/settings.json"));
    Stall warmUp, opened, analysed;
    // The process's first picture pays for what every later one finds made
    // (decoder and colour set-up): a first open takes it, so that neither
    // measured run does.
    for (Stall* run : {&warmUp, &opened}) {
        Library library(settings);
        *run = openAndAnalyse(app, library, folder, false, 60000);
    }
    // The floor: the working-image decode alone, on as many workers in the
    // same class as the application's analysis, over the same files.
    const int workers = ThreadPriority::idleWorkers();
    std::atomic<int> next{0}, decoded{0};
    QElapsedTimer t;
    t.start();
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                ThreadPriority::becomeIdle();
                for (int i; (i = next.fetch_add(1)) < count;)
                    if (PhotoAnalyzer::decode(files[i % files.size()], PhotoAnalyzer::workingMaxPixel))
                        decoded.fetch_add(1);
            });
        for (std::thread& th : threads)
            th.join();
    }
    const double decodeRate = double(decoded) / (msSince(t) / 1000);
    {
        Library library(settings);
        analysed = openAndAnalyse(app, library, folder, true, 1800000);
    }
    const double rate = double(analysed.analysed) / analysed.seconds;
    std::printf(
        "folder of %d photos analysed as the application does (%d workers, idle class, load %.1f): Assist parts of "
        "every photo after %.1f s (%.1f photos/s), whole analysis %d in %.1f s: %.1f photos/s = %.0f %% of the "
        "decode-only rate %.1f photos/s (same workers and class, same run); processor time %.0f ms a photo\n",
        count, workers, loadNow(), analysed.assistSeconds,
        analysed.assistSeconds > 0 ? analysed.analysed / analysed.assistSeconds : 0.0, analysed.analysed,
        analysed.seconds, rate, 100 * rate / decodeRate, decodeRate,
        analysed.analysed > 0 ? analysed.cpuMs / analysed.analysed : 0.0);
    std::printf(
        "longest main-thread stall while it ran %lld ms (%.1f s after the open, %s); reference: the same folder "
        "opened without analysis, longest stall in its first %lld s %lld ms (the process's first open: %lld ms)\n",
        qlonglong(analysed.longestMs), double(analysed.atMs) / 1000,
        analysed.whileLoading ? "while the folder was read" : "after it was read", qlonglong(referenceMs / 1000),
        qlonglong(opened.longestMs), qlonglong(warmUp.longestMs));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is measured
    const QString shoot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/work/benchdata/shoot");
    const int workers = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
    const int count = argc > 3 ? std::max(1, atoi(argv[3])) : 2000;
    // PARTS picks what runs: s(aved), t(hroughput), m(ain-thread stall).
    const QByteArray parts = argc > 4 ? QByteArray(argv[4]) : QByteArray("stm");
    QTemporaryDir scratch;
    // Nothing this run saves reaches the user's caches.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("xdg-cache"))));

    if (parts.contains('s'))
        savedLoad(scratch.path());
    if (parts.contains('t'))
        throughput(shoot, workers);
    if (parts.contains('m'))
        stall(app, shoot, count, scratch.path());

    Background::waitForAll(10000);
    return 0;
}
