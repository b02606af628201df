/*
 * Scans the folder named after the flag, passes over photos without a RAW file and times one
 * RawData::stats call for each remaining one. A failed file gets its own line and the run goes on.
 */
#include "checks/RawTest.h"

#include "imaging/RawData.h"
#include "model/PhotoScanner.h"

#include <QElapsedTimer>

#include <cstdio>

namespace Benchmark {

QString percentText(double share) {
    if (share <= 0)
        return QStringLiteral("0%");
    // One decimal would print a share of 0.0004 as 0.0%, which reads like no clipping, so small
    // shares above zero get their own text.
    if (share < 0.001)
        return QStringLiteral("<0.1%");
    return QString::asprintf("%.1f%%", share * 100);
}

void rawTest(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--rawtest"));
    if (at < 0 || at + 1 >= arguments.size()) {
        std::printf("usage: Kelvo --rawtest <folder>\n");
        return;
    }
    ScanProgress progress;
    const PhotoScanner::ScanResult scanned = PhotoScanner::scan(arguments[at + 1], progress);
    for (const Photo& photo : scanned.photos) {
        if (!photo.rawURL)
            continue;
        const QString name = lastPathComponent(*photo.rawURL);
        QElapsedTimer clock;
        clock.start();
        const auto stats = RawData::stats(*photo.rawURL, 44);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!stats) {
            std::printf("%s | FAILED\n", name.toUtf8().constData());
        } else {
            const QSize overlay = stats->clipping ? stats->clipping->size() : QSize(0, 0);
            std::printf("%s | %.0f ms | highlights %s \u00B7 shadows %s | overlay %dx%d\n", name.toUtf8().constData(),
                        ms, percentText(stats->highlights).toUtf8().constData(),
                        percentText(stats->shadows).toUtf8().constData(), overlay.width(), overlay.height());
        }
        // Flushed per file, so finished lines show at once even when stdout is a pipe and the next
        // file takes long.
        std::fflush(stdout);
    }
}

}  // namespace Benchmark
