// Times the per-photo analysis, part by part, on the photos of a folder: the
// working image's decode (the reference: what every analysis pays), the pixel
// measures, faces with eyes, text, and all of them; then the whole analysis
// on two threads at once, as the batch runs it. Milliseconds per photo,
// median and slowest.
//
//   photo_analysis_bench [FOLDER=tests/data/jpeg/camera] [COUNT=20]

#include "assist/PhotoAnalyzer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

void report(const char* what, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s median %7.1f ms  slowest %7.1f ms  (%zu photos)\n", what, ms[ms.size() / 2], ms.back(),
                ms.size());
}

std::vector<double> timeEach(const QStringList& files, const std::function<void(const QString&)>& work) {
    std::vector<double> ms;
    for (const QString& f : files) {
        QElapsedTimer t;
        t.start();
        work(f);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KELVO_FIXTURES "/jpeg/camera");
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    QStringList files;
    for (const QString& name :
         QDir(folder).entryList({"*.jpg", "*.JPG", "*.jpeg", "*.NEF", "*.CR2"}, QDir::Files, QDir::Name))
        if (files.size() < count)
            files << QDir(folder).filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no photos in %s\n", qPrintable(folder));
        return 1;
    }
    PhotoAnalyzer analyzer;
    for (const QString& missing : analyzer.unavailable())
        std::printf("note: %s\n", qPrintable(missing));
    // Load every model once before timing.
    analyzer.run(files.first());

    report("decode at 1024 (reference)", timeEach(files, [](const QString& f) { PhotoAnalyzer::decode(f, 1024); }));
    report("measures", timeEach(files, [&](const QString& f) { analyzer.run(f, AnalysisRequests::measuresOnly()); }));
    report("measures + faces, eyes", timeEach(files, [&](const QString& f) { analyzer.run(f, {true, false, false}); }));
    report("measures + text", timeEach(files, [&](const QString& f) { analyzer.run(f, {false, true, false}); }));
    report("everything", timeEach(files, [&](const QString& f) { analyzer.run(f); }));

    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> workers;
    for (int k = 0; k < 2; ++k)
        workers.emplace_back([&, k] {
            for (qsizetype i = k; i < files.size(); i += 2)
                analyzer.run(files[i]);
        });
    for (std::thread& w : workers)
        w.join();
    std::printf("%-28s %7.1f ms per photo of wall time\n", "everything, two threads",
                double(wall.nsecsElapsed()) / 1e6 / double(files.size()));
    return 0;
}
