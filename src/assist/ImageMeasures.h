#pragma once
// The pixel measures of the analysis: a small grey rendering of the photo and
// its Laplacian, from which sharpness, clipping and exposure come. Every
// function here is pure and may run on any thread.

#include "assist/Analysis.h"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

struct LaplacianImage;

// An 8-bit grey picture, rows top first, one byte per pixel, no row padding.
// Never smaller than 3 x 3 when made by render().
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // The image in grey, resized so that its long edge is `longEdge` when that
    // is given and differs (it may enlarge), else at most `maxPixel`. None when
    // a side would come out below 3 pixels or the image is null.
    static std::optional<GrayImage> render(const QImage& image, std::optional<int> maxPixel,
                                           std::optional<int> longEdge);

    // The grey level (0…1) below which the share p of the pixels lies; the
    // darkest level present at 0, and 1 for p of 1 or more.
    double percentile(double p) const;
    // The share of pixels brighter than 251.
    double clippedShare() const;
    LaplacianImage laplacian() const;
};

// The 4-neighbour Laplacian of a grey image, same layout; the outermost rows
// and columns hold 0.
struct LaplacianImage {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    // The variance of the values inside a normalised rectangle, kept to the
    // inner pixels; 0 when fewer than 3 columns or rows remain.
    double variance(const QRectF& rect) const;
    // The photo's sharpness: the mean of the three busiest of 8 x 8 tiles, so
    // a sharp subject on a soft background still counts as sharp.
    double tileSharpness() const;
};

namespace ImageMeasures {

// Brightness statistics of a grey image; none when it has no pixels.
std::optional<Exposure> exposure(const GrayImage& gray);

// A face box grown by 5 % of its size on every side: the area whose
// sharpness tells whether the face is in focus.
QRectF faceSharpnessRect(const QRectF& face);

}  // namespace ImageMeasures
