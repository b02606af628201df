#include "assist/PhotoAnalyzer.h"

#include "assist/ImageMeasures.h"
#include "imaging/ImageDecoding.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

struct PhotoAnalyzer::Private {
    mutable QMutex contentLock;
    std::shared_ptr<const ContentModel> content;

    std::shared_ptr<const ContentModel> contentModel() const {
        QMutexLocker lock(&contentLock);
        return content;
    }
};

PhotoAnalyzer::PhotoAnalyzer() : d(std::make_unique<Private>()) {}

PhotoAnalyzer::~PhotoAnalyzer() = default;

PhotoAnalyzer& PhotoAnalyzer::shared() {
    static PhotoAnalyzer instance;
    return instance;
}

void PhotoAnalyzer::setContentModel(ContentModel model) {
    auto shared = model ? std::make_shared<const ContentModel>(std::move(model)) : nullptr;
    QMutexLocker lock(&d->contentLock);
    d->content = std::move(shared);
}

QStringList PhotoAnalyzer::unavailable() const {
    return {};
}

std::optional<QImage> PhotoAnalyzer::decode(const QString& path, int maxPixel) {
    const std::optional<ImageSource> source = ImageSource::open(path);
    if (!source)
        return std::nullopt;
    const int enough = maxPixel * 2 / 3;
    // A preview the file says is too small is not worth decoding.
    const int stated = source->storedPreviewLongEdge();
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

std::optional<PhotoAnalysis> PhotoAnalyzer::analyze(const QImage& working, AnalysisRequests requests,
                                                    std::optional<int> statedLongEdge) const {
    if (working.isNull())
        return std::nullopt;
    const std::optional<GrayImage> gray = GrayImage::render(working, std::nullopt, workingMaxPixel);
    if (!gray)
        return std::nullopt;
    const LaplacianImage lap = gray->laplacian();

    PhotoAnalysis result;
    if (requests.content) {
        if (const auto model = d->contentModel()) {
            if (std::optional<ContentResult> content = (*model)(working)) {
                result.labels = AnalysisRules::labels(content->classifications);
                result.featurePrint = std::move(content->featurePrint);
            }
        }
    }
    AnalysisRules::sortFaces(result.faces);
    result.sharpness = lap.tileSharpness();
    result.highlightsClipped = gray->clippedShare();
    result.longEdge = statedLongEdge.value_or(ImageDecoding::longEdge(working));
    result.exposure = ImageMeasures::exposure(*gray);
    return result;
}

namespace AnalysisRules {

QHash<QString, double> labels(const QList<ContentObservation>& classifications) {
    QHash<QString, double> out;
    for (const ContentObservation& c : classifications) {
        if (!(c.confidence >= 0.2F))
            continue;
        QString key = c.identifier;
        key.replace(QLatin1Char('_'), QLatin1Char(' '));
        out.insert(key.toLower(), double(c.confidence));
    }
    return out;
}

void sortFaces(QList<FaceInfo>& faces) {
    std::stable_sort(faces.begin(), faces.end(), [](const FaceInfo& a, const FaceInfo& b) {
        return std::abs(a.rect.width() * a.rect.height()) > std::abs(b.rect.width() * b.rect.height());
    });
}

}  // namespace AnalysisRules
