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
    // Eye centres, normalised; the left one is on the image's left.
    std::optional<QPointF> leftEye;
    std::optional<QPointF> rightEye;
    // Height over width of the more closed eye's outline, in pixels; below
    // 0.13 the eye counts as closed.
    std::optional<double> eyeOpenness;
    // Capture quality 0…1 (AnalysisRules::faceQuality).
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
    // Made by the first pass of a batch, which gives the Assist notes what
    // they need (the measures, faces and eyes) for every photo before the
    // text, labels and feature print are made: those are still to come. Such
    // a result is never saved.
    bool partial = false;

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
