#pragma once
// The capture facts of a photo (camera, lens, exposure, time, size, place) as
// the inspector and the compare view show them. Every fact is absent when the
// file does not give it.

#include "imaging/VideoFile.h"
#include "model/GeoPoint.h"

#include <QString>

#include <optional>

struct PhotoInfo {
    std::optional<QString> camera;    // "Canon EOS R5"
    std::optional<QString> lens;      // as stored
    std::optional<QString> shutter;   // "1/250 s", "2.0 s"
    std::optional<QString> aperture;  // "ƒ/2.8"
    std::optional<QString> iso;       // "400"
    std::optional<QString> focal;     // "50 mm"
    std::optional<QString> taken;     // "2024-06-01 10:11:12"
    std::optional<QString> pixels;    // "6000 × 4000"
    std::optional<int> longEdge;      // present exactly when pixels is
    std::optional<GeoPoint> location;
    std::optional<VideoDetails> video;  // a clip's details

    bool operator==(const PhotoInfo&) const = default;

    // The text rules, given the values as the file stores them.
    static std::optional<QString> cameraText(const std::optional<QString>& make, const std::optional<QString>& model);
    static std::optional<QString> shutterText(double seconds);
    static QString apertureText(double fNumber);
    static QString focalText(double millimetres);
    static std::optional<QString> takenText(const QString& exifDateTime);
    static QString pixelsText(int width, int height);
};

namespace Decode {

// The capture facts of a photo as display texts.
PhotoInfo info(const QString& url);

}  // namespace Decode
