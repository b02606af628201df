// The decoding half of EmbeddedJPEG: kept apart from the scanner so that the
// scanner builds without Qt for fuzzing.

#include "imaging/EmbeddedJPEG.h"
#include "imaging/ImageDecoding.h"

#include <QTransform>

namespace {

bool isSRGB(const QColorSpace& space) {
    return space.primaries() == QColorSpace::Primaries::SRgb &&
           space.transferFunction() == QColorSpace::TransferFunction::SRgb;
}

}  // namespace

namespace EmbeddedJPEG {

std::optional<QImage> orient(const QImage& image, int orientation) {
    if (orientation < 2 || orientation > 8)
        return image;
    const auto turned = [&](int degrees) { return image.transformed(QTransform().rotate(degrees)); };
    QImage out;
    switch (orientation) {
        case 2:
            out = image.mirrored(true, false);
            break;
        case 3:
            out = image.mirrored(true, true);
            break;
        case 4:
            out = image.mirrored(false, true);
            break;
        case 5:
            out = turned(90).mirrored(true, false);
            break;  // transpose
        case 6:
            out = turned(90);
            break;
        case 7:
            out = turned(90).mirrored(false, true);
            break;  // transverse
        case 8:
            out = turned(270);
            break;
    }
    if (out.isNull())
        return std::nullopt;
    out.setColorSpace(image.colorSpace());
    return out;
}

std::optional<QImage> decode(const Candidate& candidate, const ImageSource& rawSource, std::optional<int> maxPixel) {
    const Bytes data = rawSource.bytes();
    auto image = ImageDecoding::decodeJPEG(data, candidate.range, maxPixel.value_or(candidate.longSide()),
                                           QColorSpace(QColorSpace::SRgb));
    if (!image)
        return std::nullopt;
    // Cameras leave the profile out of their embedded JPEGs; the RAW file says
    // which space they were rendered in.
    if (!hasICCProfile(data, candidate.range)) {
        const QColorSpace preview = rawSource.storedPreviewColorSpace();
        if (preview.isValid() && !isSRGB(preview))
            image->setColorSpace(preview);
        else if (rawSource.exifFacts().colorSpace == 65535)
            image->setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    }
    std::optional<int> orientation;
    if (const auto header = readJPEGHeader(data, candidate.range); header && header->exif)
        orientation = exifFacts(data.subspan(header->exif->start, header->exif->length())).orientation;
    if (!orientation)
        orientation = rawSource.exifFacts().orientation;
    // The file shrank or went away while it was read: its bytes read as 0.
    if (rawSource.readFailed())
        return std::nullopt;
    if (auto upright = orient(*image, orientation.value_or(1)))
        return upright;
    return image;
}

}  // namespace EmbeddedJPEG
