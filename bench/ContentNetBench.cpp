// Times the content network per photo: labels and feature print from one
// pass over the working image (at most 1024 pixels), beside the decode of that
// working image in the same run. Then the same photos on two threads at once,
// as the analysis runs them, for the throughput.
//
//   content_bench [FOLDER...] [ROUNDS=3]
//   (by default the sample camera JPEGs and the sample shoot's JPEGs)

#include "assist/ContentNet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Decodes a photo as the network's input. The header's size decides the scaling before any pixel
// is read, so the decoder can shrink while it decodes. A file that can't be read comes back as a
// null image, which main skips.
QImage working(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // size() is the stored size, before the automatic rotation. The square box makes that
    // harmless, since the long side meets the same limit either way: 6000 × 4000 becomes 1024 ×
    // 682. Smaller photos keep their size, as do files whose size is unknown (-1 × -1).
    if (std::max(size.width(), size.height()) > 1024)
        reader.setScaledSize(size.scaled(1024, 1024, Qt::KeepAspectRatio));
    return reader.read();
}

// Takes a copy, so the caller's list keeps its order. With an even count it returns the upper of
// the two middle values.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList folders;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        bool number = false;
        // An argument that parses whole as an integer sets the rounds, and the last such one wins;
        // everything else is a folder. A folder named 2024 therefore has to be given as ./2024.
        const int n = QString::fromLocal8Bit(argv[i]).toInt(&number);
        if (number)
            rounds = std::max(1, n);
        else
            folders << QString::fromLocal8Bit(argv[i]);
    }
    if (folders.isEmpty())
        folders << QStringLiteral(KELVO_FIXTURES "/jpeg/camera")
                << QStringLiteral(KELVO_FIXTURES "/shoot/DCIM/101NIKON");

    QStringList files;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }

    QElapsedTimer clock;
    clock.start();
    const ContentNet& net = ContentNet::shared();
    std::printf("model load: %.1f ms\n", double(clock.nsecsElapsed()) / 1e6);
    if (!net.isAvailable()) {
        std::printf("%s\n", qPrintable(net.problem()));
        return 1;
    }

    std::vector<QImage> images;
    std::vector<double> decodeMs, netMs;
    std::printf("%-28s %10s %10s  labels\n", "photo", "decode ms", "net ms");
    for (const QString& file : files) {
        std::vector<double> decodes, passes;
        QImage image;
        std::optional<ContentNet::Result> result;
        // There is at least one round, so image and result hold the last round's outcome when the
        // loop ends.
        for (int r = 0; r < rounds; ++r) {
            clock.restart();
            image = working(file);
            decodes.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            result = net.run(image);
            passes.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        // A failed photo enters none of the three lists, so it affects neither the medians nor the
        // threaded run.
        if (image.isNull() || !result)
            continue;
        images.push_back(image);
        decodeMs.push_back(median(decodes));
        netMs.push_back(median(passes));
        QStringList labels;
        for (auto it = result->labels.begin(); it != result->labels.end(); ++it)
            labels << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 2);
        labels.sort();
        std::printf("%-28s %10.1f %10.1f  %s\n", qPrintable(QFileInfo(file).fileName()), decodeMs.back(), netMs.back(),
                    qPrintable(labels.join(QStringLiteral(", "))));
    }
    // Also keeps the per-photo division below from dividing by zero.
    if (images.empty())
        return 1;
    std::printf("median per photo: net %.1f ms, working-image decode %.1f ms (reference)\n", median(netMs),
                median(decodeMs));

    // Two workers taking alternate photos.
    clock.restart();
    std::vector<std::thread> workers;
    // w is captured by value because the loop goes on changing it. Worker 0 takes photos 0, 2, 4
    // and worker 1 takes 1, 3, 5; both only read the shared images.
    for (size_t w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r)
                for (size_t k = w; k < images.size(); k += 2)
                    net.run(images[k]);
        });
    // Joining comes before the clock is read, so the time runs until the slower worker is done.
    for (std::thread& t : workers)
        t.join();
    const double both = double(clock.nsecsElapsed()) / 1e6;
    // Wall time is divided by all passes of both workers: 10 photos in 3 rounds are 30 passes, so
    // 600 ms gives 20 ms per photo.
    std::printf("two threads: %.1f ms per photo (%zu passes in %.0f ms), one thread: %.1f ms per photo\n",
                both / double(images.size() * size_t(rounds)), images.size() * size_t(rounds), both, median(netMs));
    return 0;
}
