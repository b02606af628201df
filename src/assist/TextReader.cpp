#include "assist/TextReader.h"

#include "assist/AnalysisPool.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QByteArray>
#include <QColorSpace>
#include <QRect>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Words the engine is less sure of than this are mostly texture read as
// letters.
constexpr float minConfidence = 55.0F;
// A line is kept only when the engine is this sure of one of its words that
// looks like a word (two letters or digits or more, and most of its
// characters): fabric patterns and foliage give lone short reads at 55 to
// 67, printed words on the sample photos 75 and more.
constexpr float anchorConfidence = 75.0F;

// Two engines: one holds the layout of the whole photo while the other reads
// areas of it, so the whole photo can still be read after them.
struct Engine {
    tesseract::TessBaseAPI page;
    tesseract::TessBaseAPI areas;
    ~Engine() {
        page.End();
        areas.End();
    }
};

bool start(tesseract::TessBaseAPI& api, const char* folder) {
    if (api.Init(folder, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        return false;
    // Photos hold scattered words, not pages.
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    // No dictionary correction: names and numbers are read as written.
    api.SetVariable("load_system_dawg", "0");
    api.SetVariable("load_freq_dawg", "0");
    return true;
}

// Tesseract keeps the word lists of every engine in a cache of its own and,
// when the process ends with engines still open, prints a warning for each
// on the way out. The shared analyser lives as long as the process, so its
// engines are ended by an exit handler. It is registered after the first
// engine started, which made Tesseract's cache: handlers run in the reverse
// order of registration, so the engines end before the cache does.
class OpenReaders {
public:
    static OpenReaders& all() {
        static auto* readers = new OpenReaders;  // outlives every reader and the handler
        return *readers;
    }
    void add(AnalysisPool<Engine>* pool) {
        std::lock_guard lock(mutex_);
        pools_.push_back(pool);
    }
    void remove(AnalysisPool<Engine>* pool) {
        std::lock_guard lock(mutex_);
        std::erase(pools_, pool);
    }
    void engineStarted() {
        std::call_once(registered_, [] { std::atexit([] { all().closeAll(); }); });
    }

private:
    void closeAll() {
        std::lock_guard lock(mutex_);
        for (AnalysisPool<Engine>* pool : pools_)
            pool->close();
    }
    std::mutex mutex_;
    std::vector<AnalysisPool<Engine>*> pools_;
    std::once_flag registered_;
};

}  // namespace

struct TextReader::Private {
    QByteArray dataFolder;
    std::once_flag probeOnce;
    bool ok = false;
    AnalysisPool<Engine> engines{[this]() -> std::unique_ptr<Engine> {
        auto engine = std::make_unique<Engine>();
        const char* folder = dataFolder.isEmpty() ? nullptr : dataFolder.constData();
        if (!start(engine->page, folder) || !start(engine->areas, folder))
            return nullptr;
        OpenReaders::all().engineStarted();
        return engine;
    }};

    Private() { OpenReaders::all().add(&engines); }
    ~Private() { OpenReaders::all().remove(&engines); }
};

TextReader::TextReader(const QString& dataFolder) : d(std::make_unique<Private>()) {
    d->dataFolder = dataFolder.toLocal8Bit();
}

TextReader::~TextReader() = default;

bool TextReader::available() const {
    std::call_once(d->probeOnce, [this] { d->ok = bool(d->engines.acquire()); });
    return d->ok;
}

namespace {

// The letters and digits of a word.
int alnumCount(const QString& text) {
    int n = 0;
    for (const QChar c : text)
        n += c.isLetterOrNumber() ? 1 : 0;
    return n;
}

// Recognises the engine's current area and adds its lines, top to bottom as
// the engine orders them. A line stands when one of its words has three
// letters or digits and one of its words is read with certainty: shorter or
// unsure lone words are mostly texture read as letters.
// Returns whether a word tall enough to count and long enough to stand was
// read but left out as unsure.
bool collectLines(tesseract::TessBaseAPI& api, int minHeight, QStringList& lines) {
    if (api.Recognize(nullptr) != 0)
        return false;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    QString line;
    bool hasWord = false;
    bool hasSure = false;
    bool doubtful = false;
    auto endLine = [&] {
        const QString text = line.simplified();
        if (!text.isEmpty() && hasWord && hasSure)
            lines << text;
        line.clear();
        hasWord = hasSure = false;
    };
    if (it) {
        do {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            const bool boxed = it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1);
            const std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            const float confidence = it->Confidence(tesseract::RIL_WORD);
            if (boxed && word && y1 - y0 >= minHeight) {
                const QString text = QString::fromUtf8(word.get()).trimmed();
                const int alnum = alnumCount(text);
                if (confidence >= minConfidence) {
                    const bool wordLike = alnum >= 2 && 3 * alnum >= 2 * int(text.size());
                    hasWord = hasWord || (wordLike && alnum >= 3);
                    hasSure = hasSure || (wordLike && confidence >= anchorConfidence);
                    if (alnum > 0) {
                        if (!line.isEmpty())
                            line += QLatin1Char(' ');
                        line += text;
                    }
                } else if (alnum >= 3) {
                    doubtful = true;
                }
            }
            if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
                endLine();
        } while (it->Next(tesseract::RIL_WORD));
    }
    endLine();
    return doubtful;
}

// The areas worth recognising: the lines the layout finds that are tall
// enough to hold a word that counts, each with a margin of half its height,
// overlapping ones joined, top to bottom. Reading a line costs several times
// finding it, and most lines the layout finds in a photo are texture, far
// too short to count.
QList<QRect> tallLines(tesseract::TessBaseAPI& api, int minHeight, const QRect& whole) {
    QList<QRect> areas;
    const std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it)
        return areas;
    do {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &x0, &y0, &x1, &y1) || y1 - y0 < minHeight)
            continue;
        const int margin = (y1 - y0) / 2;
        QRect area = QRect(QPoint(x0 - margin, y0 - margin), QPoint(x1 + margin, y1 + margin)).intersected(whole);
        // A joined area may reach one joined before.
        for (bool joined = true; joined;) {
            joined = false;
            for (qsizetype i = 0; i < areas.size(); ++i)
                if (areas[i].intersects(area)) {
                    area = area.united(areas.takeAt(i));
                    joined = true;
                    break;
                }
        }
        areas.append(area);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    std::sort(areas.begin(), areas.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return areas;
}

}  // namespace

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
    const int minHeight = int(std::ceil(minTextHeight * grey.height()));
    const QRect whole(0, 0, grey.width(), grey.height());
    tesseract::TessBaseAPI& page = engine->page;
    // The lines are found at half size, a quarter of the work, when the
    // lines that count still come out at least ten pixels tall there (a
    // pixel less than half, for the rounding).
    const bool halved = minHeight >= 20;
    const QImage laidOut =
        halved ? grey.scaled(grey.width() / 2, grey.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               : grey;
    page.SetImage(laidOut.constBits(), laidOut.width(), laidOut.height(), 1, int(laidOut.bytesPerLine()));
    page.SetSourceResolution(halved ? 75 : 150);
    QList<QRect> areas =
        tallLines(page, halved ? minHeight / 2 - 1 : minHeight, QRect(0, 0, laidOut.width(), laidOut.height()));
    if (halved)
        for (QRect& a : areas)
            a = QRect(a.x() * 2, a.y() * 2, a.width() * 2, a.height() * 2).intersected(whole);
    qint64 covered = 0;
    for (const QRect& a : areas)
        covered += qint64(a.width()) * a.height();
    QStringList lines;
    // Areas covering more than a tenth of the photo are mostly texture,
    // which is slow to lay out again area by area: they are read in one pass
    // over the whole photo. No area at all means nothing to read.
    bool wholePhoto = covered * 10 > qint64(whole.width()) * whole.height();
    if (!wholePhoto && !areas.isEmpty()) {
        tesseract::TessBaseAPI& reader = engine->areas;
        reader.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        reader.SetSourceResolution(150);
        for (qsizetype i = 0; i < areas.size() && !wholePhoto; ++i) {
            const QRect& a = areas[i];
            reader.SetRectangle(a.x(), a.y(), a.width(), a.height());
            wholePhoto = collectLines(reader, minHeight, lines);
        }
        reader.Clear();
        // An area read alone lacks the levels of the photo around it, which
        // light letters on a busy ground need: when the engine doubts a word
        // there, the photo is read whole.
        if (wholePhoto)
            lines.clear();
    }
    if (wholePhoto) {
        // After a layout at half size, the photo is laid out again at its own.
        if (halved) {
            page.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
            page.SetSourceResolution(150);
        }
        collectLines(page, minHeight, lines);
    }
    page.Clear();
    return lines;
}
