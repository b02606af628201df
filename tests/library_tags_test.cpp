// File-manager tags for every marked photo of a real folder at once, in each
// storage; and a client's list of names applied as picks or a colour label
// in one undo step, with the names that found no photo.

#include "checks/FolderFingerprint.h"
#include "export/FinderTags.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "library/StorageState.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace LibraryHarness;

namespace {

// Initialising a namespace-scope constant makes this call run during static initialisation, before
// main starts any test, so no Fixture can be built ahead of it.
const bool dataHomeSet = useDataHome();

// Tries a real setxattr in the directory the test will use, because support for user attributes
// depends on the file system there. The probe is removed on both outcomes, before the folder is
// opened, so it never counts among the files a test looks at.
bool attributesWork(const QString& dir) {
    const QString probe = TestSupport::writeFile(dir, "probe");
    const bool works = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return works;
}

// A failed read gets a text of its own, so a test that expects "" passes only when the tags could
// be read and there were none. Several tags are joined in the order read, as in "Reject,Blue".
QString tagsOf(const QString& file) {
    const auto tags = FinderTags::read(file);
    return tags ? tags->join(',') : QStringLiteral("<unreadable>");
}

// A RAW + JPEG pair, and two JPEGs; real JPEG data.
void makeShoot(Fixture& f, const QString& folder) {
    // QFile::copy does not create missing directories, so the folder has to exist before the loop.
    QDir().mkpath(f.at(folder));
    const QString jpeg = TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg");
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
        ASSERT_TRUE(QFile::copy(jpeg, f.at(folder + "/" + name)));
    // Shares its base name with IMG_0001.JPG, so four files on disk become three photos. The pair
    // goes by the name of this file, which is why the tests look it up as IMG_0001.CR3.
    TestSupport::writeFile(f.at(folder), "IMG_0001.CR3", QByteArray(64, 'r'));
}

// Compares the whole name, case and extension included, and returns the id of the first match. A
// name that no photo has gives -1.
qint64 idNamed(Library& lib, const QString& name) {
    for (const Photo& p : lib.folder().photos())
        if (p.name == name)
            return p.id;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- tags for all

TEST(TagAllMarked, EveryMarkedPhotoGetsItsTagsOnEveryFile) {
    // Only the two storages that write into the photo folder are run here; the library storage
    // must not tag anything and has its own test below. Each round builds a new Fixture, so no
    // marks or tags carry over.
    for (const MarkStorage storage : {MarkStorage::sidecars, MarkStorage::folderFile}) {
        SCOPED_TRACE(toString(storage).toStdString());
        Fixture f;
        if (!attributesWork(f.root()))
            GTEST_SKIP() << "no user attributes on " << f.root().toStdString();
        makeShoot(f, "s");
        // Set before the folder is opened, so that the folder opens with the storage of this
        // round.
        f.settings().set(QStringLiteral("storage.folders"), toString(storage));
        ASSERT_TRUE(f.openAndWait(f.at("s")));
        Library& lib = f.library();
        // Two marks in a row are meant for the same photo below; moving on after the first would
        // put the colour on the next one.
        lib.setAutoAdvance(false);
        ASSERT_EQ(lib.folder().photos().size(), 3);
        // Culled with the switch off: no tags yet.
        lib.select(idNamed(lib, "IMG_0001.CR3"));
        lib.marks().toggleReject();
        lib.marks().setColor(LabelColor::blue);
        lib.select(idNamed(lib, "IMG_0003.JPG"));
        lib.marks().togglePick();
        // Saves are brought to an end before the files are read, so the missing tags below come
        // from the switch and not from a write still on its way.
        lib.saving().flushStore(true);
        settle(lib);
        EXPECT_EQ(tagsOf(f.at("s/IMG_0001.JPG")), "");
        EXPECT_FALSE(lib.saving().canWriteAllFinderTags());  // the switch is off

        // Turning the switch on makes the job available; the marks set earlier reach the files
        // through the explicit call that follows.
        lib.saving().setFinderTags(true);
        ASSERT_TRUE(lib.saving().canWriteAllFinderTags());
        lib.saving().writeAllFinderTags();
        settle(lib);
        // One mark on the pair has to reach both of its files, the JPEG here and the raw file on
        // the next line.
        EXPECT_EQ(tagsOf(f.at("s/IMG_0001.JPG")), "Reject,Blue");
        EXPECT_EQ(tagsOf(f.at("s/IMG_0001.CR3")), "Reject,Blue");
        EXPECT_EQ(tagsOf(f.at("s/IMG_0002.JPG")), "");  // no mark, no tags
        EXPECT_EQ(tagsOf(f.at("s/IMG_0003.JPG")), "Pick");
        // The pair holds one mark for its two files and IMG_0003.JPG holds the other, which makes
        // two.
        EXPECT_EQ(lib.markBook().marks().size(), 2);  // marks are read, not changed
    }
}

TEST(TagAllMarked, TheLibraryFileLeavesTheFolderAlone) {
    Fixture f;
    makeShoot(f, "s");
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("library"));
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    lib.marks().togglePick();
    lib.marks().setColor(LabelColor::red);
    lib.saving().flushStore(true);
    settle(lib);
    // Taken once the marks are saved, so any difference found later can only come from the tag
    // calls.
    const auto before = StoreTest::fingerprint(f.at("s"));
    lib.saving().setFinderTags(true);
    EXPECT_FALSE(lib.saving().canWriteAllFinderTags());
    // Called although the check above said no: the method itself has to leave the folder alone,
    // without relying on its caller to ask first.
    lib.saving().writeAllFinderTags();
    settle(lib);
    EXPECT_EQ(StoreTest::fingerprint(f.at("s")), before);
}

// A file that refuses its tags is shown as any failed save is, in each
// storage that writes tags, and the next tag write that works clears it.
TEST(TagAllMarked, TagsThatCannotBeWrittenAreShownLikeAFailedSave) {
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "root writes the attributes of a read-only file";
    for (const MarkStorage storage : {MarkStorage::sidecars, MarkStorage::folderFile}) {
        SCOPED_TRACE(toString(storage).toStdString());
        Fixture f;
        makeShoot(f, "s");
        if (!attributesWork(f.at("s")))
            GTEST_SKIP() << "no user attributes here";
        f.settings().set(QStringLiteral("storage.folders"), toString(storage));
        // The switch is on from the start here, so an ordinary mark writes tags as well, without
        // the whole-folder job.
        f.settings().set(QStringLiteral("finderTags"), true);
        ASSERT_TRUE(f.openAndWait(f.at("s")));
        Library& lib = f.library();
        lib.setAutoAdvance(false);
        // The photo is locked, not its folder, so the mark itself can still be saved while setting
        // a user attribute on the file fails with EACCES.
        const QString locked = f.at("s/IMG_0003.JPG");
        ::chmod(QFile::encodeName(locked).constData(), 0444);
        lib.select(idNamed(lib, "IMG_0003.JPG"));
        lib.marks().togglePick();
        lib.saving().flushStore(true);
        settle(lib);
        // Waits for the error to show up after settle, and as an assertion it also keeps the next
        // line from dereferencing an empty optional.
        ASSERT_TRUE(runUntil([&] { return lib.storageState().saveError().has_value(); }, 3000));
        EXPECT_EQ(*lib.storageState().saveError(),
                  "File manager tags could not be saved: IMG_0003.JPG: " + Error::systemText(EACCES));
        // The whole-folder job says how many photos failed.
        lib.select(idNamed(lib, "IMG_0002.JPG"));
        // A second marked photo that can be tagged gives the job one success and one failure,
        // hence "1 of 2". The unmarked IMG_0001 pair is not part of the count.
        lib.marks().togglePick();
        // Selected again because the toggle after the unlock must act on the photo whose tags
        // failed.
        lib.select(idNamed(lib, "IMG_0003.JPG"));
        lib.saving().writeAllFinderTags();
        settle(lib);
        EXPECT_TRUE(lib.storageState().saveError()->endsWith("IMG_0003.JPG: " + Error::systemText(EACCES) +
                                                             "; 1 of 2 photos failed"))
            << lib.storageState().saveError()->toStdString();
        ::chmod(QFile::encodeName(locked).constData(), 0644);
        // The photo is already a pick, so this takes the flag off; the tag write that follows now
        // succeeds, and that clears the error.
        lib.marks().togglePick();
        lib.saving().flushStore(true);
        settle(lib);
        EXPECT_TRUE(runUntil([&] { return !lib.storageState().saveError().has_value(); }, 3000))
            << lib.storageState().saveError().value_or("").toStdString();
    }
}

TEST(TagAllMarked, NothingToDoWithoutPhotos) {
    Fixture f;
    QDir().mkpath(f.at("empty"));
    ASSERT_TRUE(f.openAndWait(f.at("empty")));
    Library& lib = f.library();
    lib.saving().setFinderTags(true);
    // The switch is on, so the refusal comes from the folder having no photos.
    EXPECT_FALSE(lib.saving().canWriteAllFinderTags());
    lib.saving().writeAllFinderTags();  // and does nothing
    settle(lib);
    // Hidden files are listed too, so a store or sidecar with a leading dot would also be noticed.
    EXPECT_TRUE(QDir(f.at("empty")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// ---------------------------------------------------------------- client selection

TEST(ClientSelection, KindsCompareByWhatTheyApply) {
    // A pick built with a colour must equal the plain pick, since a pick applies no colour.
    EXPECT_EQ(ClientSelectionKind::pick(), (ClientSelectionKind{ClientSelectionKind::Kind::pick, LabelColor::red}));
    // Equal values need equal hashes, or a QSet could keep two equal kinds as separate members.
    EXPECT_EQ(qHash(ClientSelectionKind::pick()),
              qHash(ClientSelectionKind{ClientSelectionKind::Kind::pick, LabelColor::red}));
    EXPECT_NE(ClientSelectionKind::label(LabelColor::green), ClientSelectionKind::label(LabelColor::blue));
    EXPECT_NE(ClientSelectionKind::label(LabelColor::green), ClientSelectionKind::pick());
    const QSet<ClientSelectionKind> offered = {ClientSelectionKind::pick(),
                                               ClientSelectionKind::label(LabelColor::green),
                                               ClientSelectionKind::label(LabelColor::blue)};
    EXPECT_EQ(offered.size(), 3);
}

TEST(ClientSelection, NamesMatchWhateverTheirCaseSpacesAndExtension) {
    Fixture f;
    makeShoot(f, "s");
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    const qint64 pair = idNamed(lib, "IMG_0001.CR3"), two = idNamed(lib, "IMG_0002.JPG");
    lib.select(pair);
    lib.marks().setStars(4);
    settle(lib);
    // The stars above already made their own step, so the selection is measured against this count
    // and not against zero.
    const qsizetype steps = lib.markBook().undoStack().size();

    // Of these eight names, three find the pair and one finds IMG_0002, giving 4 matched. Two find
    // no photo, and the two blank ones count neither as matched nor as missing.
    const QStringList names = {"IMG_0001.JPG", "  img_0001 \n", "img_0001.cr3",  "",
                               " \t ",         "IMG_0002",      "IMG_9999.JPG ", "other"};
    const ClientSelectionResult r = lib.marks().applyClientSelection(names, ClientSelectionKind::pick());
    EXPECT_EQ(r.matched, 4);                                                 // a name given again counts again
    EXPECT_EQ(r.missing, (QStringList{"IMG_9999.JPG ", "other"}));           // as given
    EXPECT_EQ(lib.marks().mark(pair), (Mark{Flag::pick, 4, std::nullopt}));  // stars stay
    EXPECT_EQ(lib.marks().mark(two).flag, Flag::pick);
    EXPECT_EQ(lib.marks().mark(idNamed(lib, "IMG_0003.JPG")), Mark());
    // Two photos changed, yet only one step was added.
    EXPECT_EQ(lib.markBook().undoStack().size(), steps + 1);
    settle(lib);
    // Comparing the optional itself means a missing sidecar fails here, since an empty optional
    // never equals a Mark.
    EXPECT_EQ(sidecarMark(f.at("s/IMG_0001.xmp")), (Mark{Flag::pick, 4, std::nullopt}));
    EXPECT_EQ(sidecarMark(f.at("s/IMG_0002.xmp")).value_or(Mark()).flag, Flag::pick);

    // One undo takes the whole selection back, in the sidecars too.
    lib.marks().undo();
    EXPECT_EQ(lib.marks().mark(pair), (Mark{Flag::none, 4, std::nullopt}));
    EXPECT_EQ(lib.marks().mark(two), Mark());
    settle(lib);
    EXPECT_EQ(sidecarMark(f.at("s/IMG_0001.xmp")), (Mark{Flag::none, 4, std::nullopt}));
    // Passes whether the sidecar is gone or is still there without a pick; only a remaining pick
    // is wrong.
    EXPECT_NE(sidecarMark(f.at("s/IMG_0002.xmp")).value_or(Mark()).flag, Flag::pick);
}

TEST(ClientSelection, ALabelKeepsFlagAndStarsAndAlreadyLabelledPhotosStayAsTheyAre) {
    Fixture f;
    f.make({"s/a.JPG", "s/b.JPG"});
    f.settings().set(QStringLiteral("storage.folders"), QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    lib.select(f.idOf("a.JPG"));
    lib.marks().toggleReject();
    lib.marks().setStars(2);
    const ClientSelectionResult first =
        lib.marks().applyClientSelection({"a", "b"}, ClientSelectionKind::label(LabelColor::green));
    EXPECT_EQ(first.matched, 2);
    EXPECT_EQ(lib.marks().mark(f.idOf("a.JPG")), (Mark{Flag::reject, 2, LabelColor::green}));
    EXPECT_EQ(lib.marks().mark(f.idOf("b.JPG")), (Mark{Flag::none, 0, LabelColor::green}));
    const qsizetype steps = lib.markBook().undoStack().size();

    // Green again: nothing changes, no step, still counted.
    const ClientSelectionResult again =
        lib.marks().applyClientSelection({"A.jpg", "b"}, ClientSelectionKind::label(LabelColor::green));
    // Counts the names that found a photo, not the photos that changed, so it is 2 although both
    // were green already.
    EXPECT_EQ(again.matched, 2);
    EXPECT_TRUE(again.missing.isEmpty());
    EXPECT_EQ(lib.markBook().undoStack().size(), steps);

    // The mark has to be on disk first, because the check below loads a second store from the
    // folder instead of asking the Library.
    lib.saving().flushStore(true);
    settle(lib);
    const auto store = MarkStore::make(MarkStorage::folderFile, f.at("s"));
    ASSERT_TRUE(store && !store->loadError);
    // The keys are indexed by photo id, which leads from the photo in the list to its entry in the
    // store.
    EXPECT_EQ(store->entry(lib.folder().photoKeys()[f.idOf("b.JPG")])->mark, (Mark{Flag::none, 0, LabelColor::green}));
}

TEST(ClientSelection, OfTwoPhotosWithOneNameTheLaterInTheListWins) {
    Fixture f;
    f.make({"x/IMG_1.JPG", "y/IMG_1.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    // The name has no folder part, so it fits both photos. It is still one name, so matched is 1
    // and a single photo gets the pick.
    const ClientSelectionResult r = lib.marks().applyClientSelection({"img_1"}, ClientSelectionKind::pick());
    EXPECT_EQ(r.matched, 1);
    ASSERT_EQ(lib.folder().photos().size(), 2);
    EXPECT_EQ(lib.marks().mark(0).flag, Flag::none);
    EXPECT_EQ(lib.marks().mark(1).flag, Flag::pick);
}

// A mark that cannot be written is reported for the whole change, and the
// photos written after it do not hide it.
TEST(ClientSelection, AFailedWriteIsReportedWithTheCountOfTheBatch) {
    Fixture f;
    f.make({"s/a.JPG", "s/b.JPG", "s/c.JPG"});
    QDir().mkpath(f.at("s/a.xmp"));  // a folder where a's sidecar goes: root is refused too
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    const ClientSelectionResult r = lib.marks().applyClientSelection({"a", "b", "c"}, ClientSelectionKind::pick());
    EXPECT_EQ(r.matched, 3);
    settle(lib);
    ASSERT_TRUE(lib.storageState().saveError());
    // b and c are written without trouble in the same batch, and the message must still name
    // a.xmp.
    EXPECT_TRUE(lib.storageState().saveError()->startsWith("a.xmp ")) << lib.storageState().saveError()->toStdString();
    EXPECT_TRUE(lib.storageState().saveError()->endsWith("; 1 of 3 files failed"));
    // The batch goes on past the failure, so the last photo still gets its sidecar.
    EXPECT_EQ(sidecarMark(f.at("s/c.xmp")).value_or(Mark()).flag, Flag::pick);
    EXPECT_EQ(lib.marks().mark(0).flag, Flag::pick);  // counted as changed all the same

    // Undo writes all three again as one batch: still a failure, counted.
    lib.marks().undo();
    settle(lib);
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_TRUE(lib.storageState().saveError()->startsWith("a.xmp "));
    // rmdir removes only an empty directory. It has to go before the redo, so that a's sidecar can
    // be created and the batch ends without a failure, which clears the error.
    QDir().rmdir(f.at("s/a.xmp"));
    lib.marks().redo();
    settle(lib);
    EXPECT_FALSE(lib.storageState().saveError());
    EXPECT_EQ(sidecarMark(f.at("s/a.xmp")).value_or(Mark()).flag, Flag::pick);
}
