/*
 * Turns a picture into a list of faces by shrinking it into a black 256-pixel square, running an
 * ONNX network on it and mapping the results back to fractions of the picture. In detect, collect
 * decodes the raw outputs into candidates, suppress merges those that overlap, and the rest is
 * converted from square pixels. confirmed runs the same path again on an enlarged crop. The model
 * bytes are loaded once, on first use, and shared; networks built from them are leased from a pool
 * for each run.
 */
#include "assist/FaceDetector.h"

#include "assist/AnalysisPool.h"
#include "imaging/ImageDecoding.h"
#include "platform/FileReader.h"

#include <QFile>
#include <QPainter>

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr int inputSize = 256;

// One candidate in the network's 256-pixel square.
struct Candidate {
    // After the sigmoid, so between 0 and 1; collect keeps none below minScore.
    float score;
    std::array<float, 16> box;  // centre x, y, width, height, then six points x, y
};

// The clamp keeps exp finite: exp(80) is about 5.5e34, still within a float's range.
float sigmoid(float logit) {
    return 1.0F / (1.0F + std::exp(-std::clamp(logit, -80.0F, 80.0F)));
}

// Intersection over union of two boxes given by centre and size. Two 10 x 10 boxes shifted by 5
// share 50 of 150, or 0.33, which is above overlapLimit; shifted by 6 they share 40 of 160, or
// 0.25, and stay separate faces.
double iou(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    const double ax0 = a[0] - a[2] / 2, ax1 = a[0] + a[2] / 2, ay0 = a[1] - a[3] / 2, ay1 = a[1] + a[3] / 2;
    const double bx0 = b[0] - b[2] / 2, bx1 = b[0] + b[2] / 2, by0 = b[1] - b[3] / 2, by1 = b[1] + b[3] / 2;
    const double w = std::min(ax1, bx1) - std::max(ax0, bx0);
    const double h = std::min(ay1, by1) - std::max(ay0, by0);
    if (w <= 0 || h <= 0)
        return 0;
    const double inter = w * h;
    const double uni = double(a[2]) * a[3] + double(b[2]) * b[3] - inter;
    return uni > 0 ? inter / uni : 0;
}

// The anchors' outputs of one feature map: `grid` x `grid` cells of
// `perCell` anchors each, decoded into the square's pixel units.
void collect(const cv::Mat& scores, const cv::Mat& boxes, int grid, int perCell, std::vector<Candidate>& out) {
    const int count = grid * grid * perCell;
    // The loop below reads through raw pointers, so the element counts must match exactly;
    // otherwise this map adds nothing.
    if (scores.total() != std::size_t(count) || boxes.total() != std::size_t(count) * 16)
        return;
    const auto* s = scores.ptr<float>();
    const auto* b = boxes.ptr<float>();
    for (int i = 0; i < count; ++i) {
        const float score = sigmoid(s[i]);
        if (score < float(FaceDetector::minScore))
            continue;
        // A cell's anchors are adjacent and cells run row by row. With a grid of 16 and 2 anchors
        // per cell, i = 35 is cell 17, column 1, row 1, whose centre is at 24, 24.
        const int cell = i / perCell;
        const float ax = (float(cell % grid) + 0.5F) / float(grid) * inputSize;
        const float ay = (float(cell / grid) + 0.5F) / float(grid) * inputSize;
        Candidate c{score, {}};
        const float* raw = b + std::ptrdiff_t(i) * 16;
        for (int k = 0; k < 16; ++k)
            c.box[std::size_t(k)] = raw[k];
        // The centre and the six points are offsets from the anchor's centre; width and height are
        // already sizes in pixels and stay as they are.
        c.box[0] += ax;
        c.box[1] += ay;
        for (int k = 4; k < 16; k += 2) {
            c.box[std::size_t(k)] += ax;
            c.box[std::size_t(k + 1)] += ay;
        }
        // Boxes without a positive area are dropped here, so the overlap test never sees them.
        if (c.box[2] > 0 && c.box[3] > 0)
            out.push_back(c);
    }
}

// Overlapping detections of one face are blended, weighted by their scores,
// which steadies the box between near-identical frames.
std::vector<Candidate> suppress(std::vector<Candidate> all) {
    // The strongest candidate must come first, because each group below is formed around its first
    // unused member.
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<Candidate> kept;
    std::vector<bool> used(all.size(), false);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (used[i])
            continue;
        std::array<double, 16> sum{};
        double weight = 0;
        for (std::size_t j = i; j < all.size(); ++j) {
            // Overlap is measured against the group's leader, not the growing blend, so a chain of
            // boxes that each touch the next does not melt into one face.
            if (used[j] || (j != i && iou(all[i].box, all[j].box) <= FaceDetector::overlapLimit))
                continue;
            used[j] = true;
            weight += all[j].score;
            for (std::size_t k = 0; k < 16; ++k)
                sum[k] += double(all[j].box[k]) * all[j].score;
        }
        // The blend keeps the leader's score, so the result stays in descending order. Centres at
        // 100 and 110 with scores 0.9 and 0.6 blend to (90 + 66) / 1.5 = 104. The weight cannot be
        // zero, since each score is at least minScore.
        Candidate blended{all[i].score, {}};
        for (std::size_t k = 0; k < 16; ++k)
            blended.box[k] = float(sum[k] / weight);
        kept.push_back(blended);
    }
    return kept;
}

}  // namespace

struct FaceDetector::Private {
    QString path;
    std::once_flag loadOnce;
    std::vector<uchar> model;  // the file's bytes; each network is made from them
    bool loaded = false;
    // The factory reads the model bytes through this, so they must stay unchanged while networks
    // can still be made. A null result stands for a model that cannot be used.
    AnalysisPool<cv::dnn::Net> nets{[this]() -> std::unique_ptr<cv::dnn::Net> {
        if (model.empty())
            return nullptr;
        try {
            auto net = std::make_unique<cv::dnn::Net>(cv::dnn::readNetFromONNX(model));
            if (net->empty())
                return nullptr;
            net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            net->setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
            return net;
        } catch (const cv::Exception&) {
            return nullptr;
        }
    }};

    // Concurrent first callers wait here until loading is over, after which the fields are only
    // read. A failed load is not tried again.
    void load() {
        std::call_once(loadOnce, [this] {
            if (path.isEmpty())
                return;
            // A detector model is a few hundred kilobytes; anything huge is
            // not the file we want.
            const Result<QByteArray> bytes = readWhole(path, qint64(64) << 20);
            if (!bytes.ok() || bytes.value().isEmpty())
                return;
            model.assign(bytes.value().begin(), bytes.value().end());
            // Building one network up front proves that the bytes parse before the detector
            // reports itself available.
            loaded = bool(nets.acquire());
            if (!loaded)
                model.clear();
        });
    }
};

// Only stores the path; the file is not touched until available or detect is called.
FaceDetector::FaceDetector(const QString& modelPath) : d(std::make_unique<Private>()) {
    d->path = modelPath;
}

FaceDetector::~FaceDetector() = default;

bool FaceDetector::available() const {
    d->load();
    return d->loaded;
}

const QString& FaceDetector::modelPath() const {
    return d->path;
}

QList<DetectedFace> FaceDetector::detect(const QImage& image) const {
    ImageDecoding::prepareOpenCV();
    if (image.isNull() || !available())
        return {};
    // The photo letterboxed into the square, centred, on black.
    const double scale = double(inputSize) / std::max(image.width(), image.height());
    // A 6000 x 4000 photo is drawn 256 x 170.67 pixels, with 42.67 black rows above and below.
    const double drawnW = image.width() * scale;
    const double drawnH = image.height() * scale;
    const double padX = (inputSize - drawnW) / 2;
    const double padY = (inputSize - drawnH) / 2;
    QImage square(inputSize, inputSize, QImage::Format_RGB888);
    square.fill(Qt::black);
    {
        // The painter must be finished before the square's pixels are read, hence the inner block.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(padX, padY, drawnW, drawnH), image);
    }

    // One image, rows, columns, then channels, with bytes mapped from 0…255 to -1…1.
    cv::Mat input(std::vector<int>{1, inputSize, inputSize, 3}, CV_32F);
    auto* dst = input.ptr<float>();
    for (int y = 0; y < inputSize; ++y) {
        const uchar* row = square.constScanLine(y);
        for (int x = 0; x < inputSize * 3; ++x)
            *dst++ = float(row[x]) / 127.5F - 1.0F;
    }

    std::vector<Candidate> candidates;
    {
        // A network holds state during a run, so it belongs to this call alone until the block
        // ends.
        AnalysisPool<cv::dnn::Net>::Lease net = d->nets.acquire();
        if (!net)
            return {};
        try {
            net->setInput(input);
            std::vector<cv::Mat> outs;
            const std::vector<cv::String> names = net->getUnconnectedOutLayersNames();
            net->forward(outs, names);
            // Outputs are told apart by shape: scores and boxes of the 512
            // anchors of the 16 x 16 map and of the 384 of the 8 x 8 map.
            const cv::Mat *scores16 = nullptr, *boxes16 = nullptr, *scores8 = nullptr, *boxes8 = nullptr;
            for (const cv::Mat& out : outs) {
                if (out.dims != 3 || out.type() != CV_32F)
                    continue;
                const int anchors = out.size[1];
                const int width = out.size[2];
                // An unexpected anchor count means a model with another layout, which cannot be
                // decoded.
                if (anchors != 512 && anchors != 384)
                    return {};
                (anchors == 512 ? (width == 1 ? scores16 : boxes16) : (width == 1 ? scores8 : boxes8)) = &out;
            }
            if (!scores16 || !boxes16 || !scores8 || !boxes8)
                return {};
            collect(*scores16, *boxes16, 16, 2, candidates);
            collect(*scores8, *boxes8, 8, 6, candidates);
        } catch (const cv::Exception&) {
            return {};
        }
    }

    QList<DetectedFace> faces;
    // Undoes the letterbox: in the 6000 x 4000 example, y = 128 becomes (128 - 42.67) / 170.67 =
    // 0.5. Points in the black border fall outside 0…1.
    auto point = [&](float x, float y) { return QPointF((x - padX) / drawnW, (y - padY) / drawnH); };
    for (const Candidate& c : suppress(std::move(candidates))) {
        const auto& b = c.box;
        DetectedFace face;
        face.score = c.score;
        const QPointF topLeft = point(b[0] - b[2] / 2, b[1] - b[3] / 2);
        const QPointF bottomRight = point(b[0] + b[2] / 2, b[1] + b[3] / 2);
        // Only the box is clipped to the picture; a box wholly in the border becomes empty and is
        // skipped, while eyes and other points may still lie outside.
        face.rect = QRectF(topLeft, bottomRight).intersected(QRectF(0, 0, 1, 1));
        if (face.rect.isEmpty())
            continue;
        QPointF eyeA = point(b[4], b[5]);
        QPointF eyeB = point(b[6], b[7]);
        // Ordered by position in the image, so left stays left even for an upside-down face.
        if (eyeA.x() > eyeB.x())
            std::swap(eyeA, eyeB);
        face.leftEye = eyeA;
        face.rightEye = eyeB;
        face.nose = point(b[8], b[9]);
        face.mouth = point(b[10], b[11]);
        QPointF earA = point(b[12], b[13]);
        QPointF earB = point(b[14], b[15]);
        if (earA.x() > earB.x())
            std::swap(earA, earB);
        face.leftEar = earA;
        face.rightEar = earB;
        faces.append(face);
    }
    return faces;
}

bool FaceDetector::confirmed(const QImage& image, const DetectedFace& face) const {
    if (image.isNull())
        return false;
    // Measured in pixels, since the normalised units differ between the axes. A 300-pixel face in
    // a 6000-pixel photo covers 12.8 pixels of the network's square, but 128 in this 600-pixel
    // crop.
    const double side = 2 * std::max(face.rect.width() * image.width(), face.rect.height() * image.height());
    const QPointF centre(face.rect.center().x() * image.width(), face.rect.center().y() * image.height());
    // Outside the photo the square is black, as the letterbox of a whole
    // photo is.
    const QImage closer = image.copy(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toRect());
    for (const DetectedFace& again : detect(closer)) {
        // Results are relative to the crop, where the original face sits in the middle. The limit
        // of 0.2 is 120 pixels of a 600-pixel crop, which keeps a neighbouring face from
        // confirming this one.
        const QPointF off = again.rect.center() - QPointF(0.5, 0.5);
        if (std::hypot(off.x(), off.y()) < confirmDistance)
            return true;
    }
    return false;
}
