// Display, thumbnail and RAW-preview decodes beside libjpeg-turbo's own
// scaled decode of the same bytes, in one process and one run, so the ratios
// compare like with like.
//
// usage: decode_bench <camera JPEG> <RAW file with a large preview> [rounds=15]
// (scripts/make-bench-material.sh makes 24 MP material: base24.jpg and base.cr2)

#include "imaging/EmbeddedJPEG.h"
#include "imaging/ImageDecoding.h"
#include "imaging/ImagePipeline.h"
#include "platform/FileReader.h"

#include <QCoreApplication>
#include <QFile>

#include <turbojpeg.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Milliseconds on a clock that never steps back. Only the difference between two readings means
// anything.
double now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy, so the samples in each Pair stay in round order. An even count yields the
// upper middle value, an empty list 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The count covers the whole process since its start, so callers subtract an earlier reading.
// Minor faults are pages mapped in without disk access.
long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// The scaling factor of libjpeg-turbo nearest to target / longEdge.
tjscalingfactor nearestFactor(int longEdge, double target) {
    // For a 6000 px edge and a target of 2764 the wanted ratio is 0.461; 1/2 is 0.039 away and 3/8
    // is 0.086 away, so 1/2 wins. The strict comparison keeps the first of two equally near
    // factors. The table belongs to the library and must not be freed.
    int n = 0;
    const tjscalingfactor* all = tjGetScalingFactors(&n);
    tjscalingfactor best{1, 1};
    double bestDistance = 1e9;
    for (int i = 0; i < n; ++i) {
        const double d = std::abs(double(all[i].num) / all[i].denom - target / longEdge);
        if (d < bestDistance) {
            bestDistance = d;
            best = all[i];
        }
    }
    return best;
}

// libjpeg-turbo alone: header, buffer, scaled decode of bytes already in memory.
double turboDecode(tjhandle h, const unsigned char* data, unsigned long size, tjscalingfactor f) {
    // The clock starts before the header is parsed and the buffer allocated, so both count towards
    // the reference.
    const double t0 = now();
    int w = 0, hgt = 0, sub = 0, cs = 0;
    tjDecompressHeader3(h, data, size, &w, &hgt, &sub, &cs);
    // tjDecompress2 is given no factor; it derives one from the requested width and height.
    // TJSCALED rounds up just as the library does, which makes the request match the factor
    // exactly. At 1/2, 6000 × 4000 gives 3000 × 2000, a buffer of 24 MB at four bytes a pixel.
    const int sw = TJSCALED(w, f), sh = TJSCALED(hgt, f);
    std::vector<unsigned char> out(size_t(sw) * sh * 4);
    tjDecompress2(h, data, size, out.data(), sw, sw * 4, sh, TJPF_BGRX, 0);
    return now() - t0;
}

// One row of the report: two pieces of work on the same material and their times in milliseconds.
// Entries at the same index of a and b come from the same round.
struct Pair {
    const char* name;
    std::function<void()> ours, reference;
    std::vector<double> a, b;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::printf("usage: decode_bench <camera JPEG> <RAW file with a large preview> [rounds]\n");
        return 1;
    }
    const QString jpegPath = QString::fromLocal8Bit(argv[1]), rawPath = QString::fromLocal8Bit(argv[2]);
    // Text that isn't a number reads as 0 and is raised to 1, so the medians have at least one
    // sample.
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 15;
    const int m = 2764;  // the display size without a screen

    QFile jf(jpegPath);
    if (!jf.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray jpeg = jf.readAll();
    const auto raw = FileBytes::open(rawPath);
    if (!raw)
        return 1;
    const auto candidate = EmbeddedJPEG::largest(raw->bytes());
    // The preview's byte range has to be loaded before the copy below reads it through data().
    if (!candidate || !raw->bytes().load(size_t(candidate->range.start), size_t(candidate->range.length())))
        return 1;
    // This constructor copies the bytes, so the reference decodes from a buffer of its own.
    const QByteArray preview(reinterpret_cast<const char*>(raw->bytes().data() + candidate->range.start),
                             qsizetype(candidate->range.length()));

    // Only the dimensions are needed here, to choose the scaling factor for the camera JPEG.
    const auto jpegHeader = readJPEGHeader(
        Bytes(reinterpret_cast<const std::uint8_t*>(jpeg.constData()), size_t(jpeg.size())), {0, jpeg.size()});
    if (!jpegHeader)
        return 1;
    const int jpegEdge = std::max(jpegHeader->width, jpegHeader->height);
    const tjscalingfactor displayFactor = nearestFactor(jpegEdge, m);
    const tjscalingfactor previewFactor = nearestFactor(candidate->longSide(), m);
    const tjscalingfactor eighth{1, 8};
    // One handle serves every reference decode, so its creation stays out of the measured times.
    // The calls run one after another on this thread.
    tjhandle h = tjInitDecompress();
    // Borrowed pointers: jpeg and preview must stay alive and unchanged while the pairs below can
    // still run.
    const auto* jp = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto* pp = reinterpret_cast<const unsigned char*>(preview.constData());

    std::printf("material: %s %dx%d (%lld bytes); %s preview %dx%d (%lld bytes)\n", argv[1], jpegHeader->width,
                jpegHeader->height, (long long)jpeg.size(), argv[2], candidate->width, candidate->height,
                (long long)preview.size());
    std::printf("reference factors: display %d/%d, RAW preview %d/%d, thumbnail 1/8\n", displayFactor.num,
                displayFactor.denom, previewFactor.num, previewFactor.denom);

    // The first function of each pair starts from a path, the second from bytes already in memory,
    // so any file access counts on the first side only. The two thumbnail rows share one
    // reference, the 1/8 decode, which turns 6000 px into 750 px. The lambdas capture main's
    // locals by reference and must not outlive them.
    std::vector<Pair> pairs = {
        {"display decode, camera JPEG", [&] { (void)Decode::display(jpegPath, m); },
         [&] { (void)turboDecode(h, jp, (unsigned long)jpeg.size(), displayFactor); }},
        {"display decode, RAW preview", [&] { (void)Decode::display(rawPath, m); },
         [&] { (void)turboDecode(h, pp, (unsigned long)preview.size(), previewFactor); }},
        {"thumbnail from the image (400 px)", [&] { (void)Decode::full(jpegPath, ImagePipeline::thumbMaxPixel); },
         [&] { (void)turboDecode(h, jp, (unsigned long)jpeg.size(), eighth); }},
        {"thumbnail decode as used (400 px)", [&] { (void)Decode::thumb(jpegPath, ImagePipeline::thumbMaxPixel); },
         [&] { (void)turboDecode(h, jp, (unsigned long)jpeg.size(), eighth); }},
    };
    for (Pair& p : pairs) {
        p.ours();  // warm the page cache and the thread's decoder
        p.reference();
    }
    // Rounds are the outer loop and both sides run back to back, so a slow spell of the machine
    // falls on all rows and both sides rather than on one of them.
    for (int r = 0; r < rounds; ++r)
        for (Pair& p : pairs) {
            double t0 = now();
            p.ours();
            p.a.push_back(now() - t0);
            t0 = now();
            p.reference();
            p.b.push_back(now() - t0);
        }
    for (const Pair& p : pairs) {
        const double a = median(p.a), b = median(p.b);
        // A ratio below 1 means the first side was faster: 30 ms against 40 ms prints 0.75.
        std::printf("%-36s ours %7.2f ms | libjpeg-turbo %7.2f ms | ratio %.2f\n", p.name, a, b, a / b);
    }

    // Finding the preview: open the file, walk its structure, read the frame
    // header; the blocks read show that the sensor data is never read.
    std::vector<double> find;
    long faults = 0;
    std::int64_t bytesRead = 0;
    // At least 50 searches, even when fewer decode rounds were asked for. Each opens the file
    // afresh, so the cost of opening is in every sample.
    for (int r = 0; r < std::max(rounds, 50); ++r) {
        // The fault counter is read outside the clocked span, so the system call doesn't add to
        // the time.
        const long f0 = minorFaults();
        const double t0 = now();
        const auto file = FileBytes::open(rawPath);
        const auto c = file ? EmbeddedJPEG::largest(file->bytes()) : std::nullopt;
        find.push_back(now() - t0);
        // Keeps the worst round for the faults, while the bytes read are those of the last round.
        faults = std::max(faults, minorFaults() - f0);
        bytesRead = file ? file->bytesLoaded() : 0;
        if (!c)
            return 1;
    }
    std::printf(
        "find the RAW preview (open, read, walk): median %.3f ms, max %.3f ms, %lld of %lld bytes read, "
        "at most %ld pages touched\n",
        median(find), *std::max_element(find.begin(), find.end()), (long long)bytesRead, (long long)raw->size(),
        faults);
    // Nothing calls the reference functions after this point, so the handle they share can go.
    tjDestroy(h);
    return 0;
}
