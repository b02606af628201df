#pragma once
// Decoded pictures and the file readers behind them. An ImageSource is one
// opened photo file, read as its parts are needed: its properties, the preview the file stores
// and its own image data, each decoded straight to the size asked for and
// turned upright. The decoders of the image pipeline choose between them.

#include "imaging/EmbeddedJPEG.h"

#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// ---------------------------------------------------------------- DecodeSource

// Where a decoded picture came from.
enum class DecodeSource { embedded, extracted, full, videoFrame };

QString toString(DecodeSource source);
// The source as people read it: "embedded (large)", "full decode".
QString sourceName(DecodeSource source);
std::optional<DecodeSource> decodeSourceFromString(const QString& text);

// ---------------------------------------------------------------- DecodedImage

// A decoded picture as the pipeline hands it around; never changed once made.
struct DecodedImage {
    QImage image;
    double decodeMs = 0;  // wall-clock time of the decoder call
    DecodeSource source = DecodeSource::full;
    bool isFinal = true;  // false: a sharper decode of the file may replace it
};
using DecodedImagePtr = std::shared_ptr<const DecodedImage>;

// What the display decoder gives.
struct DisplayDecode {
    QImage image;
    DecodeSource source = DecodeSource::full;
    bool isFinal = true;
};

// A picture with its source, as the full-resolution decoder gives it.
struct SourcedImage {
    QImage image;
    DecodeSource source = DecodeSource::full;
};

namespace ImageDecoding {

// Pictures whose stated size is larger are refused before anything is allocated.
inline constexpr qint64 maxPixelCount = 300'000'000;

// Extensions for which the display and full-resolution decoders look for a
// larger JPEG inside the file.
const QStringList& rawList();
bool isOnRawList(const QString& path);

int longEdge(const QImage& image);
int longEdge(int width, int height);
// The picture shrunk so that its long edge is at most maxPixel; never enlarged.
QImage scaledToMaxPixel(const QImage& image, int maxPixel);
// Sets OpenCV to run each call on its caller's thread, once, before any image
// goes through it: Kelvo already works on several threads, and changing
// OpenCV's pool while another thread runs in it crashes. Every path into
// OpenCV calls this first.
void prepareOpenCV();
// Cost of a picture in a memory cache: bytes per row times rows.
qint64 cost(const QImage& image);

// Decodes the JPEG in the range (a file, or one inside a RAW file) at most
// maxPixel long, not turned. It carries its own ICC profile's colour space,
// else `untagged`. Damaged or cut data give nothing.
std::optional<QImage> decodeJPEG(Bytes data, ByteRange range, std::optional<int> maxPixel, const QColorSpace& untagged);

}  // namespace ImageDecoding

// ---------------------------------------------------------------- ImageSource

class ImageSource {
public:
    // How the file is read, chosen by its content and, for RAW files, its extension.
    enum class Kind { jpeg, heif, raw, qtImage, clip };

    // The top-level properties of the file's main picture (as stored, not turned).
    struct Properties {
        std::optional<int> pixelWidth;
        std::optional<int> pixelHeight;
        std::optional<int> orientation;     // EXIF value 1 to 8, when the file says
        std::optional<int> exifColorSpace;  // EXIF ColorSpace, when the file says
    };

    // Absent when the file cannot be opened, is empty or is of no kind we read.
    static std::optional<ImageSource> open(const QString& path);

    const QString& path() const;
    Kind kind() const;
    // The file's bytes, read from it as they are first touched (Bytes::load).
    Bytes bytes() const;
    // Whether a read of the file came back short or failed (it shrank, or its
    // card went away); the decoders then give nothing.
    bool readFailed() const;
    // Properties need the file's whole header (for a RAW file, LibRaw's reading).
    const Properties& properties() const;
    // What the file's own EXIF block says; cheap.
    const ExifFacts& exifFacts() const;

    // The stored preview turned upright, at most maxPixel long.
    std::optional<QImage> storedPreview(std::optional<int> maxPixel) const;
    // The stored preview's long edge as the file states it (0: none), without decoding.
    int storedPreviewLongEdge() const;
    // The colour space the stored preview is shown in.
    QColorSpace storedPreviewColorSpace() const;
    // The image data itself, upright, at most maxPixel long.
    std::optional<QImage> decodeImage(std::optional<int> maxPixel) const;

    struct State;

private:
    explicit ImageSource(std::shared_ptr<State> state) : d(std::move(state)) {}
    std::optional<QImage> readStoredPreview(std::optional<int> maxPixel) const;
    std::optional<QImage> readImage(std::optional<int> maxPixel) const;
    std::shared_ptr<State> d;
};

// ---------------------------------------------------------------- Decode

// The decoders behind the image pipeline. Synchronous and re-entrant; they cache nothing.
namespace Decode {

// The stored preview of an open source, upright, at most maxPixel long.
std::optional<QImage> embeddedPreview(const ImageSource& source, std::optional<int> maxPixel);
// The image data itself, upright, at most maxPixel long.
std::optional<QImage> full(const QString& url, std::optional<int> maxPixel);
// The picture for the loupe: the cheapest source good enough for m pixels.
std::optional<DisplayDecode> display(const QString& url, int m);
// The picture for 100 % zoom and export.
std::optional<SourcedImage> fullResolution(const QString& url);
std::optional<QImage> thumb(const QString& url, int maxPixel);
// Luminance histogram of a 96 x 64 rendering; bins scaled so the fullest is 1.
QList<double> histogram(const QImage& image, int bins);

}  // namespace Decode
