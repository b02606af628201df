#pragma once
// Clipping measured on a RAW file's own data: a neutral, linear develop with
// LibRaw (at most 1600 px on the long side), then one pass over its pixels for
// the share of clipped highlights, the share of black shadows, a tone
// histogram and a mask that marks both kinds of pixel. The camera JPEG or the
// embedded preview clips earlier than the RAW data does, so the inspector and
// the loupe's clipping overlay use these figures for RAW photos.

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct RawStats {
    // Pixel counts per tone bin (bins evenly spaced in gamma-2.2 tone),
    // divided by the tallest count; left as counts when no bin holds more
    // than one pixel.
    std::vector<double> histogram;
    double highlights = 0;  // share with a channel at or above 0.985
    double shadows = 0;     // share of the rest with luminance below 2^-11
    // The mask at the measured size: highlights opaque red, shadows opaque
    // blue, every other pixel fully transparent. Absent when it could not be made.
    std::optional<QImage> clipping;
};

namespace RawData {

inline constexpr int maxLongSide = 1600;
inline constexpr float highlightLevel = 0.985f;
inline constexpr float shadowLevel = 0.00048828125f;  // 2^-11
inline constexpr QRgb highlightColor = 0xFFFF2828;    // (255, 40, 40, 255)
inline constexpr QRgb shadowColor = 0xFF286EFF;       // (40, 110, 255, 255)

// The statistics of a RAW file, from the cache when it has them. Nothing when
// the file cannot be developed, develops to 2 px or less in either direction,
// or `bins` is below 1; such results are not cached, so a later call tries
// again. Synchronous and safe from any thread; meant for background threads.
std::optional<RawStats> stats(const QString& path, int bins);
// The cached statistics of a file, without developing anything.
std::optional<RawStats> cached(const QString& path, int bins);

// A developed picture: w × h pixels of linear sRGB red, green, blue.
struct Developed {
    std::vector<float> rgb;
    int width = 0;
    int height = 0;
};
// The neutral develop: no brightening, no exposure change, camera white
// balance, highlights clipped, linear sRGB, scaled down (never up) to at most
// 1600 px on the long side.
std::optional<Developed> develop(const QString& path);

// How LibRaw develops a RAW file into linear 16-bit RGB with the camera's
// white balance and highlights clipped, and what is left to the caller.
struct LinearDevelop {
    int outputColor = 1;     // LibRaw's output colour space: 1 sRGB, 4 ProPhoto
    bool autoBright = true;  // LibRaw's usual brightening
    // Whether to demosaic at half size, from the sensor's width and height.
    std::function<bool(int width, int height)> halfSize;
};
// Develops the file as asked and hands its pixels (width × height × three
// values, row after row) to `use` while LibRaw still holds them; false when
// the file cannot be developed or states more than 300 MP, else what `use`
// gives. LibRaw's own buffers are given back before `use` runs.
bool developLinear(const QString& path, const LinearDevelop& how,
                   const std::function<bool(const quint16* rgb, int width, int height)>& use);

// Scales a develop down (never up) to at most 1600 px on its long side, each
// output pixel the average of the source area it covers.
Developed fitToLongSide(Developed developed);

// The one pass over developed pixels (three floats each, row after row).
// Nothing when bins < 1 or the picture is 2 px or less in either direction.
std::optional<RawStats> measure(const float* rgb, int width, int height, int bins);

// The tone bin of a luminance: ⌊min(L, 1)^(1/2.2) × bins⌋, at most bins − 1.
int toneBin(float luminance, int bins);

// The cache holds the statistics of at most this many files and at most this
// many bytes of masks; the least recently used entries go first.
inline constexpr int cacheEntries = 64;
inline constexpr qint64 cacheBytes = 400LL * 1024 * 1024;
qsizetype cacheCount();
qint64 cacheCost();
void clearCache();
// Stores stats under a path as stats() does; exposed for the cache tests.
void remember(const QString& path, const RawStats& stats);

}  // namespace RawData
