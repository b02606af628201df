/*
 * Reduces a photo to an 8-bit grey buffer and measures brightness and sharpness on it.
 * GrayImage::render does the sizing, flattening and grey conversion. Its pixels feed the histogram
 * and clipping measures directly, and the Laplacian feeds the variance measures. Rectangles are
 * given as fractions of the image, so one face box fits any rendering size. The measures only read
 * their input and share no state.
 */
#include "assist/ImageMeasures.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

std::optional<GrayImage> GrayImage::render(const QImage& image, std::optional<int> maxPixel,
                                           std::optional<int> longEdge) {
    if (image.isNull())
        return std::nullopt;
    const int w = image.width();
    const int h = image.height();
    const int m = std::max(w, h);
    std::optional<int> target;
    // longEdge takes precedence: when it is given, maxPixel is ignored, even if longEdge already
    // matches. A 4000 x 3000 image with longEdge 1024 gets the scale 0.256 and becomes 1024 x 768.
    if (longEdge && *longEdge != m)
        target = longEdge;
    else if (!longEdge && maxPixel && *maxPixel < m)
        target = maxPixel;
    int width = w;
    int height = h;
    if (target) {
        const double scale = double(*target) / m;
        width = std::max(1, int(std::lround(scale * w)));
        height = std::max(1, int(std::lround(scale * h)));
    }
    // Tested after scaling, because a narrow strip can shrink away: 5000 x 10 at a long edge of
    // 1024 would be only 2 rows high.
    if (width < 3 || height < 3)
        return std::nullopt;

    QImage sized = image;
    if (width != w || height != h)
        sized = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Transparent parts count as black, as they would on a grey canvas.
    if (sized.hasAlphaChannel()) {
        QImage flat(sized.size(), QImage::Format_RGB32);
        flat.setColorSpace(sized.colorSpace());
        flat.fill(Qt::black);
        QPainter painter(&flat);
        painter.drawImage(0, 0, sized);
        // Painting has to end before the assignment below, since a QImage copied while a painter
        // is active on it is deep-copied rather than shared.
        painter.end();
        sized = flat;
    }
    const QImage grey =
        sized.format() == QImage::Format_Grayscale8 ? sized : sized.convertToFormat(QImage::Format_Grayscale8);
    // A failed scale or conversion leaves a null image; this catches it before the loop reads
    // width bytes from each row.
    if (grey.isNull() || grey.width() != width || grey.height() != height)
        return std::nullopt;

    GrayImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // QImage pads its rows to four bytes, so a width of 1023 has a stride of 1024. Copying row
        // by row drops that padding.
        const uchar* row = grey.constScanLine(y);
        std::copy(row, row + width, out.pixels.begin() + std::ptrdiff_t(y) * width);
    }
    return out;
}

double GrayImage::percentile(double p) const {
    std::array<std::size_t, 256> bins{};
    for (std::uint8_t v : pixels)
        ++bins[v];
    // k is a rank counted from the darkest pixel. With 100 pixels and p = 0.02 it is 2, and the
    // walk stops at the level of the third darkest pixel. An empty image falls through to 1.
    const double kReal = p * double(pixels.size());
    const std::size_t k = kReal <= 0 ? 0 : std::size_t(kReal);
    std::size_t total = 0;
    for (int level = 0; level < 256; ++level) {
        total += bins[std::size_t(level)];
        if (total > k)
            return level / 255.0;
    }
    return 1.0;
}

double GrayImage::clippedShare() const {
    if (pixels.empty())
        return 0;
    std::size_t clipped = 0;
    for (std::uint8_t v : pixels)
        clipped += v > 251 ? 1 : 0;
    return double(clipped) / double(pixels.size());
}

LaplacianImage GrayImage::laplacian() const {
    LaplacianImage out;
    out.width = width;
    out.height = height;
    out.values.assign(pixels.size(), 0.0F);
    if (width < 3 || height < 3 || pixels.size() < std::size_t(width) * std::size_t(height))
        return out;
    for (int y = 1; y <= height - 2; ++y) {
        const std::uint8_t* up = pixels.data() + std::ptrdiff_t(y - 1) * width;
        const std::uint8_t* row = up + width;
        const std::uint8_t* down = row + width;
        float* dst = out.values.data() + std::ptrdiff_t(y) * width;
        // The result is a whole number from -1020 to 1020, which a float holds exactly. Flat areas
        // give 0; a single white pixel on black gives 1020.
        for (int x = 1; x <= width - 2; ++x)
            dst[x] = float(4 * int(row[x]) - int(row[x - 1]) - int(row[x + 1]) - int(up[x]) - int(down[x]));
    }
    return out;
}

double LaplacianImage::variance(const QRectF& rect) const {
    if (values.size() < std::size_t(width) * std::size_t(height))
        return 0;
    const QRectF r = rect.normalized();
    // Truncation toward zero, as the integer conversion does; a face box
    // reaching past the edge is clamped to the inner pixels.
    auto trunc = [](double v) {
        // Converting an out-of-range double to int is undefined, so infinities and huge values are
        // capped first. NaN becomes 1000000.
        if (!std::isfinite(v))
            return v < 0 ? -1'000'000 : 1'000'000;
        return int(std::clamp(v, -1e6, 1e6));
    };
    // The ranges are half-open and leave out the zero border. At a width of 1024, the right half
    // covers columns 512 to 1022.
    const int x0 = std::max(1, trunc(r.left() * width));
    const int x1 = std::min(width - 1, trunc(r.right() * width));
    const int y0 = std::max(1, trunc(r.top() * height));
    const int y1 = std::min(height - 1, trunc(r.bottom() * height));
    if (x1 - x0 < 3 || y1 - y0 < 3)
        return 0;
    double n = 0;
    double s = 0;
    double q = 0;
    for (int y = y0; y < y1; ++y) {
        const float* row = values.data() + std::ptrdiff_t(y) * width;
        for (int x = x0; x < x1; ++x) {
            const double v = row[x];
            s += v;
            q += v * v;
        }
        n += x1 - x0;
    }
    const double mean = s / n;
    // Mean of the squares minus square of the mean. Rounding can push this slightly below 0 for
    // nearly constant values, hence the floor.
    const double result = q / n - mean * mean;
    return result < 0 ? 0 : result;
}

double LaplacianImage::tileSharpness() const {
    std::array<double, 64> tiles{};
    // i counts tile rows and j tile columns. On a 1024 x 768 image a tile is 128 x 96 pixels; on
    // one only 16 pixels wide each tile has too few columns and scores 0.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            tiles[std::size_t(i * 8 + j)] = variance(QRectF(j / 8.0, i / 8.0, 1 / 8.0, 1 / 8.0));
    std::partial_sort(tiles.begin(), tiles.begin() + 3, tiles.end(), std::greater<>());
    return (tiles[0] + tiles[1] + tiles[2]) / 3;
}

namespace ImageMeasures {

std::optional<Exposure> exposure(const GrayImage& gray) {
    if (gray.pixels.empty())
        return std::nullopt;
    double sum = 0;
    for (std::uint8_t v : gray.pixels)
        sum += v;
    Exposure e;
    e.mean = sum / double(gray.pixels.size()) / 255.0;
    // Taking the 2nd and 98th percentiles keeps a few stray dark or bright pixels from setting the
    // range.
    e.low = gray.percentile(0.02);
    e.high = gray.percentile(0.98);
    e.clipped = gray.clippedShare();
    return e;
}

// The box becomes 1.1 times as wide and high around the same centre. It may reach outside 0…1,
// which variance() clamps.
QRectF faceSharpnessRect(const QRectF& face) {
    const double dx = face.width() * 0.05;
    const double dy = face.height() * 0.05;
    return face.adjusted(-dx, -dy, dx, dy);
}

}  // namespace ImageMeasures
