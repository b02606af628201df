#pragma once
// How open a face's eyes are, from the 68-point face shape model fitted
// inside a detector's face box. Openness is the eye outline's height over its
// width, measured in pixels along the line between the eye's corners, so a
// tilted head or a portrait frame does not change it. Thread-safe: the model
// is read once and shared.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

struct GrayImage;

struct FaceLandmarks {
    // Centres of the eye outlines, normalised; the eye on the image's left first.
    QPointF leftEye, rightEye;
    std::optional<double> leftOpenness, rightOpenness;
    // How squarely the face looks at the camera: 1 frontal, 0 in profile.
    double frontal = 0;

    // The smaller of the two eyes' openness values, none when neither has one.
    std::optional<double> openness() const;
};

class EyeOpenness {
public:
    // The path of the model file, from the models folder or the system's
    // dlib data; empty when neither has it.
    static QString defaultModelPath();

    explicit EyeOpenness(const QString& modelPath);
    ~EyeOpenness();
    EyeOpenness(const EyeOpenness&) = delete;
    EyeOpenness& operator=(const EyeOpenness&) = delete;

    // Whether the model loads; the first call loads it (about a second).
    bool available() const;
    const QString& modelPath() const;

    // The landmarks of the face in the normalised box; none when the model
    // is not available or the box lies outside the image.
    std::optional<FaceLandmarks> measure(const GrayImage& gray, const QRectF& face) const;

    // The openness of one eye outline given in pixels, in order around the
    // eye starting at its outer or inner corner; none for fewer than 4 points
    // or a zero width.
    static std::optional<double> openness(const QList<QPointF>& outline);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
