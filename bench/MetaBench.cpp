// Reads the camera metadata of 400 camera files (by default JPEG and RAW of
// 1-4 MB, copies of the real sample files) with PhotoMeta::readFiles, timed beside
// exiv2's command line (one file after the other, the same keys) and
// exiftool -fast over the same files in the same run. The files are read
// once before timing, so all three read from the page cache.
//
//   meta_bench [FIXTURES | FOLDER OF CAMERA FILES] [COUNT]

#include "model/ImageProperties.h"
#include "model/Meta.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The camera files of 1 MB or more in the sample files' JPEG and RAW
// folders, or in the given folder itself when it has neither (a shoot made
// by the bench material script, say).
QStringList sources(const QString& fixtures) {
    QStringList files;
    QStringList dirs{fixtures + QStringLiteral("/jpeg/camera"), fixtures + QStringLiteral("/raw")};
    if (!QFileInfo(dirs[0]).isDir() && !QFileInfo(dirs[1]).isDir())
        dirs = QStringList{fixtures};
    for (const QString& dir : dirs) {
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString suffix = QFileInfo(path).suffix().toLower();
            if (QFileInfo(path).size() >= (1 << 20) && suffix != QLatin1String("xmp") &&
                !suffix.endsWith(QLatin1String("_original")))
                files << path;
        }
    }
    files.sort();
    return files;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds for one run of a program over all files, its output dropped.
double timeTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return -1;
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    ImageProperties::initializeLibraries();
    const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KELVO_FIXTURES);
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 400;
    const QStringList from = sources(fixtures);
    if (from.isEmpty()) {
        std::printf("no camera files of 1 MB or more under %s\n", qPrintable(fixtures));
        return 1;
    }

    QTemporaryDir temp;
    std::vector<ParallelRead::Item> items;
    QStringList paths;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const QString source = from[i % from.size()];
        const QString path = QStringLiteral("%1/%2_%3")
                                 .arg(temp.path())
                                 .arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(source.section(QLatin1Char('/'), -1).replace(QLatin1Char(' '), QLatin1Char('_')));
        QFile::copy(source, path);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        bytes += f.readAll().size();  // into the page cache
        paths << path;
        items.emplace_back(QString::number(i), path);
    }

    const QStringList keys = {"Exif.Image.Make",
                              "Exif.Image.Model",
                              "Exif.Photo.LensModel",
                              "Exif.Photo.BodySerialNumber",
                              "Exif.Photo.ISOSpeedRatings",
                              "Exif.Photo.FNumber",
                              "Exif.Photo.ExposureTime",
                              "Exif.Photo.FocalLength",
                              "Exif.Photo.DateTimeOriginal",
                              "Exif.Photo.DateTimeDigitized",
                              "Exif.Photo.SubSecTimeOriginal"};
    QStringList exiv2Args{"-Pkv"};
    for (const QString& key : keys)
        exiv2Args << "-K" << key;
    exiv2Args << paths;
    QStringList exiftoolArgs{
        "-fast",    "-Make",         "-Model",       "-LensModel",        "-SerialNumber", "-ISO",
        "-FNumber", "-ExposureTime", "-FocalLength", "-DateTimeOriginal", "-CreateDate",   "-SubSecTimeOriginal"};
    exiftoolArgs << paths;

    // Interleaved, so a busy moment of the machine weighs on both alike.
    constexpr int runs = 7;
    std::vector<double> kelvoMs, exiv2Ms;
    int withCamera = 0;
    for (int run = 0; run < runs; ++run) {
        ResultBuffer<PhotoMeta::WithLocation> buffer;
        QElapsedTimer t;
        t.start();
        PhotoMeta::readFiles(
            items, [] { return false; }, [&](PhotoMeta::Batch batch) { buffer.add(batch); });
        buffer.setFinished();
        kelvoMs.push_back(t.nsecsElapsed() / 1e6);
        withCamera = 0;
        for (const auto& result : buffer.take())
            withCamera += result.first.camera.has_value();
        exiv2Ms.push_back(timeTool(QStringLiteral("exiv2"), exiv2Args));
    }
    // One worker, for the cost of a file on its own.
    std::vector<double> singleMs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        ParallelRead::strided<PhotoMeta::WithLocation>(
            items, 1, PhotoMeta::batchSize, &PhotoMeta::read, {}, [](PhotoMeta::Batch) {}, &ImageProperties::beginBatch,
            &ImageProperties::endBatch);
        singleMs.push_back(t.nsecsElapsed() / 1e6);
    }
    const double exiftoolMs = timeTool(QStringLiteral("exiftool"), exiftoolArgs);

    const double kelvo = median(kelvoMs), exiv2 = median(exiv2Ms);
    std::printf("files: %d copies of %lld sample files (JPEG and RAW), %.1f MB, %d with a camera\n", count,
                (long long)from.size(), bytes / 1e6, withCamera);
    std::printf("Kelvo PhotoMeta::readFiles (%d workers): %.1f ms (median of %d)\n",
                std::min(count, PhotoMeta::workerCount), kelvo, runs);
    std::printf("Kelvo on one worker: %.1f ms (median of 3)\n", median(singleMs));
    std::printf("exiv2 -Pkv, %lld keys, one file after the other: %.1f ms (median of %d)\n", (long long)keys.size(),
                exiv2, runs);
    std::printf("exiftool -fast: %.1f ms\n", exiftoolMs);
    std::printf("exiv2 / Kelvo: %.1fx\n", exiv2 / kelvo);
    // Other work on the machine slows the parallel reading most.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s\n", load.readLine().trimmed().constData());
    return 0;
}
