// Times clip reading: details from the file (cache emptied each time), a
// 400 px thumbnail frame and a full-size frame at 1 s, for the fixture clips
// and a 1920 × 1080 clip of 10 s written for the run.
//
//   clip_bench [FOLDER]    (default: the fixtures' video folder)

#include "checks/SyntheticMedia.h"
#include "imaging/VideoFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int rounds = 5;

double medianMs(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KELVO_FIXTURES "/video");
    QStringList clips;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (VideoFile::isClip(name))
            clips.append(QDir(folder).filePath(name));
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("synthetic-1080p-10s.mp4"));
    if (Benchmark::writeClip(big, 10, 1920, 1080, false))
        clips.append(big);

    std::printf("%-28s %10s %10s %10s   (median of %d, ms)\n", "clip", "details", "thumb 400", "full", rounds);
    for (const QString& clip : clips) {
        const double details = medianMs([&] {
            VideoFile::clearCache();
            (void)VideoFile::details(clip);
        });
        const double thumb = medianMs([&] { (void)VideoFile::frame(clip, 400, 1); });
        const double full = medianMs([&] { (void)VideoFile::frame(clip, std::nullopt, 1); });
        std::printf("%-28s %10.1f %10.1f %10.1f\n", qPrintable(QFileInfo(clip).fileName().left(28)), details, thumb,
                    full);
    }
    return 0;
}
