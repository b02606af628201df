// Times the per-photo analysis, part by part, on the photos of a folder: the
// working image's decode (the reference: what every analysis pays), the pixel
// measures, faces with eyes, text, the content network's labels and print,
// and all of them; the batch's two passes (the Assist parts, then text,
// labels and print on the kept working image); then the whole analysis on
// two threads at once. Milliseconds per photo, median and slowest, of wall
// time and of the thread's processor time (which does not follow the load).
//
//   photo_analysis_bench [FOLDER=tests/data/jpeg/camera] [COUNT=20]

#include "assist/ContentNet.h"
#include "assist/PhotoAnalyzer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace {

struct Timed {
    std::vector<double> wall, cpu;
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void report(const char* what, Timed t) {
    if (t.wall.empty())
        return;
    std::sort(t.wall.begin(), t.wall.end());
    std::sort(t.cpu.begin(), t.cpu.end());
    std::printf("%-30s median %7.1f ms  slowest %7.1f ms;  processor median %7.1f ms  mean %7.1f ms  (%zu photos)\n",
                what, t.wall[t.wall.size() / 2], t.wall.back(), t.cpu[t.cpu.size() / 2],
                std::accumulate(t.cpu.begin(), t.cpu.end(), 0.0) / double(t.cpu.size()), t.wall.size());
}

Timed timeEach(const QStringList& files, const std::function<void(const QString&)>& work) {
    Timed t;
    for (const QString& f : files) {
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        work(f);
        t.cpu.push_back(threadCpuMs() - cpu);
        t.wall.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    return t;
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
    analyzer.setContentModel(ContentNet::asContentModel());
    for (const QString& missing : analyzer.unavailable())
        std::printf("note: %s\n", qPrintable(missing));
    // Load every model once before timing.
    analyzer.run(files.first());

    report("decode at 1024 (reference)", timeEach(files, [](const QString& f) { PhotoAnalyzer::decode(f, 1024); }));
    report("measures", timeEach(files, [&](const QString& f) { analyzer.run(f, AnalysisRequests::measuresOnly()); }));
    report("measures + faces, eyes", timeEach(files, [&](const QString& f) { analyzer.run(f, {true, false, false}); }));
    report("measures + text", timeEach(files, [&](const QString& f) { analyzer.run(f, {false, true, false}); }));
    report("measures + labels, print", timeEach(files, [&](const QString& f) {
               analyzer.run(f, {false, false, true});
           }));
    report("everything", timeEach(files, [&](const QString& f) { analyzer.run(f); }));
    // The batch's passes: the kept working image spares the second its decode.
    std::vector<PhotoAnalyzer::FirstPass> firsts;
    report("pass 1: Assist parts", timeEach(files, [&](const QString& f) {
               if (auto p = analyzer.runFirstPass(f))
                   firsts.push_back(std::move(*p));
           }));
    size_t next = 0;
    report("pass 2: text, labels, print", timeEach(files, [&](const QString& f) {
               if (next < firsts.size()) {
                   analyzer.runRest(f, firsts[next].working, firsts[next].analysis);
                   ++next;
               }
           }));
    firsts.clear();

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
