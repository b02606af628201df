// Marking, undo and redo through the Library, and the marks reaching the
// chosen storage: sidecars, Kelvo.json or the library file, on real folders.

#include "export/FinderTags.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>

using namespace LibraryHarness;

namespace {

// The library files of every test go to a scratch data folder, never the
// user's; a child process uses the scratch folder of its parent.
const bool dataHomeSet = !qEnvironmentVariableIsEmpty("KELVO_MARKS_CHILD_FOLDER") || useDataHome();

Mark stars(int n) {
    return Mark{Flag::none, n, std::nullopt};
}

using TestSupport::readAll;

// SetUp has four empty-handed photos open before a test body runs; a fatal failure there skips the
// body. The tests rely on ids following the file names: id 0 is 1.JPG and id 3 is 4.JPG. No
// storage is set, so the marks go to sidecars.
class Marking : public ::testing::Test {
protected:
    void SetUp() override {
        f.make({"1.JPG", "2.JPG", "3.JPG", "4.JPG"});
        ASSERT_TRUE(f.openAndWait(f.root()));
    }
    Library& lib() { return f.library(); }
    Fixture f;
};

}  // namespace

// ---------------------------------------------------------------- marking rules

TEST_F(Marking, ActionsToggleAndAdvanceAsEachOneShould) {
    // The rows share one library, so each starts from the marks, the current photo and the undo
    // stack the row before left behind. A row put in, taken out or moved changes what the later
    // ones must expect.
    struct Step {
        std::function<void(Library&)> act;
        Mark expected;   // mark of photo 0 afterwards
        qint64 current;  // current photo afterwards
        int undoSteps;
    } steps[] = {
        {[](Library& l) { l.marks().toggleReject(); }, Mark{Flag::reject}, 1, 1},
        {[](Library& l) {
             // The reject before moved on to photo 1, so photo 0 has to be selected again for the
             // pick to land on it.
             l.select(0);
             l.marks().togglePick();
         },
         Mark{Flag::pick}, 1, 2},  // a reject turns into a pick
        {[](Library& l) {
             l.select(0);
             l.marks().togglePick();
         },
         Mark{}, 0, 3},  // toggled off: stays
        {[](Library& l) { l.marks().setStars(3); }, stars(3), 0, 4},
        {[](Library& l) { l.marks().setStars(3); }, stars(0), 0, 5},  // equal: cleared
        {[](Library& l) { l.marks().setStars(0); }, stars(0), 0, 5},  // no change, no step
        {[](Library& l) { l.marks().setColor(LabelColor::green); }, Mark{Flag::none, 0, LabelColor::green}, 0, 6},
        {[](Library& l) { l.marks().setColor(LabelColor::red); }, Mark{Flag::none, 0, LabelColor::red}, 0, 7},
        {[](Library& l) { l.marks().setColor(LabelColor::red); }, Mark{}, 0, 8},
        {[](Library& l) {
             // Two marks in one row: the pick moves on to photo 1, the selection goes back, then
             // the stars are added. That is two undo steps, from 8 to 10.
             l.marks().togglePick();
             l.select(0);
             l.marks().setStars(2);
         },
         Mark{Flag::pick, 2}, 0, 10},  // stars never advance
        {[](Library& l) { l.marks().clearFlag(); }, stars(2), 0, 11},
    };
    int n = 0;
    for (const Step& s : steps) {
        s.act(lib());
        EXPECT_EQ(lib().marks().mark(0), s.expected) << "step " << n;
        EXPECT_EQ(lib().browse().current(), s.current) << "step " << n;
        // The expected count is the whole stack so far, not what this row added; a mark that
        // changes nothing leaves it as it was.
        EXPECT_EQ(lib().markBook().undoStack().size(), s.undoSteps) << "step " << n;
        ++n;
    }
    // A cleared mark stays as an entry; both read as the empty mark.
    lib().marks().setStars(2);
    // Photo 0 had two stars left from the last row, so setting two again cleared it. The entry is
    // still there but equals Mark(), the same answer an unmarked photo, a negative id and an id
    // one past the end give.
    EXPECT_TRUE(lib().markBook().marks().contains(0));
    EXPECT_EQ(lib().marks().mark(0), Mark());
    EXPECT_EQ(lib().marks().mark(3), Mark());
    EXPECT_EQ(lib().marks().mark(-1), Mark());
    EXPECT_EQ(lib().marks().mark(lib().folder().photos().size()), Mark());
}

TEST_F(Marking, HistoryIsCappedAndANewMarkEmptiesRedo) {
    lib().setAutoAdvance(false);
    // The values alternate 2, 1, 2 and so on, because setting the same stars twice would clear
    // them. All 1001 calls are real changes, each worth an undo step, one more than the 1000 undos
    // below can take back.
    for (int i = 0; i < 1001; ++i)
        lib().marks().setStars(i % 2 ? 1 : 2);
    EXPECT_EQ(lib().markBook().undoStack().size(), MarkBook::undoLimit);
    for (int i = 0; i < 1000; ++i)
        lib().marks().undo();
    EXPECT_TRUE(lib().markBook().undoStack().isEmpty());
    // The step of the first call (i = 0, two stars) fell off the bottom of the stack. The oldest
    // step left is that of i = 1, and undoing it returns to two stars instead of the empty mark.
    EXPECT_EQ(lib().marks().mark(0), stars(2));  // the very first mark can no longer be undone
    EXPECT_EQ(lib().markBook().redoStack().size(), 1000);
    // Five differs from the two stars shown now, so this is a change and not a toggle; it starts a
    // new history and the 1000 steps waiting for redo are dropped.
    lib().marks().setStars(5);
    EXPECT_TRUE(lib().markBook().redoStack().isEmpty());
}

TEST_F(Marking, UndoShowsThePhotoAndSavesTheOldMarkRedoTheNewOne) {
    lib().marks().togglePick();  // photo 0, moves on to 1
    ASSERT_EQ(lib().browse().current(), 1);
    // Marks reach the disk later than the call that sets them, so the sidecar is read only after
    // settle.
    settle(lib());
    EXPECT_EQ(sidecarMark(f.at("1.xmp")), Mark{Flag::pick});
    lib().marks().undo();
    EXPECT_EQ(lib().browse().current(), 0);
    EXPECT_EQ(lib().marks().mark(0), Mark());
    settle(lib());
    // After the undo the sidecar may hold an empty mark or none that can be read; value_or accepts
    // both.
    EXPECT_EQ(sidecarMark(f.at("1.xmp")).value_or(Mark()), Mark());
    // Moves away from photo 0 first, so that finding it current after the redo shows that redo
    // itself selected it.
    lib().step(2);
    lib().marks().redo();
    EXPECT_EQ(lib().browse().current(), 0);
    settle(lib());
    EXPECT_EQ(sidecarMark(f.at("1.xmp")), Mark{Flag::pick});
    EXPECT_EQ(lib().sessionState().session().byHand, 1);  // undo and redo are not counted
}

// The undo stack grows to four steps: the stars of 1, the batch, the reject of 1, the reject of 3.
// Undo takes them from the top, so both rejects must go before the batch step is reached.
TEST_F(Marking, UndoOfABatchRestoresEveryMarkAndShowsTheSmallestId) {
    lib().setAutoAdvance(false);
    lib().select(1);
    lib().marks().setStars(4);
    QMap<qint64, Mark> previous;
    // The old marks are collected before anything changes. Photo 3 goes in first on purpose: QMap
    // sorts by key, so the order of insertion cannot decide which photo undo shows.
    previous.insert(3, lib().marks().mark(3));
    previous.insert(1, lib().marks().mark(1));
    // Only records the step; the marks themselves are changed by the loop that follows.
    lib().marks().pushUndo(UndoStep::forMarks(previous));
    // What a batch operation does after recording its step.
    for (qint64 id : {1, 3}) {
        lib().select(id);
        lib().marks().toggleReject();
    }
    lib().marks().undo();  // the reject of 3
    lib().marks().undo();  // the reject of 1
    // Photo 2 is not part of the batch, so ending on photo 1 can only come from undoing the batch
    // step.
    lib().select(2);
    lib().marks().undo();  // the batch step
    EXPECT_EQ(lib().marks().mark(1), stars(4));
    EXPECT_EQ(lib().marks().mark(3), Mark());
    EXPECT_EQ(lib().browse().current(), 1);
    lib().marks().redo();
    // When the batch step was undone, the reject of photo 3 had already been undone and its mark
    // was empty. Redo brings back that state, not the reject.
    EXPECT_EQ(lib().marks().mark(3), Mark());
}

// ---------------------------------------------------------------- saving and the storage

TEST(LibraryStorage, FolderFileWritesOnceAfterABurstOfMarks) {
    Fixture f;
    QStringList files;
    for (int i = 0; i < 10; ++i)
        files.append(QStringLiteral("day2/IMG_%1.JPG").arg(i));
    f.make(files);
    // Set before the folder is opened, since opening decides the storage. This key is the general
    // choice; a key of "storage:" plus the path is the choice for one folder.
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    ASSERT_EQ(lib.storageState().storage(), MarkStorage::folderFile);
    int reports = 0;
    std::optional<QDateTime> seen;
    // The signal may come for changes other than a save, so a report is counted only when
    // lastSaved has a new value. One report after ten photos means one write for the whole burst.
    QObject::connect(&lib, &Library::storageChanged, [&] {
        if (lib.storageState().lastSaved() != seen) {
            seen = lib.storageState().lastSaved();
            ++reports;
        }
    });
    lib.setAutoAdvance(false);
    for (int i = 0; i < 10; ++i) {
        lib.select(i);
        // The stars run from 1 to 5 and never hit 0: photo 0 gets 1, photo 4 gets 5, photo 5 gets
        // 1 again. Each of the ten photos thus ends up with a real entry.
        lib.marks().setStars(1 + i % 5);
    }
    lib.select(0);
    lib.marks().setStars(5);  // marked twice: still one entry
    // The count is of photos and not of marks: eleven marks were set, but photo 0 took two of
    // them. Nothing is on disk yet, as no events have run since.
    EXPECT_EQ(lib.storageState().unwrittenSidecars(), 10);
    EXPECT_FALSE(QFile::exists(f.at("Kelvo.json")));
    settle(lib);
    EXPECT_EQ(reports, 1);
    const auto file = MarkStoreFile::decode(readAll(f.at("Kelvo.json")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->photos.size(), 10);
    // Keys are the path relative to the opened folder, with the file name in lower case and
    // without its extension: day2/IMG_3.JPG becomes day2/img_3.
    EXPECT_TRUE(file->photos.contains(QStringLiteral("day2/img_3")));
    EXPECT_TRUE(QDir(f.at("day2")).entryList({"*.xmp"}).isEmpty());
    EXPECT_FALSE(lib.storageState().saveError());
}

// Each case has a folder of its own. The order it pins down: a valid choice for the folder, then a
// Kelvo.json lying in it, then sidecars.
TEST(LibraryStorage, ChoosingTheStorage) {
    struct Case {
        const char* choice;  // stored "storage:" value, or none
        bool folderFile;     // a Kelvo.json lies in the folder
        MarkStorage expected;
    } cases[] = {
        {nullptr, false, MarkStorage::sidecars},
        {nullptr, true, MarkStorage::folderFile},     // a moved folder finds its file
        {"sidecars", true, MarkStorage::sidecars},    // the folder's own choice wins
        {"Sidecars", true, MarkStorage::folderFile},  // not a storage value: ignored
        {"library", false, MarkStorage::library},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.make({"a.JPG"});
        // The file and the setting must both be there before the folder is opened. The folder
        // named inside the file does not match the real one, and its marks still have to be taken
        // over.
        if (c.folderFile)
            TestSupport::writeFile(
                f.root(), "Kelvo.json",
                R"({"app":"Kelvo","version":1,"folder":"/elsewhere","photos":{"a":{"mark":{"flag":"pick","stars":2}}}})");
        if (c.choice)
            f.settings().set(QStringLiteral("storage:") + f.root(), QLatin1String(c.choice));
        ASSERT_TRUE(f.openAndWait(f.root()));
        EXPECT_EQ(f.library().storageState().storage(), c.expected) << (c.choice ? c.choice : "-") << c.folderFile;
        // The storage kind alone would not show that the file was read; the pick with two stars
        // exists nowhere but in Kelvo.json.
        if (c.expected == MarkStorage::folderFile) {
            EXPECT_EQ(f.library().marks().mark(0), (Mark{Flag::pick, 2}));
        }
    }
}

// A file that cannot be read may still hold marks worth rescuing, so it has to stay byte for byte
// as it is, even while new marks are made and after the storage changes.
TEST(LibraryStorage, DamagedKelvoJsonIsNeverWrittenNorReplacedBySidecars) {
    Fixture f;
    f.make({"a.JPG", "b.JPG"});
    const QByteArray damaged = "{\"app\":\"Kelvo\", this is not json";
    TestSupport::writeFile(f.root(), "Kelvo.json", damaged);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    EXPECT_EQ(lib.storageState().storage(), MarkStorage::folderFile);
    EXPECT_EQ(lib.storageState().saveError(), QStringLiteral("Kelvo.json could not be read"));
    // The mark is held in memory though its store cannot be written. That is what lets it move to
    // the library file further down.
    lib.marks().togglePick();
    settle(lib);
    EXPECT_EQ(lib.marks().mark(0), Mark{Flag::pick});
    EXPECT_EQ(readAll(f.at("Kelvo.json")), damaged);
    EXPECT_FALSE(QFile::exists(f.at("a.xmp")));
    // The marks can move to the library file.
    lib.saving().setStorage(MarkStorage::library);
    EXPECT_EQ(lib.storageState().storage(), MarkStorage::library);
    EXPECT_FALSE(lib.storageState().saveError());
    lib.storageState().io().drain();
    // A second store made from the disk, so the check sees what was written and not what the
    // library holds in memory. It has to come after drain, which waits for the queued writing.
    const auto library = MarkStore::make(MarkStorage::library, f.root());
    ASSERT_TRUE(library);
    EXPECT_EQ(library->entry(lib.folder().photos()[0].key())->mark, Mark{Flag::pick});
    EXPECT_EQ(readAll(f.at("Kelvo.json")), damaged);
}

TEST(LibraryStorage, SwitchingIntoAnUnreadableStoreIsRefused) {
    Fixture f;
    f.make({"a.JPG"});
    const QByteArray damaged = "[1, 2";
    TestSupport::writeFile(f.root(), "Kelvo.json", damaged);
    // Without this choice the Kelvo.json in the folder would win at opening, and there would be no
    // switch left to refuse.
    f.settings().set(QStringLiteral("storage:") + f.root(), QStringLiteral("sidecars"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    lib.marks().togglePick();
    lib.saving().setStorage(MarkStorage::folderFile);
    EXPECT_EQ(lib.storageState().storage(), MarkStorage::sidecars);
    EXPECT_EQ(lib.storageState().saveError(), QStringLiteral("Kelvo.json could not be read"));
    EXPECT_EQ(readAll(f.at("Kelvo.json")), damaged);
    // A refused switch must not store the new choice either, or the next opening would go to the
    // unreadable file.
    EXPECT_EQ(f.settings().stringValue(QStringLiteral("storage:") + f.root()), QStringLiteral("sidecars"));
}

TEST(LibraryStorage, UnwritableSidecarReportsAndKeepsTheMark) {
    Fixture f;
    // The photo lies in a subfolder which is opened by itself, so that the permissions of the
    // scratch folder above it stay as they are.
    f.make({"ro/a.JPG"});
    ASSERT_TRUE(f.openAndWait(f.at("ro")));
    // A read-only folder; root writes there anyway, so it meets a folder
    // standing where the sidecar should go.
    if (TestSupport::runningAsRoot())
        ASSERT_TRUE(QDir().mkpath(f.at("ro/a.xmp")));
    else
        ASSERT_EQ(chmod(f.at("ro").toLocal8Bit().constData(), 0555), 0);
    Library& lib = f.library();
    lib.marks().togglePick();
    settle(lib);
    // The permissions come back before the first check, so the second write can succeed and the
    // scratch folder can be removed even when a check fails.
    chmod(f.at("ro").toLocal8Bit().constData(), 0755);
    EXPECT_TRUE(lib.storageState().saveError());
    // The next successful write clears it.
    lib.select(0);
    // Does nothing when there is no such folder, which is the case unless the test runs as root.
    QDir().rmdir(f.at("ro/a.xmp"));
    lib.marks().setStars(2);
    settle(lib);
    EXPECT_FALSE(lib.storageState().saveError());
    EXPECT_TRUE(lib.storageState().lastSaved());
    // The pick whose writing failed was kept, and the stars were added to it rather than to an
    // empty mark.
    EXPECT_EQ(lib.marks().mark(0), (Mark{Flag::pick, 2}));
}

TEST(LibraryStorage, LibraryStorageLeavesTheFolderUntouchedEvenWithFileTags) {
    Fixture f;
    f.make({"a.JPG", "b.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("library"));
    f.settings().set(QStringLiteral("finderTags"), true);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    ASSERT_TRUE(lib.storageState().finderTags());
    const QStringList before = QDir(f.root()).entryList(QDir::Files);
    // The pick moves on, so the colour lands on b.JPG. That gives the two entries counted at the
    // end.
    lib.marks().togglePick();
    lib.marks().setColor(LabelColor::red);
    settle(lib);
    EXPECT_EQ(QDir(f.root()).entryList(QDir::Files), before);
    // Reading gives no value where the file system has no user attributes; that counts as having
    // no tags here.
    EXPECT_EQ(FinderTags::read(f.at("a.JPG")).value_or(QStringList()), QStringList());
    const auto library = MarkStore::make(MarkStorage::library, f.root());
    EXPECT_EQ(library->entries().size(), 2);
}

TEST(LibraryStorage, SidecarMarksMirrorFileTagsWhenAsked) {
    Fixture f;
    f.make({"a.JPG"});
    f.settings().set(QStringLiteral("finderTags"), true);
    ASSERT_TRUE(f.openAndWait(f.root()));
    f.library().marks().togglePick();
    settle(f.library());
    const auto tags = FinderTags::read(f.at("a.JPG"));
    // No value means the tags could not be read at all, which says nothing about the mirroring, so
    // the test is skipped instead of failed.
    if (!tags)
        GTEST_SKIP() << "no user attributes on this file system";
    EXPECT_TRUE(tags->contains(QStringLiteral("Pick")));
    EXPECT_EQ(sidecarMark(f.at("a.xmp")), Mark{Flag::pick});
}

TEST(LibraryStorage, ReleasingTheLibraryWritesItsPendingStore) {
    Fixture f;
    f.make({"a.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    f.library().marks().setStars(3);
    // There is no settle before this: the mark is still waiting when the library goes, and its
    // release has to write it.
    f.resetLibrary();
    const auto file = MarkStoreFile::decode(readAll(f.at("Kelvo.json")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->photos.value(QStringLiteral("a")).mark, stars(3));
}

TEST(LibraryStorage, FlushWithNothingPendingWritesNothing) {
    Fixture f;
    f.make({"a.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    // Opening a folder and flushing must not leave a file behind in a folder where nothing was
    // marked.
    f.library().saving().flushStore(true);
    EXPECT_FALSE(QFile::exists(f.at("Kelvo.json")));
    f.library().marks().setStars(2);
    f.library().saving().flushStore(true);  // written before it returns
    EXPECT_TRUE(MarkStoreFile::decode(readAll(f.at("Kelvo.json"))));
}

// ---------------------------------------------------------------- switching and writing sidecars

TEST(LibrarySwitch, IntoKelvoJsonAndBackToSidecars) {
    Fixture f;
    f.make({"day1/a.JPG", "day2/b.JPG", "day2/c.JPG"});
    // A sidecar with four stars and an exposure value that is no part of a mark. The rating must
    // be read, and the exposure must survive when the sidecar is rewritten.
    const QByteArray otherTool =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/")"
        R"( xmp:Rating="4" crs:Exposure2012="+0.50"/></rdf:RDF></x:xmpmeta>)";
    TestSupport::writeFile(f.root(), "day2/b.xmp", otherTool);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    const qint64 b = f.idOf("day2/b.JPG");
    ASSERT_EQ(lib.marks().mark(b).stars, 4);
    lib.saving().setStorage(MarkStorage::folderFile);
    lib.saving().setStorage(MarkStorage::folderFile);  // the same storage again: nothing
    EXPECT_EQ(lib.storageState().storage(), MarkStorage::folderFile);
    EXPECT_EQ(f.settings().stringValue(QStringLiteral("storage:") + f.root()), QStringLiteral("folderFile"));
    lib.storageState().io().drain();  // the new file is written on io, behind what was queued
    const auto file = MarkStoreFile::decode(readAll(f.at("Kelvo.json")));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->photos.contains(QStringLiteral("day2/b")));
    // The marks just taken over came from the sidecars, so the sidecars already hold them and
    // nothing counts as unwritten.
    EXPECT_EQ(lib.storageState().unwrittenSidecars(), 0);
    EXPECT_EQ(readAll(f.at("day2/b.xmp")), otherTool);

    // Stars cleared in the store, then written into the sidecars.
    lib.setAutoAdvance(false);
    lib.select(b);
    // The photo has four stars already, so setting four clears them. The store now says 0 while
    // the sidecar still says 4, until the sidecars are written.
    lib.marks().setStars(4);
    lib.select(f.idOf("day1/a.JPG"));
    lib.marks().togglePick();
    EXPECT_EQ(lib.storageState().unwrittenSidecars(), 2);
    settle(lib);
    // With Kelvo.json as the storage, a settled mark goes to that file only; the sidecar changes
    // on request, by writeSidecars below.
    EXPECT_EQ(readAll(f.at("day2/b.xmp")), otherTool);
    lib.saving().writeSidecars(lib.storageState().store());
    settle(lib);
    EXPECT_EQ(lib.storageState().sidecarNote(), QStringLiteral("2 XMP sidecars written"));
    EXPECT_EQ(lib.storageState().unwrittenSidecars(), 0);
    EXPECT_FALSE(lib.storageState().saveError());
    const QByteArray rewritten = readAll(f.at("day2/b.xmp"));
    EXPECT_TRUE(rewritten.contains("crs:Exposure2012=\"+0.50\""));
    EXPECT_EQ(sidecarMark(f.at("day2/b.xmp")).value_or(Mark()).stars, 0);
    EXPECT_EQ(sidecarMark(f.at("day1/a.xmp")), Mark{Flag::pick});

    // Back to sidecars with one sidecar that cannot be written.
    lib.select(f.idOf("day2/c.JPG"));
    lib.marks().setStars(1);
    // Made only now, with the mark of c.JPG already set, so that the switch is what meets the
    // obstacle.
    QDir().mkpath(f.at("day2/c.xmp"));  // a folder where the sidecar should go
    lib.saving().setStorage(MarkStorage::sidecars);
    EXPECT_EQ(lib.storageState().storage(), MarkStorage::sidecars);
    EXPECT_FALSE(lib.storageState().store());
    settle(lib);
    // All three entries of the store are tried, including the two written earlier: a and b
    // succeed, c fails.
    EXPECT_EQ(lib.storageState().sidecarNote(), QStringLiteral("2 XMP sidecars written, 1 failed"));
    EXPECT_TRUE(lib.storageState().saveError());
    // The switch went through, but the old file keeps c.JPG flagged as unwritten, so the mark that
    // reached no sidecar is not lost.
    const auto old = MarkStore::make(MarkStorage::folderFile, f.root());
    EXPECT_EQ(old->unwrittenCount(), 1);
    EXPECT_TRUE(old->entry(lib.folder().photos()[f.idOf("day2/c.JPG")].key())->unwritten.value_or(false));
}

TEST(LibrarySwitch, ALateWriteOfTheOldStoreNeverReplacesNewerContent) {
    Fixture f;
    f.make({"a.JPG", "b.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    lib.marks().setStars(3);
    // Puts the three stars of photo 0 on disk first, so that the new store has them to load when
    // the storage comes back.
    lib.saving().flushStore(true);
    // Out to sidecars and straight back: the old store's writing ends later.
    lib.saving().setStorage(MarkStorage::sidecars);
    // No settle between the two switches: work queued for the first store may still be running
    // when the second one starts to save to the same file.
    lib.saving().setStorage(MarkStorage::folderFile);
    lib.select(1);
    lib.marks().setStars(5);
    lib.saving().flushStore(true);
    settle(lib);
    const auto store = MarkStore::make(MarkStorage::folderFile, f.root());
    ASSERT_TRUE(store && !store->loadError);
    EXPECT_EQ(store->entry(lib.folder().photos()[1].key())->mark, stars(5));
    // Both sides must survive: the new mark of photo 1, and the older mark of photo 0 with its
    // note that the sidecar was written.
    EXPECT_EQ(store->entry(lib.folder().photos()[0].key())->mark, stars(3));
    EXPECT_FALSE(store->entry(lib.folder().photos()[0].key())->unwritten.value_or(false));
}

TEST(LibrarySwitch, WriteSidecarsWithNoEntriesWritesNone) {
    Fixture f;
    f.make({"a.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    f.library().saving().writeSidecars(f.library().storageState().store());
    settle(f.library());
    EXPECT_EQ(f.library().storageState().sidecarNote(), QStringLiteral("0 XMP sidecars written"));
    EXPECT_FALSE(f.library().storageState().saveError());
}

// ---------------------------------------------------------------- quitting and being killed

namespace {

// The same name stands as a literal near the top, where dataHomeSet tests it before main runs.
// Change both together, or a child would make its own scratch data folder.
const char childFolderVar[] = "KELVO_MARKS_CHILD_FOLDER";
// Holds the storage the child should use; it goes unchanged into the "storage.folders" setting.
const char childModeVar[] = "KELVO_MARKS_CHILD_MODE";

// Runs this same test program again with a filter that picks one MarksChild test. It returns
// without waiting for the start, and the caller owns the process; the tests hold it in a
// unique_ptr.
QProcess* startChild(const QString& test, const QString& folder, const QString& mode) {
    auto* child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(childFolderVar), folder);
    env.insert(QLatin1String(childModeVar), mode);
    // Parent and child must share one data folder, or the parent would look for the library file
    // in the wrong place.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome().path());
    child->setProcessEnvironment(env);
    // Errors of the child go straight to the parent's error output, while its standard output
    // stays a pipe, from which the "ready" line is read.
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                 {QStringLiteral("--gtest_filter=MarksChild.") + test});
    return child;
}

}  // namespace

// Not a test by itself: the body of the child processes below.
TEST(MarksChild, MarkInALoop) {
    const QString folder = qEnvironmentVariable(childFolderVar);
    // In an ordinary run of all tests the variable is missing. Without the skip, the endless loop
    // below would never let the run finish.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of the crash tests";
    application();
    QTemporaryDir config;
    Settings settings(config.filePath(QStringLiteral("settings.json")));
    settings.set(QStringLiteral("storage.folders"), qEnvironmentVariable(childModeVar));
    Library lib(settings);
    lib.setAutoAdvance(false);
    lib.open(folder);
    runUntil([&] { return !lib.folder().isLoading(); });
    std::fputs("ready\n", stdout);
    // Output to a pipe is buffered in full, so without the flush the parent would wait for a line
    // that never arrives.
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        lib.select(i % lib.folder().photos().size());
        // The stars go up by one per round over the photos. With six photos, i = 0 to 5 sets 1, 6
        // to 11 sets 2, 24 to 29 sets 5, and 30 starts again at 1. A photo that already has that
        // value from an earlier child is cleared instead.
        lib.marks().setStars(1 + (i / int(lib.folder().photos().size())) % 5);
        // Now and then long enough for the store's debounced write.
        runFor(i % 7 == 0 ? 200 : 0);
        QCoreApplication::processEvents();
    }
}

TEST(MarksChild, MarkThenQuit) {
    const QString folder = qEnvironmentVariable(childFolderVar);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of the quit test";
    application();
    QTemporaryDir config;
    Settings settings(config.filePath(QStringLiteral("settings.json")));
    settings.set(QStringLiteral("storage.folders"), qEnvironmentVariable(childModeVar));
    Library lib(settings);
    lib.open(folder);
    runUntil([&] { return !lib.folder().isLoading(); });
    lib.marks().setStars(4);
    // A quit before exec would have no effect, so it is queued and runs once the event loop has
    // started, right after the mark.
    QTimer::singleShot(0, &application(), &QCoreApplication::quit);
    application().exec();  // quitting runs the Library's termination hook
    std::_Exit(0);         // no destructors: only the hook may have written
}

TEST(LibraryCrash, QuitRightAfterAMarkStillSavesIt) {
    Fixture f;
    f.make({"a.JPG"});
    std::unique_ptr<QProcess> child(startChild("MarkThenQuit", f.root(), "library"));
    ASSERT_TRUE(child->waitForFinished(30000));
    const auto store = MarkStore::make(MarkStorage::library, f.root());
    ASSERT_TRUE(store && QFile::exists(store->file));
    // The key is worked out from the path alone, as the parent never opens a library here.
    EXPECT_EQ(store->entry(photoKeyForPath(f.at("a.JPG")))->mark, stars(4));
}

// The folder is kept over all the kills of one mode, so each child starts from whatever the one
// before left, half-finished work included.
TEST(LibraryCrash, KilledWhileMarkingEveryFileStillParses) {
    for (const QString& mode : {QStringLiteral("sidecars"), QStringLiteral("folderFile")}) {
        Fixture f;
        QStringList files;
        for (int i = 0; i < 6; ++i)
            files.append(QStringLiteral("IMG_%1.JPG").arg(i));
        f.make(files);
        // An other tool's sidecar that every write must keep whole.
        TestSupport::writeFile(
            f.root(), "IMG_0.xmp",
            R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
            R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="1" xmp:CreatorTool="Other"/></rdf:RDF></x:xmpmeta>)");
        const int kills = 25;
        for (int k = 0; k < kills; ++k) {
            std::unique_ptr<QProcess> child(startChild("MarkInALoop", f.root(), mode));
            // gtest talks first; the child says "ready" once its folder is open.
            QByteArray said;
            // Waiting fails on a timeout and also when the child has ended, so a child that dies
            // early leads to the failed check below and not to an endless loop.
            while (!said.contains("ready\n") && child->waitForReadyRead(30000))
                said += child->readAllStandardOutput();
            ASSERT_TRUE(said.contains("ready\n")) << mode.toStdString();
            // A random wait of 20 to 399 ms lets the kill fall at different points of the loop,
            // whose longest pause is 200 ms. SIGKILL cannot be caught, so the child gets no chance
            // to finish its writing.
            QThread::msleep(QRandomGenerator::global()->bounded(20, 400));
            ::kill(pid_t(child->processId()), SIGKILL);
            ASSERT_TRUE(child->waitForFinished(10000));

            // Every sidecar is well-formed XML holding a mark the child could
            // have set (the old or the new one), and keeps the other tool's value.
            for (const QString& name : QDir(f.root()).entryList({"*.xmp"}, QDir::Files)) {
                const QByteArray bytes = readAll(f.at(name));
                QXmlStreamReader xml(bytes);
                // The reader reports an error only once it gets there, so a cut-off file shows up
                // only when read to its end.
                while (!xml.atEnd())
                    xml.readNext();
                ASSERT_FALSE(xml.hasError()) << mode.toStdString() << " kill " << k << " " << name.toStdString();
                // No mark at all reads as the empty one (stars toggled off).
                const Mark m = XMP::read(QString::fromUtf8(bytes)).value_or(Mark());
                // The child sets nothing but stars, so a flag here would mean damaged content even
                // in well-formed XML.
                EXPECT_TRUE(m.stars >= 0 && m.stars <= 5 && m.flag == Flag::none) << name.toStdString();
                if (name == QLatin1String("IMG_0.xmp")) {
                    ASSERT_TRUE(bytes.contains("xmp:CreatorTool=\"Other\"")) << "kill " << k;
                }
            }
            // A child killed before its first delayed write leaves no file, which is fine after a
            // single kill; that one exists in the end is checked after the loop.
            if (QFile::exists(f.at("Kelvo.json"))) {
                const auto store = MarkStoreFile::decode(readAll(f.at("Kelvo.json")));
                ASSERT_TRUE(store) << "kill " << k;
                for (const StoredPhoto& entry : store->photos)
                    EXPECT_TRUE(entry.mark && entry.mark->stars >= 0 && entry.mark->stars <= 5);
            }
        }
        if (mode == QLatin1String("folderFile")) {
            EXPECT_TRUE(QFile::exists(f.at("Kelvo.json")));
        } else {
            // IMG_0.xmp was there from the start, so a second sidecar is the proof that the
            // children wrote at all.
            EXPECT_GE(QDir(f.root()).entryList({"*.xmp"}).size(), 2);
        }
    }
}
