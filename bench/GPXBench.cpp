// Placing photos on a GPS log: COUNT capture times (10,000) looked up in a
// track of POINTS points (100,000, one a second, with stops and gaps), as
// the folder's automatic placing and the Match GPX sheet do, and the same
// with the reading of the track from a GPX file first. For scale the run
// also times std::lower_bound of the same instants over the bare times.
//
//   gpx_bench [COUNT=10000] [POINTS=100000] [ROUNDS=15]
//
//   gpx_bench folder FOLDER
//   Opens FOLDER (photos with capture dates and a large GPX track beside
//   them) in a Library, as a user does, and waits until its GPX track has
//   placed them: prints the time and the peak memory of the process
//   beyond what it held before the folder opened.

#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "location/GPXTrack.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double peakMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

int openFolder(int argc, char** argv, const QString& folder) {
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    Settings settings(scratch.filePath("settings.json"));
    // The marks and places stay in the library file: the folder is not written.
    settings.set(QStringLiteral("storage.folders"), QStringLiteral("library"));
    Library library(settings);
    const double before = peakMB();
    QElapsedTimer timer;
    timer.start();
    library.open(folder);
    while (!library.locations().gpxNote() && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const auto& note = library.locations().gpxNote();
    std::printf("%s after %.1f s; peak memory %.0f MB beyond the %.0f MB before the folder opened\n",
                note ? qPrintable(note->text) : "no note", double(timer.elapsed()) / 1000.0, peakMB() - before, before);
    return note ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "folder")
        return openFolder(argc, argv, QString::fromLocal8Bit(argv[2]));
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int pointCount = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    if (count <= 0 || pointCount <= 1 || rounds <= 0)
        return 2;

    // A walk: one point a second, a stop every 5,000 points and a gap of
    // an hour every 20,000.
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> step(-0.00002, 0.00003);
    const qint64 start = *GPXTrack::parseTime(u"2026-06-01T06:00:00Z");
    QByteArray file = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>\n";
    GeoPoint at{46.0, 14.0};
    qint64 t = start;
    for (int i = 0; i < pointCount; ++i) {
        t += (i % 20000 == 19999) ? 3600000 : 1000;
        if (i % 5000 >= 100) {
            at.latitude += step(random);
            at.longitude += step(random);
        }
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
        file += "<trkpt lat=\"" + QByteArray::number(at.latitude, 'f', 7) + "\" lon=\"" +
                QByteArray::number(at.longitude, 'f', 7) + "\"><ele>300</ele><time>" +
                when.toString(Qt::ISODate).toLatin1() + "</time></trkpt>\n";
    }
    file += "</trkseg></trk></gpx>\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("walk.gpx");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return 1;
    out.close();

    const GPXTrack track = GPXTrack::read({path});
    if (track.points.size() != size_t(pointCount)) {
        std::printf("unexpected: the track read back %zu of %d points\n", track.points.size(), pointCount);
        return 1;
    }
    std::vector<qint64> instants(static_cast<size_t>(count));
    std::uniform_int_distribution<qint64> within(start - 600000, t + 600000);
    for (qint64& i : instants)
        i = within(random);
    std::vector<qint64> times;
    times.reserve(track.points.size());
    for (const GPXTrack::Point& p : track.points)
        times.push_back(p.timeMs);

    std::vector<double> referenceMs, lookupMs, readMs;
    int placed = 0;
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (qint64 i : instants)
            sink += size_t(std::lower_bound(times.begin(), times.end(), i) - times.begin());
        referenceMs.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.restart();
        int found = 0;
        for (qint64 i : instants)
            found += track.location(i, 300).has_value();
        lookupMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        placed = found;

        timer.restart();
        const GPXTrack again = GPXTrack::read({path});
        for (qint64 i : instants)
            found += again.location(i, 300).has_value();
        readMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::printf("%d capture times against a track of %d points (%.1f MB of GPX), median of %d rounds\n", count,
                pointCount, double(file.size()) / 1e6, rounds);
    std::printf("reference, std::lower_bound over the bare times:  %8.3f ms\n", median(referenceMs));
    std::printf("GPXTrack::location for every time:                %8.3f ms (%d placed)\n", median(lookupMs), placed);
    std::printf("GPXTrack::read of the file, then every look-up:   %8.3f ms\n", median(readMs));
    std::printf("budget 100 ms for matching the times: %s (look-ups %.1fx the reference)\n",
                median(lookupMs) < 100 ? "met" : "missed", median(lookupMs) / std::max(1e-6, median(referenceMs)));
    std::printf("  with the file read first (the folder's automatic placing): %s%s\n",
                median(readMs) < 100 ? "also within it" : "beyond it, the XML parse takes the time",
                sink == 1 ? " " : "");
    return 0;
}
