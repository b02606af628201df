// Reads a folder of other tools' sidecars with XMP::readAll, timed beside
// exiftool and exiv2 reading the rating of the same files in the same run.
//
//   xmp_readall_bench [count (10000)] [fixtures folder] [--kelvo-only]
//
// The files are copies of the sidecars between 2 and 8 KB in the fixtures;
// they are read once before timing, so every figure is parsing, not disk.
// Then each reader alone over the same texts in memory, on one thread.
// --kelvo-only leaves out the two tools (exiftool takes a minute).

#include "model/Model.h"
#include "model/XMLScan.h"
#include "model/XMP.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A run that could not start or that crashed keeps these defaults, so -1 ms in the printed line
// means no measurement.
struct Timed {
    qint64 ms = -1;
    int lines = 0;
};

// The clock starts before the process does, so the figure includes the tool's own start-up, and
// the wait has no time limit. A nonzero exit code still counts as a run; just a failed start or a
// crash is turned away.
Timed runTool(const QString& program, const QStringList& args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return {};
    Timed r;
    r.ms = t.elapsed();
    r.lines = int(p.readAllStandardOutput().count('\n'));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QStringList positional = args.mid(1);
    // Taking the flag out first lets it stand anywhere: with "--kelvo-only 500", 500 is still the
    // first positional argument.
    const bool kelvoOnly = positional.removeAll(QStringLiteral("--kelvo-only")) > 0;
    // Text that is not a number becomes 0, which the test of count below turns away.
    const int count = positional.size() > 0 ? positional[0].toInt() : 10000;
    const QString fixtures = positional.size() > 1 ? positional[1] : QStringLiteral(KELVO_FIXTURES);

    QStringList sources;
    QDirIterator it(fixtures + QStringLiteral("/xmp"), {QStringLiteral("*.xmp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const qint64 size = QFileInfo(f).size();
        if (size >= 2048 && size <= 8192)
            sources.append(f);
    }
    // Directory order is not fixed; sorting makes copy i come from the same source in each run
    // over the same fixtures.
    sources.sort();
    // The loops below pick a source or text by a remainder of the list's size, so an empty list
    // has to stop here.
    if (sources.isEmpty() || count <= 0) {
        std::printf("no sidecars of 2-8 KB under %s/xmp\n", qPrintable(fixtures));
        return 1;
    }

    QTemporaryDir dir;
    QHash<QString, QString> table;
    QStringList files;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        // 100 files per folder, like a card's numbered folders.
        const QString folder = dir.path() + QStringLiteral("/%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        // For i = 250 the folder is 002 and the file IMG_00250.xmp; that folder was made at i =
        // 200, before its first copy.
        if (i % 100 == 0)
            QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/IMG_%1.xmp").arg(i, 5, 10, QLatin1Char('0'));
        QFile::copy(sources[i % sources.size()], file);
        bytes += QFileInfo(file).size();
        table.insert(photoKeyForPath(file), file);
        files.append(file);
    }
    std::printf("%d sidecars, %lld bytes, copied from %lld files of %s/xmp\n", count, bytes, qint64(sources.size()),
                qPrintable(fixtures));

    (void)XMP::readAll(table);  // into the page cache
    qint64 best = -1;
    XMP::Sidecars result;
    // The lowest of five rounds keeps out delays from other work on the machine. The counts
    // printed afterwards come from the last round.
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        result = XMP::readAll(table);
        const qint64 ms = t.elapsed();
        best = best < 0 ? ms : std::min(best, ms);
    }
    std::printf("Kelvo XMP::readAll (%d workers): %lld ms (best of 5); %lld marks, %lld locations, %lld IPTC\n",
                result.workers, best, qint64(result.marks.size()), qint64(result.locations.size()),
                qint64(result.iptc.size()));

    // Each reader alone, over the texts in memory.
    QStringList texts;
    for (const QString& f : sources)
        texts.append(*XMP::readText(f));
    const int rounds = 20000;
    // Gives the mean microseconds per call and how many calls found something: 20000 calls taking
    // 100,000,000 ns in all are 5000 ns each, so 5.00 us. The second number counts calls, not
    // distinct files, as the texts are gone through again and again.
    const auto perSidecar = [&](auto&& reader) {
        QElapsedTimer t;
        t.start();
        int found = 0;
        for (int i = 0; i < rounds; ++i)
            found += reader(texts[i % texts.size()]) ? 1 : 0;
        return std::pair(double(t.nsecsElapsed()) / rounds / 1000.0, found);
    };
    const auto [markUs, marks] = perSidecar([](const QString& t) { return XMP::read(t).has_value(); });
    const auto [placeUs, places] = perSidecar([](const QString& t) { return XMP::readLocation(t).has_value(); });
    const auto [iptcUs, iptcs] = perSidecar([](const QString& t) { return XMP::readIPTC(t).has_value(); });
    const auto [allUs, all] = perSidecar([](const QString& t) {
        // The three answers add up to 0 to 3, and perSidecar counts any sum above 0 as one hit.
        const XMLScan::Index index(t);
        return XMP::read(index).has_value() + XMP::readLocation(index).has_value() + XMP::readIPTC(index).has_value();
    });
    const auto [indexUs, tags] = perSidecar([](const QString& t) { return XMLScan::Index(t).tags().size(); });
    std::printf(
        "one thread, in memory, per sidecar: read %.2f us (%d), readLocation %.2f us (%d), readIPTC %.2f us (%d)\n",
        markUs, marks, placeUs, places, iptcUs, iptcs);
    std::printf("all three over one scan, as readAll takes them: %.2f us (%d); the scan alone: %.2f us\n", allUs, all,
                indexUs);
    (void)tags;
    // Flushed here so that Kelvo's figures show before the slow tools start, even when the output
    // is piped.
    std::fflush(stdout);
    if (kelvoOnly)
        return 0;

    const Timed exiftool = runTool(QStringLiteral("exiftool"), {QStringLiteral("-fast"), QStringLiteral("-XMP:Rating"),
                                                                QStringLiteral("-r"), dir.path()});
    std::printf("exiftool -fast -XMP:Rating -r: %lld ms (%d lines)\n", exiftool.ms, exiftool.lines);
    // exiftool walks the folder itself with -r, while exiv2 is handed the path of each copy.
    const Timed exiv2 =
        runTool(QStringLiteral("exiv2"),
                QStringList{QStringLiteral("-K"), QStringLiteral("Xmp.xmp.Rating"), QStringLiteral("-Pv")} + files);
    std::printf("exiv2 -K Xmp.xmp.Rating -Pv: %lld ms (%d lines)\n", exiv2.ms, exiv2.lines);
    std::fflush(stdout);
    return 0;
}
