#pragma once
// Finds faces with a small single-shot detector (256 x 256 input, 896
// anchors) that also places six points on each face: the two eyes, the nose
// tip, the mouth and the two ear openings. Thread-safe; each thread that
// detects at once gets its own copy of the network.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>

struct DetectedFace {
    // Normalised to the image, origin top-left, y down.
    QRectF rect;
    // 0…1, how sure the detector is that this is a face.
    double score = 0;
    // Eyes (the one on the image's left first), nose tip, mouth, ears (image
    // left first); normalised like rect.
    QPointF leftEye, rightEye, nose, mouth, leftEar, rightEar;
};

class FaceDetector {
public:
    static constexpr double minScore = 0.6;
    static constexpr double overlapLimit = 0.3;
    // How far from the middle of the closer look (in its widths) the face
    // found again may lie.
    static constexpr double confirmDistance = 0.2;

    // The model file to use; an empty or unreadable path makes a detector
    // that is not available.
    explicit FaceDetector(const QString& modelPath);
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // Whether the model loads; the first call loads it.
    bool available() const;
    const QString& modelPath() const;

    // The faces in the image, most certain first. Empty when there are none
    // or the model is not available.
    QList<DetectedFace> detect(const QImage& image) const;

    // Whether a second, closer look finds the face again: the detector run
    // on a square twice the face's size around it, which shows the face at
    // several times the size the whole photo gave it. Real faces, even small
    // or turned ones, come back; doors, textures and faint reflections that
    // passed at the coarse scale do not.
    bool confirmed(const QImage& image, const DetectedFace& face) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
