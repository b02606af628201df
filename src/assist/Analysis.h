#pragma once
// What analysing one photo yields. The Library keeps these by photo key; burst
// splitting, the Assist notes, search and the faces strip read them.

#include "assist/FeaturePrint.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct FaceInfo {
    QRectF rect;  // normalised, origin top-left
    std::optional<QPointF> leftEye;
    std::optional<QPointF> rightEye;
    std::optional<double> eyeOpenness;
    std::optional<double> quality;
    double sharpness = 0;

    bool operator==(const FaceInfo&) const = default;
};

struct Exposure {
    double mean = 0;
    double low = 0;
    double high = 0;
    double clipped = 0;

    bool operator==(const Exposure&) const = default;
};

struct PhotoAnalysis {
    double sharpness = 0;
    double highlightsClipped = 0;
    QList<FaceInfo> faces;          // largest first
    QHash<QString, double> labels;  // content label -> confidence
    QStringList text;               // recognised text, one entry per observation
    int longEdge = 0;
    std::optional<Exposure> exposure;
    // What burst grouping compares to find a change of scene; none until the
    // analysis makes one.
    std::optional<FeaturePrint> featurePrint;

    // Faces large enough to count as subjects (at least 0.4 % of the frame).
    QList<FaceInfo> mainFaces() const;
    // The sharpest main face, or half the photo's sharpness when that is more;
    // the photo's sharpness when it shows no main face.
    double subjectSharpness() const;
};

// The stored form of the face and exposure records: a face is a map with
// "rect" ([[x, y], [width, height]]) and "sharpness", and "leftEye",
// "rightEye" ([x, y]), "eyeOpenness" and "quality" only when present; an
// exposure is a map of "mean", "low", "high" and "clipped". Reading needs the
// required keys and ignores others; a value of the wrong kind gives none.
namespace AnalysisCoding {

QVariantMap encode(const FaceInfo& face);
std::optional<FaceInfo> decodeFace(const QVariant& value);
QVariantMap encode(const Exposure& exposure);
std::optional<Exposure> decodeExposure(const QVariant& value);

}  // namespace AnalysisCoding
