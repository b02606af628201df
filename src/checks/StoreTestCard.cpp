// The --storetest card: a folder standing for a memory card, whose own
// storage choice keeps its marks in the private library file, driven through
// one Library as a user would (marks, a title, a map location, reopening,
// import, Finish, Kelvo.json, sidecars), its fingerprint compared after
// every step that must leave it alone; then a folder whose GPX track places
// a photo on opening.

#include "checks/ExportEdgeTest.h"
#include "checks/StoreTest.h"
#include "checks/V15Test.h"

#include "ingest/Ingester.h"
#include "library/Exports.h"
#include "library/Finish.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/Marks.h"
#include "library/PhotoDetails.h"
#include "library/Saving.h"
#include "library/StorageState.h"
#include "model/Meta.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <memory>

namespace StoreTest {

namespace {

using V15Test::named;
using V15Test::runLoop;
using V15Test::waitUntil;

// The folder path goes into the key unchanged. run() builds the same string when it removes the
// keys, so the two must stay identical or a key outlives the run.
QString storageKey(const QString& folder) {
    return QStringLiteral("storage:") + folder;
}

// Three stands for A, B and C; B.xmp does not count as a photo. Testing isLoading() too keeps a
// wait from ending while the list is still being filled.
bool loaded(const Library& lib) {
    return !lib.folder().isLoading() && lib.folder().photos().size() == 3;
}

// The mark an XMP file holds; none when it cannot be read.
std::optional<Mark> sidecarMark(const QString& file) {
    const auto text = XMP::readText(file);
    return text ? XMP::read(*text) : std::nullopt;
}

// An unreadable file gives the same false as a missing phrase, so a check built on this also fails
// when the sidecar was not written.
bool sidecarContains(const QString& file, const QString& what) {
    const auto text = XMP::readText(file);
    return text && text->contains(what);
}

// A photo that is not found gives a default Mark, the same as an unmarked one. Callers that need
// to tell these apart test named() as well.
Mark markOf(const Library& lib, const QString& prefix) {
    const auto p = named(lib, prefix);
    return p ? lib.marks().mark(p->id) : Mark{};
}

// Every key whose values differ, one line each.
void printDifferences(const QMap<QString, QString>& expected, const QMap<QString, QString>& now) {
    // Collects the keys of both maps first, so that files that vanished are listed as well as
    // files that appeared. The set has no fixed order, so neither have the printed lines.
    QSet<QString> keys;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        keys.insert(it.key());
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        keys.insert(it.key());
    for (const QString& key : keys) {
        const auto e = expected.constFind(key);
        const auto n = now.constFind(key);
        const QString ev = e == expected.cend() ? QStringLiteral("-") : *e;
        const QString nv = n == now.cend() ? QStringLiteral("-") : *n;
        // The end tests are needed beside the text comparison: without them a real value of "-"
        // would look equal to a missing one.
        if (e == expected.cend() || n == now.cend() || ev != nv)
            Checks::note(QStringLiteral("differs: ") + key + QStringLiteral(": ") + ev + QStringLiteral(" → ") + nv);
    }
}

// Expects marks to be set and flushed already. The card's own B.xmp gave 2 stars on opening and A
// has no sidecar there, so a pick on A and 5 stars on B in the copies can only come from the
// library storage.
void importCard(const Card& card, Checks& checks) {
    const QString imported = card.work + QStringLiteral("/imported");
    IngestOptions options;
    options.source = card.folder;
    options.primary = imported;
    options.backup = std::nullopt;
    options.folderPattern = QString();
    options.namePattern = QStringLiteral("{name}");
    options.skipExisting = true;
    options.verify = false;
    IngestProgress progress;
    const IngestResult result = Ingester::run(options, progress);
    // B.xmp travels with its photo but is not counted, hence three copies from a card of four
    // files.
    checks.check(QStringLiteral("import copied"), result.copied == 3 && result.failed.isEmpty());
    const auto a = sidecarMark(imported + QStringLiteral("/A.xmp"));
    const auto b = sidecarMark(imported + QStringLiteral("/B.xmp"));
    checks.check(QStringLiteral("import: marks in the copies' sidecars"),
                 a && a->flag == Flag::pick && b && b->stars == 5);
    checks.check(QStringLiteral("import: copied Lightroom sidecar kept its settings"),
                 sidecarContains(imported + QStringLiteral("/B.xmp"), QStringLiteral("crs:Exposure2012")));
    checks.check(QStringLiteral("import left the card alone"), fingerprint(card.folder) == card.before);
}

// A track of two points around the photo's time, a minute before and a
// minute after, so the photo lies half way between them.
QByteArray walk(const QDateTime& taken) {
    // Track times are written in UTC, for which Qt::ISODate adds the closing "Z". Local time
    // without a zone could shift the track by hours against the photo.
    const auto at = [&](int seconds) { return taken.addSecs(seconds).toUTC().toString(Qt::ISODate).toUtf8(); };
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
               "<trk><trkseg>\n"
               "<trkpt lat=\"46.3600\" lon=\"14.0900\"><time>") +
           at(-60) + QByteArrayLiteral("</time></trkpt>\n<trkpt lat=\"46.3700\" lon=\"14.1000\"><time>") + at(60) +
           QByteArrayLiteral("</time></trkpt>\n</trkseg></trk></gpx>");
}

// Reuses the Library from the card part, which must have closed its folder first. The storage
// choice is stored before the folder is opened, so the placed location goes to the private library
// file and not to a sidecar.
void gpxFolder(Card& card, Library& lib, Checks& checks) {
    Settings& settings = Settings::shared();
    // Recorded before anything is written, because run() uses it to find the storage key and the
    // library file to delete.
    card.gpxFolder = card.work + QStringLiteral("/trip");
    const QString gps = card.gpxFolder + QStringLiteral("/GPS");
    QDir().mkpath(gps);
    ExportEdgeTest::writeWithCameraDetails(ExportEdgeTest::quadrants(300, 200), gps + QStringLiteral("/T1.jpg"));
    // The track is centred on this time. The midpoint check below holds only while it agrees with
    // the capture time in the sample JPEG.
    const QDateTime taken =
        PhotoMeta::parseDate(QStringLiteral("2026:12:07 11:45:25")).value_or(QDateTime::currentDateTime());
    (void)FileSystem::writeAtomically(gps + QStringLiteral("/walk.gpx"), walk(taken));
    settings.set(storageKey(card.gpxFolder), toString(MarkStorage::library));
    // Matching is switched on only if it was off, and the last lines of this function put it back,
    // so the Library keeps its earlier choice.
    const bool autoMatch = lib.locations().autoMatchGPX();
    if (!autoMatch)
        lib.places().setAutoMatchGPX(true);

    lib.open(card.gpxFolder, false);
    // Matching finishes some time after open() returns. The note appearing is the signal that it
    // is done, with 15 seconds as the limit.
    const bool placed = waitUntil([&] { return lib.locations().gpxNote().has_value(); }, 15);
    checks.check(QStringLiteral("GPX: placed from the folder's track"), placed);
    const QString note = lib.locations().gpxNote() ? lib.locations().gpxNote()->text : QString();
    checks.check(QStringLiteral("GPX: note names the file"), note.contains(QStringLiteral("walk.gpx")));
    const std::optional<Photo> first =
        lib.folder().photos().isEmpty() ? std::nullopt : std::optional(lib.folder().photos().first());
    const auto at = first ? lib.location(*first) : std::nullopt;
    // Half way between the two points is 46.365, 14.095. Each track point lies 0.005 away in both
    // directions, well beyond the 0.002 allowed, so a photo that merely snapped to the nearest
    // point fails.
    checks.check(QStringLiteral("GPX: location in between the points"),
                 at && std::abs(at->latitude - 46.365) < 0.002 && std::abs(at->longitude - 14.095) < 0.002);
    // The location is looked up again after this call, so the Undo has to remove the placement
    // itself and not only the note.
    lib.places().undoGPXNote();
    // Without a photo there is nothing the Undo could have taken back.
    checks.check(QStringLiteral("GPX: Undo takes it back"), first && at && !lib.location(*first));

    lib.closeFolder();
    if (!autoMatch)
        lib.places().setAutoMatchGPX(false);
}

}  // namespace

// With A.JPG, B.JPG, C.JPG and B.xmp before, and Kelvo.json added now, the result has five keys.
// The four old ones keep their old values, so comparing it with now still exposes a changed photo
// or sidecar.
QMap<QString, QString> onlyFolderFileAdded(const QMap<QString, QString>& before, const QMap<QString, QString>& now) {
    const QString key = QString::fromLatin1(MarkStore::folderFileName);
    QMap<QString, QString> expected = before;
    // When Kelvo.json is absent now it is dropped from the result as well, so its absence alone
    // never counts as a difference. A caller that requires the file must test for it separately.
    if (const auto it = now.constFind(key); it != now.cend())
        expected.insert(key, *it);
    else
        expected.remove(key);
    return expected;
}

// The stages run in a fixed order on one Library, and each builds on what the last one left
// behind. Until storage moves to Kelvo.json the card must match card.before exactly; after that,
// only named changes are allowed. card.before must be filled in by the caller.
void cardThroughLibrary(Card& card, Checks& checks) {
    Settings& settings = Settings::shared();
    settings.set(storageKey(card.folder), toString(MarkStorage::library));
    // Stored in card at once, so run() can delete the library file even if this function returns
    // early.
    card.cardLibraryFile = MarkStore::fileURL(MarkStorage::library, card.folder);
    // Made after the choice is stored: a library reads its settings once.
    auto library = std::make_unique<Library>(settings);
    Library& lib = *library;
    // Reads the folder afresh on every call, so each use compares the card as it is at that
    // moment.
    const auto unchanged = [&] { return fingerprint(card.folder) == card.before; };

    lib.open(card.folder, false);
    checks.check(QStringLiteral("folder opens"), waitUntil([&] { return loaded(lib); }, 15));
    checks.check(QStringLiteral("library storage chosen"), lib.storageState().storage() == MarkStorage::library);
    // The 2 stars come from B.xmp on the card, which is still read although new marks go to the
    // library file. They are also the old value that the 5 stars below must beat after reopening.
    checks.check(QStringLiteral("old sidecar read"),
                 named(lib, QStringLiteral("B")) && markOf(lib, QStringLiteral("B")).stars == 2);

    const auto a = named(lib, QStringLiteral("A"));
    const auto b = named(lib, QStringLiteral("B"));
    // Marks act on the selection, so each photo is selected before its mark is set. The title and
    // the location name their photo directly. If either photo is missing, nothing is set and the
    // later checks fail.
    if (a && b) {
        lib.select(a->id);
        lib.marks().togglePick();
        lib.select(b->id);
        lib.marks().setStars(5);
        lib.select(a->id);
        IPTCMeta title;
        title.title = QStringLiteral("Card test");
        (void)lib.photoDetails().applyIPTC(title, {IPTCField::title}, false, {*a});
        lib.places().place({a->key()}, GeoPoint{46.36, 14.09});
    }
    // Lets work queued on the event loop run before the store is flushed; the checks after the
    // flush look at files on disk.
    runLoop(0.5);
    lib.saving().flushStore(true);
    checks.check(QStringLiteral("nothing on the card changed"), unchanged());
    checks.check(QStringLiteral("library file saved"),
                 card.cardLibraryFile && QFileInfo::exists(*card.cardLibraryFile));
    // Counted per photo, not per change: A has a pick, a title and a location but counts once, B
    // counts once for its stars, and C is untouched.
    checks.check(QStringLiteral("unwritten shown"), lib.storageState().unwrittenSidecars() == 2);

    // Closing and opening again makes the Library take its marks from the saved file, which is
    // what the "back" checks are about.
    lib.closeFolder();
    lib.open(card.folder, false);
    checks.check(QStringLiteral("folder opens again"), waitUntil([&] { return loaded(lib); }, 15));
    const auto a2 = named(lib, QStringLiteral("A"));
    checks.check(QStringLiteral("pick back after reopening"), a2 && lib.marks().mark(a2->id).flag == Flag::pick);
    // Both sources now disagree about B: 2 stars in the card's sidecar, 5 in the library file. The
    // library file must win.
    checks.check(QStringLiteral("library wins over old sidecar"),
                 named(lib, QStringLiteral("B")) && markOf(lib, QStringLiteral("B")).stars == 5);
    checks.check(QStringLiteral("title back"),
                 a2 && lib.photoDetails().iptcMeta(*a2).title == QStringLiteral("Card test"));
    checks.check(QStringLiteral("location back"), a2 && lib.location(*a2).has_value());
    checks.check(QStringLiteral("still nothing on the card"), unchanged());

    importCard(card, checks);

    const QString finished = card.work + QStringLiteral("/finished");
    QDir().mkpath(finished);
    // The callback holds its own share of the flag. If this function gives up waiting and returns,
    // a late callback still writes to live memory, which a reference to a local variable would not
    // guarantee.
    auto done = std::make_shared<bool>(false);
    lib.exports().finish(false, finished, false, std::nullopt, [done](const FinishResult&) { *done = true; });
    checks.check(QStringLiteral("finish ran"), waitUntil([&] { return *done; }, 15));
    // The 15-second check has already been recorded as failed here. A further 60 seconds are
    // allowed, and if Finish ends within them the remaining stages run as usual.
    if (!*done && !waitUntil([&] { return *done; }, 60)) {
        // Finish cannot be called off; while it may still copy from the
        // card, nothing else touches the card or the folders it writes to.
        Checks::note(QStringLiteral("Finish still running after 75 s: the rest of the run is left out"));
        // Each check that is left out is recorded as failed, so the total stays the same and run()
        // returns false. The names repeat those used further down and in gpxFolder(), so a check
        // added or renamed there must be changed here too.
        for (const char* name :
             {"finish: pick's sidecar has the marks", "finish left the card alone", "Kelvo.json written",
              "Kelvo.json has the marks", "only Kelvo.json added", "sidecars written",
              "Lightroom settings kept on the card", "nothing left unwritten", "back to sidecars",
              "sidecar mode writes .xmp again", "GPX: placed from the folder's track", "GPX: note names the file",
              "GPX: location in between the points", "GPX: Undo takes it back"})
            checks.check(QLatin1String(name), false);
        return;
    }
    const auto picked = sidecarMark(finished + QStringLiteral("/A.xmp"));
    checks.check(QStringLiteral("finish: pick's sidecar has the marks"), picked && picked->flag == Flag::pick);
    checks.check(QStringLiteral("finish left the card alone"), unchanged());

    lib.saving().setStorage(MarkStorage::folderFile);
    // The new store file is written on the I/O queue, behind what was queued
    // before it: the check looks once it has landed.
    lib.saving().flushStore(true);
    // An empty job run synchronously acts as a barrier: it returns once the work queued ahead of
    // it is done.
    lib.storageState().io().sync([] {});
    const QString folderFile = card.folder + u'/' + QString::fromLatin1(MarkStore::folderFileName);
    checks.check(QStringLiteral("Kelvo.json written"), QFileInfo::exists(folderFile));
    {
        // A separate store is made from the file, so the pick is looked up in what was written and
        // not in the Library's memory.
        const auto store = MarkStore::make(MarkStorage::folderFile, card.folder);
        const auto a3 = named(lib, QStringLiteral("A"));
        const auto entry = store && a3 ? store->entry(a3->key()) : std::nullopt;
        checks.check(QStringLiteral("Kelvo.json has the marks"),
                     entry && entry->mark && entry->mark->flag == Flag::pick);
    }
    {
        const auto now = fingerprint(card.folder);
        const auto expected = onlyFolderFileAdded(card.before, now);
        // Equality alone is not enough: had Kelvo.json never been written, expected and now would
        // both equal card.before. The second condition requires the file to be there.
        const bool ok = now == expected && expected.contains(QString::fromLatin1(MarkStore::folderFileName));
        checks.check(QStringLiteral("only Kelvo.json added"), ok);
        if (now != expected)
            printDifferences(expected, now);
    }

    // store() is null in sidecar mode. In that case nothing is written and the checks below report
    // it.
    if (const std::shared_ptr<MarkStore> store = lib.storageState().store())
        lib.saving().writeSidecars(store);
    // The first loop lets pending work reach the I/O queue, the barrier waits for that queue, and
    // the second loop lets results come back before the unwritten count is read.
    runLoop(1);
    lib.storageState().io().sync([] {});
    runLoop(0.3);
    const auto sa = sidecarMark(card.folder + QStringLiteral("/A.xmp"));
    const auto sb = sidecarMark(card.folder + QStringLiteral("/B.xmp"));
    checks.check(QStringLiteral("sidecars written"), sa && sa->flag == Flag::pick && sb && sb->stars == 5);
    checks.check(QStringLiteral("Lightroom settings kept on the card"),
                 sidecarContains(card.folder + QStringLiteral("/B.xmp"), QStringLiteral("crs:Exposure2012")));
    checks.check(QStringLiteral("nothing left unwritten"), lib.storageState().unwrittenSidecars() == 0);

    // Switched only after the sidecars hold all marks. Sidecar mode keeps no store, so store()
    // must now be null.
    lib.saving().setStorage(MarkStorage::sidecars);
    checks.check(QStringLiteral("back to sidecars"),
                 lib.storageState().storage() == MarkStorage::sidecars && !lib.storageState().store());

    // C has had no mark until now, so a reject found in C.xmp must come from this toggle in
    // sidecar mode. If C is missing, no file is made and the check fails.
    if (const auto c = named(lib, QStringLiteral("C"))) {
        lib.select(c->id);
        lib.marks().toggleReject();
    }
    lib.storageState().io().sync([] {});
    const auto sc = sidecarMark(card.folder + QStringLiteral("/C.xmp"));
    checks.check(QStringLiteral("sidecar mode writes .xmp again"), sc && sc->flag == Flag::reject);

    // The card is closed before the same Library opens the GPX folder.
    lib.closeFolder();
    gpxFolder(card, lib, checks);
}

}  // namespace StoreTest
