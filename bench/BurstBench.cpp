// Groups the bursts of a synthetic 10,000-photo shoot, without and with
// feature prints, and sets the time against a plain sort of the same capture
// dates in the same run. Then regroups a folder of as many photos through the
// Library: the folder is opened for real and its photos get the shoot's
// capture times and cameras as their camera metadata (and its prints as
// their analysis); each round changes the gap, so every result is applied.
// Timed: the main thread's part of regroup (the snapshot of the items), the
// time until the new table is applied on the main thread, and the longest
// the main thread went without returning to its event loop meanwhile.
//
//   burst_bench [PHOTOS=10000] [ROUNDS=15] [FOLDER]
//   (FOLDER: a folder of PHOTOS photos, e.g. the bench material's sideshoot;
//   by default PHOTOS empty JPEG files in a temporary folder)
//
//   burst_bench single [PHOTOS=50000] [ROUNDS=5]
//   One burst: PHOTOS frames of one camera within two capture seconds, as a
//   long timelapse or a sports sequence gives. Times Grouping::bursts and
//   the Library's regroup, and prints the peak memory each added beyond the
//   photos.

#include "assist/Analysis.h"
#include "assist/FeaturePrint.h"
#include "assist/Grouping.h"
#include "library/Assistant.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "model/Meta.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "support/LibraryAccess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

// The length of the prints the analysis makes: a 16 x 16 grey thumbnail, an
// 8 x 4 x 4 colour histogram and a 9-bin gradient histogram.
constexpr int printLength = 16 * 16 + 8 * 4 * 4 + 9;

struct Camera {
    const char* body;
    double share;       // of the photos
    bool wholeSeconds;  // the camera records no fractions, so frames share dates
};

// A day of three cameras: runs of 2 to 20 frames at 3 to 20 frames a second
// between single shots, pauses of 3 s to 2 min, the scene changing between
// runs and now and then within one.
QList<Grouping::Item> makeShoot(int photos, bool prints) {
    const Camera cameras[] = {{"Canon EOS R5 · #032021001234", 0.6, false},
                              {"Nikon Z 9 · #6012345", 0.3, false},
                              {"Unknown camera", 0.1, true}};
    std::mt19937 random(2026);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const qint64 morning = QDateTime(QDate(2026, 6, 13), QTime(8, 0), zone).toMSecsSinceEpoch();

    QList<Grouping::Item> items;
    items.reserve(photos);
    for (const Camera& camera : cameras) {
        const int count = int(photos * camera.share);
        double t = 0;
        std::vector<float> scene(printLength);
        int made = 0;
        while (made < count) {
            if (prints)
                for (float& v : scene)
                    v = unit(random);
            const bool single = random() % 20 < 11;
            const int frames = single ? 1 : 2 + int(random() % 19);
            const double interval = 1.0 / double(3 + random() % 18);
            for (int f = 0; f < frames && made < count; ++f, ++made) {
                if (prints && random() % 40 == 0)
                    for (float& v : scene)
                        v = unit(random);
                qint64 ms = morning + qint64(t * 1000);
                if (camera.wholeSeconds)
                    ms -= ms % 1000;
                Grouping::Item item;
                item.key = QStringLiteral("/shoot/%1/img_%2")
                               .arg(QLatin1String(camera.body).left(5))
                               .arg(made, 5, 10, QLatin1Char('0'));
                item.date = QDateTime::fromMSecsSinceEpoch(ms, zone);
                item.body = QString::fromUtf8(camera.body);
                if (prints) {
                    std::vector<float> values(scene);
                    for (float& v : values)
                        v += noise(random);
                    item.print = FeaturePrint(std::move(values));
                }
                items.append(std::move(item));
                t += interval;
            }
            t += 3 + double(random() % 117);
        }
    }
    // The Library hands the photos over in its own order, not by date.
    std::shuffle(items.begin(), items.end(), random);
    return items;
}

// Every frame within two seconds, in the Library's order, not by date.
QList<Grouping::Item> makeOneBurst(int photos) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const qint64 start = QDateTime(QDate(2026, 6, 13), QTime(8, 0), zone).toMSecsSinceEpoch();
    QList<Grouping::Item> items;
    items.reserve(photos);
    for (int i = 0; i < photos; ++i) {
        Grouping::Item item;
        item.key = QStringLiteral("/shoot/lapse/img_%1").arg(i, 6, 10, QLatin1Char('0'));
        item.date = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 2000 / photos, zone);
        item.body = QStringLiteral("Canon EOS R5 \u00b7 #032021001234");
        items.append(std::move(item));
    }
    std::mt19937 random(2026);
    std::shuffle(items.begin(), items.end(), random);
    return items;
}

// The highest resident size of the process so far, in MB.
double peakMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int burstCount(const QHash<QString, BurstInfo>& bursts) {
    int most = -1;
    for (const BurstInfo& b : bursts)
        most = std::max(most, b.id);
    return most + 1;
}

void makeFolder(const QString& root, int photos) {
    QDir().mkpath(root);
    for (int i = 0; i < photos; ++i) {
        QFile file(QStringLiteral("%1/DSC_%2.JPG").arg(root).arg(i, 5, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write("x", 1);
    }
}

// Runs the event loop until the condition holds or the time runs out.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The camera metadata a shoot's items stand for: their dates, and their
// bodies split back into camera and serial.
PhotoMeta metaOf(const Grouping::Item& item) {
    PhotoMeta m;
    m.captureDate = item.date;
    const qsizetype hash = item.body.indexOf(QStringLiteral(" \u00b7 #"));
    if (item.body != QStringLiteral("Unknown camera"))
        m.camera = hash < 0 ? item.body : item.body.left(hash);
    if (hash >= 0)
        m.serial = item.body.mid(hash + 4);
    return m;
}

struct LibraryFigures {
    double snapshotMs = 0;  // regroup() on the main thread
    double appliedMs = 0;   // regroup() until the new table is applied
    double stallMs = 0;     // longest stretch without the event loop
    int bursts = 0;         // after the last round
    double gap = 0;         // of the last round
};

// Regroups `rounds` times, the gap changing each time.
LibraryFigures regroupRounds(Library& library, int rounds) {
    const DetailsState& details = library.details();
    std::vector<double> snapshot, applied, stall;
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer sampler;
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.nsecsElapsed());
        beat.restart();
    });
    for (int round = 0; round < rounds; ++round) {
        library.assistant().setBurstGap(round % 2 ? 1.0 : 2.0);
        QElapsedTimer t;
        t.start();
        library.assistant().regroup();
        snapshot.push_back(t.nsecsElapsed() / 1e6);
        beat.start();
        longest = 0;
        sampler.start();
        runUntil([&] { return details.groupedGeneration() == details.regroupGeneration(); }, 60000);
        applied.push_back(t.nsecsElapsed() / 1e6);
        sampler.stop();
        stall.push_back(std::max(longest, beat.nsecsElapsed()) / 1e6);
    }
    return {median(snapshot), median(applied), median(stall), burstCount(details.bursts()), details.burstGap()};
}

// -1 when the folder could not be opened with `photos` photos.
// `reference`: Grouping::bursts alone on the shoot, split off and high.
int libraryPath(int photos, int rounds, const QString& given, const QList<Grouping::Item>& shoot,
                const double (&reference)[2]) {
    QTemporaryDir scratch;
    const QString root = given.isEmpty() ? scratch.filePath(QStringLiteral("shoot")) : given;
    if (given.isEmpty())
        makeFolder(root, photos);
    Settings settings(scratch.filePath(QStringLiteral("settings.json")));
    Library library(settings);
    library.assistant().setAnalyzeAutomatically(false);
    library.assistant().setCollapseBursts(true);  // so that every applied table also rebuilds the visible list
    library.open(root);
    const DetailsState& details = library.details();
    if (!runUntil([&] { return !library.folder().isLoading() && !details.metaToken(); }, 600000) ||
        library.folder().photos().size() != photos) {
        std::printf("the folder %s does not hold %d photos\n", qPrintable(root), photos);
        return -1;
    }

    QHash<QString, PhotoMeta> meta;
    QHash<QString, PhotoAnalysis> analysis;
    const QStringList& keys = library.folder().photoKeys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        meta.insert(keys[i], metaOf(shoot[i]));
        PhotoAnalysis a;
        a.featurePrint = shoot[i].print;
        analysis.insert(keys[i], a);
    }
    library.photoDetails().setMeta(std::move(meta));
    runUntil([&] { return details.groupedGeneration() == details.regroupGeneration(); }, 60000);

    library.assistant().setBurstSplit(BurstSplit::off);
    const LibraryFigures off = regroupRounds(library, rounds);
    library.assistant().setAnalysis(std::move(analysis));
    library.assistant().setBurstSplit(BurstSplit::high);
    const LibraryFigures high = regroupRounds(library, rounds);

    std::printf("\nLibrary: %d photos of %s, collapsing on, the gap 2 s and 1 s in turn (median of %d)\n", photos,
                qPrintable(root), rounds);
    for (const auto& [name, f] : {std::pair{"split off", &off}, std::pair{"split high, prints", &high}}) {
        std::printf(
            "  %-19s regroup() on the main thread %.2f ms; applied after %.2f ms; "
            "longest main-thread stretch %.2f ms; %d bursts at %.0f s; %.1fx Grouping::bursts alone\n",
            name, f->snapshotMs, f->appliedMs, f->stallMs, f->bursts, f->gap, f->appliedMs / reference[f == &high]);
    }
    return 0;
}
}  // namespace

int singleBurst(int photos, int rounds);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "single")
        return singleBurst(argc > 2 ? std::max(2, std::atoi(argv[2])) : 50000,
                           argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    const int photos = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const QList<Grouping::Item> plain = makeShoot(photos, false);
    const QList<Grouping::Item> printed = makeShoot(photos, true);
    const double gap = 2.0;

    std::vector<double> sortMs, msSortMs, offMs, highMs, highPlainMs;
    int offBursts = 0, highBursts = 0, members = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        QList<QDateTime> dates;
        dates.reserve(plain.size());
        for (const Grouping::Item& item : plain)
            dates.append(item.date);
        std::sort(dates.begin(), dates.end());
        sortMs.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        std::vector<qint64> ms;
        ms.reserve(size_t(plain.size()));
        for (const Grouping::Item& item : plain)
            ms.push_back(item.date.toMSecsSinceEpoch());
        std::sort(ms.begin(), ms.end());
        msSortMs.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        const auto off = Grouping::bursts(plain, gap, BurstSplit::off);
        offMs.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        const auto highWithout = Grouping::bursts(plain, gap, BurstSplit::high);
        highPlainMs.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        const auto high = Grouping::bursts(printed, gap, BurstSplit::high);
        highMs.push_back(t.nsecsElapsed() / 1e6);

        offBursts = burstCount(off);
        highBursts = burstCount(high);
        members = int(off.size());
        if (dates.isEmpty() || ms.empty() || highWithout != off)
            std::printf("unexpected: the split cut photos without prints\n");
    }
    std::printf("shoot: %d photos of 3 cameras, gap %.1f s: %d bursts of %d photos; %d bursts with the split high\n",
                photos, gap, offBursts, members, highBursts);
    std::printf("reference, copy and std::sort of the capture dates:    %.2f ms (median of %d)\n", median(sortMs),
                rounds);
    std::printf("reference, the same as milliseconds since the epoch:  %.2f ms\n", median(msSortMs));
    std::printf("Grouping::bursts, split off:                           %.2f ms\n", median(offMs));
    std::printf("Grouping::bursts, split high, no prints:               %.2f ms\n", median(highPlainMs));
    std::printf("Grouping::bursts, split high, %d-value prints:        %.2f ms\n", printLength, median(highMs));
    std::printf("ratio to the sort: %.1fx (off), %.1fx (high with prints)\n", median(offMs) / median(sortMs),
                median(highMs) / median(sortMs));

    // The shoot with prints, so that the split has something to compare.
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const double reference[2] = {median(offMs), median(highMs)};
    const int result = libraryPath(photos, rounds, folder, printed, reference);
    // The camera-metadata reader stops at its next file once the Library is gone.
    Background::waitForAll(5000);
    return result < 0 ? 1 : 0;
}

int singleBurst(int photos, int rounds) {
    const QList<Grouping::Item> items = makeOneBurst(photos);
    const double before = peakMB();
    std::vector<double> groupMs;
    std::size_t entries = 0;
    int bursts = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        const auto found = Grouping::bursts(items, 2.0, BurstSplit::off);
        groupMs.push_back(t.nsecsElapsed() / 1e6);
        entries = std::size_t(found.size());
        bursts = burstCount(found);
    }
    const double grouped = peakMB();
    std::printf("one burst: %d photos within 2 s: %d burst(s) of %zu photos\n", photos, bursts, entries);
    std::printf("Grouping::bursts: %.2f ms (median of %d); peak memory %.1f MB beyond the photos\n", median(groupMs),
                rounds, grouped - before);

    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("shoot"));
    makeFolder(root, photos);
    Settings settings(scratch.filePath(QStringLiteral("settings.json")));
    Library library(settings);
    library.assistant().setAnalyzeAutomatically(false);
    library.assistant().setCollapseBursts(true);
    library.open(root);
    const DetailsState& details = library.details();
    if (!runUntil([&] { return !library.folder().isLoading() && !details.metaToken(); }, 600000) ||
        library.folder().photos().size() != photos) {
        std::printf("the folder %s does not hold %d photos\n", qPrintable(root), photos);
        return 1;
    }
    QHash<QString, PhotoMeta> meta;
    const QStringList& keys = library.folder().photoKeys();
    for (qsizetype i = 0; i < keys.size(); ++i)
        meta.insert(keys[i], metaOf(items[i]));
    const double opened = peakMB();
    QElapsedTimer first;
    first.start();
    library.photoDetails().setMeta(std::move(meta));
    if (!runUntil([&] { return details.groupedGeneration() == details.regroupGeneration(); }, 600000)) {
        std::printf("the first grouping did not end within 10 minutes\n");
        return 1;
    }
    const double firstMs = first.nsecsElapsed() / 1e6;
    library.assistant().setBurstSplit(BurstSplit::off);
    const LibraryFigures f = regroupRounds(library, rounds);
    std::printf(
        "Library: first grouping applied after %.2f ms; regroup applied after %.2f ms (median of %d), "
        "longest main-thread stretch %.2f ms; %d burst(s); peak memory %.1f MB beyond the opened folder\n",
        firstMs, f.appliedMs, rounds, f.stallMs, f.bursts, peakMB() - opened);
    Background::waitForAll(5000);
    return 0;
}
