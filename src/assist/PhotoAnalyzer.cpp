/*
 * Decodes a photo to a working image, measures its grey rendering and runs the face, eye, text and
 * content models on it. run() does this in one go. runFirstPass() and runRest() split it, handing
 * the working image and the partial result from one to the other. Both routes go through analyze()
 * for measures and faces, and through readTextAndContent() for the rest. The content model can be
 * replaced, so it sits behind a lock; a missing face, eye or text model produces one warning per
 * analyzer and leaves the other parts running.
 */
#include "assist/PhotoAnalyzer.h"

#include "assist/ContentNet.h"
#include "assist/EyeOpenness.h"
#include "assist/FaceDetector.h"
#include "assist/ImageMeasures.h"
#include "assist/TextReader.h"
#include "imaging/ImageDecoding.h"
#include "platform/ModelFiles.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <opencv2/core/utility.hpp>

namespace {

const QString faceModel = QStringLiteral("blazeface/face_detection_back_256x256_barracuda.onnx");

// A part of the analysis that may be missing on this computer, which says so
// once per run.
struct Part {
    QString sentence;
    std::once_flag told;

    // Safe to call from several workers at once: call_once lets one of them print and makes the
    // others wait until it has. The flag belongs to this object, so a second analyzer warns again.
    void tell() {
        std::call_once(told, [this] { qWarning("%s", qUtf8Printable(sentence)); });
    }
};

}  // namespace

struct PhotoAnalyzer::Private {
    // Guards only the content pointer, not the model's own work.
    mutable std::mutex contentLock;
    std::shared_ptr<const ContentModel> content;

    explicit Private(const ModelPaths& models) : faces(models.faces), eyes(models.shapes), text(models.textData) {}

    FaceDetector faces;
    EyeOpenness eyes;
    TextReader text;
    Part noFaces{QStringLiteral("Analysis finds no faces: the face model %1 is not installed "
                                "(scripts/fetch-models.sh fetches it).")
                     .arg(faceModel)};
    Part noEyes{
        QStringLiteral("Analysis does not tell closed eyes: the face shape model "
                       "shape_predictor_68_face_landmarks.dat is not installed (Debian package libdlib-data).")};
    Part noText{
        QStringLiteral("Analysis reads no text: Tesseract's English data is not installed "
                       "(Debian package tesseract-ocr-eng).")};

    // Returns a shared copy, so a model that setContentModel() replaces meanwhile stays alive
    // until the calls using it finish. The lock is released before the model runs, and workers
    // don't queue behind each other here.
    std::shared_ptr<const ContentModel> contentModel() const {
        std::lock_guard lock(contentLock);
        return content;
    }
};

PhotoAnalyzer::ModelPaths PhotoAnalyzer::ModelPaths::installed() {
    return {ModelFiles::find(faceModel), EyeOpenness::defaultModelPath(), {}};
}

PhotoAnalyzer::PhotoAnalyzer() : PhotoAnalyzer(ModelPaths::installed()) {}

PhotoAnalyzer::PhotoAnalyzer(const ModelPaths& models) : d(std::make_unique<Private>(models)) {
    // The analysis runs one photo per worker thread; OpenCV's own pool would
    // spread each network pass over every core on top of that, and the
    // workers would mostly wait for each other's passes.
    ImageDecoding::prepareOpenCV();
}

PhotoAnalyzer::~PhotoAnalyzer() = default;

PhotoAnalyzer& PhotoAnalyzer::shared() {
    // Created on the first call, with the content model set before any caller can see the
    // instance. It is never deleted, so its models are not torn down during program exit.
    static PhotoAnalyzer* instance = [] {
        auto* made = new PhotoAnalyzer;
        made->setContentModel(ContentNet::asContentModel());
        return made;
    }();
    return *instance;
}

void PhotoAnalyzer::setContentModel(ContentModel model) {
    // An empty function becomes a null pointer, which readTextAndContent() takes as no content
    // model. Analyses already running keep the model they fetched.
    auto shared = model ? std::make_shared<const ContentModel>(std::move(model)) : nullptr;
    std::lock_guard lock(d->contentLock);
    d->content = std::move(shared);
}

// Reads the sentences without calling tell(), so asking here does not use up the one warning in
// the log.
QStringList PhotoAnalyzer::unavailable() const {
    QStringList out;
    if (!d->faces.available())
        out << d->noFaces.sentence;
    if (!d->eyes.available())
        out << d->noEyes.sentence;
    if (!d->text.available())
        out << d->noText.sentence;
    return out;
}

std::optional<QImage> PhotoAnalyzer::decode(const QString& path, int maxPixel) {
    const std::optional<ImageSource> source = ImageSource::open(path);
    if (!source)
        return std::nullopt;
    // Integer arithmetic: for 1024 pixels, a preview of 682 is enough.
    const int enough = maxPixel * 2 / 3;
    // A preview the file says is too small is not worth decoding.
    const int stated = source->storedPreviewLongEdge();
    // A stated size of 0 does not rule the preview out; it is decoded and judged by its real size.
    // A stated 640 against 682 goes straight to the full decode.
    if (stated == 0 || stated >= enough) {
        const std::optional<QImage> preview = Decode::embeddedPreview(*source, maxPixel);
        if (preview && !preview->isNull() && ImageDecoding::longEdge(*preview) >= enough)
            return preview;
    }
    std::optional<QImage> full = Decode::full(path, maxPixel);
    if (!full || full->isNull())
        return std::nullopt;
    return full;
}

std::optional<int> PhotoAnalyzer::pixelLongEdge(const QString& path) {
    const std::optional<ImageSource> source = ImageSource::open(path);
    if (!source)
        return std::nullopt;
    const ImageSource::Properties& props = source->properties();
    if (!props.pixelWidth || !props.pixelHeight)
        return std::nullopt;
    const int edge = std::max(*props.pixelWidth, *props.pixelHeight);
    // A nonsensical size counts as unknown, so analyze() falls back to the working image's own
    // long edge.
    if (edge < 1)
        return std::nullopt;
    return edge;
}

std::optional<PhotoAnalysis> PhotoAnalyzer::run(const QString& path, AnalysisRequests requests) const {
    const std::optional<QImage> working = decode(path, workingMaxPixel);
    if (!working)
        return std::nullopt;
    return analyze(*working, requests, pixelLongEdge(path));
}

std::optional<PhotoAnalyzer::FirstPass> PhotoAnalyzer::runFirstPass(const QString& path) const {
    std::optional<QImage> working = decode(path, workingMaxPixel);
    if (!working)
        return std::nullopt;
    // The working image is only lent to analyze() here; it is moved into the result afterwards, so
    // runRest() can use it without decoding the file again.
    std::optional<PhotoAnalysis> made = analyze(*working, AnalysisRequests::assistParts(), pixelLongEdge(path));
    if (!made)
        return std::nullopt;
    made->partial = true;
    return FirstPass{std::move(*made), std::move(*working)};
}

std::optional<PhotoAnalysis> PhotoAnalyzer::runRest(const QString& path, const QImage& working,
                                                    PhotoAnalysis first) const {
    QImage image = working;
    // A null image means the caller did not keep the one from the first pass. If decoding fails
    // now, nothing is returned, not even the first pass's result.
    if (image.isNull()) {
        std::optional<QImage> decoded = decode(path, workingMaxPixel);
        if (!decoded)
            return std::nullopt;
        image = std::move(*decoded);
    }
    // Adds to the result in place, so the faces and measures of the first pass stay as they were.
    // The partial mark is cleared only after this.
    readTextAndContent(image, {false, true, true}, first);
    first.partial = false;
    return first;
}

void PhotoAnalyzer::readTextAndContent(const QImage& working, AnalysisRequests requests, PhotoAnalysis& result) const {
    if (requests.text) {
        if (d->text.available())
            result.text = d->text.read(working);
        else
            d->noText.tell();
    }
    if (requests.content) {
        // The shared pointer lives until the end of this block and keeps the model alive during
        // the call. If the model gives nothing, labels and feature print stay unchanged.
        if (const auto model = d->contentModel()) {
            if (std::optional<ContentResult> content = (*model)(working)) {
                result.labels = AnalysisRules::labels(content->classifications);
                result.featurePrint = std::move(content->featurePrint);
            }
        }
    }
}

std::optional<PhotoAnalysis> PhotoAnalyzer::analyze(const QImage& working, AnalysisRequests requests,
                                                    std::optional<int> statedLongEdge) const {
    if (working.isNull())
        return std::nullopt;
    // Passed as longEdge rather than maxPixel, so smaller images are enlarged too: 640 x 480
    // becomes 1024 x 768. Sharpness and face sizes in pixels then share one scale across photos.
    const std::optional<GrayImage> gray = GrayImage::render(working, std::nullopt, workingMaxPixel);
    if (!gray)
        return std::nullopt;
    const LaplacianImage lap = gray->laplacian();

    PhotoAnalysis result;
    if (requests.faces) {
        if (!d->faces.available())
            d->noFaces.tell();
        const QList<DetectedFace> found = d->faces.detect(working);
        // The eye model is asked for only once a face was found, so a photo without faces never
        // triggers its warning.
        const bool eyes = !found.isEmpty() && d->eyes.available();
        if (!found.isEmpty() && !eyes)
            d->noEyes.tell();
        for (const DetectedFace& detected : found) {
            if (!d->faces.confirmed(working, detected))
                continue;
            FaceInfo face;
            face.rect = detected.rect;
            face.leftEye = detected.leftEye;
            face.rightEye = detected.rightEye;
            // The face box is in fractions of the image, so a box found on the working image can
            // be used on the Laplacian of the grey one.
            face.sharpness = lap.variance(ImageMeasures::faceSharpnessRect(face.rect));
            std::optional<double> frontal;
            if (eyes) {
                if (const std::optional<FaceLandmarks> marks = d->eyes.measure(*gray, face.rect)) {
                    if (const std::optional<double> open = marks->openness())
                        face.eyeOpenness = AnalysisRules::calibratedOpenness(*open);
                    // Taken even when the landmarks give no openness; the two results are
                    // independent.
                    frontal = marks->frontal;
                }
            }
            // Also reached when the shape model is there but returned no landmarks for this face.
            if (!frontal) {
                // Without the shape model: the nose between the ears.
                const double toLeft = std::abs(detected.nose.x() - detected.leftEar.x());
                const double toRight = std::abs(detected.rightEar.x() - detected.nose.x());
                const double longer = std::max(toLeft, toRight);
                // Equal distances give 1, a face seen straight on. With the nose at 0.50 and the
                // ears at 0.40 and 0.65, the ratio is 0.10 / 0.15, about 0.67. If both distances
                // are 0 the result is 0, which avoids dividing by zero.
                frontal = longer > 0 ? std::min(toLeft, toRight) / longer : 0;
            }
            const double faceLongEdge = std::max(face.rect.width() * gray->width, face.rect.height() * gray->height);
            face.quality = AnalysisRules::faceQuality(detected.score, face.sharpness, faceLongEdge, *frontal);
            result.faces.append(face);
        }
    }
    readTextAndContent(working, requests, result);
    AnalysisRules::sortFaces(result.faces);
    result.sharpness = lap.tileSharpness();
    result.highlightsClipped = gray->clippedShare();
    // The stated edge describes the file itself, while the working image may be a reduced copy.
    result.longEdge = statedLongEdge.value_or(ImageDecoding::longEdge(working));
    result.exposure = ImageMeasures::exposure(*gray);
    return result;
}

namespace AnalysisRules {

QHash<QString, double> labels(const QList<ContentObservation>& classifications) {
    QHash<QString, double> out;
    for (const ContentObservation& c : classifications) {
        // Written as a negated comparison so that a NaN confidence is dropped as well.
        if (!(c.confidence >= 0.2F))
            continue;
        QString key = c.identifier;
        key.replace(QLatin1Char('_'), QLatin1Char(' '));
        out.insert(key.toLower(), double(c.confidence));
    }
    return out;
}

// The result is not clamped: an outline ratio of 0.24 gives about 0.173.
double calibratedOpenness(double outlineRatio) {
    return outlineRatio * opennessScale;
}

double faceQuality(double detectorScore, double sharpness, double longEdgePixels, double frontal) {
    const double sure = std::clamp((detectorScore - 0.5) / 0.5, 0.0, 1.0);
    // Rises towards 1 without reaching it, so very high variances still rank apart but add less
    // and less. A face with no measurable sharpness gets 0 here.
    const double sharp = sharpness > 0 ? sharpness / (sharpness + 50) : 0;
    const double size = std::clamp(longEdgePixels / 160, 0.0, 1.0);
    const double facing = std::clamp(frontal, 0.0, 1.0);
    // The weights add up to 1. A score of 0.9, sharpness 150, 80 pixels and frontal 0.6 give the
    // parts 0.8, 0.75, 0.5 and 0.6, and so 0.3 + 0.1 + 0.16 + 0.12 = 0.68.
    return std::clamp(0.4 * sharp + 0.2 * size + 0.2 * sure + 0.2 * facing, 0.0, 1.0);
}

void sortFaces(QList<FaceInfo>& faces) {
    std::stable_sort(faces.begin(), faces.end(), [](const FaceInfo& a, const FaceInfo& b) {
        // The absolute value keeps a rectangle with a negative width or height from sorting as
        // smaller than it is.
        return std::abs(a.rect.width() * a.rect.height()) > std::abs(b.rect.width() * b.rect.height());
    });
}

}  // namespace AnalysisRules
