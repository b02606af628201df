// Saves that fail reach the user and stay until that file is saved; a
// settings file that cannot be used is kept aside; a storage switch never
// waits for the writes queued before it. Real folders, real permissions, a
// real full file system.

#include "library/FolderState.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"
#include "support/LibraryHarness.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>

using namespace LibraryHarness;

namespace {

// Namespace-scope initialisation runs this call ahead of the test bodies, so it has taken effect
// before they build a Fixture or a Library.
const bool dataHomeSet = useDataHome();

using TestSupport::readAll;

using TestSupport::setMode;

// A well-formed packet rated 1, a value the failure test never sets on a.JPG (it gives 3, then 4),
// so the rating in the sidecar tells which save wrote it last.
const char kept[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"1\"/>"
    "</rdf:RDF></x:xmpmeta>";

// One way a sidecar write can fail: made before the mark, taken back after.
struct Refusal {
    // Shown in the failure trace and also compared by the test: "read-only folder" leaves out the
    // step with the second photo, so renaming that case means changing the comparison too.
    const char* name;
    bool needsUnprivileged;  // permissions mean nothing to root
    // Runs once the folder is open and before the mark is set; undo has to leave a.xmp writable or
    // absent so that the next save can succeed.
    std::function<void(const QString& folder)> make;
    std::function<void(const QString& folder)> undo;
    const char* reason;  // part of the message the user sees
};

// Built on the first call and shared afterwards. The lambdas hold no state and get the folder as
// an argument, so one table serves a new temporary folder per case.
const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> cases = {
        {"read-only folder", true, [](const QString& d) { setMode(d, 0555); },
         [](const QString& d) { setMode(d, 0755); }, "Permission denied"},
        {"read-only sidecar", true,
         [](const QString& d) {
             // The file has to exist before its mode can be taken down to 0444, and the folder
             // stays writable, so here it is the sidecar's own mode that must stop the save.
             TestSupport::writeFile(d, "a.xmp", kept);
             setMode(d + "/a.xmp", 0444);
         },
         [](const QString& d) { setMode(d + "/a.xmp", 0644); }, ""},
        {"sidecar Kelvo does not edit", false,
         [](const QString& d) { TestSupport::writeFile(d, "a.xmp", "<not an xmp packet/>"); },
         [](const QString& d) { QFile::remove(d + "/a.xmp"); }, "left unchanged"},
        {"a folder where the sidecar goes", false, [](const QString& d) { QDir().mkpath(d + "/a.xmp"); },
         [](const QString& d) { QDir().rmdir(d + "/a.xmp"); }, ""},
    };
    return cases;
}

}  // namespace

TEST(SaveFailures, EachReachesTheUserAndStandsUntilThatFileIsSaved) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        if (r.needsUnprivileged && TestSupport::runningAsRoot()) {
            std::printf("  skipped as root (permissions do not bind root): %s\n", r.name);
            continue;
        }
        Fixture f;
        f.make({"s/a.JPG", "s/b.JPG"});
        const QString folder = f.at("s");
        // Opened before the refusal is made, so loading meets neither the changed permissions nor
        // the planted a.xmp, and only the save runs into them.
        ASSERT_TRUE(f.openAndWait(folder));
        Library& lib = f.library();
        lib.setAutoAdvance(false);
        r.make(folder);
        // Taken after make() and compared after the failed save: a sidecar that was refused must
        // keep its bytes, not be cut short or half replaced.
        const QByteArray before = readAll(folder + "/a.xmp");

        int reports = 0;
        // Counts only the notices sent while an error stands, which shows that the failure was
        // announced and not merely stored.
        QObject::connect(&lib, &Library::storageChanged, [&] { reports += lib.storageState().saveError() ? 1 : 0; });
        lib.select(f.idOf("a.JPG"));
        lib.marks().setStars(3);
        lib.storageState().io().drain();
        // Posted back at once: the first turn of the event loop shows it.
        ASSERT_TRUE(runUntil([&] { return lib.storageState().saveError().has_value(); }, 2000));
        EXPECT_GE(reports, 1);
        // The message names the sidecar that could not be written, a.xmp, and not the photo a.JPG.
        EXPECT_TRUE(lib.storageState().saveError()->startsWith("a.xmp"))
            << lib.storageState().saveError()->toStdString();
        EXPECT_TRUE(lib.storageState().saveError()->contains(r.reason))
            << lib.storageState().saveError()->toStdString();
        // Failures are held per file, so one refused sidecar makes one entry.
        EXPECT_EQ(lib.storageState().saveFailures().size(), 1);
        EXPECT_EQ(lib.marks().mark(f.idOf("a.JPG")).stars, 3);  // on screen all the same
        EXPECT_EQ(readAll(folder + "/a.xmp"), before);

        // Another photo saved well does not hide it (in a read-only folder
        // that one fails too).
        if (std::string(r.name) != "read-only folder") {
            lib.select(f.idOf("b.JPG"));
            lib.marks().setStars(1);
            settle(lib);
            // A missing sidecar gives no mark; value_or turns that into zero stars, so the check
            // fails cleanly instead of reading an empty optional.
            EXPECT_EQ(sidecarMark(folder + "/b.xmp").value_or(Mark()).stars, 1);
            ASSERT_TRUE(lib.storageState().saveError());
            EXPECT_TRUE(lib.storageState().saveError()->startsWith("a.xmp"));
        }
        // The read-only sidecar stays in place with its mode restored, so the next save edits the
        // existing packet; the unknown packet and the folder named a.xmp are removed, so there the
        // save creates the file.
        r.undo(folder);

        // Saving that photo again clears it.
        lib.select(f.idOf("a.JPG"));
        // Four and not three again, so the rating read back can only come from this second save.
        lib.marks().setStars(4);
        settle(lib);
        EXPECT_EQ(sidecarMark(folder + "/a.xmp").value_or(Mark()).stars, 4);
        EXPECT_FALSE(lib.storageState().saveError()) << lib.storageState().saveError().value_or("").toStdString();
        EXPECT_TRUE(lib.storageState().saveFailures().isEmpty());
    }
}

TEST(SaveFailures, AFullDiskNamesTheFileAndTheReason) {
    KELVO_ON_SMALL_FILE_SYSTEM(fs, 256);
    Fixture f;
    // The photos lie on the small file system and not in the fixture's own folder; the fixture
    // still supplies the Library and its settings.
    TestSupport::writeFile(fs, "Shoot/a.JPG");
    TestSupport::writeFile(fs, "Shoot/b.JPG");
    const QString folder = fs + "/Shoot";
    ASSERT_TRUE(f.openAndWait(folder));
    Library& lib = f.library();
    // The picks and stars below carry no select() between them and must land on the same photo, so
    // the selection may not move on after a mark.
    lib.setAutoAdvance(false);
    // Filled only after the folder has opened, so that the first write to run out of room is the
    // sidecar's. The path is kept because deleting this file makes room again.
    const QString filler = SmallFileSystem::fill(fs);
    lib.marks().togglePick();
    settle(lib);
    ASSERT_TRUE(lib.storageState().saveError());
    // The reason is built with the same errorText() and not spelled out, so the check does not
    // depend on the system's wording for ENOSPC.
    EXPECT_EQ(*lib.storageState().saveError(), "a.xmp could not be saved: " + FileSystem::errorText(ENOSPC));
    EXPECT_FALSE(QFile::exists(folder + "/a.xmp"));
    EXPECT_EQ(lib.marks().mark(0).flag, Flag::pick);

    // The same in a store: Kelvo.json cannot be written either.
    lib.saving().setStorage(MarkStorage::folderFile);
    settle(lib);
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_EQ(*lib.storageState().saveError(), "Kelvo.json could not be saved: " + FileSystem::errorText(ENOSPC));
    // saveError() shows the newer failure, Kelvo.json, while the list holds both files.
    EXPECT_EQ(lib.storageState().saveFailures().size(), 2);  // a.xmp still stands

    // Room again: the next save of each file clears its failure.
    QFile::remove(filler);
    // The storage is now the folder file, so this save rewrites Kelvo.json and clears that entry
    // alone; a.xmp moves back into saveError() until the switch to sidecars writes it.
    lib.marks().setStars(2);
    settle(lib);
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_TRUE(lib.storageState().saveError()->startsWith("a.xmp"));
    lib.saving().setStorage(MarkStorage::sidecars);
    settle(lib);
    EXPECT_FALSE(lib.storageState().saveError()) << lib.storageState().saveError().value_or("").toStdString();
    // The pick was set while the disk was full and the stars after it, so finding both shows that
    // a failed save loses nothing: the next one writes the whole mark.
    EXPECT_EQ(sidecarMark(folder + "/a.xmp"), (Mark{Flag::pick, 2}));
    // Loaded anew from the folder, so the check sees what reached the disk and not what the
    // Library holds in memory.
    const auto store = MarkStore::make(MarkStorage::folderFile, folder);
    ASSERT_TRUE(store && !store->loadError);
    EXPECT_EQ(store->entry(lib.folder().photos()[0].key())->mark, (Mark{Flag::pick, 2}));
}

TEST(SaveFailures, AStoreThatCannotBeWrittenStandsUntilItIs) {
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "a read-only folder does not stop root";
    Fixture f;
    f.make({"s/a.JPG"});
    // Set before the folder opens, so that it starts out with Kelvo.json as its store and the
    // first mark goes there.
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    setMode(f.at("s"), 0555);
    lib.marks().togglePick();
    settle(lib);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // temporary folder must still be removable.
    setMode(f.at("s"), 0755);
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_EQ(*lib.storageState().saveError(), "Kelvo.json could not be saved: " + FileSystem::errorText(EACCES));
    lib.marks().setStars(5);
    settle(lib);
    EXPECT_FALSE(lib.storageState().saveError());
    const auto store = MarkStore::make(MarkStorage::folderFile, f.at("s"));
    EXPECT_EQ(store->entry(lib.folder().photos()[0].key())->mark, (Mark{Flag::pick, 5}));
}

// ---------------------------------------------------------------- settings file

TEST(SettingsFile, OneThatCannotBeUsedIsKeptAsideAndReportedOnce) {
    struct Case {
        const char* name;
        QByteArray content;
        bool unreadable;
    };
    // The first and third texts hold a complete key and value before they break off, so a reader
    // that kept what it had parsed would be caught. The last is valid JSON, and only its mode
    // makes it unusable.
    const Case cases[] = {
        {"not JSON", "{\"recentFolders\": [\"/photos\"], oops", false},
        {"a list, not settings", "[1, 2, 3]", false},
        {"cut short", "{\"storage:/photos\": \"folderFile\"", false},
        {"unreadable", "{\"storage:/photos\": \"folderFile\"}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && TestSupport::runningAsRoot()) {
            std::printf("  skipped as root (root reads every file): %s\n", c.name);
            continue;
        }
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.json");
        TestSupport::writeFile(dir.path(), "settings.json", c.content);
        if (c.unreadable)
            setMode(file, 0000);
        {
            // The inner scope ends this Settings and both Libraries before the same path is opened
            // again below.
            Settings settings(file);
            // Defaults, and nothing of the broken file.
            EXPECT_FALSE(settings.value(QStringLiteral("storage:/photos")));
            EXPECT_FALSE(settings.value(QStringLiteral("recentFolders")));
            ASSERT_TRUE(settings.loadProblem());
            const QStringList aside = QDir(dir.path()).entryList({"settings.json.broken-*"}, QDir::Files);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(aside[0].contains(QRegularExpression("^settings\\.json\\.broken-\\d{8}-\\d{6}$")));
            EXPECT_TRUE(settings.loadProblem()->contains(aside[0])) << settings.loadProblem()->toStdString();
            // The unreadable file may still carry mode 0000 under its new name, so it is opened up
            // before its bytes are compared.
            setMode(dir.filePath(aside[0]), 0644);
            EXPECT_EQ(readAll(dir.filePath(aside[0])), c.content);

            // The library tells it once; a second one made on the same store does not.
            Library first(settings);
            ASSERT_TRUE(first.storageState().settingsNote());
            EXPECT_TRUE(first.storageState().settingsNote()->contains(aside[0]));
            first.saving().dismissSettingsNote();
            EXPECT_FALSE(first.storageState().settingsNote());
            Library second(settings);
            EXPECT_FALSE(second.storageState().settingsNote());

            // New settings go to a new file; the kept one stays as it was.
            settings.set(QStringLiteral("lockZoom"), true);
            // Written out now, so the kept file is compared after the new settings.json has been
            // saved and not before.
            settings.flush();
            EXPECT_EQ(readAll(dir.filePath(aside[0])), c.content);
        }
        Settings again(file);
        EXPECT_EQ(again.boolValue(QStringLiteral("lockZoom")), true);
        EXPECT_FALSE(again.loadProblem());
    }
}

TEST(SettingsFile, AMissingFileIsAFirstRunNotAProblem) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    EXPECT_FALSE(settings.loadProblem());
    Library lib(settings);
    EXPECT_FALSE(lib.storageState().settingsNote());
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.broken-*"}, QDir::Files).isEmpty());
}

// ---------------------------------------------------------------- switching behind queued writes

TEST(StorageSwitch, ReturnsBeforeTheQueuedWritesAndLandsAfterThem) {
    Fixture f;
    const int count = 2000;
    QStringList names;
    // Four padded digits make name order equal number order, so an id indexes both names and the
    // photo list: id 7 is IMG_0007.JPG.
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("s/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
    f.make(names);
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    ASSERT_EQ(lib.folder().photos().size(), count);
    lib.setAutoAdvance(false);

    // The queue is held: every sidecar write waits behind this job, as behind
    // a slow card.
    QSemaphore gate;
    // Turns true only once the held job gets past the gate, so false means that the writes queued
    // behind it have not started.
    std::atomic<bool> released{false};
    // The wait gives up after 60 seconds, so a test that stops before release() does not block the
    // queue for good.
    lib.storageState().io().async([&] {
        gate.tryAcquire(1, 60000);
        released = true;
    });
    // Stars run from 1 to 5 and repeat: id 0 gets 1, id 4 gets 5, id 5 gets 1 again and id 7 gets
    // 3.
    for (qint64 id = 0; id < count; ++id) {
        lib.select(id);
        lib.marks().setStars(int(id % 5) + 1);
    }
    lib.saving().setStorage(MarkStorage::folderFile);
    // Back while all 2,000 writes are still waiting.
    EXPECT_FALSE(released.load());
    EXPECT_EQ(lib.storageState().storage(), MarkStorage::folderFile);
    // The switch already shows in the state, but its file is still only queued behind the gate.
    EXPECT_FALSE(QFile::exists(f.at("s/Kelvo.json")));
    // A later mark is debounced into the store, behind the switch's write.
    lib.select(0);
    // Photo 0 had 1 star when its sidecar write was queued. This mark goes to the store alone, so
    // at the end a sidecar with 1 and a store entry with 5 are both right.
    lib.marks().setStars(5);
    gate.release();
    settle(lib);
    // The debounced mark may not have been queued yet; the flush sends it off and the second
    // settle() waits for that write.
    lib.saving().flushStore(true);
    settle(lib);
    EXPECT_TRUE(released.load());
    EXPECT_FALSE(lib.storageState().saveError());

    int right = 0;
    // The name is copied into a new QString because replace() changes the string in place. A
    // missing sidecar counts as zero stars, which matches no id, since the expected values start
    // at 1.
    for (qint64 id = 0; id < count; ++id)
        right += sidecarMark(f.at(QString(names[id]).replace(".JPG", ".xmp"))).value_or(Mark()).stars == int(id % 5) + 1
                     ? 1
                     : 0;
    EXPECT_EQ(right, count);
    const auto store = MarkStore::make(MarkStorage::folderFile, f.at("s"));
    ASSERT_TRUE(store && !store->loadError);
    EXPECT_EQ(store->photos.size(), count);
    EXPECT_EQ(store->entry(lib.folder().photos()[0].key())->mark.value_or(Mark()).stars, 5);
    // 7 % 5 + 1 = 3: this entry comes from the switch's own write, while photo 0 above shows the
    // later mark on top of it.
    EXPECT_EQ(store->entry(lib.folder().photos()[7].key())->mark.value_or(Mark()).stars, 3);
}

TEST(StorageSwitch, AnOlderQueuedWriteOfTheSameFileNeverLandsLast) {
    Fixture f;
    f.make({"s/a.JPG", "s/b.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    QSemaphore gate;
    // Holds the queue so that both writes of Kelvo.json, with 2 and then 3 stars, wait in it
    // together; if their order were lost, the file could end with 2.
    lib.storageState().io().async([&] { gate.tryAcquire(1, 60000); });
    lib.marks().setStars(2);  // queued by the switch's flush: Kelvo.json with 2 stars
    lib.saving().setStorage(MarkStorage::sidecars);
    lib.marks().setStars(3);                           // a sidecar
    lib.saving().setStorage(MarkStorage::folderFile);  // Kelvo.json with 3 stars, queued last
    gate.release();
    settle(lib);
    const auto store = MarkStore::make(MarkStorage::folderFile, f.at("s"));
    ASSERT_TRUE(store && !store->loadError);
    EXPECT_EQ(store->entry(lib.folder().photos()[0].key())->mark.value_or(Mark()).stars, 3);
    // The switch back to the folder file leaves the sidecar in place, with the 3 stars written
    // while sidecars were in use.
    EXPECT_EQ(sidecarMark(f.at("s/a.xmp")).value_or(Mark()).stars, 3);
}
