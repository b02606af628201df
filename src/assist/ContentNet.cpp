#include "assist/ContentNet.h"

#include "assist/CocoNames.h"
#include "imaging/ImageDecoding.h"
#include "platform/FileReader.h"
#include "platform/ModelFiles.h"

#include <QDebug>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// The network sees the photo squeezed to 384 x 384, RGB at 0...255 (not
// scaled to 0...1), laid out as rows of pixels (NHWC), as it was trained. It
// was trained at 512, but every stride divides 384 as well, so the padding is
// the same; the labels come out nearly alike at half the work, which the
// analysis of a whole shoot needs.
constexpr int inputSide = 384;
// Its outputs, named by our converter: per-class heat maps [1, 80, 96, 96]
// whose peak is the confidence of the class, and the pooled backbone [1, 480,
// 1, 1] whose direction is the print.
const char* const heatmapsOutput = "heatmaps";
const char* const featuresOutput = "features";

QString labelOf(std::string_view name) {
    return QString::fromUtf8(name.data(), qsizetype(name.size())).replace(QLatin1Char('_'), QLatin1Char(' ')).toLower();
}

}  // namespace

struct ContentNet::Impl {
    QString path;
    QString problem;
    // Networks not in use. A cv::dnn::Net keeps its buffers between passes
    // and must not run two at once, so each caller takes one (making another
    // when all are busy) and gives it back.
    mutable std::mutex lock;
    mutable std::vector<std::unique_ptr<cv::dnn::Net>> idle;

    std::unique_ptr<cv::dnn::Net> load() const {
        try {
            // The shipped network is some tens of megabytes.
            const ::Result<QByteArray> model = readWhole(path, qint64(512) << 20);
            if (!model.ok())
                return nullptr;
            auto net = std::make_unique<cv::dnn::Net>(
                cv::dnn::readNetFromONNX(model.value().constData(), std::size_t(model.value().size())));
            if (net->empty())
                return nullptr;
            return net;
        } catch (const cv::Exception&) {
            return nullptr;
        }
    }

    std::unique_ptr<cv::dnn::Net> take() const {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!idle.empty()) {
                std::unique_ptr<cv::dnn::Net> net = std::move(idle.back());
                idle.pop_back();
                return net;
            }
        }
        return load();
    }

    void giveBack(std::unique_ptr<cv::dnn::Net> net) const {
        std::lock_guard<std::mutex> guard(lock);
        idle.push_back(std::move(net));
    }
};

ContentNet::ContentNet(const QString& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    if (path.isEmpty()) {
        impl_->problem = QStringLiteral(
                             "Content labels and scene splitting are off: the model %1 is not installed "
                             "(scripts/fetch-models.sh installs it).")
                             .arg(modelPath());
        return;
    }
    std::unique_ptr<cv::dnn::Net> first = impl_->load();
    if (!first) {
        impl_->problem =
            QStringLiteral("Content labels and scene splitting are off: the model %1 cannot be read.").arg(path);
        return;
    }
    impl_->idle.push_back(std::move(first));
}

ContentNet::~ContentNet() = default;

QString ContentNet::modelPath() {
    return QStringLiteral("centernet/centernet.onnx");
}

ContentNet& ContentNet::shared() {
    static ContentNet* net = [] {
        auto* made = new ContentNet(ModelFiles::find(modelPath()));
        if (!made->isAvailable())
            qWarning().noquote() << made->problem();
        return made;
    }();
    return *net;
}

ContentModel ContentNet::asContentModel() {
    return [](const QImage& working) -> std::optional<ContentResult> {
        std::optional<Result> seen = shared().run(working);
        if (!seen)
            return std::nullopt;
        ContentResult result;
        for (size_t c = 0; c < seen->scores.size(); ++c)
            result.classifications.append({labelOf(CocoNames::name(int(c))), seen->scores[c]});
        if (!seen->print.isEmpty())
            result.featurePrint = seen->print;
        return result;
    };
}

bool ContentNet::isAvailable() const {
    return impl_->problem.isEmpty();
}

QString ContentNet::problem() const {
    return impl_->problem;
}

std::optional<ContentNet::Result> ContentNet::run(const QImage& image) const {
    ImageDecoding::prepareOpenCV();
    if (!isAvailable() || image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;

    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat source(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                         size_t(rgb.bytesPerLine()));
    cv::Mat squeezed;
    cv::resize(source, squeezed, cv::Size(inputSide, inputSide), 0, 0, cv::INTER_AREA);
    const int shape[] = {1, inputSide, inputSide, 3};
    cv::Mat blob(4, shape, CV_32F);
    cv::Mat pixels(inputSide, inputSide, CV_32FC3, blob.ptr<float>());
    squeezed.convertTo(pixels, CV_32F);

    std::unique_ptr<cv::dnn::Net> net = impl_->take();
    if (!net)
        return std::nullopt;
    std::vector<cv::Mat> outputs;
    try {
        net->setInput(blob);
        net->forward(outputs, std::vector<cv::String>{heatmapsOutput, featuresOutput});
    } catch (const cv::Exception&) {
        impl_->giveBack(std::move(net));
        return std::nullopt;
    }
    impl_->giveBack(std::move(net));
    if (outputs.size() != 2)
        return std::nullopt;
    const cv::Mat& heat = outputs[0];
    const cv::Mat& features = outputs[1];
    if (heat.dims != 4 || heat.size[0] != 1 || heat.size[1] != CocoNames::count || heat.type() != CV_32F ||
        !heat.isContinuous() || features.type() != CV_32F || !features.isContinuous() || features.total() == 0)
        return std::nullopt;

    Result result;
    const size_t plane = size_t(heat.size[2]) * size_t(heat.size[3]);
    const float* values = heat.ptr<float>();
    for (int c = 0; c < CocoNames::count; ++c) {
        const float* begin = values + size_t(c) * plane;
        float peak = 0;
        for (size_t i = 0; i < plane; ++i)
            peak = std::max(peak, begin[i]);
        result.scores.push_back(peak);
        if (peak >= minConfidence)
            result.labels.insert(labelOf(CocoNames::name(c)), double(peak));
    }

    // Only the direction of the pooled features tells scenes apart; their
    // length follows the photo's contrast, so it is divided out.
    std::vector<float> print(features.ptr<float>(), features.ptr<float>() + features.total());
    double sum = 0;
    for (float v : print)
        sum += double(v) * double(v);
    const double norm = std::sqrt(sum);
    if (norm > 0 && std::isfinite(norm)) {
        for (float& v : print)
            v = float(double(v) / norm);
        result.print = FeaturePrint(std::move(print));
    }
    return result;
}

QHash<QString, double> ContentNet::labels(const QImage& image) const {
    std::optional<Result> result = run(image);
    return result ? result->labels : QHash<QString, double>{};
}

std::optional<FeaturePrint> ContentNet::featurePrint(const QImage& image) const {
    std::optional<Result> result = run(image);
    if (!result || result->print.isEmpty())
        return std::nullopt;
    return result->print;
}
