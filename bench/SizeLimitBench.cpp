// The size-limit search of a full-size export: every photo of a folder
// encoded (HEIC by default) under a limit by PhotoExporter's search, beside
// the plain search it replaced (the wanted quality, 0.3, six halvings), on
// the same pictures in the same run: encodes and seconds a photo, and the
// size each ends at.
//
// usage: size_limit_bench FOLDER [COUNT=6] [MB=2] [heic|jpeg]

#include "export/ExportOptions.h"
#include "export/PhotoExporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the export did before: the wanted quality, then 0.3, then six halvings.
PhotoExporter::Encoded halving(const QImage& picture, ExportProperties props, ExportFormat format, double quality,
                               qint64 maxBytes) {
    int encodes = 0;
    auto at = [&](double q) {
        props.quality = q;
        ++encodes;
        return PhotoExporter::encode(picture, props, format).value();
    };
    QByteArray data = at(quality);
    if (data.size() <= maxBytes)
        return {data, true, encodes};
    QByteArray best = at(0.3);
    if (best.size() > maxBytes)
        return {best, false, encodes};
    double lo = 0.3, hi = quality;
    for (int i = 0; i < 6; ++i) {
        const double mid = (lo + hi) / 2;
        QByteArray tried = at(mid);
        if (tried.size() <= maxBytes) {
            best = tried;
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return {best, true, encodes};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: size_limit_bench FOLDER [COUNT=6] [MB=2] [heic|jpeg]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
    const double mb = argc > 3 ? std::atof(argv[3]) : 2.0;
    const ExportFormat format = argc > 4 && std::strcmp(argv[4], "jpeg") == 0 ? ExportFormat::jpeg : ExportFormat::heic;
    if (!ExportFormats::isAvailable(format)) {
        std::fprintf(stderr, "this build cannot write the format\n");
        return 1;
    }
    const qint64 maxBytes = qint64(mb * 1'000'000);
    QStringList files = folder.entryList({"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files, QDir::Name);
    // Every other photo, so a folder of repeating pictures gives varied ones.
    QStringList chosen;
    for (int i = 0; i < files.size() && chosen.size() < count; i += 1 + files.size() / std::max(1, count))
        chosen << files[i];

    int searchEncodes = 0, halvingEncodes = 0;
    double searchTime = 0, halvingTime = 0;
    std::printf("%-16s %18s %18s\n", "photo", "search", "halving");
    for (const QString& name : chosen) {
        QImageReader reader(folder.filePath(name));
        reader.setAutoTransform(true);
        const QImage picture = reader.read().convertToFormat(QImage::Format_RGBX8888);
        if (picture.isNull())
            continue;
        ExportProperties props;
        double t = now();
        const auto found = PhotoExporter::encodeFittingQuality(picture, props, format, 0.88, maxBytes);
        const double searchSeconds = now() - t;
        t = now();
        const auto old = halving(picture, props, format, 0.88, maxBytes);
        const double halvingSeconds = now() - t;
        if (!found.ok())
            return 1;
        searchEncodes += found.value().encodes;
        halvingEncodes += old.encodes;
        searchTime += searchSeconds;
        halvingTime += halvingSeconds;
        std::printf("%-16s %d enc %5.1f s %5.2f MB   %d enc %5.1f s %5.2f MB\n", qPrintable(name),
                    found.value().encodes, searchSeconds, found.value().data.size() / 1e6, old.encodes, halvingSeconds,
                    old.data.size() / 1e6);
    }
    const int n = std::max<qsizetype>(1, chosen.size());
    std::printf("per photo: search %.2f encodes %.1f s, halving %.2f encodes %.1f s (%.2fx its time)\n",
                double(searchEncodes) / n, searchTime / n, double(halvingEncodes) / n, halvingTime / n,
                halvingTime > 0 ? searchTime / halvingTime : 0.0);
    return 0;
}
