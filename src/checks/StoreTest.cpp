// The --storetest runner: the store file and sidecar checks that need no
// Library, the card's sample files, and the clean-up of everything the run
// caused (work folder, both library files, both per-folder storage keys).

#include "checks/StoreTest.h"

#include "checks/LightroomSidecar.h"
#include "checks/OwnFolders.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace StoreTest {

namespace {

// Flushes after each line, so that lines already reported are not left in a buffer if a later
// check hangs or crashes.
void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Sets unwritten as well as mark, location and title, because folderFileStore() expects the
// reloaded store to count exactly one unwritten entry.
StoredPhoto sampleEntry() {
    StoredPhoto entry;
    entry.mark = Mark{Flag::pick, 3, LabelColor::blue};
    entry.latitude = 46.05;
    entry.longitude = 14.5;
    IPTCMeta iptc;
    iptc.title = QStringLiteral("Bled");
    entry.iptc = iptc;
    entry.unwritten = true;
    return entry;
}

void folderFileStore(const QString& card, const StoredPhoto& sample, Checks& checks) {
    const std::shared_ptr<MarkStore> store = MarkStore::make(MarkStorage::folderFile, card);
    if (!store) {
        print(QStringLiteral("FAIL folder file store"));
        ++checks.failed;
        return;
    }
    // The caller passes a lower-cased absolute key. The store is expected to cut off the folder,
    // so ".../card/a" becomes the single key "a" in photos.
    const QString key = (card + QStringLiteral("/A")).toLower();
    store->setEntry(key, sample);
    checks.check(QStringLiteral("folder file key is relative"),
                 store->photos.size() == 1 && store->photos.contains(QStringLiteral("a")));

    MarkStoreFile file;
    file.folder = store->folder;
    file.photos = store->photos;
    (void)MarkStore::write(file, store->file);

    // A second store made for the same folder has to get its entry from Kelvo.json, so the
    // comparison tests the file and not the object still in memory.
    const std::shared_ptr<MarkStore> again = MarkStore::make(MarkStorage::folderFile, card);
    const std::optional<StoredPhoto> back = again ? again->entry(key) : std::nullopt;
    checks.check(QStringLiteral("Kelvo.json round-trip"), back && *back == sample);
    checks.check(QStringLiteral("unwritten counted"), again && again->unwrittenCount() == 1);
    // Kelvo.json must be gone before run() takes the card's fingerprint and opens the folder in a
    // Library; otherwise it would count as part of the untouched card.
    QFile::remove(store->file);
}

}  // namespace

void Checks::check(const QString& name, bool ok) {
    print((ok ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name);
    // The conditional yields one of the two counters itself, so exactly one of them goes up per
    // check.
    ++(ok ? passed : failed);
}

void Checks::note(const QString& text) {
    print(QStringLiteral("  ") + text);
}

bool run() {
    QElapsedTimer clock;
    clock.start();
    Checks checks;
    Card card;
    // Upper-case hexadecimal, as the other platforms print a new UUID.
    card.work = QDir::tempPath() + QStringLiteral("/kelvo-storetest-") +
                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    card.folder = card.work + QStringLiteral("/card");
    QDir().mkpath(card.folder);
    // Comes before this function stores or reads any setting. If it fails, the run ends here with
    // only the work folder to delete, and no storage key has been set.
    if (!CheckSupport::useOwnFolders(card.work)) {
        checks.check(QStringLiteral("own settings store"), false);
        QDir(card.work).removeRecursively();
        return false;
    }

    const StoredPhoto sample = sampleEntry();
    folderFileStore(card.folder, sample, checks);

    // location() is an optional inside an optional: an empty outer one means never set, while a
    // filled outer one with nothing inside means the user removed the location. noLocation selects
    // the second state.
    StoredPhoto nothing;
    StoredPhoto removed;
    removed.noLocation = true;
    const auto removedAt = removed.location();
    checks.check(QStringLiteral("removed location kept apart from never set"),
                 removedAt.has_value() && !removedAt->has_value() && !nothing.location().has_value());

    const QString damaged = card.work + QStringLiteral("/damaged");
    QDir().mkpath(damaged);
    (void)FileSystem::writeAtomically(damaged + QStringLiteral("/Kelvo.json"), QByteArrayLiteral("{ not json"));
    // Unreadable JSON must still give a store object, one that carries loadError and no photos, so
    // a null store fails this check too.
    const std::shared_ptr<MarkStore> broken = MarkStore::make(MarkStorage::folderFile, damaged);
    checks.check(QStringLiteral("damaged Kelvo.json reported, not loaded"),
                 broken && broken->loadError.has_value() && broken->photos.isEmpty());

    // Starts from an existing sidecar and writes the sample over it. The mark, location and title
    // must appear in the text while the develop setting that was already there survives.
    const QString lr = card.work + QStringLiteral("/LR.xmp");
    (void)FileSystem::writeAtomically(lr, QByteArray(lightroomSidecar));
    (void)XMP::writeStored(sample, lr);
    const QString edited = XMP::readText(lr).value_or(QString());
    checks.check(QStringLiteral("stored marks into Lightroom sidecar"),
                 XMP::read(edited) == std::optional(Mark{Flag::pick, 3, LabelColor::blue}));
    checks.check(QStringLiteral("develop settings kept"),
                 edited.contains(QStringLiteral("crs:Exposure2012=\"+0.35\"")));
    const auto iptc = XMP::readIPTC(edited);
    checks.check(QStringLiteral("location and title written"),
                 XMP::readLocation(edited).has_value() && iptc && iptc->title == QStringLiteral("Bled"));

    // The mark is present but holds only defaults, which is different from no mark at all. Neither
    // case is a reason to create a sidecar file.
    StoredPhoto empty;
    empty.mark = Mark{};
    const QString none = card.work + QStringLiteral("/None.xmp");
    (void)XMP::writeStored(empty, none);
    checks.check(QStringLiteral("no sidecar made for nothing"), !QFileInfo::exists(none));

    for (const char* name : {"A", "B", "C"})
        writeJPEG(card.folder + u'/' + QLatin1String(name) + QStringLiteral(".JPG"));
    (void)FileSystem::writeAtomically(card.folder + QStringLiteral("/B.xmp"), QByteArray(lightroomSidecar));
    // Taken after the last sample file is written and before the Library opens the folder. Later
    // comparisons rest on it, so a sample file added below this line would show up as a change to
    // the card.
    card.before = fingerprint(card.folder);

    cardThroughLibrary(card, checks);

    // Only what this run made: its own keys and files, then its own folder.
    Settings& settings = Settings::shared();
    // Stays empty when the card part returned before its GPX stage, and then there is no key or
    // library file to remove.
    if (!card.gpxFolder.isEmpty()) {
        settings.remove(QStringLiteral("storage:") + card.gpxFolder);
        if (const auto file = MarkStore::fileURL(MarkStorage::library, card.gpxFolder))
            QFile::remove(*file);
    }
    if (card.cardLibraryFile)
        QFile::remove(*card.cardLibraryFile);
    settings.remove(QStringLiteral("storage:") + card.folder);
    // Settings are flushed while the work folder still exists, since that folder was given to
    // useOwnFolders().
    settings.flush();
    QDir(card.work).removeRecursively();

    print(QStringLiteral("\n%1 passed, %2 failed (%3 s)")
              .arg(checks.passed)
              .arg(checks.failed)
              .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
    return checks.allPassed();
}

}  // namespace StoreTest
