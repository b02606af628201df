/*
 * Measures how far the eyes of a detected face are open, using dlib's 68-point landmark model on a
 * grey image. A measurement loads the model on first demand, shifts the face box to suit it, and
 * takes the eye outlines from the predicted points. Each outline is reduced to a height-to-width
 * ratio, and the result also carries the eye centres and a measure of how squarely the face looks
 * at the camera. A missing model or an unusable box gives no result.
 */
#include "assist/EyeOpenness.h"

#include "assist/ImageMeasures.h"
#include "platform/ModelFiles.h"

#include <QFileInfo>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The detector's box runs from the brows to the chin; the shape model was
// trained on boxes that sit a little lower.
constexpr double boxShift = 0.10;

}  // namespace

// The less open eye decides, so 0.30 and 0.08 give 0.08 and a wink counts as closed. With only one
// eye measured that one is used, and with neither the result is none.
std::optional<double> FaceLandmarks::openness() const {
    if (leftOpenness && rightOpenness)
        return std::min(*leftOpenness, *rightOpenness);
    return leftOpenness ? leftOpenness : rightOpenness;
}

struct EyeOpenness::Private {
    QString path;
    std::once_flag loadOnce;
    dlib::shape_predictor predictor;
    bool loaded = false;

    void load() {
        // Concurrent first callers wait here until one of them has finished loading. An early
        // return or a caught exception also completes the call, so a file that was missing the
        // first time is not looked for again by this object.
        std::call_once(loadOnce, [this] {
            if (path.isEmpty() || !QFileInfo(path).isFile())
                return;
            try {
                dlib::deserialize(path.toStdString()) >> predictor;
                // The eye, jaw and nose indices used later only fit a 68-point layout, so a model
                // with another count is treated as not loaded.
                loaded = predictor.num_parts() == 68;
            } catch (const std::exception&) {
                loaded = false;
            }
        });
    }
};

QString EyeOpenness::defaultModelPath() {
    const QString name = QStringLiteral("shape_predictor_68_face_landmarks.dat");
    // The application's own models folder goes first and the system-wide dlib folder second; an
    // empty path means neither has the file.
    QString found = ModelFiles::find(QStringLiteral("dlib/") + name);
    if (found.isEmpty() && QFileInfo(QStringLiteral("/usr/share/dlib/") + name).isFile())
        found = QStringLiteral("/usr/share/dlib/") + name;
    return found;
}

EyeOpenness::EyeOpenness(const QString& modelPath) : d(std::make_unique<Private>()) {
    d->path = modelPath;
}

EyeOpenness::~EyeOpenness() = default;

// Asking may be slow the first time, since it reads the whole model.
bool EyeOpenness::available() const {
    d->load();
    return d->loaded;
}

const QString& EyeOpenness::modelPath() const {
    return d->path;
}

std::optional<double> EyeOpenness::openness(const QList<QPointF>& outline) {
    if (outline.size() < 4)
        return std::nullopt;
    // The corners are the two points farthest apart; measure along and
    // across the line through them.
    qsizetype a = 0;
    qsizetype b = 1;
    // Squared distances are never negative, so starting at -1 lets the first pair win even when
    // all points coincide.
    double far = -1;
    for (qsizetype i = 0; i < outline.size(); ++i)
        for (qsizetype j = i + 1; j < outline.size(); ++j) {
            const QPointF v = outline[j] - outline[i];
            const double dist = QPointF::dotProduct(v, v);
            if (dist > far) {
                far = dist;
                a = i;
                b = j;
            }
        }
    const QPointF axis = outline[b] - outline[a];
    const double length = std::hypot(axis.x(), axis.y());
    // Written as a negated comparison so that NaN is turned away along with zero, before the
    // division below.
    if (!(length > 0))
        return std::nullopt;
    // A unit vector along the eye and one at right angles to it make the measure independent of
    // the head's tilt.
    const QPointF along = axis / length;
    const QPointF across(-along.y(), along.x());
    double minU = 0, maxU = 0, minV = 0, maxV = 0;
    for (qsizetype i = 0; i < outline.size(); ++i) {
        const QPointF p = outline[i] - outline[a];
        const double u = QPointF::dotProduct(p, along);
        const double v = QPointF::dotProduct(p, across);
        if (i == 0) {
            minU = maxU = u;
            minV = maxV = v;
        }
        minU = std::min(minU, u);
        maxU = std::max(maxU, u);
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
    }
    const double width = maxU - minU;
    if (!(width > 0))
        return std::nullopt;
    // An outline spanning 30 pixels between the corners and reaching 4 above and 5 below that line
    // gives 9 / 30 = 0.3. Being a ratio, it does not depend on the face's size.
    return (maxV - minV) / width;
}

std::optional<FaceLandmarks> EyeOpenness::measure(const GrayImage& gray, const QRectF& face) const {
    // The availability test comes first because it triggers the load. The buffer must hold width
    // times height bytes, as the matrix below reads it in place with no padding between rows.
    if (!available() || gray.width < 3 || gray.height < 3 ||
        gray.pixels.size() < std::size_t(gray.width) * std::size_t(gray.height))
        return std::nullopt;
    // The face box is in fractions of the image. One at y 0.30 with height 0.20 moves down by 0.02
    // to y 0.32.
    const QRectF box = face.normalized().translated(0, face.height() * boxShift);
    const double w = gray.width;
    const double h = gray.height;
    const QRectF pixels(box.x() * w, box.y() * h, box.width() * w, box.height() * h);
    if (!pixels.intersects(QRectF(0, 0, w, h)) || pixels.width() < 4 || pixels.height() < 4)
        return std::nullopt;

    // dlib reads the grey pixels in place; it never writes to them.
    const cv::Mat mat(gray.height, gray.width, CV_8UC1, const_cast<std::uint8_t*>(gray.pixels.data()));
    const dlib::cv_image<unsigned char> image(mat);
    const dlib::rectangle rect(long(std::lround(pixels.left())), long(std::lround(pixels.top())),
                               long(std::lround(pixels.right())), long(std::lround(pixels.bottom())));
    dlib::full_object_detection shape;
    try {
        shape = d->predictor(image, rect);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (shape.num_parts() != 68)
        return std::nullopt;
    auto at = [&](unsigned long i) {
        const dlib::point p = shape.part(i);
        // Points stay in pixels for the ratios, as fractions of a non-square image would stretch
        // one axis against the other.
        return QPointF(double(p.x()), double(p.y()));
    };
    // Points 36…41 outline the eye on the image's left, 42…47 the other one.
    QList<QPointF> first;
    QList<QPointF> second;
    for (unsigned long i = 36; i < 42; ++i)
        first << at(i);
    for (unsigned long i = 42; i < 48; ++i)
        second << at(i);
    auto centre = [&](const QList<QPointF>& outline) {
        QPointF sum;
        for (const QPointF& p : outline)
            sum += p;
        sum /= double(outline.size());
        // Only the centres go back to fractions of the image, matching the units of the face box.
        return QPointF(sum.x() / w, sum.y() / h);
    };
    FaceLandmarks out;
    out.leftEye = centre(first);
    out.rightEye = centre(second);
    out.leftOpenness = openness(first);
    out.rightOpenness = openness(second);
    // The nose tip (30) between the jaw's ends (0 and 16): equal distances
    // face the camera, one side vanishing is a profile.
    const double toLeft = std::hypot(at(30).x() - at(0).x(), at(30).y() - at(0).y());
    const double toRight = std::hypot(at(16).x() - at(30).x(), at(16).y() - at(30).y());
    const double longer = std::max(toLeft, toRight);
    // Distances of 40 and 60 pixels give 0.67, equal ones give 1, and 0 stands in when all three
    // points coincide.
    out.frontal = longer > 0 ? std::min(toLeft, toRight) / longer : 0;
    return out;
}
