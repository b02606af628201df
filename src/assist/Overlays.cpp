#include "assist/Overlays.h"
#include "platform/ParallelFor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace Overlays {

namespace {

// Rows per band below which another thread costs more than it saves.
constexpr int rowsPerBand = 96;
constexpr int mostBands = 8;

// Runs fn(first, end) over bands of rows [0, rows), in parallel when large.
template <typename Fn>
void inBands(int rows, Fn fn) {
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = std::clamp(rows / rowsPerBand, 1, std::min(mostBands, hardware));
    if (bands == 1) {
        fn(0, rows, 0);
        return;
    }
    parallelTasks(bands, [&](size_t k) {
        const int b = int(k);
        fn(int(qint64(rows) * b / bands), int(qint64(rows) * (b + 1) / bands), b);
    });
}

inline void put(uchar* p, QRgb c) {
    p[0] = uchar(qRed(c));
    p[1] = uchar(qGreen(c));
    p[2] = uchar(qBlue(c));
    p[3] = uchar(qAlpha(c));
}

}  // namespace

QSize overlaySize(QSize size, int maxPixel) {
    const int w = size.width();
    const int h = size.height();
    const int m = std::max(w, h);
    if (maxPixel >= m || m <= 0)
        return size;
    const double scale = double(maxPixel) / double(m);
    return QSize(std::max(1, int(scale * w)), std::max(1, int(scale * h)));
}

int peakThreshold(const int* histogram, qint64 innerPixels) {
    const qint64 quota = innerPixels / edgeShare;
    qint64 total = 0;
    for (int b = strongestEdge; b >= 1; --b) {
        total += histogram[b];
        if (total >= quota)
            return std::max(b, leastEdgeThreshold);
    }
    return leastEdgeThreshold;
}

std::optional<QImage> render(const QImage& photo, bool clipping, bool peaking, int maxPixel,
                             const std::function<bool()>& wanted) {
    if (photo.isNull())
        return std::nullopt;
    const QSize size = overlaySize(photo.size(), maxPixel);
    const int w = size.width();
    const int h = size.height();
    if (w < 3 || h < 3)
        return std::nullopt;
    QImage overlay(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (overlay.isNull())
        return std::nullopt;
    overlay.fill(Qt::transparent);
    if (!clipping && !peaking)
        return overlay;
    if (wanted && !wanted())
        return std::nullopt;

    // The photo as 0xAARRGGBB words with premultiplied alpha: what drawing it
    // over a transparent canvas leaves.
    QImage source = photo;
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull())
        return std::nullopt;
    const bool scaled = source.size() != size;
    // Taken once: the bands write their own rows of it concurrently.
    uchar* const bits = overlay.bits();
    const qsizetype stride = overlay.bytesPerLine();

    // Qt's smooth reduction averages the pixels each overlay pixel covers,
    // with its own vector code: quicker than any loop here.
    if (scaled) {
        source = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (source.isNull() || source.size() != size)
            return std::nullopt;
        if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32_Premultiplied)
            source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (wanted && !wanted())
        return std::nullopt;

    std::vector<uint8_t> luma(peaking ? size_t(w) * h : 0);
    inBands(h, [&](int first, int end, int) {
        for (int y = first; y < end; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            uchar* out = bits + y * stride;
            uint8_t* l = peaking ? luma.data() + size_t(y) * w : nullptr;
            for (int x = 0; x < w; ++x) {
                const QRgb c = row[x];
                const int r = qRed(c), g = qGreen(c), b = qBlue(c);
                if (clipping) {
                    if (r > highlightAbove || g > highlightAbove || b > highlightAbove)
                        put(out + 4 * x, highlightColor);
                    else if (r <= shadowAtMost && g <= shadowAtMost && b <= shadowAtMost)
                        put(out + 4 * x, shadowColor);
                }
                if (l)
                    l[x] = uint8_t((54 * r + 183 * g + 19 * b) >> 8);
            }
        }
    });
    if (!peaking || (wanted && !wanted()))
        return peaking ? std::nullopt : std::optional<QImage>(overlay);

    // Edge strength of the inner pixels: how far each stands out from its
    // four neighbours. The outermost rows and columns have none. It is
    // computed again when painting, which costs less than keeping it.
    const auto strength = [&](int x, int y) {
        const uint8_t* mid = luma.data() + size_t(y) * w;
        return std::min(
            std::abs(4 * int(mid[x]) - int(mid[x - 1]) - int(mid[x + 1]) - int(mid[x - w]) - int(mid[x + w])),
            strongestEdge);
    };
    std::vector<std::vector<int>> histograms(size_t(mostBands), std::vector<int>(size_t(strongestEdge) + 1, 0));
    inBands(h - 2, [&](int first, int end, int band) {
        int* histogram = histograms[size_t(band)].data();
        // Counts at or below the floor never move the threshold (the walk
        // ends at the floor either way); most edges are that weak.
        qint64 weak = 0;
        for (int y = first + 1; y < end + 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                const int e = strength(x, y);
                if (e > leastEdgeThreshold)
                    ++histogram[e];
                else
                    ++weak;
            }
        histogram[0] += int(weak);
    });
    std::vector<int> histogram(size_t(strongestEdge) + 1, 0);
    for (const std::vector<int>& part : histograms)
        for (size_t b = 0; b < histogram.size(); ++b)
            histogram[b] += part[b];
    const int threshold = peakThreshold(histogram.data(), qint64(w - 2) * (h - 2));

    // Peaking is painted last, so a sharp edge inside a blown area shows green.
    inBands(h - 2, [&](int first, int end, int) {
        for (int y = first + 1; y < end + 1; ++y) {
            uchar* out = bits + y * stride;
            for (int x = 1; x < w - 1; ++x)
                if (strength(x, y) > threshold)
                    put(out + 4 * x, peakColor);
        }
    });
    return overlay;
}

}  // namespace Overlays
