#include "assist/TextReader.h"

#include "assist/AnalysisPool.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QByteArray>
#include <QColorSpace>

#include <omp.h>

#include <cmath>
#include <mutex>

namespace {

// Words the engine is less sure of than this are mostly texture read as
// letters.
constexpr float minConfidence = 55.0F;

struct Engine {
    tesseract::TessBaseAPI api;
    ~Engine() { api.End(); }
};

}  // namespace

struct TextReader::Private {
    QByteArray dataFolder;
    std::once_flag probeOnce;
    bool ok = false;
    AnalysisPool<Engine> engines{[this]() -> std::unique_ptr<Engine> {
        auto engine = std::make_unique<Engine>();
        const char* folder = dataFolder.isEmpty() ? nullptr : dataFolder.constData();
        if (engine->api.Init(folder, "eng", tesseract::OEM_LSTM_ONLY) != 0)
            return nullptr;
        // Photos hold scattered words, not pages.
        engine->api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        // No dictionary correction: names and numbers are read as written.
        engine->api.SetVariable("load_system_dawg", "0");
        engine->api.SetVariable("load_freq_dawg", "0");
        return engine;
    }};
};

TextReader::TextReader(const QString& dataFolder) : d(std::make_unique<Private>()) {
    d->dataFolder = dataFolder.toLocal8Bit();
}

TextReader::~TextReader() = default;

bool TextReader::available() const {
    std::call_once(d->probeOnce, [this] { d->ok = bool(d->engines.acquire()); });
    return d->ok;
}

QStringList TextReader::read(const QImage& image) const {
    if (image.isNull() || !available())
        return {};
    // Levels as stored: the colour-managed conversion is slow and reads no
    // better.
    QImage plain = image;
    plain.setColorSpace(QColorSpace());
    const QImage grey = plain.convertToFormat(QImage::Format_Grayscale8);
    AnalysisPool<Engine>::Lease engine = d->engines.acquire();
    if (!engine)
        return {};
    // The engine's inner loops would otherwise spread over every core and
    // spin there; the analysis already runs one photo per worker thread.
    // Its network layers ask for their own thread counts, which override
    // omp_set_num_threads; no active level at all keeps every one of them on
    // the calling thread.
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI& api = engine->api;
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(150);
    QStringList lines;
    if (api.Recognize(nullptr) == 0) {
        const int minHeight = int(std::ceil(minTextHeight * grey.height()));
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        QString line;
        bool worthKeeping = false;
        // A line stands when one of its words has three letters or digits:
        // shorter lone words are mostly texture read as letters.
        auto endLine = [&] {
            const QString text = line.simplified();
            if (!text.isEmpty() && worthKeeping)
                lines << text;
            line.clear();
            worthKeeping = false;
        };
        if (it) {
            do {
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                const bool boxed = it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1);
                const std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
                const float confidence = it->Confidence(tesseract::RIL_WORD);
                if (boxed && word && y1 - y0 >= minHeight && confidence >= minConfidence) {
                    const QString text = QString::fromUtf8(word.get()).trimmed();
                    int alnum = 0;
                    for (const QChar c : text)
                        alnum += c.isLetterOrNumber() ? 1 : 0;
                    worthKeeping = worthKeeping || alnum >= 3;
                    if (alnum > 0) {
                        if (!line.isEmpty())
                            line += QLatin1Char(' ');
                        line += text;
                    }
                }
                if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
                    endLine();
            } while (it->Next(tesseract::RIL_WORD));
        }
        endLine();
    }
    api.Clear();
    return lines;
}
