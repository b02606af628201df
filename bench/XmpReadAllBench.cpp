// Reads a folder of other tools' sidecars with XMP::readAll, timed beside
// exiftool and exiv2 reading the rating of the same files in the same run.
//
//   xmp_readall_bench [count (10000)] [fixtures folder]
//
// The files are copies of the sidecars between 2 and 8 KB in the fixtures;
// they are read once before timing, so every figure is parsing, not disk.

#include "model/Model.h"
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

struct Timed {
    qint64 ms = -1;
    int lines = 0;
};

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
    const int count = args.size() > 1 ? args[1].toInt() : 10000;
    const QString fixtures = args.size() > 2 ? args[2] : QStringLiteral(KELVO_FIXTURES);

    QStringList sources;
    QDirIterator it(fixtures + QStringLiteral("/xmp"), {QStringLiteral("*.xmp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const qint64 size = QFileInfo(f).size();
        if (size >= 2048 && size <= 8192)
            sources.append(f);
    }
    sources.sort();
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

    const Timed exiftool = runTool(QStringLiteral("exiftool"), {QStringLiteral("-fast"), QStringLiteral("-XMP:Rating"),
                                                                QStringLiteral("-r"), dir.path()});
    std::printf("exiftool -fast -XMP:Rating -r: %lld ms (%d lines)\n", exiftool.ms, exiftool.lines);
    const Timed exiv2 =
        runTool(QStringLiteral("exiv2"),
                QStringList{QStringLiteral("-K"), QStringLiteral("Xmp.xmp.Rating"), QStringLiteral("-Pv")} + files);
    std::printf("exiv2 -K Xmp.xmp.Rating -Pv: %lld ms (%d lines)\n", exiv2.ms, exiv2.lines);
    std::fflush(stdout);
    return 0;
}
