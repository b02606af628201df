// A card import with verify on, beside what a careful person does by hand
// with the same files in the same run: `cp` of every file, `sync` of the
// destination, each copy dropped from the page cache and `sha256sum` of the
// copies, so that the checksums are taken from the disk as the import's
// are. Before each side the card's files are dropped from the cache too,
// so both read them from the disk as from a card. Rounds alternate which
// side goes first.
//
// usage: ingest_bench <shoot folder> [work folder on the same disk, default a temporary one] [rounds=2]
// (the bench material's shoot/: 200 RAW + JPEG pairs of 24 MP)

#include "ingest/Ingester.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Drops the files' pages; they are clean (flushed first), so they go.
void dropFromCache(const QStringList& files) {
    for (const QString& file : files) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double kelvoImport(const QString& source, const QString& target, const QStringList& sourceFiles) {
    dropFromCache(sourceFiles);
    IngestProgress progress;
    const double t = now();
    const IngestResult result = Ingester::run(IngestOptions{.source = source,
                                                            .primary = target,
                                                            .folderPattern = QString(),
                                                            .namePattern = QStringLiteral("{name}"),
                                                            .skipExisting = true,
                                                            .verify = true},
                                              progress);
    const double seconds = now() - t;
    if (!result.failed.isEmpty() || !result.verified)
        std::fprintf(stderr, "import problems: %s\n", qPrintable(result.failed.join(QStringLiteral("; "))));
    return seconds;
}

double byHand(const QString& target, const QStringList& sourceFiles) {
    dropFromCache(sourceFiles);
    QDir().mkpath(target);
    const double t = now();
    QStringList cp = sourceFiles;
    cp << target;
    bool ok = runTool(QStringLiteral("cp"), cp);
    ok = ok && runTool(QStringLiteral("sync"), {QStringLiteral("-f"), target});
    const QStringList copies = filesBelow(target);
    dropFromCache(copies);
    ok = ok && runTool(QStringLiteral("sha256sum"), copies);
    const double seconds = now() - t;
    if (!ok)
        std::fprintf(stderr, "cp, sync or sha256sum failed\n");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ingest_bench <shoot folder> [work folder] [rounds=2]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir scratch(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/ingest-bench-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/ingest-bench-XXXXXX"));
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no work folder\n");
        return 1;
    }
    const QStringList sourceFiles = filesBelow(source);
    qint64 bytes = 0;
    for (const QString& file : sourceFiles)
        bytes += QFileInfo(file).size();
    std::printf("%lld files, %.1f MB, verify on\n", static_cast<long long>(sourceFiles.size()), bytes / 1e6);

    double kelvoTotal = 0, handTotal = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString kelvoTarget = scratch.filePath(QStringLiteral("kelvo"));
        const QString handTarget = scratch.filePath(QStringLiteral("hand"));
        double k = 0, h = 0;
        if (round % 2 == 0) {
            k = kelvoImport(source, kelvoTarget, sourceFiles);
            h = byHand(handTarget, sourceFiles);
        } else {
            h = byHand(handTarget, sourceFiles);
            k = kelvoImport(source, kelvoTarget, sourceFiles);
        }
        std::printf("round %d: Kelvo import %.2f s (%.0f MB/s), cp + sync + sha256sum %.2f s (%.0f MB/s)\n", round + 1,
                    k, bytes / 1e6 / k, h, bytes / 1e6 / h);
        kelvoTotal += k;
        handTotal += h;
        QDir(kelvoTarget).removeRecursively();
        QDir(handTarget).removeRecursively();
    }
    const double kelvoRate = bytes * rounds / 1e6 / kelvoTotal;
    const double handRate = bytes * rounds / 1e6 / handTotal;
    std::printf("Kelvo import (SHA-256 read back from the disk): %.0f MB/s\n", kelvoRate);
    std::printf("cp + sync + sha256sum of the dropped copies:   %.0f MB/s\n", handRate);
    std::printf("ratio: %.0f %% (at least 90 %% wanted)\n", 100.0 * kelvoRate / handRate);
    return 0;
}
