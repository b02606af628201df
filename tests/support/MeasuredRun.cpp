/*
 * Photos are decoded to small grey images and measured by plain arithmetic on the pixel bytes.
 * Both returned functions go through grey() and exposureOf(), and the full run adds sharpness and
 * a print. They keep no state between calls, so the same pixels give the same numbers.
 */
#include "support/MeasuredRun.h"

#include "imaging/ImageDecoding.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace TestSupport {

namespace {

std::optional<QImage> grey(const QString& file, int maxPixel) {
    const auto image = Decode::full(file, maxPixel);
    if (!image || image->isNull())
        return std::nullopt;
    return image->convertToFormat(QImage::Format_Grayscale8);
}

// Needs an image with pixels, since the sums are divided by their number; grey() turns null images
// away.
Exposure exposureOf(const QImage& g) {
    double sum = 0;
    qint64 clipped = 0;
    std::vector<int> bins(256, 0);
    for (int y = 0; y < g.height(); ++y) {
        const uchar* row = g.constScanLine(y);
        for (int x = 0; x < g.width(); ++x) {
            sum += row[x];
            clipped += row[x] > 251;
            ++bins[row[x]];
        }
    }
    const double n = double(g.width()) * g.height();
    // Walks the histogram from dark to bright until more than the share p is covered: with 100
    // pixels and p = 0.02, k is 2 and the third darkest pixel gives the level.
    const auto level = [&](double p) {
        const qint64 k = qint64(p * n);
        qint64 total = 0;
        for (int v = 0; v < 256; ++v)
            if ((total += bins[size_t(v)]) > k)
                return v / 255.0;
        return 1.0;
    };
    return Exposure{sum / n / 255, level(0.02), level(0.98), double(clipped) / n};
}

}  // namespace

AnalysisCache::Run measuredRun() {
    return [](const QString& file) -> std::optional<PhotoAnalysis> {
        const auto g = grey(file, 256);
        if (!g)
            return std::nullopt;
        PhotoAnalysis a;
        double s = 0, q = 0;
        qint64 n = 0;
        // The outermost pixels lack a neighbour and are left out; an image under 3 pixels wide or
        // high leaves n at 0 and the sharpness at 0.
        for (int y = 1; y + 1 < g->height(); ++y)
            for (int x = 1; x + 1 < g->width(); ++x) {
                const auto p = [&](int dx, int dy) { return int(g->constScanLine(y + dy)[x + dx]); };
                // Zero on a flat area; a pixel of 110 among neighbours of 100 gives 40.
                const double v = 4 * p(0, 0) - p(-1, 0) - p(1, 0) - p(0, -1) - p(0, 1);
                s += v;
                q += v * v;
                ++n;
            }
        // The variance of v, as mean square less squared mean; max() catches a rounding error
        // below zero.
        a.sharpness = n ? std::max(0.0, q / double(n) - (s / double(n)) * (s / double(n))) : 0;
        a.exposure = exposureOf(*g);
        a.highlightsClipped = a.exposure->clipped;
        a.longEdge = std::max(g->width(), g->height());
        std::vector<float> print;
        // Ignoring the aspect ratio gives 16 values for a photo of any shape, so prints have equal
        // length.
        const QImage small = g->scaled(4, 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                print.push_back(float(small.constScanLine(y)[x]) / 255.f);
        a.featurePrint = FeaturePrint(std::move(print));
        return a;
    };
}

AnalysisCache::ExposureOf measuredExposure() {
    return [](const QString& file) -> std::optional<Exposure> {
        const auto g = grey(file, 128);
        if (!g)
            return std::nullopt;
        return exposureOf(*g);
    };
}

}  // namespace TestSupport
