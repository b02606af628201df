// One photo exported as the export engine does it (decode, scale and convert
// in linear light, metadata, encode), beside libjpeg-turbo's own decode plus
// encode of the same bytes at the same size, in one run.
//
// usage: export_bench <24 MP camera JPEG> [RAW file] [rounds=5]
// (/work-style material: a shoot's IMG_0001.JPG and IMG_0001.CR2)

#include "export/PhotoExporter.h"
#include "imaging/ImageDecoding.h"
#include "model/Model.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Milliseconds from a monotonic clock; only differences between readings are meaningful.
double now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Works on a copy. An even count gives the upper middle value, an empty list 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the work and returns its median time. Whatever the work assigns to captured variables
// survives from the last round, which is how main hands one stage's picture to the next.
double timed(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double t = now();
        work();
        times.push_back(now() - t);
    }
    return median(times);
}

// Builds just enough of a photo for an export. A RAW file is set only as rawURL; the list of files
// holds the JPEG alone.
Photo photoOf(const QString& file, std::optional<QString> raw = std::nullopt) {
    Photo p;
    p.displayURL = file;
    p.rawURL = raw;
    p.files = {file};
    p.name = QFileInfo(file).fileName();
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: export_bench <camera JPEG> [RAW file] [rounds=5]\n");
        // Status 2 marks wrong usage, 1 a file that can't be read or decoded.
        return 2;
    }
    const QString jpeg = QString::fromLocal8Bit(argv[1]);
    const QString raw = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The rounds are read only from the third position. To set them without a RAW file, pass an
    // empty second argument, which skips the RAW part at the end.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QTemporaryDir out;

    ExportOptions o;
    o.format = ExportFormat::jpeg;
    o.quality = 0.85;
    o.resize = ExportResize::longEdge;
    o.longEdge = 2048;
    // Each round exports the same photo into the same folder, so the previous round's file is
    // already there to be overwritten.
    o.ifExists = ExportConflict::replace;

    // The reference: libjpeg-turbo decodes the file at full size and encodes
    // a 2048 px picture (its nearest scaled decode, 1/2 or 3/8) at quality 85.
    QFile f(jpeg);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = f.readAll();
    // Handles and buffers are created within each round, so their cost is part of the reference.
    const double reference = timed(rounds, [&] {
        tjhandle d = tjInitDecompress();
        int w = 0, h = 0, sub = 0, cs = 0;
        tjDecompressHeader3(d, reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), &w, &h, &sub, &cs);
        std::vector<uchar> pixels(size_t(w) * h * 4);
        tjDecompress2(d, reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), pixels.data(), w, w * 4, h,
                      TJPF_RGBX, 0);
        tjDestroy(d);
        // The long edge becomes 2048 and the other side is rounded down: 6000 × 4000 gives 2048 ×
        // 1365.
        const int sw = w * 2048 / std::max(w, h), sh = h * 2048 / std::max(w, h);
        std::vector<uchar> small(size_t(sw) * sh * 4);
        // Each target pixel copies one source pixel without averaging. Row 100 of 1365 takes
        // source row 100 * 4000 / 1365 = 293. The last row, 1364, takes 3997, so the index stays
        // inside the picture.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                std::copy_n(&pixels[(size_t(y * h / sh) * w + size_t(x * w / sw)) * 4], 4,
                            &small[(size_t(y) * sw + x) * 4]);
        tjhandle c = tjInitCompress();
        // A null buffer makes tjCompress2 allocate the output itself, which is why tjFree has to
        // release it.
        uchar* buffer = nullptr;
        unsigned long size = 0;
        tjCompress2(c, small.data(), sw, sw * 4, sh, TJPF_RGBX, &buffer, &size, TJSAMP_420, 85, 0);
        tjFree(buffer);
        tjDestroy(c);
    });

    std::optional<QImage> decoded;
    // A failed decode becomes a null image here, and the check below ends the run on it.
    const double decode = timed(rounds, [&] { decoded = Decode::fullResolution(jpeg).value_or(SourcedImage{}).image; });
    if (!decoded || decoded->isNull())
        return 1;
    std::optional<QImage> converted;
    const double convert = timed(rounds, [&] { converted = PhotoExporter::sRGB(*decoded, 2048, false); });
    // Built once, ahead of the clock. The rounds after it time the encoding with these properties.
    const ExportProperties props = PhotoExporter::properties(jpeg, o, std::nullopt, std::nullopt);
    const double encode = timed(rounds, [&] { (void)PhotoExporter::encode(*converted, props, ExportFormat::jpeg); });
    // The whole export is measured in rounds of its own, not summed from the stages, so the parts
    // need not add up to it exactly.
    const double whole = timed(rounds, [&] {
        (void)PhotoExporter::exportPhoto(photoOf(jpeg), out.path(), std::nullopt, o, std::nullopt, std::nullopt, {});
    });

    std::printf("%d x %d JPEG to 2048 px at quality 85, median of %d:\n", decoded->width(), decoded->height(), rounds);
    std::printf("  export, whole:        %7.1f ms\n", whole);
    std::printf("    decode:             %7.1f ms\n", decode);
    std::printf("    scale and convert:  %7.1f ms\n", convert);
    std::printf("    metadata + encode:  %7.1f ms\n", encode);
    std::printf("  reference (turbojpeg decode, point-sampled scale, encode): %7.1f ms\n", reference);

    // Formats that aren't available here are left out of the report. The others run at most three
    // rounds, and the copied options differ from the JPEG run in format only.
    for (ExportFormat format : {ExportFormat::heic, ExportFormat::png, ExportFormat::tiff}) {
        if (!ExportFormats::isAvailable(format))
            continue;
        ExportOptions other = o;
        other.format = format;
        const double t = timed(std::min(rounds, 3), [&] {
            (void)PhotoExporter::exportPhoto(photoOf(jpeg), out.path(), std::nullopt, other, std::nullopt, std::nullopt,
                                             {});
        });
        std::printf("  export as %-4s:       %7.1f ms\n", qPrintable(ExportFormats::title(format)), t);
    }
    if (!raw.isEmpty()) {
        ExportOptions developed = o;
        developed.developRAW = true;
        const double t = timed(std::min(rounds, 3), [&] {
            (void)PhotoExporter::exportPhoto(photoOf(jpeg, raw), out.path(), std::nullopt, developed, std::nullopt,
                                             std::nullopt, {});
        });
        // A single run rather than a median, as a yardstick for the export that develops the same
        // RAW file.
        const double full = timed(1, [&] { (void)PhotoExporter::developRAW(raw, std::nullopt); });
        std::printf("  RAW developed to 2048 px, whole export: %7.1f ms (full-size develop alone: %.1f ms)\n", t, full);
    }
    return 0;
}
