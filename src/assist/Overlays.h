#pragma once
// The picture laid over the current photo when the clipping warning or focus
// peaking is on: blown highlights red, blocked shadows blue, the sharpest
// edges green, every other pixel fully transparent. Made at a reduced size
// and stretched by the view over the photo.

#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

namespace Overlays {

inline constexpr int highlightAbove = 251;  // any channel above: blown
inline constexpr int shadowAtMost = 3;      // every channel at most: blocked
// Edges this weak never count as sharp, however flat the photo.
inline constexpr int leastEdgeThreshold = 40;
inline constexpr int strongestEdge = 1020;  // 4 × 255
// One inner pixel in this many is marked at most: the strongest edges only.
inline constexpr int edgeShare = 25;

inline constexpr QRgb highlightColor = 0xFFFF2828;  // (255, 40, 40)
inline constexpr QRgb shadowColor = 0xFF286EFF;     // (40, 110, 255)
inline constexpr QRgb peakColor = 0xFF3CFF3C;       // (60, 255, 60)

// The overlay's size for a photo of `size`: scaled so that its long edge is
// maxPixel when the photo is larger (each side truncated, at least 1), else
// the photo's own size.
QSize overlaySize(QSize size, int maxPixel);

// The edge strength below which nothing is marked, from a histogram of the
// inner pixels' strengths (strongestEdge + 1 bins) and their number.
int peakThreshold(const int* histogram, qint64 innerPixels);

// The overlay of a photo, RGBA with premultiplied alpha, at overlaySize.
// Nothing for a photo (after sizing) smaller than 3 pixels on a side. With
// both switches off the result is fully transparent. Pure; any thread.
// `wanted`, when given, is asked between passes: once it says no, the work
// stops and gives nothing (a newer overlay has been asked for).
std::optional<QImage> render(const QImage& photo, bool clipping, bool peaking, int maxPixel,
                             const std::function<bool()>& wanted = {});

}  // namespace Overlays
