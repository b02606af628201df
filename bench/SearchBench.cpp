// Typing into the search over a folder of 10,000 photos (empty files in 25
// folders, their camera, IPTC and analysis tables filled with varied words):
// every keystroke is a Library::setSearchText through the real Library, as
// the header's search field sends it, followed by the event-loop turn that
// delivers its notices. The words are typed and deleted again, letter by
// letter, a few times over. For scale the same run times a plain scan of the
// same 10,000 documents with QString::contains for each keystroke's terms,
// and the building of all documents.
//
//   search_bench [PHOTOS=10000] [ROUNDS=5]

#include "assist/Analysis.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LibraryTypes.h"
#include "library/PhotoDetails.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "support/LibraryAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Builds a folder of tiny files, lets a real Library open it, then replaces the Library's
// metadata, IPTC and analysis tables with generated words. The documents for the reference scan
// are built from those same tables, so they must be filled first. Each keystroke then goes both
// through the plain scan and through setSearchText(), and the two counts of matches are compared,
// which makes the run a check of the search as well as a timing. A difference turns into exit code
// 1.
constexpr int folderCount = 25;

const char* const places[] = {"Ljubljana", "Bled", "Piran", "Maribor", "Kranj", "Celje", "Koper", "Bohinj"};
const char* const labels[] = {"beach", "wedding", "bride", "dress", "flower", "car",  "dog",    "cake",  "church",
                              "sky",   "tree",    "table", "glass", "dance",  "ring", "sunset", "water", "mountain"};
const char* const cameras[] = {"Canon EOS R5", "NIKON Z 9", "SONY ILCE-7M4", "FUJIFILM X-T5"};
// Paired with cameras by index. The empty last entry leaves photos of that camera without a lens.
const char* const lenses[] = {"RF24-70mm F2.8 L IS USM", "NIKKOR Z 70-200mm f/2.8 VR S", "FE 35mm F1.4 GM", ""};

// Photos are dealt out in turn, so neighbouring numbers lie in different folders. Photo 26 goes to
// folder 1 as "2026-06-02 Bled/IMG_00026.JPG".
void makeFolder(const QString& root, int photos) {
    for (int i = 0; i < photos; ++i) {
        const int f = i % folderCount;
        const QString folder = QStringLiteral("%1/2026-06-%2 %3")
                                   .arg(root)
                                   .arg(1 + f, 2, 10, QLatin1Char('0'))
                                   .arg(QLatin1String(places[f % 8]));
        QDir().mkpath(folder);
        // Photo 0 and every 97th after it is a clip, which makes 104 among 10,000. fillTables()
        // gives clips a camera and perhaps a lens, but no labels, faces, text or IPTC.
        const bool clip = i % 97 == 0;
        QFile file(QStringLiteral("%1/%2_%3.%4")
                       .arg(folder, clip ? QStringLiteral("MVI") : QStringLiteral("IMG"))
                       .arg(i, 5, 10, QLatin1Char('0'))
                       .arg(clip ? QStringLiteral("MOV") : QStringLiteral("JPG")));
        file.open(QIODevice::WriteOnly);
        file.write("x", 1);
    }
}

// Words for every photo, as a folder that was read and analysed has them.
void fillTables(Library& library) {
    // A fixed seed, with the raw numbers reduced by remainder: the C++ standard fixes the
    // generator's sequence but not what its distributions make of it, so the same list of photos
    // gets the same words in every run.
    std::mt19937 random(2026);
    QHash<QString, PhotoMeta> meta;
    QHash<QString, IPTCMeta> iptc;
    QHash<QString, PhotoAnalysis> analysis;
    const QList<Photo>& photos = library.folder().photos();
    const QStringList& keys = library.folder().photoKeys();
    // photos and keys run in parallel: the same index means the same photo in both.
    for (qsizetype id = 0; id < photos.size(); ++id) {
        const QString& key = keys[id];
        const int c = int(random() % 4);
        PhotoMeta m;
        m.camera = QString::fromUtf8(cameras[c]);
        if (*lenses[c])
            m.lens = QString::fromUtf8(lenses[c]);
        meta.insert(key, m);
        if (photos[id].isVideo)
            continue;
        PhotoAnalysis a;
        // Draws 2 to 6 labels. A label drawn twice is stored once, so a photo can end up with
        // fewer.
        const int labelCount = 2 + int(random() % 5);
        for (int l = 0; l < labelCount; ++l)
            a.labels.insert(QString::fromUtf8(labels[random() % std::size(labels)]), 0.5);
        // None to three faces, side by side from the left edge in steps of a tenth of the width.
        const int faces = int(random() % 4);
        for (int k = 0; k < faces; ++k)
            a.faces.append(FaceInfo{.rect = QRectF(0.1 * k, 0.1, 0.1, 0.1)});
        // Text for about one photo in ten and IPTC for about one in three, so some terms match
        // many documents and others few.
        if (random() % 10 == 0)
            a.text = {QStringLiteral("Hotel Union"), QStringLiteral("Prešernov trg 3")};
        analysis.insert(key, a);
        if (random() % 3 == 0) {
            const char* place = places[random() % 8];
            iptc.insert(key, IPTCMeta{.title = QStringLiteral("Ana & Marko"),
                                      .caption = QStringLiteral("First dance at %1").arg(QLatin1String(place)),
                                      .keywords = {QStringLiteral("Places|Slovenia|%1").arg(QLatin1String(place)),
                                                   QStringLiteral("wedding"), QStringLiteral("people")},
                                      .creator = QStringLiteral("Studio Svetloba"),
                                      .city = QString::fromUtf8(place),
                                      .country = QStringLiteral("Slovenia")});
        }
    }
    // Handed over as whole tables after the loop, not photo by photo.
    library.photoDetails().setMeta(std::move(meta));
    library.photoDetails().setIPTC(std::move(iptc));
    library.assistant().setAnalysis(std::move(analysis));
}

// What the search field sends while the words are typed and then deleted.
QStringList keystrokes(const QStringList& words) {
    // "beach" gives ten texts: "b" up to "beach", then "beac" down to the empty text. The five
    // entries that main() passes have 50 characters together, so a round is 100 keystrokes.
    QStringList texts;
    for (const QString& word : words) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            texts.append(word.left(n));
        for (qsizetype n = word.size() - 1; n >= 0; --n)
            texts.append(word.left(n));
    }
    return texts;
}

struct Stats {
    double median = 0, p95 = 0, worst = 0;
};

// Sorts its own copy. Positions are rounded down: of 495 samples the median is at index 247 and
// p95 at index 470. With five samples p95 is already the worst one.
Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    // Set before the application, Settings and Library exist, so that paths derived from these
    // variables lead into the temporary folder and not into the user's own.
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const int photoCount = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Declared outside the block below, whose end destroys the Library and its Settings before the
    // wait for background work.
    int result = 0;
    {
        const QString root = scratch.filePath(QStringLiteral("shoot"));
        makeFolder(root, photoCount);

        Settings settings(scratch.filePath(QStringLiteral("settings.json")));
        Library library(settings);
        // fillTables() supplies the analysis, so none should be computed for these files; switched
        // off before open() for that reason.
        library.assistant().setAnalyzeAutomatically(false);
        library.assistant().setCollapseBursts(false);  // every match stays in the list
        library.open(root);
        QElapsedTimer wait;
        wait.start();
        // Until every file's camera metadata was read: a later merge would
        // replace the tables below.
        const auto settled = [&] {
            // Having nothing being read is not enough, as reading may not have begun yet; the
            // table must also have an entry for every photo.
            return !library.folder().isLoading() && !library.details().readingMeta() &&
                   library.details().meta().size() == library.folder().photos().size();
        };
        // Gives up after two minutes and goes on with what is there.
        while (!settled() && wait.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        fillTables(library);
        QCoreApplication::processEvents();

        const QList<Photo>& photos = library.folder().photos();
        const QStringList texts =
            keystrokes({QStringLiteral("beach"), QStringLiteral("wedding bled"), QStringLiteral("ana dance"),
                        QStringLiteral("canon 70-200"), QStringLiteral("people, cake")});

        // Reference: every document built once, then a plain substring scan.
        QElapsedTimer t;
        t.start();
        QStringList docs;
        docs.reserve(photos.size());
        // Built by the Library's own function, so the scan searches the same text as the real
        // search and the two counts can be compared.
        for (qsizetype id = 0; id < photos.size(); ++id)
            docs.append(LibraryAccess(library).buildSearchDocument(photos[id], library.folder().photoKeys()[id]));
        const double buildMs = t.nsecsElapsed() / 1e6;

        std::vector<double> scanMs, keyMs, keyTurnMs, firstMs;
        qsizetype checksum = 0, mismatches = 0;
        for (int round = 0; round < rounds; ++round) {
            // A new source table empties the cache: the next keystroke builds
            // every document again.
            library.assistant().setAnalysis(QHash<QString, PhotoAnalysis>(library.details().analysis()));
            // Delivers the notices of the new table before any clock starts, so they are not
            // charged to the first keystroke.
            QCoreApplication::processEvents();
            // The first keystroke of a round pays for rebuilding the documents and goes into
            // firstMs alone; among the others it would distort their worst value.
            bool first = true;
            for (const QString& text : texts) {
                t.restart();
                QStringList terms;
                // The space in front ties a term to the beginning of a word: " dan" is found in "
                // dance" but not in " abundance".
                for (const QString& term : SearchQuery(text).terms)
                    terms.append(u' ' + term);
                qsizetype hits = 0;
                for (const QString& doc : std::as_const(docs)) {
                    // Every term must occur. With no terms this stays true, so an empty search
                    // counts all documents.
                    bool all = true;
                    for (const QString& term : std::as_const(terms))
                        all = all && doc.contains(term);
                    hits += all ? 1 : 0;
                }
                // Splitting the text into terms is part of the scan's time, since setSearchText()
                // also starts from the raw text.
                scanMs.push_back(t.nsecsElapsed() / 1e6);
                checksum += hits;

                t.restart();
                library.setSearchText(text);
                // Both figures run from the same start: ms is the call alone, turn is the call
                // plus the event-loop turn after it.
                const double ms = t.nsecsElapsed() / 1e6;
                QCoreApplication::processEvents();
                const double turn = t.nsecsElapsed() / 1e6;
                if (first)
                    firstMs.push_back(turn);
                else {
                    keyMs.push_back(ms);
                    keyTurnMs.push_back(turn);
                }
                first = false;
                // Read only after the event loop has turned and outside both timings.
                const qsizetype shown = library.browse().visible().size();
                // Without terms the whole folder must be shown; otherwise the number has to equal
                // the scan's hits.
                if (shown != (terms.isEmpty() ? photos.size() : hits))
                    ++mismatches;
            }
            library.setSearchText(QString());
            QCoreApplication::processEvents();
        }
        const Stats scan = stats(scanMs), key = stats(keyMs), turn = stats(keyTurnMs), firstKey = stats(firstMs);
        std::printf("%lld photos in %d folders, %lld keystrokes a round, %d rounds\n", qlonglong(photos.size()),
                    folderCount, qlonglong(texts.size()), rounds);
        std::printf("reference, building all %lld documents:                 %7.2f ms\n", qlonglong(docs.size()),
                    buildMs);
        std::printf("reference, QString::contains scan of them per keystroke:  median %6.2f  p95 %6.2f  max %6.2f ms\n",
                    scan.median, scan.p95, scan.worst);
        std::printf("setSearchText per keystroke:                              median %6.2f  p95 %6.2f  max %6.2f ms\n",
                    key.median, key.p95, key.worst);
        std::printf("  with the event-loop turn after it:                      median %6.2f  p95 %6.2f  max %6.2f ms\n",
                    turn.median, turn.p95, turn.worst);
        std::printf("first keystroke after the cache was emptied (builds all): median %6.2f  max %6.2f ms\n",
                    firstKey.median, firstKey.worst);
        // The lower bound keeps the division defined if the scan's median is zero. The budget is
        // judged by the slowest keystroke of all, first ones included, so a single one of 16 ms or
        // more reports "exceeded".
        std::printf("ratio to the plain scan (median): %.2fx; budget 16 ms per keystroke: %s\n",
                    key.median / std::max(scan.median, 1e-6),
                    std::max(turn.worst, firstKey.worst) < 16.0 ? "kept" : "exceeded");
        // Only a wrong count fails the run; a missed budget is printed and leaves the exit code at
        // 0.
        if (mismatches) {
            std::printf("unexpected: %lld keystrokes showed another number of photos than the scan found\n",
                        qlonglong(mismatches));
            result = 1;
        }
        (void)checksum;
    }
    Background::waitForAll(5000);
    return result;
}
