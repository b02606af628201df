// Scans a generated shoot of 20,000 RAW + JPEG photos in 50 folders and sets
// the time against a plain recursive listing of the same tree in the same run.
//
//   scan_bench [DIR]    (DIR is created and filled when empty; default: a temp folder)

#include "model/PhotoScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr int photoCount = 20000;
constexpr int folderCount = 50;

void makeTree(const QString& root) {
    for (int f = 0; f < folderCount; ++f) {
        const QString folder = QStringLiteral("%1/Day %2/%3CANON").arg(root).arg(f / 10 + 1).arg(100 + f);
        QDir().mkpath(folder);
        for (int i = 0; i < photoCount / folderCount; ++i) {
            const QString base = QStringLiteral("%1/IMG_%2").arg(folder).arg(f * 1000 + i, 5, 10, QLatin1Char('0'));
            for (const char* ext : {".CR3", ".JPG"}) {
                QFile file(base + QLatin1String(ext));
                file.open(QIODevice::WriteOnly);
                file.write("x", 1);
            }
            if (i % 10 == 0) {
                QFile xmp(base + QStringLiteral(".xmp"));
                xmp.open(QIODevice::WriteOnly);
            }
        }
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir temp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    if (QDir(root).isEmpty())
        makeTree(root);

    std::vector<double> scanMs, listMs, walkMs, buildMs;
    qsizetype photos = 0;
    size_t files = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.toStdString()))
            files += e.is_regular_file() ? 1 : 0;
        listMs.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        ScanProgress progress;
        PhotoScanner::walk(root, progress);
        walkMs.push_back(t.nsecsElapsed() / 1e6);
        QElapsedTimer b;
        b.start();
        // The result is kept past the clock, as the library keeps it; freeing
        // it is not part of a scan.
        const PhotoScanner::ScanResult result = PhotoScanner::build(progress.takePending());
        buildMs.push_back(b.nsecsElapsed() / 1e6);
        scanMs.push_back(t.nsecsElapsed() / 1e6);
        photos = result.photos.size();
    }
    const double scan = median(scanMs), list = median(listMs);
    std::printf("tree: %zu files, %lld photos\n", files, (long long)photos);
    std::printf("recursive listing (std::filesystem): %.1f ms (median of 7)\n", list);
    std::printf("PhotoScanner::scan: %.1f ms (median of 7; walk %.1f, build %.1f)\n", scan, median(walkMs),
                median(buildMs));
    std::printf("ratio: %.2fx\n", scan / list);
    return 0;
}
