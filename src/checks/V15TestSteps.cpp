/*
 * Opens a real Library on a sample folder, brings its marks to storage and clears what a folder
 * left behind. A section gets its Library from open(), changes marks, and calls settle() before it
 * reads files back. forget() comes last, so that the next run does not start from an old choice.
 */
#include "checks/V15Test.h"

#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Saving.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace V15Test {

QString storageKey(const QString& folder) {
    return QStringLiteral("storage:") + folder;
}

std::unique_ptr<Library> open(const QString& folder, int count) {
    auto library = std::make_unique<Library>(Settings::shared());
    library->open(folder, false);
    Library& lib = *library;
    const auto ready = [&lib, count] {
        return !lib.folder().isLoading() && lib.folder().photos().size() == count && !lib.details().readingMeta();
    };
    // A timeout is recorded here as a failed check, so callers just skip their block on null.
    if (waitUntil(ready, 15))
        return library;
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    check(QStringLiteral("opens %1 with %2 photos").arg(QFileInfo(folder).fileName()).arg(count), false,
          QStringLiteral("%1 photos, loading %2, listed %3 in %4 folders, reading details %5")
              .arg(lib.folder().photos().size())
              .arg(flag(lib.folder().isLoading()))
              .arg(lib.folder().loadingPhotos())
              .arg(lib.folder().loadingFolders())
              .arg(flag(lib.details().readingMeta())));
    return nullptr;
}

void settle(double seconds, Library& library) {
    // The order matters: delayed work runs first, the flush then hands over the writes, and the
    // empty job waits behind them on io.
    runLoop(seconds);
    library.saving().flushStore(true);
    library.storageState().io().sync([] {});
    runLoop(0.1);
}

void forget(const QString& folder) {
    Settings::shared().remove(storageKey(folder));
    if (const auto file = MarkStore::fileURL(MarkStorage::library, folder))
        QFile::remove(*file);
}

std::optional<Photo> named(const Library& library, const QString& prefix) {
    for (const Photo& p : library.folder().photos())
        if (p.name.startsWith(prefix))
            return p;
    return std::nullopt;
}

}  // namespace V15Test
