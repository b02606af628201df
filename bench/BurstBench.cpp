// Groups the bursts of a synthetic 10,000-photo shoot, without and with
// feature prints, and sets the time against a plain sort of the same capture
// dates in the same run.
//
//   burst_bench [PHOTOS=10000] [ROUNDS=15]

#include "assist/FeaturePrint.h"
#include "assist/Grouping.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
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
    return 0;
}
