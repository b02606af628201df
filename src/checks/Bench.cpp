/*
 * Times the photo pipeline over one folder and prints the figures to standard output. A run scans
 * the folder, reads the sidecars, looks for a location in each photo, and then, unless only the
 * scan was asked for, decodes each photo in several ways. The scan result feeds the later steps,
 * and the decode times are gathered in lists that are summed up as median, 95th percentile and
 * maximum.
 */
#include "checks/Bench.h"

#include "imaging/ImagePipeline.h"
#include "model/GeoPoint.h"
#include "model/PhotoScanner.h"
#include "model/XMP.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Benchmark {

namespace {

// Uses the steady clock, so a change of the system time cannot distort a measurement. Only
// differences between two calls mean anything.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

QString ms0(double ms) {
    return QString::asprintf("%.0f", ms);
}

}  // namespace

// Takes the list by value, so sorting leaves the caller's order alone.
QString stats(QList<double> times) {
    if (times.isEmpty())
        return QStringLiteral("n/a");
    std::sort(times.begin(), times.end());
    const qsizetype n = times.size();
    // With an even number of times this is the upper of the two middle ones: index 2 of 4.
    const double median = times[n / 2];
    // The index is cut down to a whole number: 50 times give 47.5, so index 47, the 48th smallest.
    // With 10 times it is index 9, the same as the maximum.
    const double p95 = times[std::min<qsizetype>(n - 1, qsizetype(0.95 * double(n)))];
    return QString::asprintf("median %.1f ms \u00B7 p95 %.1f ms \u00B7 max %.1f ms", median, p95, times[n - 1]);
}

void run(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--bench"));
    // The folder must follow the flag directly; without one only the usage line is printed.
    if (at < 0 || at + 1 >= arguments.size()) {
        say(QStringLiteral("usage: Kelvo --bench <folder>"));
        return;
    }
    const QString folder = arguments[at + 1];
    const bool scanOnly = arguments.contains(QStringLiteral("--scan-only"));
    const bool verbose = arguments.contains(QStringLiteral("--verbose"));

    // 1. Scan.
    double start = nowSeconds();
    ScanProgress progress;
    const PhotoScanner::ScanResult scanned = PhotoScanner::scan(folder, progress);
    const int folders = progress.folders();
    say(QString::asprintf("scan: %d photos in %d folders in %.0f ms", int(scanned.photos.size()), folders,
                          (nowSeconds() - start) * 1000));

    // 2. Sidecars.
    start = nowSeconds();
    const XMP::Sidecars sidecars = XMP::readAll(scanned.sidecars);
    say(QString::asprintf("sidecars: %d found, %d with marks, %d with a location in %.0f ms",
                          int(scanned.sidecars.size()), int(sidecars.marks.size()), int(sidecars.locations.size()),
                          (nowSeconds() - start) * 1000));

    // 3. Locations in the files.
    QList<std::pair<double, QString>> perPhoto;
    int located = 0;
    start = nowSeconds();
    for (const Photo& photo : scanned.photos) {
        const double t0 = nowSeconds();
        const bool found = GeoPoint::fromFile(photo.displayURL).has_value();
        perPhoto.append({(nowSeconds() - t0) * 1000, QFileInfo(photo.displayURL).fileName()});
        located += found ? 1 : 0;
    }
    // Taken before the sort, so that only the reading is counted.
    const double gpsTotal = (nowSeconds() - start) * 1000;
    // Slowest first; photos with equal times keep their scan order.
    std::stable_sort(perPhoto.begin(), perPhoto.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList slowest;
    // Folders with fewer than three photos list what there is, and an empty one prints empty
    // brackets.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, perPhoto.size()); ++i)
        slowest.append(perPhoto[i].second + QLatin1Char(' ') + ms0(perPhoto[i].first) + QStringLiteral(" ms"));
    say(QString::asprintf("file GPS: %d of %d located in %.0f ms (", located, int(scanned.photos.size()), gpsTotal) +
        slowest.join(QStringLiteral(", ")) + QLatin1Char(')'));

    // 4.
    if (scanOnly)
        return;

    // 5. Decodes, single-threaded and uncached.
    const int size = ImagePipeline::shared().displayMaxPixel();
    if (verbose)
        say(QStringLiteral("file | display ms, source, px | refine ms | 100% ms, source | thumb ms"));
    // Failed decodes are timed as well, so these lists have one entry per photo, except refine,
    // which holds only photos whose first decode was not final.
    QList<double> display, refine, hundred, thumb;
    QMap<QString, int> labels;  // sorted by label
    for (const Photo& photo : scanned.photos) {
        const QString& url = photo.displayURL;
        double t0 = nowSeconds();
        const auto decoded = Decode::display(url, size);
        // Taken before the label is built, so only the decode is measured.
        const double displayMs = (nowSeconds() - t0) * 1000;
        display.append(displayMs);
        QString label = QStringLiteral("failed");
        // A result that is not final gets its own label, so the summary counts it apart from final
        // ones of the same source.
        if (decoded)
            label = sourceName(decoded->source) + (decoded->isFinal ? QString() : QStringLiteral(" \u2192 refined"));
        labels[label] += 1;

        QString refineText = QStringLiteral("-");
        // Photos whose display decode failed or was already final skip this step and show a dash.
        if (decoded && !decoded->isFinal) {
            t0 = nowSeconds();
            (void)Decode::full(url, size);
            // The discarded result is destroyed before the clock is read, so freeing it is part of
            // this time, as for the thumbnail. The display and 100% results are kept and freed
            // outside their measurements.
            const double refineMs = (nowSeconds() - t0) * 1000;
            refine.append(refineMs);
            refineText = ms0(refineMs);
        }

        t0 = nowSeconds();
        const auto full = Decode::fullResolution(url);
        const double hundredMs = (nowSeconds() - t0) * 1000;
        hundred.append(hundredMs);

        t0 = nowSeconds();
        (void)Decode::thumb(url, ImagePipeline::thumbMaxPixel);
        const double thumbMs = (nowSeconds() - t0) * 1000;
        thumb.append(thumbMs);

        if (verbose) {
            const QString edge =
                decoded ? QString::number(ImageDecoding::longEdge(decoded->image)) : QStringLiteral("-");
            const QString fullSource = full ? sourceName(full->source) : QStringLiteral("failed");
            // The columns must stay in the order of the header line printed before the loop.
            say(QFileInfo(url).fileName() + QStringLiteral(" | ") + ms0(displayMs) + QStringLiteral(", ") + label +
                QStringLiteral(", ") + edge + QStringLiteral(" | ") + refineText + QStringLiteral(" | ") +
                ms0(hundredMs) + QStringLiteral(", ") + fullSource + QStringLiteral(" | ") + ms0(thumbMs));
        }
    }

    // 6. Summary.
    say(QStringLiteral("display decode (%1 px, single thread): ").arg(size) + stats(display));
    QStringList counts;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        counts.append(it.key() + QLatin1Char(' ') + QString::number(it.value()));
    say(QStringLiteral("display source: ") + counts.join(QStringLiteral(" \u00B7 ")));
    // States its own count because it can cover fewer photos than the other lines; with none,
    // stats gives "n/a".
    say(QStringLiteral("background refine (full decode, %1 photos): ").arg(refine.size()) + stats(refine));
    say(QStringLiteral("100% zoom decode: ") + stats(hundred));
    say(QStringLiteral("thumbnail decode (400 px): ") + stats(thumb));
}

}  // namespace Benchmark
