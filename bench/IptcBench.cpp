// Writes IPTC fields to every photo of a copy of a folder of photos with
// other tools' sidecars, through the Library: the time the main thread spends
// in applyIPTC, and the time until every sidecar is written and reported;
// beside it, the reference: the same values written into a second copy with
// XMP::writeIPTC in a plain loop, which is what the I/O queue does per photo.
// Then the same folder with its marks in the library file, where the values
// go into one store write.
//
//   iptc_bench M/sideshoot [COUNT]   (the folder is copied, never written)

#include "library/Assistant.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "library/Saving.h"
#include "library/StorageState.h"
#include "model/XMP.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Copies the first `count` photos (by name) with their sidecars.
int copyFolder(const QString& from, const QString& to, int count) {
    QDir().mkpath(to);
    QStringList photos =
        QDir(from).entryList({QStringLiteral("*.JPG"), QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    photos = photos.mid(0, count);
    for (const QString& name : photos) {
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
        const QString xmp = name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".xmp");
        QFile::copy(from + QLatin1Char('/') + xmp, to + QLatin1Char('/') + xmp);
    }
    return int(photos.size());
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

const IPTCMeta values{.title = QStringLiteral("{name} #{seq}"),
                      .caption = QStringLiteral("Day one in {folder}"),
                      .keywords = {QStringLiteral("bench"), QStringLiteral("Places|Slovenia|Bled")},
                      .creator = QStringLiteral("Ana Novak"),
                      .city = QStringLiteral("Bled")};
const QSet<IPTCField> fields = {IPTCField::title, IPTCField::caption, IPTCField::keywords, IPTCField::creator,
                                IPTCField::city};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: iptc_bench SIDESHOOT [COUNT]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 1000000;
    int result = 0;
    {
        QTemporaryDir scratch;
        const QString viaLibrary = scratch.filePath(QStringLiteral("library"));
        const QString plain = scratch.filePath(QStringLiteral("plain"));
        const int count = copyFolder(source, viaLibrary, wanted);
        copyFolder(source, plain, wanted);

        Settings settings(scratch.filePath(QStringLiteral("settings.json")));
        Library library(settings);
        library.assistant().setAnalyzeAutomatically(false);
        library.open(viaLibrary);
        if (!runUntil([&] { return !library.folder().isLoading(); }, 120000)) {
            std::fprintf(stderr, "the folder did not open\n");
            return 1;
        }
        // The camera-metadata pass that follows an open would share the disk
        // with the writes; it is let finish first.
        runUntil([&] { return !library.details().readingMeta(); }, 300000);
        const QList<Photo> photos = library.folder().photos();

        QElapsedTimer clock;
        clock.start();
        if (!library.photoDetails().applyIPTC(values, fields, true, photos).ok())
            return 1;  // the folder had not loaded: nothing to measure
        const double callMs = double(clock.nsecsElapsed()) / 1e6;
        library.storageState().io().drain();
        runUntil([&] { return library.storageState().lastSaved().has_value(); }, 120000);
        const double writtenMs = double(clock.nsecsElapsed()) / 1e6;
        const bool failed = library.storageState().saveError().has_value();

        // The reference: the same merged values, written one after another.
        QHash<QString, QString> sidecars;
        for (const Photo& p : photos)
            sidecars.insert(p.key(), plain + QLatin1Char('/') + QFileInfo(p.sidecarURL()).fileName());
        clock.restart();
        int plainFailures = 0;
        for (qsizetype i = 0; i < photos.size(); ++i) {
            IPTCMeta merged = library.photoDetails().iptcMeta(photos[i]);  // what the Library wrote for it
            plainFailures += XMP::writeIPTC(merged, sidecars.value(photos[i].key())).ok() ? 0 : 1;
        }
        const double plainMs = double(clock.nsecsElapsed()) / 1e6;

        std::printf("photos %d (sidecars)\n", count);
        std::printf("  applyIPTC on the main thread     %9.1f ms\n", callMs);
        std::printf("  until every sidecar is reported  %9.1f ms%s\n", writtenMs, failed ? "  (failures!)" : "");
        std::printf("  reference, XMP::writeIPTC loop   %9.1f ms%s\n", plainMs, plainFailures ? "  (failures!)" : "");

        // The library file: one store write for the whole batch.
        library.saving().setStorage(MarkStorage::library);
        library.storageState().io().drain();
        runUntil([] { return false; }, 200);
        clock.restart();
        if (!library.photoDetails().applyIPTC(values, fields, true, photos).ok())
            return 1;
        const double storeCallMs = double(clock.nsecsElapsed()) / 1e6;
        library.saving().flushStore(true);
        const double storeMs = double(clock.nsecsElapsed()) / 1e6;
        std::printf("photos %d (library file)\n", count);
        std::printf("  applyIPTC on the main thread     %9.1f ms\n", storeCallMs);
        std::printf("  with the store file written      %9.1f ms\n", storeMs);
        result = failed || plainFailures ? 1 : 0;
        library.closeFolder();
    }
    Background::waitForAll(5000);
    return result;
}
