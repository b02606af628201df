/*
 * Measures clipping on a RAW file by passing it through a chain: developLinear decodes to linear
 * 16-bit pixels, develop turns them into floats from 0 to 1 and shrinks them, and measure counts
 * them in one pass. stats runs the chain on a cache miss and stores the result under the path,
 * while cached only looks. The cache is shared by the whole process and locked per call, not
 * during a develop, so two threads that miss on the same path both develop it and the later insert
 * replaces the earlier.
 */
#include "imaging/RawData.h"
#include "imaging/RawReader.h"

#include <libraw/libraw.h>

#include <QFile>
#include <QHash>
#include <mutex>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>

namespace RawData {

namespace {

// A stated size above this is refused before anything is allocated for it.
constexpr qint64 maxPixels = 300'000'000;

// Averages whole source areas into each output pixel, so a large develop
// shrinks without aliasing away the clipped pixels' share.
Developed shrink(const std::vector<float>& rgb, int width, int height) {
    const int longSide = std::max(width, height);
    const double scale = double(maxLongSide) / longSide;
    // For 6000 × 4000 the scale is 0.2667, giving 1600 × 1067. The floor of 1 keeps a row or
    // column in extremely narrow pictures.
    const int w = std::max(1, int(std::lround(width * scale)));
    const int h = std::max(1, int(std::lround(height * scale)));
    Developed out{std::vector<float>(size_t(w) * h * 3), w, h};
    // Taken from the rounded sizes, not from `scale`, so the last output pixel's area ends at the
    // source's edge.
    const double sx = double(width) / w, sy = double(height) / h;
    for (int y = 0; y < h; ++y) {
        const int y0 = int(y * sy), y1 = std::max(y0 + 1, std::min(height, int(std::ceil((y + 1) * sy))));
        for (int x = 0; x < w; ++x) {
            // The start rounds down and the end rounds up, so neighbouring areas can share a
            // source pixel, which counts fully in both. With sx = 3.75, output column 0 averages
            // source columns 0 to 3 and column 1 averages 3 to 7.
            const int x0 = int(x * sx), x1 = std::max(x0 + 1, std::min(width, int(std::ceil((x + 1) * sx))));
            double sum[3] = {0, 0, 0};
            for (int yy = y0; yy < y1; ++yy) {
                const float* p = rgb.data() + (size_t(yy) * width + x0) * 3;
                for (int xx = x0; xx < x1; ++xx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const double n = double(y1 - y0) * (x1 - x0);
            float* o = out.rgb.data() + (size_t(y) * w + x) * 3;
            o[0] = float(sum[0] / n);
            o[1] = float(sum[1] / n);
            o[2] = float(sum[2] / n);
        }
    }
    return out;
}

// ---------------------------------------------------------------- cache

qint64 costOf(const RawStats& s) {
    // Only mask bytes count as cost. An entry without a mask costs 0 and is bounded by the entry
    // limit alone.
    return s.clipping ? qint64(s.clipping->sizeInBytes()) : 0;
}

// A list in order of use plus a hash from path to list node. List iterators stay valid while other
// nodes move or go, so the hash can hold them; each change must keep list, hash and cost_ in step
// under the lock.
class StatsCache {
public:
    std::optional<RawStats> find(const QString& key) {
        std::lock_guard l(lock_);
        const auto it = index_.constFind(key);
        if (it == index_.constEnd())
            return std::nullopt;
        // Splicing relinks the node without copying it, so the iterator stored in index_ remains
        // right.
        order_.splice(order_.begin(), order_, *it);
        return order_.front().second;
    }

    void insert(const QString& key, const RawStats& stats) {
        std::lock_guard l(lock_);
        // The old entry goes first, so a path never has two nodes and its cost is not counted
        // twice. It also goes when the new stats turn out too large to store.
        if (const auto it = index_.constFind(key); it != index_.constEnd()) {
            cost_ -= costOf((*it)->second);
            order_.erase(*it);
            index_.remove(key);
        }
        const qint64 cost = costOf(stats);
        if (cost > cacheBytes)
            return;  // could never fit
        order_.emplace_front(key, stats);
        index_.insert(key, order_.begin());
        cost_ += cost;
        // The new entry is at the front and fits on its own, so eviction from the back stops
        // before reaching it. Cost and key are read from the node before pop_back destroys it.
        while (order_.size() > size_t(cacheEntries) || cost_ > cacheBytes) {
            cost_ -= costOf(order_.back().second);
            index_.remove(order_.back().first);
            order_.pop_back();
        }
    }

    qsizetype count() {
        std::lock_guard l(lock_);
        return index_.size();
    }
    qint64 cost() {
        std::lock_guard l(lock_);
        return cost_;
    }
    void clear() {
        std::lock_guard l(lock_);
        order_.clear();
        index_.clear();
        cost_ = 0;
    }

private:
    using Entry = std::pair<QString, RawStats>;
    std::mutex lock_;
    std::list<Entry> order_;  // most recently used first
    QHash<QString, std::list<Entry>::iterator> index_;
    qint64 cost_ = 0;
};

StatsCache& cache() {
    static StatsCache c;
    return c;
}

}  // namespace

Developed fitToLongSide(Developed d) {
    // A buffer shorter than its stated size is returned unchanged, because shrink would read past
    // its end.
    if (std::max(d.width, d.height) <= maxLongSide || d.rgb.size() < size_t(d.width) * d.height * 3)
        return d;
    return shrink(d.rgb, d.width, d.height);
}

// Needs bins of at least 1 and a luminance that is neither negative nor NaN; measure ensures both.
// With 256 bins, 0.18 gives 0.4587 × 256 = 117.4, so bin 117, while 1.0 gives 256 and is clamped
// to 255.
int toneBin(float luminance, int bins) {
    const float l = std::min(luminance, 1.0f);
    const int bin = int(std::pow(l, 1.0f / 2.2f) * float(bins));
    return std::clamp(bin, 0, bins - 1);
}

// The caller must supply width × height × 3 floats; only a null pointer is detected here.
std::optional<RawStats> measure(const float* rgb, int width, int height, int bins) {
    if (bins < 1 || width <= 2 || height <= 2 || !rgb)
        return std::nullopt;
    const qint64 total = qint64(width) * height;
    std::vector<qint64> counts(size_t(bins), 0);
    QImage mask(width, height, QImage::Format_RGBA8888_Premultiplied);
    // If the mask cannot be allocated, the counting goes on and only `clipping` stays absent.
    const bool haveMask = !mask.isNull();
    if (haveMask)
        mask.fill(Qt::transparent);
    qint64 highlights = 0, shadows = 0;
    // The mask's bytes in memory order: red, green, blue, alpha.
    static constexpr uchar red[4] = {255, 40, 40, 255};
    static constexpr uchar blue[4] = {40, 110, 255, 255};
    for (int y = 0; y < height; ++y) {
        const float* p = rgb + size_t(y) * width * 3;
        uchar* m = haveMask ? mask.scanLine(y) : nullptr;
        for (int x = 0; x < width; ++x, p += 3) {
            const float r = p[0], g = p[1], b = p[2];
            float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            if (!(l >= 0))  // negative or not a number
                l = 0;
            ++counts[size_t(toneBin(l, bins))];
            const uchar* paint = nullptr;
            // Highlights are tested first, so a pixel counts as one kind at most. Pure blue at
            // 0.99 has a luminance of only 0.07 yet is a highlight, as one clipped channel
            // suffices.
            if (r >= highlightLevel || g >= highlightLevel || b >= highlightLevel) {
                ++highlights;
                paint = red;
            } else if (l < shadowLevel) {
                ++shadows;
                paint = blue;
            }
            if (paint && m)
                std::copy(paint, paint + 4, m + 4 * x);
        }
    }
    RawStats s;
    // There are at least 9 pixels here, so the tallest count is at least 1. Counts of 2, 8 and 4
    // become 0.25, 1 and 0.5.
    const qint64 tallest = *std::max_element(counts.begin(), counts.end());
    s.histogram.reserve(counts.size());
    for (const qint64 c : counts)
        s.histogram.push_back(tallest > 1 ? double(c) / double(tallest) : double(c));
    s.highlights = double(highlights) / double(total);
    s.shadows = double(shadows) / double(total);
    if (haveMask)
        s.clipping = mask;
    return s;
}

bool developLinear(const QString& path, const LinearDevelop& how,
                   const std::function<bool(const quint16* rgb, int width, int height)>& use) {
    // LibRaw's processor is a large object and not shareable: one per call.
    auto raw = RawReading::open(path);
    if (!raw)
        return false;
    const auto& sizes = raw->imgdata.sizes;
    // Opening the file already gives these sizes, so oversized frames are refused before
    // unpacking. The raw size is checked too, since it includes the sensor's borders.
    if (sizes.width == 0 || sizes.height == 0 || qint64(sizes.width) * sizes.height > maxPixels ||
        qint64(sizes.raw_width) * sizes.raw_height > maxPixels)
        return false;

    auto& params = raw->imgdata.params;
    params.no_auto_bright = how.autoBright ? 0 : 1;
    params.bright = 1.0f;
    params.gamm[0] = 1.0;  // linear light
    params.gamm[1] = 1.0;
    params.output_color = how.outputColor;
    params.output_bps = 16;
    params.use_camera_wb = 1;
    params.highlight = 0;  // clip, so clipped channels stay at the top
    params.half_size = how.halfSize && how.halfSize(sizes.width, sizes.height) ? 1 : 0;

    // Processing starts only if unpacking passed RawReading's check, so sensor data that was cut
    // short never reaches the picture.
    if (!RawReading::unpack(*raw) || raw->dcraw_process() != LIBRAW_SUCCESS)
        return false;
    int error = 0;
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&error);
    if (!image)
        return false;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owned(
        image, [](libraw_processed_image_t* i) { LibRaw::dcraw_clear_mem(i); });
    const int w = image->width, h = image->height;
    // Six bytes per pixel are three channels of two bytes. The 64-bit products keep the comparison
    // from overflowing, and the size check guarantees `use` can read every pixel.
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16 || w <= 0 || h <= 0 ||
        qint64(w) * h > maxPixels || qint64(image->data_size) < qint64(w) * h * 6)
        return false;
    // The image is an allocation of its own, so it survives the recycling; `owned` frees it after
    // `use` returns.
    raw->recycle();
    return use(reinterpret_cast<const quint16*>(image->data), w, h);
}

std::optional<Developed> develop(const QString& path) {
    // No brightening: the data as the sensor recorded it. The measurement is
    // made at 1600 px at most; half-size demosaicing is both faster and
    // enough for any sensor twice that size.
    const LinearDevelop neutral{.outputColor = 1, .autoBright = false, .halfSize = [](int width, int height) {
                                    return std::max(width, height) >= 2 * maxLongSide;
                                }};
    Developed developed;
    // The source pointer is valid only during this callback, so the pixels are copied out as
    // floats. A 6000 × 4000 sensor arrives at about 3000 × 2000 and is then shrunk to the final
    // size.
    const bool made = developLinear(path, neutral, [&developed](const quint16* src, int w, int h) {
        developed = {std::vector<float>(size_t(w) * h * 3), w, h};
        for (size_t i = 0; i < developed.rgb.size(); ++i)
            developed.rgb[i] = float(src[i]) / 65535.0f;
        return true;
    });
    if (!made)
        return std::nullopt;
    return fitToLongSide(std::move(developed));
}

std::optional<RawStats> stats(const QString& path, int bins) {
    if (bins < 1)
        return std::nullopt;
    // The key is the path alone, so a hit with another bin count is a miss, and the new result
    // replaces it.
    if (auto hit = cache().find(path); hit && int(hit->histogram.size()) == bins)
        return hit;
    const auto developed = develop(path);
    if (!developed)
        return std::nullopt;
    auto s = measure(developed->rgb.data(), developed->width, developed->height, bins);
    if (!s)
        return std::nullopt;
    cache().insert(path, *s);
    return s;
}

std::optional<RawStats> cached(const QString& path, int bins) {
    // Even this lookup marks the entry as recently used, whether or not its bin count matches.
    if (auto hit = cache().find(path); hit && int(hit->histogram.size()) == bins)
        return hit;
    return std::nullopt;
}

qsizetype cacheCount() {
    return cache().count();
}
qint64 cacheCost() {
    return cache().cost();
}
void clearCache() {
    cache().clear();
}
void remember(const QString& path, const RawStats& s) {
    cache().insert(path, s);
}

}  // namespace RawData
