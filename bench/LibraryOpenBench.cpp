// Opens a generated folder of 20,000 JPEG photos in 40 folders through the
// Library with a real event loop, and prints when the first batch showed and
// the longest stretch the main thread spent without returning to its loop
// (sampled by a 5 ms timer) until the scan was complete.
//
//   library_open_bench [DIR]   (DIR is created and filled when empty)

#include "library/Assistant.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int photoCount = 20000;
constexpr int folderCount = 40;

void makeTree(const QString& root) {
    for (int f = 0; f < folderCount; ++f) {
        const QString folder = QStringLiteral("%1/%2CANON").arg(root).arg(100 + f);
        QDir().mkpath(folder);
        for (int i = 0; i < photoCount / folderCount; ++i) {
            QFile file(QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(f * 1000 + i, 5, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            file.write("x", 1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int result = 0;
    {
        QTemporaryDir scratch;
        const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.filePath(QStringLiteral("shoot"));
        if (QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
            makeTree(root);

        Settings settings(scratch.filePath(QStringLiteral("settings.json")));
        Library library(settings);
        library.assistant().setAnalyzeAutomatically(false);

        QElapsedTimer clock, beat;
        qint64 firstBatchMs = -1, longestStallMs = 0;
        QTimer sampler;
        sampler.setInterval(5);
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { longestStallMs = std::max(longestStallMs, beat.restart()); });
        QObject::connect(&library, &Library::loadingChanged, [&] {
            if (firstBatchMs < 0 && library.folder().streaming())
                firstBatchMs = clock.elapsed();
            if (!library.folder().isLoading() && clock.isValid())
                app.quit();
        });
        QTimer::singleShot(0, [&] {
            clock.start();
            beat.start();
            sampler.start();
            library.open(root);
        });
        app.exec();
        std::printf(
            "photos %lld, first batch shown after %lld ms, scan complete after %lld ms, "
            "longest main-thread stall %lld ms\n",
            qlonglong(library.folder().photos().size()), qlonglong(firstBatchMs), qlonglong(clock.elapsed()),
            qlonglong(longestStallMs));
        result = firstBatchMs >= 0 ? 0 : 1;
    }
    // The camera-metadata reader stops at its next file once the Library is gone.
    Background::waitForAll(5000);
    return result;
}
