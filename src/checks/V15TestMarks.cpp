// --v15test marks: mark storage at its edges, driven through real Library
// objects on sample folders.

#include "checks/FolderFingerprint.h"
#include "checks/LightroomSidecar.h"
#include "checks/V15Test.h"
#include "library/StorageState.h"

#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace V15Test {

namespace {

// Shared by the photos sample() makes, so capture time cannot tell them apart; the checks find a
// photo by name or by id instead.
const QString sampleDate = QStringLiteral("2026:12:07 11:45:25");

// Takes the full path, sub-folder included, since the blocks call it before anything else has made
// their folders.
void sample(const QString& file) {
    photo(file, sampleDate, std::nullopt, 600, 400);
}

// Puts the folder's own choice in the settings under the key that forget() removes. It has to run
// before open(), because the block then expects the Library to come up in that mode.
void choose(const QString& folder, MarkStorage storage) {
    Settings::shared().set(storageKey(folder), toString(storage));
}

// Makes a store of its own instead of asking the Library, so the answer shows what reached storage
// and not what the Library holds in memory. Call settle() or drain the io queue first. The result
// is empty both when no store can be made and when the photo has no entry.
std::optional<StoredPhoto> stored(MarkStorage storage, const QString& folder, const Photo& photo) {
    const auto store = MarkStore::make(storage, folder);
    return store ? store->entry(photo.key()) : std::nullopt;
}

// Returns -1 when no store can be made, which keeps that case apart from a store with 0 photos in
// a check that fails.
int storedCount(MarkStorage storage, const QString& folder) {
    const auto store = MarkStore::make(storage, folder);
    return store ? int(store->photos.size()) : -1;
}

// Empty both for a file that cannot be read and for text in which XMP::read finds no mark. Callers
// choose what that means: block 2 takes it as a cleared rating, block 1 as a failure.
std::optional<Mark> sidecarMark(const QString& file) {
    const auto text = XMP::readText(file);
    return text ? XMP::read(*text) : std::nullopt;
}

// The list is taken by value, so the quotes are added to a copy and the caller's list stays as it
// was. Two items a and b come out as ["a", "b"].
QString quoted(QStringList items) {
    for (QString& i : items)
        i = QLatin1Char('"') + i + QLatin1Char('"');
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Used for the detail text of a check, so a missing mark gets a word of its own and differs from
// an empty mark with 0 stars.
QString markText(const std::optional<Mark>& mark) {
    if (!mark)
        return QStringLiteral("nil");
    return QStringLiteral("%1, %2 stars, label %3")
        .arg(toString(mark->flag))
        .arg(mark->stars)
        .arg(mark->color ? toString(*mark->color) : QStringLiteral("none"));
}

// An entry can exist without a mark, so both levels are tested before the flag. A missing entry, a
// missing mark and another flag all give false.
bool hasFlag(const std::optional<StoredPhoto>& entry, Flag flag) {
    return entry && entry->mark && entry->mark->flag == flag;
}

// Tagging every marked photo and placing photos on the map belong to the
// library features that land after the storage work; until then the block
// says so instead of passing for what it did not do.
template <typename L>
bool writeAllFinderTags(L& lib) {
    // The test depends on L, so a Library without this method still compiles and the function
    // returns false. Outside a template the missing member would be a compile error.
    if constexpr (requires { lib.writeAllFinderTags(); }) {
        lib.writeAllFinderTags();
        return true;
    }
    return false;
}

template <typename L>
bool place(L& lib, const QStringList& keys, const GeoPoint& point) {
    // True means that the call was made, not that a location was stored. False lets the caller
    // report the check as not run.
    if constexpr (requires { lib.places().place(keys, point); }) {
        lib.places().place(keys, point);
        return true;
    }
    return false;
}

// What the desktop session does when the application quits: the signal
// every part that must save before the end listens to.
void quitting() {
    // Invoked by name, because the signal is private to Qt and cannot be emitted from here. Slots
    // connected directly have run when this returns, and the application itself does not quit, so
    // the later blocks can go on.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, "aboutToQuit", Qt::DirectConnection);
}

// Replaces the permission bits instead of adding to them. The error code overload keeps a failure
// from throwing, and the failure is not reported.
void setMode(const QString& folder, std::filesystem::perms perms) {
    std::error_code ec;
    std::filesystem::permissions(QFile::encodeName(folder).toStdString(), perms, ec);
}

}  // namespace

// The blocks build on each other and must keep their order: 1 to 4 use one folder, which block 3
// renames, and block 9 copies the photo that block 8 made. Settings are shared by the whole
// process, so each switch is turned off again and each folder is forgotten at the end.
void marks(const QString& dir) {
    QDir().mkpath(dir);
    Settings& settings = Settings::shared();
    const QString shoot = dir + QStringLiteral("/shoot");
    const QString renamed = dir + QStringLiteral("/shoot-renamed");
    const QString damaged = dir + QStringLiteral("/damaged");
    const QString locked = dir + QStringLiteral("/locked");
    const QString tags = dir + QStringLiteral("/tags");
    const QString quick = dir + QStringLiteral("/quick");
    const QString many = dir + QStringLiteral("/many");

    // Block 1: Kelvo.json beside an older sidecar.
    sample(shoot + QStringLiteral("/A.jpg"));
    // B lies one folder down so that its key has to carry a path, and it gets an older sidecar
    // with 2 stars to compete with Kelvo.json.
    sample(shoot + QStringLiteral("/day2/B.jpg"));
    (void)FileSystem::writeAtomically(shoot + QStringLiteral("/day2/B.xmp"), QByteArray(StoreTest::lightroomSidecar));
    choose(shoot, MarkStorage::folderFile);
    // Taken after the sidecar is written and before the Library opens, so any file the Library
    // adds or changes makes a difference to it.
    const auto f0 = StoreTest::fingerprint(shoot);
    if (auto lib = open(shoot, 2)) {
        const auto a = named(*lib, QStringLiteral("A")), b = named(*lib, QStringLiteral("B"));
        check(QStringLiteral("Kelvo.json mode chosen"), lib->storageState().storage() == MarkStorage::folderFile);
        if (a && b) {
            // B already has 2 stars from its sidecar, and setting the same number again clears
            // them. That is why an empty mark is expected below.
            lib->select(b->id);
            lib->setStars(2);
            // A is changed last, so the undo further down takes back A's label and leaves B's
            // stars alone.
            lib->select(a->id);
            lib->setColor(LabelColor::green);
            settle(0.4, *lib);
            const auto store = MarkStore::make(MarkStorage::folderFile, shoot);
            QStringList keys = store ? store->photos.keys() : QStringList();
            // Sorted for the detail text alone; the lookup does not need any order.
            std::sort(keys.begin(), keys.end());
            // The key is the path below the opened folder, in lower case and without the suffix:
            // day2/B.jpg becomes day2/b.
            check(QStringLiteral("sub-folder key is relative"), keys.contains(QStringLiteral("day2/b")), quoted(keys));
            const auto sb = stored(MarkStorage::folderFile, shoot, *b);
            // The entry must be there with an empty mark. If it were dropped, nothing would say
            // that the stars were cleared, and the 2 stars in the sidecar would count again when
            // block 2 opens the folder.
            check(QStringLiteral("cleared stars stored as a mark"), sb && sb->mark && sb->mark->isEmpty());
            auto now = StoreTest::fingerprint(shoot);
            // With the one file that may change taken out, the rest must equal the earlier
            // fingerprint, so a new sidecar for A would fail the check too.
            now.remove(QStringLiteral("Kelvo.json"));
            check(QStringLiteral("only Kelvo.json changed"), now == f0);
            const auto old = sidecarMark(shoot + QStringLiteral("/day2/B.xmp"));
            check(QStringLiteral("old sidecar untouched"), old && old->stars == 2);
            lib->undo();
            settle(0.4, *lib);
            const auto undone = stored(MarkStorage::folderFile, shoot, *a);
            // Undo leaves A's entry in place with an empty mark, so a missing entry counts as a
            // failure here.
            check(QStringLiteral("undo reaches Kelvo.json"), undone && undone->mark && undone->mark->isEmpty());
            lib->redo();
            settle(0.4, *lib);
            const auto redone = stored(MarkStorage::folderFile, shoot, *a);
            check(QStringLiteral("redo reaches Kelvo.json"),
                  redone && redone->mark && redone->mark->color == LabelColor::green);
        }
        lib->closeFolder();
    }

    // Block 2: the same folder opened again.
    if (auto lib = open(shoot, 2)) {
        const auto a = named(*lib, QStringLiteral("A")), b = named(*lib, QStringLiteral("B"));
        if (a && b) {
            check(QStringLiteral("cleared stars win over the old sidecar"), lib->mark(b->id).stars == 0);
            // Writes the marks of the current store out as sidecars. Until this call B.xmp still
            // holds 2 stars, which is what makes the next check mean something.
            if (const auto store = lib->storageState().store())
                lib->writeSidecars(store);
            settle(0.6, *lib);
            const auto bm = sidecarMark(shoot + QStringLiteral("/day2/B.xmp"));
            // Both ways of clearing are accepted: a sidecar in which no mark is found, and a mark
            // with 0 stars.
            check(QStringLiteral("Write XMP Sidecars clears the old rating"), !bm || bm->stars == 0);
            // Looks at the raw text, because a Mark carries no develop settings and could not show
            // that they were lost.
            const auto text = XMP::readText(shoot + QStringLiteral("/day2/B.xmp"));
            check(QStringLiteral("Write XMP Sidecars keeps develop settings"),
                  text && text->contains(QLatin1String("crs:Exposure2012")));
            const auto am = sidecarMark(shoot + QStringLiteral("/A.xmp"));
            check(QStringLiteral("label written for A"), am && am->color == LabelColor::green);
        }
        lib->closeFolder();
    }

    // Block 3: the folder moved with its Kelvo.json.
    QDir().rename(shoot, renamed);
    // Block 2 wrote this sidecar with A's green label. With it gone, the label can come from
    // Kelvo.json alone in this block, and block 4 can expect no label at all in sidecar mode.
    QFile::remove(renamed + QStringLiteral("/A.xmp"));
    // The settings key contains the full path, so the choice made for the old path does not apply
    // here and the mode has to come from the file.
    if (auto lib = open(renamed, 2)) {
        check(QStringLiteral("moved folder: Kelvo.json found by itself"),
              lib->storageState().storage() == MarkStorage::folderFile);
        const auto a = named(*lib, QStringLiteral("A"));
        check(QStringLiteral("moved folder: marks still there"), a && lib->mark(a->id).color == LabelColor::green);
        lib->closeFolder();
    }

    // Block 4: the folder's own choice wins.
    choose(renamed, MarkStorage::sidecars);
    if (auto lib = open(renamed, 2)) {
        check(QStringLiteral("the folder's own choice wins over Kelvo.json"),
              lib->storageState().storage() == MarkStorage::sidecars);
        const auto a = named(*lib, QStringLiteral("A"));
        const QString sidecar = renamed + QStringLiteral("/A.xmp");
        // Hidden files are listed as well, so the detail text shows everything that could have
        // given A its label.
        QStringList files = QDir(renamed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        // A must be listed: a photo that went missing would pass unseen.
        check(QStringLiteral("Kelvo.json ignored then"), a && !lib->mark(a->id).color,
              QStringLiteral("storage %1, A.xmp exists %2, sidecar says %3, files %4")
                  .arg(toString(lib->storageState().storage()))
                  .arg(QFile::exists(sidecar) ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(markText(sidecarMark(sidecar)))
                  .arg(quoted(files)));
        lib->closeFolder();
    }

    // Block 5: a damaged Kelvo.json.
    sample(damaged + QStringLiteral("/D.jpg"));
    (void)FileSystem::writeAtomically(damaged + QStringLiteral("/Kelvo.json"), QByteArrayLiteral("{ broken"));
    // No choice is stored for this folder, so the mode has to follow from the file being there,
    // even though its text cannot be parsed.
    if (auto lib = open(damaged, 1)) {
        check(QStringLiteral("damaged Kelvo.json: that mode is kept"),
              lib->storageState().storage() == MarkStorage::folderFile);
        check(QStringLiteral("damaged Kelvo.json: reported"), lib->storageState().saveError().has_value(),
              lib->storageState().saveError().value_or(QString()));
        const auto d = named(*lib, QStringLiteral("D"));
        // Nothing is selected first: the folder holds one photo, and the pick is expected on that
        // one.
        lib->togglePick();
        settle(0.4, *lib);
        QFile file(damaged + QStringLiteral("/Kelvo.json"));
        // Compares the exact bytes. A file that is gone cannot be opened and fails the check as
        // well.
        check(QStringLiteral("damaged Kelvo.json: not overwritten"),
              file.open(QIODevice::ReadOnly) && file.readAll() == "{ broken");
        check(QStringLiteral("damaged Kelvo.json: no sidecar written either"),
              !QFile::exists(damaged + QStringLiteral("/D.xmp")));
        // The pick could not be saved in the damaged file, so finding it in the library afterwards
        // shows that the move takes the marks from memory.
        lib->setStorage(MarkStorage::library);
        lib->storageState().io().drain();  // the new file is written on io, behind what was queued
        check(QStringLiteral("damaged Kelvo.json: can move to the library"),
              lib->storageState().storage() == MarkStorage::library && d &&
                  hasFlag(stored(MarkStorage::library, damaged, *d), Flag::pick));
        lib->closeFolder();
    }

    // Block 6: a read-only folder.
    sample(locked + QStringLiteral("/L.jpg"));
    choose(locked, MarkStorage::folderFile);
    // 0555 takes the write permission from the owner too. It comes after the sample is written,
    // since no file could be added afterwards.
    setMode(locked, std::filesystem::perms(0555));
    if (::geteuid() == 0) {
        // Permission bits do not stop root, so the check would fail for the
        // wrong reason; CI runs the modes as an ordinary user.
        for (const char* name : {"read-only folder: error shown", "read-only folder: mark kept on screen"})
            notRun(QString::fromLatin1(name), QStringLiteral("permissions do not stop root"),
                   QStringLiteral("skipped as root"));
    } else if (auto lib = open(locked, 1)) {
        lib->togglePick();
        settle(0.4, *lib);
        check(QStringLiteral("read-only folder: error shown"), lib->storageState().saveError().has_value(),
              lib->storageState().saveError().value_or(QString()));
        const auto l = named(*lib, QStringLiteral("L"));
        check(QStringLiteral("read-only folder: mark kept on screen"), l && lib->mark(l->id).flag == Flag::pick);
        lib->closeFolder();
    }

    // Block 7: the library file with file tags and locations switched on.
    sample(tags + QStringLiteral("/T.jpg"));
    choose(tags, MarkStorage::library);
    // Both openings below compare against this one fingerprint, so it has to be taken before
    // either setting is switched on.
    const auto f1 = StoreTest::fingerprint(tags);
    settings.set(QStringLiteral("finderTags"), true);
    if (auto lib = open(tags, 1)) {
        check(QStringLiteral("Finder tags setting on"), lib->storageState().finderTags());
        lib->togglePick();
        lib->setColor(LabelColor::red);
        QStringList missing;
        const bool tagged = writeAllFinderTags(*lib);
        if (!tagged)
            missing.append(QStringLiteral("tagging all marked photos"));
        const bool placed = place(*lib, lib->folder().photoKeys(), GeoPoint{46.0, 14.0});
        if (!placed)
            missing.append(QStringLiteral("placing photos"));
        settle(0.6, *lib);
        // Without both operations the folder stays untouched for want of
        // trying: that would pass without checking what the name says.
        const QString name = QStringLiteral("library: no Finder tags, no xattrs, no GPS written");
        if (missing.isEmpty()) {
            check(name, StoreTest::fingerprint(tags) == f1);
        } else {
            notRun(name, missing.join(QStringLiteral(", ")));
            // What was tried is checked all the same, under its own name.
            if (tagged)
                check(QStringLiteral("library: tagging all marked photos writes no tags, no xattrs"),
                      StoreTest::fingerprint(tags) == f1);
        }
        lib->flushStore(true);
        lib->closeFolder();
    }
    // Switched off before the next opening, so that a change found there can come from embedding
    // the location and not from tags.
    settings.set(QStringLiteral("finderTags"), false);
    settings.set(QStringLiteral("embedLocation"), true);
    if (auto lib = open(tags, 1)) {
        // With embedding on, a new location is the one change that would
        // reach the photo file in another storage; here the folder must stay.
        if (place(*lib, lib->folder().photoKeys(), GeoPoint{46.5, 14.5})) {
            settle(0.6, *lib);
            // settle() waits for io() and not for this second queue. Without the wait, a write
            // still queued here could land after the fingerprint was taken.
            lib->storageState().fileIO().sync([] {});
            // The setting is checked along with the files, because an unchanged folder would prove
            // nothing if embedding were off.
            check(QStringLiteral("library: never writes GPS into the file"),
                  lib->locations().embedLocation() && StoreTest::fingerprint(tags) == f1);
        } else {
            notRun(QStringLiteral("library: never writes GPS into the file"), QStringLiteral("placing photos"));
        }
        lib->closeFolder();
    }
    settings.set(QStringLiteral("embedLocation"), false);

    // Block 8: quitting right after a mark.
    sample(quick + QStringLiteral("/Q.jpg"));
    choose(quick, MarkStorage::library);
    if (auto lib = open(quick, 1)) {
        // Kept as a copy, since its key is needed after the mark to look the photo up in storage.
        const Photo q = lib->folder().photos().first();
        lib->togglePick();
        // There is no settle() here on purpose: it would flush the store itself and hide whether
        // quitting saves the mark.
        quitting();
        runLoop(0.05);
        check(QStringLiteral("quit right after a mark: saved"),
              hasFlag(stored(MarkStorage::library, quick, q), Flag::pick));
        lib->closeFolder();
    }

    // Block 9: 500 marks among 1,500 photos.
    {
        QFile source(quick + QStringLiteral("/Q.jpg"));
        // One photo is read once and its bytes written 1,500 times, which spares drawing and
        // encoding each picture.
        const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        QDir().mkpath(many);
        for (int i = 0; i < 1500; ++i) {
            // Four digits, from IMG_0000 to IMG_1499, make the order by name the same as the order
            // by number.
            QFile out(many + QString::asprintf("/IMG_%04d.jpg", i));
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
        }
    }
    choose(many, MarkStorage::library);
    if (auto lib = open(many, 1500)) {
        QElapsedTimer clock;
        clock.start();
        const QList<Photo> photos = lib->folder().photos();
        // Steps of three from 0 to 1497 give exactly 500 marks.
        for (int i = 0; i < 1500; i += 3) {
            lib->select(photos[i].id);
            lib->togglePick();
        }
        settle(0.4, *lib);
        // The time includes the fixed waits in settle(), 0.4 s and 0.1 s, so about 7.5 s of the
        // limit are left for marking and saving.
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        // Counts entries, not photos: the 1,000 photos without a mark must not take up room in the
        // store.
        check(QStringLiteral("500 marks in the library"), storedCount(MarkStorage::library, many) == 500);
        check(QStringLiteral("500 marks are quick"), ms < 8000, QString::asprintf("%.0f ms", ms));
        lib->setStorage(MarkStorage::folderFile);
        // The new file is written on io, so it has to be finished before a second store reads it.
        lib->storageState().io().drain();
        check(QStringLiteral("switch to Kelvo.json with 1,500 photos"),
              storedCount(MarkStorage::folderFile, many) == 500);
        lib->setStorage(MarkStorage::sidecars);
        settle(1.5, *lib);
        // The folder had no sidecars before, so the number of files must equal the number of
        // marks.
        const int xmp = int(QDir(many).entryList({QStringLiteral("*.xmp")}, QDir::Files | QDir::CaseSensitive).size());
        check(QStringLiteral("back to sidecars writes 500 .xmp"), xmp == 500, QString::number(xmp));
        lib->closeFolder();
    }

    // Block 10: how library files are named.
    const QString identity = MarkStore::libraryIdentity(dir);
    // Something has to stand before the bar: an identity that starts with it would have an empty
    // first part, and equal paths on two volumes could no longer be told apart.
    check(QStringLiteral("library file is named per volume and path"),
          identity.contains(QLatin1Char('|')) && !identity.startsWith(QLatin1Char('|')));
    // Works from the paths alone, as shoot was renamed in block 3. Two empty results would be
    // equal, so this also fails when no library file can be named.
    check(QStringLiteral("different folders, different library files"),
          MarkStore::fileURL(MarkStorage::library, shoot) != MarkStore::fileURL(MarkStorage::library, renamed));

    forget(many);
    forget(quick);
    forget(tags);
    // Gives the owner write permission back, without which the files in the folder could not be
    // deleted later.
    setMode(locked, std::filesystem::perms(0755));
    forget(locked);
    forget(damaged);
    forget(renamed);
    // The old path still has the choice stored in block 1, although the folder has moved.
    forget(shoot);
}

}  // namespace V15Test
