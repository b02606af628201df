// The Library driven headless: a real event loop, real temporary folders, an
// isolated settings file; scan batches are paced by the test where it matters.

#include "export/ExportSettings.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/CardState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/PhotoDetails.h"
#include "library/Saving.h"
#include "library/Screen.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "model/XMP.h"
#include "platform/Paths.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <utime.h>

using namespace LibraryHarness;

namespace {

// Sets access and modification time alike. A failed ASSERT here only returns from this helper,
// since that is how gtest's fatal checks work, so the calling test would run on with the file's
// old times.
void setModified(const QString& path, qint64 secondsSinceEpoch) {
    utimbuf times{secondsSinceEpoch, secondsSinceEpoch};
    ASSERT_EQ(utime(path.toLocal8Bit().constData(), &times), 0) << path.toStdString();
}

// The mark that togglePick() gives a photo without one: flag set, 0 stars, no colour. Comparing
// against the whole Mark also proves that stars and colour were left alone.
Mark picked() {
    return Mark{Flag::pick, 0, std::nullopt};
}

}  // namespace

// ---------------------------------------------------------------- state and settings

TEST(LibraryState, NewObjectAndDefaultSettings) {
    // The settings are untouched here, so each value below is what a Library takes when nothing is
    // stored.
    Fixture f;
    Library& lib = f.library();
    EXPECT_FALSE(lib.folder().folderURL());
    EXPECT_EQ(lib.browse().current(), 0);
    EXPECT_EQ(lib.view().gridColumns(), 5);
    EXPECT_EQ(lib.view().zoomPercent(), 100);
    EXPECT_EQ(lib.view().faceIndex(), -1);
    EXPECT_TRUE(lib.view().autoAdvance());
    EXPECT_TRUE(lib.view().showInspector());
    EXPECT_EQ(lib.locations().gpxUndoDepth(), -1);
    EXPECT_FALSE(lib.display().onScreen().value());
    EXPECT_EQ(lib.folder().sortOrder(), SortOrder::folder);
    // The two storage defaults differ: folders write sidecars, while cards keep their marks in the
    // library.
    EXPECT_EQ(lib.storageState().folderStorageDefault(), MarkStorage::sidecars);
    EXPECT_EQ(lib.storageState().cardStorageDefault(), MarkStorage::library);
    EXPECT_DOUBLE_EQ(lib.sessionState().slideshowInterval(), 4.0);
    EXPECT_DOUBLE_EQ(lib.details().burstGap(), 2.0);
    EXPECT_EQ(lib.details().burstSplit(), BurstSplit::off);
    EXPECT_TRUE(lib.details().groupBursts());
    EXPECT_FALSE(lib.details().collapseBursts());
    EXPECT_FALSE(lib.storageState().finderTags());
}

TEST(LibraryState, StoredValuesOfAnotherKindTakeTheDefault) {
    // Each row stores one raw value and asks what the Library makes of it. A value is taken only
    // if its kind, range and spelling fit: the string "3" leaves burstGap at 2.0 while the number
    // 3.5 is used, burstSplit 7 and -1 fall back to off while 2 is medium, and "time taken" fails
    // where "Time taken" works.
    struct Case {
        const char* key;
        QJsonValue stored;
        std::function<bool(const Library&)> holds;
    } cases[] = {
        {"burstGap", QJsonValue(QStringLiteral("3")), [](const Library& l) { return l.details().burstGap() == 2.0; }},
        {"burstGap", QJsonValue(3.5), [](const Library& l) { return l.details().burstGap() == 3.5; }},
        {"burstSplit", QJsonValue(7), [](const Library& l) { return l.details().burstSplit() == BurstSplit::off; }},
        {"burstSplit", QJsonValue(-1), [](const Library& l) { return l.details().burstSplit() == BurstSplit::off; }},
        {"burstSplit", QJsonValue(2), [](const Library& l) { return l.details().burstSplit() == BurstSplit::medium; }},
        {"sortOrder", QJsonValue(QStringLiteral("time taken")),
         [](const Library& l) { return l.folder().sortOrder() == SortOrder::folder; }},
        {"sortOrder", QJsonValue(QStringLiteral("Time taken")),
         [](const Library& l) { return l.folder().sortOrder() == SortOrder::time; }},
        {"storage.folders", QJsonValue(QStringLiteral("Library")),
         [](const Library& l) { return l.storageState().folderStorageDefault() == MarkStorage::sidecars; }},
        {"storage.cards", QJsonValue(QStringLiteral("Sidecars")),
         [](const Library& l) { return l.storageState().cardStorageDefault() == MarkStorage::library; }},
        {"storage.cards", QJsonValue(QStringLiteral("folderFile")),
         [](const Library& l) { return l.storageState().cardStorageDefault() == MarkStorage::folderFile; }},
        {"showFolders", QJsonValue(QStringLiteral("no")), [](const Library& l) { return l.folder().showFolders(); }},
        {"showFolders", QJsonValue(false), [](const Library& l) { return !l.folder().showFolders(); }},
        {"slideshowInterval", QJsonValue(true),
         [](const Library& l) { return l.sessionState().slideshowInterval() == 4.0; }},
    };
    for (const Case& c : cases) {
        // A fresh fixture per row keeps a value stored by one case from reaching the next.
        Fixture f;
        // The value goes in before this test first asks for the library, so the Library meets it
        // like something left by an earlier run.
        f.settings().set(QLatin1String(c.key), c.stored);
        // The message carries the key and stored value, since several rows share a key and the
        // predicate alone would not tell them apart.
        EXPECT_TRUE(c.holds(f.library())) << c.key << " " << c.stored.toVariant().toString().toStdString();
    }
}

TEST(LibraryState, AssignmentsWriteTheSettingBack) {
    Fixture f;
    Library& lib = f.library();
    // Each setter is expected to write its setting at once, without a save call. Enums are stored
    // as text, and the spelling is part of the format: "Time taken" for the sort order but
    // "folderFile" for the storage.
    lib.setSortOrder(SortOrder::time);
    lib.saving().setFolderStorageDefault(MarkStorage::folderFile);
    lib.setLockZoom(true);
    lib.assistant().setBurstGap(1.25);
    EXPECT_EQ(f.settings().stringValue(QStringLiteral("sortOrder")), QStringLiteral("Time taken"));
    EXPECT_EQ(f.settings().stringValue(QStringLiteral("storage.folders")), QStringLiteral("folderFile"));
    EXPECT_EQ(f.settings().boolValue(QStringLiteral("lockZoom")), true);
    EXPECT_EQ(f.settings().doubleValue(QStringLiteral("burstGap")), 1.25);
    // Drops the Library but keeps the settings, so the values read next can only have come from
    // what was written. The reference taken above must not be used after this.
    f.resetLibrary();
    EXPECT_EQ(f.library().folder().sortOrder(), SortOrder::time);
    EXPECT_TRUE(f.library().view().lockZoom());
}

TEST(LibraryState, RecentFoldersKeepWhatStillExists) {
    Fixture f;
    f.make({"a/x.JPG", "file.txt"});
    // One path that does not exist, one folder and one plain file. Only the first is left out on
    // reading, because existence is what counts and not being a folder.
    const QStringList stored{f.at("gone"), f.at("a"), f.at("file.txt")};
    f.settings().set(QStringLiteral("recentFolders"), QJsonArray::fromStringList(stored));
    EXPECT_EQ(f.library().cards().recentFolders(), (QStringList{f.at("a"), f.at("file.txt")}));
    // Filtering happens on reading only. The stored list still holds the missing path, so a folder
    // that is away for a while can show up again when it returns.
    EXPECT_EQ(f.settings().stringListValue(QStringLiteral("recentFolders")), stored);
}

// ---------------------------------------------------------------- opening

TEST(LibraryOpen, PollTiming) {
    // The expected values fit 400 ms plus 1 ms per ten photos, capped at 1500: 5000 photos give
    // 400 + 500 = 900, 11000 reach 1500 exactly, and 20000 would give 2400 without the cap.
    const std::pair<qsizetype, int> cases[] = {{0, 400}, {1, 400}, {5000, 900}, {11000, 1500}, {20000, 1500}};
    EXPECT_EQ(Library::firstPollMs, 200);
    for (const auto& [photos, ms] : cases)
        EXPECT_EQ(LibraryAccess::pollIntervalMs(photos), ms) << photos;
}

TEST(LibraryOpen, EmptyFolderOpensEmptyAndIsRecent) {
    Fixture f;
    // An empty folder is made directly, as there is no file to list whose path would bring it into
    // being.
    QDir().mkpath(f.at("empty"));
    ASSERT_TRUE(f.openAndWait(f.at("empty")));
    Library& lib = f.library();
    EXPECT_EQ(lib.folder().folderURL(), f.at("empty"));
    EXPECT_TRUE(lib.folder().photos().isEmpty());
    EXPECT_FALSE(lib.folder().isLoading());
    EXPECT_FALSE(lib.folder().streaming());
    EXPECT_FALSE(lib.folder().largeFolder());
    EXPECT_TRUE(lib.browse().visible().isEmpty());
    // An empty folder is not the same as a filter that hides everything, so nothingMatches() stays
    // false although the visible list is empty.
    EXPECT_FALSE(lib.nothingMatches());
    // The position counts from 1 and does not drop to 0 when there are no photos.
    EXPECT_EQ(lib.browse().position(), 1);
    ASSERT_FALSE(lib.cards().recentFolders().isEmpty());
    EXPECT_EQ(lib.cards().recentFolders().first(), f.at("empty"));
}

TEST(LibraryOpen, RecentFoldersAtMostSixComparedByCleanedPath) {
    Fixture f;
    // Eight folders are two more than the list holds. After f0 to f7 are opened in turn, the six
    // latest, f7 down to f2, should remain.
    for (int i = 0; i < 8; ++i)
        QDir().mkpath(f.at(QStringLiteral("f%1").arg(i)));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(f.openAndWait(f.at(QStringLiteral("f%1").arg(i))));
    // f4 is still in the list, and the trailing slash gives it another spelling. Compared as plain
    // text it would become a second entry; compared by cleaned path it moves to the front and the
    // list stays at six.
    ASSERT_TRUE(f.openAndWait(f.at("f4/")));
    const QStringList recent = f.library().cards().recentFolders();
    ASSERT_EQ(recent.size(), 6);
    // Paths::same() is used because this check is about which folder comes first and not about how
    // its path is spelled.
    EXPECT_TRUE(Paths::same(recent[0], f.at("f4")));
    EXPECT_EQ(recent.filter(QStringLiteral("/f4")).size(), 1);
    EXPECT_EQ(f.settings().stringListValue(QStringLiteral("recentFolders"))->size(), 6);
}

TEST(LibraryOpen, FirstBatchStreamsAndLaterBatchesJoinRawAndJpeg) {
    Fixture f;
    f.make({"IMG_1.JPG", "IMG_2.JPG", "IMG_1.CR3", "IMG_3.JPG"});
    // The predicate names the files of the first batch. The walk then holds until release(), which
    // lets the remaining files through as the last batch.
    PacedWalk walk({named({"IMG_1.JPG", "IMG_2.JPG"})});
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    lib.open(f.root());
    ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }));
    EXPECT_TRUE(lib.folder().isLoading());
    EXPECT_EQ(f.names(), (QStringList{"IMG_1.JPG", "IMG_2.JPG"}));
    EXPECT_EQ(lib.browse().current(), 0);

    // The user moves on and marks the JPEG-only photo while the rest is read.
    lib.step(1);
    // Together with the step before, this ends on photo 0 again, so the marks below go to
    // IMG_1.JPG while its RAW file is still unread.
    lib.step(-1);
    lib.marks().togglePick();
    EXPECT_EQ(lib.browse().current(), 1);  // auto-advance
    lib.step(-1);
    ASSERT_EQ(lib.browse().current(), 0);
    lib.marks().setStars(3);
    walk.release();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    // Four files make three photos. IMG_1.CR3 joins the JPEG already shown and takes over the
    // photo's name instead of adding a photo of its own.
    EXPECT_EQ(f.names(), (QStringList{"IMG_1.CR3", "IMG_2.JPG", "IMG_3.JPG"}));
    // The photo is looked up again by its new name, since ids are positions in the list and may
    // change with each batch.
    const qint64 joined = f.idOf("IMG_1.CR3");
    EXPECT_EQ(lib.marks().mark(joined), (Mark{Flag::pick, 3, std::nullopt}));
    EXPECT_EQ(lib.currentKey(), lib.folder().photos()[joined].key());
    // The undo history follows the photo to its new id.
    lib.marks().undo();
    // Undo runs backwards through the edits made before the join: the first call removes the three
    // stars and leaves the pick, the second removes the pick too.
    EXPECT_EQ(lib.marks().mark(joined), picked());
    lib.marks().undo();
    EXPECT_EQ(lib.marks().mark(joined), Mark());
}

// A folder read in small batches, each let through after the one before was
// shown (RAWs after their JPEGs, sidecars before their photos, a case variant
// and a second sidecar of one key later), ends as one batch of it all does:
// the same photos, order, keys, sidecars and marks.
TEST(LibraryOpen, SmallBatchesEndAsOneBatch) {
    // Thirteen files should make nine photos. Three RAWs join their JPEGs and C0001.THM adds no
    // photo, which leaves day1/img_4.jpg as one of its own beside day1/IMG_4.JPG. Names that
    // differ only in case need a case-sensitive file system.
    Fixture f;
    f.make({"IMG_1.JPG", "IMG_2.JPG", "IMG_3.CR3", "day1/IMG_4.JPG", "day1/img_4.jpg", "day1/IMG_4.CR3", "C0001.MP4",
            "C0001.THM", "IMG_3.JPG", "IMG_1.CR3", "a-b.JPG", "a.JPG", "IMG_02.JPG"});
    const auto sidecar = [&](const QString& name, Mark mark) {
        // Real XMP packets on disk make the marks pass through the normal sidecar reading instead
        // of being set by the test.
        TestSupport::writeFile(f.root(), name, XMP::newPacket(mark).toUtf8());
    };
    sidecar("IMG_1.xmp", Mark{Flag::pick, 2, std::nullopt});
    // IMG_2 gets two sidecars that differ only in the case of the extension and disagree on the
    // mark. The lower-case one has to win whichever is read first.
    sidecar("IMG_2.XMP", Mark{Flag::reject, 0, std::nullopt});
    sidecar("IMG_2.xmp", Mark{Flag::none, 4, LabelColor::red});
    sidecar("day1/img_4.xmp", Mark{Flag::pick, 0, LabelColor::blue});
    sidecar("IMG_3.xmp", Mark{Flag::none, 1, std::nullopt});
    const auto open = [&](QList<PacedWalk::Accepts> parts) {
        // Taken before the list is moved into the walk, because its size can't be relied on
        // afterwards.
        const int count = int(parts.size());
        PacedWalk walk(std::move(parts));
        Library& lib = f.library();
        LibraryAccess(lib).setWalker(walk.walker());
        lib.open(f.root());
        for (int k = 0; k < count; ++k) {
            // At 400 ms per poll plus 100 ms of slack, each batch has time to be shown before the
            // next is let through. With a shorter wait, batches could merge and the test would no
            // longer check the joining.
            runFor(LibraryAccess::pollIntervalMs(0) + 100);
            walk.release();
        }
        EXPECT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
        QHash<QString, Mark> marks;
        // Marks are held by id, and ids depend on the order of the list. Keying them by photo key
        // makes a difference show up as a wrong mark on a certain photo.
        for (auto it = lib.markBook().marks().cbegin(); it != lib.markBook().marks().cend(); ++it)
            marks.insert(lib.folder().photoKeys()[it.key()], it.value());
        // The tuple holds copies, so the result outlives the Library that is dropped on the next
        // line.
        const auto shown = std::tuple(lib.folder().photos(), lib.folder().photoKeys(), marks);
        f.resetLibrary();
        return shown;
    };
    // With no parts there is nothing to hold back, so the whole folder is read in one go and
    // serves as the reference.
    const auto whole = open({});
    EXPECT_EQ(std::get<0>(whole).size(), 9);
    // The reference itself is checked first, since two runs that chose the wrong sidecar alike
    // would still compare equal.
    EXPECT_EQ(std::get<2>(whole).value(photoKeyForPath(f.at("IMG_2.JPG"))), (Mark{Flag::none, 4, LabelColor::red}));
    // Names are matched without their folder. IMG_1.JPG comes before its RAW, IMG_3.CR3 before its
    // JPEG, and IMG_3.xmp before either file of its photo. Files named in no part, such as a.JPG
    // and IMG_02.JPG, arrive after the last release.
    const auto paced = open({named({"IMG_1.xmp", "IMG_1.JPG", "IMG_2.JPG", "IMG_2.XMP", "IMG_3.xmp"}),
                             named({"IMG_3.CR3", "C0001.THM"}), named({"C0001.MP4", "IMG_4.JPG"}),
                             named({"img_4.xmp", "IMG_1.CR3", "IMG_2.xmp"}), named({"img_4.jpg", "a-b.JPG"})});
    EXPECT_EQ(std::get<0>(paced), std::get<0>(whole));
    EXPECT_EQ(std::get<1>(paced), std::get<1>(whole));
    EXPECT_EQ(std::get<2>(paced), std::get<2>(whole));
}

TEST(LibraryOpen, CurrentPhotoKeptByKeyWhenLaterBatchesShiftIds) {
    Fixture f;
    f.make({"b.JPG", "c.JPG", "a.JPG"});
    PacedWalk walk({named({"b.JPG", "c.JPG"})});
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    lib.open(f.root());
    ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }));
    // c.JPG now has id 1. Once a.JPG arrives and sorts first, id 1 belongs to b.JPG and c.JPG has
    // id 2, so a Library that kept the bare id would jump to another photo.
    lib.step(1);
    ASSERT_EQ(f.names()[lib.browse().current()], QStringLiteral("c.JPG"));
    walk.release();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    EXPECT_EQ(f.names(), (QStringList{"a.JPG", "b.JPG", "c.JPG"}));
    EXPECT_EQ(f.names()[lib.browse().current()], QStringLiteral("c.JPG"));
}

TEST(LibraryOpen, LastPhotoResumesWhenItsBatchArrivesUnlessTheUserMoved) {
    for (const bool userMoves : {false, true}) {
        Fixture f;
        f.make({"a.JPG", "b.JPG", "c.JPG", "d.JPG"});
        // The last photo is stored per folder, with the folder's path in the setting's name and
        // the photo's key as the value.
        f.settings().set(QStringLiteral("lastPhoto:") + f.root(), photoKeyForPath(f.at("d.JPG")));
        // d.JPG is in neither part, so it arrives third. The wish to resume has to survive a
        // middle batch that does not contain it.
        PacedWalk walk({named({"a.JPG", "b.JPG"}), named({"c.JPG"})});
        Library& lib = f.library();
        LibraryAccess(lib).setWalker(walk.walker());
        lib.open(f.root());
        ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }));
        // Until the remembered photo arrives, the first one is current.
        EXPECT_EQ(f.names()[lib.browse().current()], QStringLiteral("a.JPG"));
        if (userMoves)
            lib.step(1);
        walk.release();
        // Waiting for c.JPG keeps the second and third batches apart; releasing twice in a row
        // could merge them.
        ASSERT_TRUE(runUntil([&] { return f.names().contains("c.JPG"); }));
        walk.release();
        ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
        const QString shown = userMoves ? QStringLiteral("b.JPG") : QStringLiteral("d.JPG");
        EXPECT_EQ(f.names()[lib.browse().current()], shown) << userMoves;
        // The setting ends as the photo really shown. Without a move it must still be d.JPG,
        // although a.JPG was current for a while.
        EXPECT_EQ(f.settings().stringValue(QStringLiteral("lastPhoto:") + f.root()), photoKeyForPath(f.at(shown)));
    }
}

TEST(LibraryOpen, LargeFolderPromptOnceAboveTheLimit) {
    // The limit itself raises no prompt: 5000 photos pass quietly and 5001 do not. With the reopen
    // argument of open() set, the prompt is left out even above the limit.
    struct Case {
        int photos;
        bool reopen;
        bool prompt;
    } cases[] = {{5000, false, false}, {5001, false, true}, {5001, true, false}};
    for (const Case& c : cases) {
        Fixture f;
        QStringList files;
        // Numbers are padded to five digits, so the names run from IMG_00000 to at most IMG_05000.
        // The walk holds back those ending in 0: of 5001 files, 501 wait and 4500 come first, so
        // the limit is crossed only by the second batch.
        for (int i = 0; i < c.photos; ++i)
            files.append(QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
        f.make(files);
        // Two batches above the limit: the prompt still comes once.
        PacedWalk walk({[](const ScanEntry& e) { return !e.url.endsWith(QLatin1String("0.JPG")); }});
        Library& lib = f.library();
        LibraryAccess(lib).setWalker(walk.walker());
        int raised = 0;
        std::optional<QUuid> last;
        // loadingChanged may fire many times while one prompt stands, so prompts are told apart by
        // their id and a repeated signal is not counted again.
        QObject::connect(&lib, &Library::loadingChanged, [&] {
            if (lib.folder().largeFolder() && lib.folder().largeFolder()->id != last) {
                last = lib.folder().largeFolder()->id;
                ++raised;
            }
        });
        lib.open(f.root(), c.reopen);
        // Thousands of real files can take longer than an ordinary wait allows, hence the 30
        // seconds.
        ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }, 30000));
        walk.release();
        ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }, 30000));
        EXPECT_EQ(lib.folder().photos().size(), c.photos);
        EXPECT_EQ(raised, c.prompt ? 1 : 0) << c.photos << " reopen " << c.reopen;
        if (c.prompt) {
            EXPECT_GT(lib.folder().largeFolder()->photoCount, Library::largeFolderLimit);
        }
    }
}

TEST(LibraryOpen, CancelKeepsWhatIsShownAndDropsTheBatchInFlight) {
    Fixture f;
    f.make({"a.JPG", "b.JPG"});
    PacedWalk walk({named({"a.JPG"})});
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    lib.open(f.root());
    ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }));
    lib.marks().togglePick();
    // The event loop does not run between these two calls, so the batch has been let through but
    // not yet shown when the cancel comes.
    walk.release();
    lib.cancelLoading();
    // Longer than the 400 ms poll of a small folder, which gives a batch that was not dropped the
    // time to appear and fail the checks.
    runFor(600);
    EXPECT_FALSE(lib.folder().isLoading());
    EXPECT_FALSE(lib.folder().streaming());
    EXPECT_EQ(f.names(), QStringList{"a.JPG"});
    EXPECT_EQ(lib.marks().mark(0), picked());
    // Cancelling ends the reading only. The folder stays open with the photos and marks it already
    // had.
    EXPECT_EQ(lib.folder().folderURL(), f.root());
}

TEST(LibraryOpen, AnotherFolderWhileScanningShowsNothingOfTheOld) {
    Fixture f;
    f.make({"old/a.JPG", "old/b.JPG", "new/x.JPG"});
    PacedWalk walk({named({"a.JPG"})});
    // Only the old folder is paced; the new one is read without waiting for a release.
    walk.onlyFor(f.at("old"));
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    lib.open(f.at("old"));
    ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }));
    lib.open(f.at("new"));
    // The old walk is let go after the new folder was asked for, so its last batch comes too late
    // and must be discarded.
    walk.release();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    // The extra time lets a late batch of the old folder arrive, if one were still on its way.
    runFor(500);
    EXPECT_EQ(lib.folder().folderURL(), f.at("new"));
    EXPECT_EQ(f.names(), QStringList{"x.JPG"});
}

TEST(LibraryOpen, ListenersNeverSeeIdsPastTheNewPhotos) {
    // A pane that asks for the prefetch list while a smaller folder's photos
    // and marks arrive must find only ids of the photos now held.
    Fixture f;
    f.make({"big/1.JPG", "big/2.JPG", "big/3.JPG", "big/4.JPG", "big/5.JPG", "small/x.JPG"});
    Library& lib = f.library();
    ASSERT_TRUE(f.openAndWait(f.at("big")));
    // The current photo is now the last of five, with an id that the one-photo folder does not
    // have. Any id left over from the old list would therefore point past the new one.
    lib.select(lib.browse().visible().last());
    int asked = 0;
    const auto ask = [&] {
        for (const QString& url : lib.screen().prefetchList())
            EXPECT_TRUE(url.startsWith(f.root())) << url.toStdString();
        ++asked;
    };
    // Both signals are watched because a listener may be called between the change of photos and
    // the change of marks, when the two could disagree.
    QObject::connect(&lib, &Library::photosChanged, ask);
    QObject::connect(&lib, &Library::marksChanged, ask);
    ASSERT_TRUE(f.openAndWait(f.at("small")));
    // Without this the test would pass even if neither signal came and the list was not asked for
    // once.
    EXPECT_GT(asked, 0);
    EXPECT_EQ(f.names(), QStringList{"x.JPG"});
}

TEST(LibraryOpen, EditsWaitWhileANewFolderHasNothingShown) {
    Fixture f;
    f.make({"one/a.JPG", "two/b.JPG"});
    // The first batch accepts no file, so the scan of "two" is under way with nothing to show
    // until the release.
    PacedWalk walk({[](const ScanEntry&) { return false; }});
    walk.onlyFor(f.at("two"));
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    ASSERT_TRUE(f.openAndWait(f.at("one")));
    lib.marks().setStars(2);
    ASSERT_EQ(lib.marks().mark(0).stars, 2);
    lib.open(f.at("two"));
    // Twice firstPollMs, so at least one poll has had the chance to run and find nothing.
    runFor(400);
    ASSERT_FALSE(lib.folder().streaming());
    ASSERT_EQ(f.names(), QStringList{"a.JPG"});  // the old folder still shows
    // Neither edit may take effect. If the pick went through, the flag would change; if the undo
    // did, the two stars set earlier would be lost.
    lib.marks().togglePick();
    lib.marks().undo();
    EXPECT_EQ(lib.marks().mark(0), (Mark{Flag::none, 2, std::nullopt}));
    // The sidecar may well exist because of the two stars, so its absence can't be demanded, only
    // that no pick was written to it.
    EXPECT_FALSE(QFile::exists(f.at("one/a.xmp")) && QFile(f.at("one/a.xmp")).readAll().contains("Pick"));
    walk.release();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    EXPECT_EQ(f.names(), QStringList{"b.JPG"});
    // The stars on a.JPG had left an undo step. It must go with the old folder, or undo would act
    // on b.JPG.
    EXPECT_TRUE(lib.markBook().undoStack().isEmpty());
}

TEST(LibraryOpen, CloseStopsTheScanAndEmptiesTheHistory) {
    Fixture f;
    f.make({"a.JPG", "b.JPG"});
    PacedWalk walk({named({"a.JPG"})});
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    lib.open(f.root());
    ASSERT_TRUE(runUntil([&] { return lib.folder().streaming(); }));
    lib.marks().setStars(4);
    ASSERT_EQ(lib.markBook().undoStack().size(), 1);
    lib.closeFolder();
    // Releasing after the close lets the scan finish its walk, and the wait below shows that its
    // result is not taken up.
    walk.release();
    runFor(600);
    EXPECT_FALSE(lib.folder().folderURL());
    EXPECT_TRUE(lib.folder().photos().isEmpty());
    EXPECT_FALSE(lib.folder().isLoading());
    EXPECT_TRUE(lib.markBook().undoStack().isEmpty());
    EXPECT_TRUE(lib.markBook().redoStack().isEmpty());
}

TEST(LibraryOpen, ArgumentsOpenTheFirstExistingFolder) {
    Fixture f;
    f.make({"pics/a.JPG", "file.JPG"});
    Library& lib = f.library();
    // A missing path, an option and a plain file are passed over in turn. "pics" is then the first
    // folder that exists, and the root after it is not considered.
    lib.openFromArguments({f.at("pics-not"), QStringLiteral("-v"), f.at("file.JPG"), f.at("pics"), f.root()});
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
    EXPECT_EQ(lib.folder().folderURL(), f.at("pics"));
    lib.openFromArguments({f.root()});  // photos are open: nothing
    runFor(300);
    EXPECT_EQ(lib.folder().folderURL(), f.at("pics"));
}

TEST(LibraryOpen, LoadingCountText) {
    Fixture f;
    f.make({"a.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    // The opened folder counts as the one folder, and both words take the singular for 1.
    EXPECT_EQ(f.library().loadingCountText(), QStringLiteral("1 photo · 1 folder"));
}

// ---------------------------------------------------------------- visible list, navigation, sorting

class Browsing : public ::testing::Test {
protected:
    void SetUp() override {
        // "a" holds photos directly and through "a/b", while "ab" only shares its first letter, so
        // folder selection can be tried against both nesting and a mere text prefix.
        f.make({"a/1.JPG", "a/2.JPG", "a/b/3.JPG", "ab/4.JPG", "5.JPG", "6.MP4"});
        // A fatal failure in SetUp() makes gtest skip the test body, so the tests may count on all
        // six files being loaded.
        ASSERT_TRUE(f.openAndWait(f.root()));
    }
    Library& lib() { return f.library(); }
    // Mark edits act on the current photo, so it is selected by name before the edit runs.
    void markAt(const QString& name, const std::function<void()>& act) {
        lib().select(f.idOf(name));
        act();
    }
    Fixture f;
};

TEST_F(Browsing, FolderSelectionByWholeComponents) {
    // Photos in the subfolder "a/b" belong to the selection, but "ab/4.JPG" does not, which a
    // plain prefix comparison would let in.
    lib().selectFolder(QStringLiteral("a"));
    EXPECT_EQ(f.visibleNames(), (QStringList{"a/1.JPG", "a/2.JPG", "a/b/3.JPG"}));
    lib().selectFolder(QString());
    EXPECT_EQ(f.visibleNames().size(), 6);
}

TEST_F(Browsing, MarkAndMediaFilters) {
    // With auto-advance on, marking would also move the current photo, which would mix navigation
    // into these tests.
    lib().setAutoAdvance(false);
    markAt("a/1.JPG", [&] { lib().marks().togglePick(); });
    markAt("a/2.JPG", [&] { lib().marks().setStars(3); });
    markAt("a/b/3.JPG", [&] { lib().marks().toggleReject(); });
    markAt("ab/4.JPG", [&] { lib().marks().setColor(LabelColor::red); });
    markAt("5.JPG", [&] { lib().marks().setColor(LabelColor::yellow); });
    // The marks above give one pick, one reject, three stars, red and yellow, each on a different
    // photo, and 6.MP4 has none. In the last row the filter takes red or no colour, so only the
    // yellow 5.JPG is missing.
    struct Case {
        MarkFilter filter;
        QStringList shown;
    } cases[] = {
        {MarkFilter{{Flag::none}}, {"5.JPG", "6.MP4", "a/2.JPG", "ab/4.JPG"}},
        // Rejected and unrated photos with 0 stars pass beside the three-star one.
        {MarkFilter{{}, 3, RatingOp::atLeast, true}, {"5.JPG", "6.MP4", "a/1.JPG", "a/2.JPG", "a/b/3.JPG", "ab/4.JPG"}},
        {MarkFilter{{}, 3, RatingOp::exactly}, {"a/2.JPG"}},
        {MarkFilter{{}, std::nullopt, RatingOp::atLeast, false, {LabelColor::red}, true},
         {"6.MP4", "a/1.JPG", "a/2.JPG", "a/b/3.JPG", "ab/4.JPG"}},
    };
    for (const Case& c : cases) {
        lib().setMarkFilter(c.filter);
        EXPECT_EQ(f.visibleNames(), c.shown);
    }
    lib().setMarkFilter(MarkFilter());
    // The mark filter was reset to its default just before, so the media filter is the single one
    // counted.
    lib().setMediaFilter(MediaFilter::videos);
    EXPECT_EQ(f.visibleNames(), QStringList{"6.MP4"});
    EXPECT_EQ(lib().browse().activeFilterCount(), 1);
    lib().clearFilters();
    EXPECT_EQ(f.visibleNames().size(), 6);
    EXPECT_EQ(lib().pickCount(), 1);
    EXPECT_EQ(lib().rejectCount(), 1);
}

TEST_F(Browsing, HiddenCurrentPhotoMovesToTheNextVisible) {
    lib().setAutoAdvance(false);
    markAt("a/2.JPG", [&] { lib().marks().togglePick(); });
    markAt("5.JPG", [&] { lib().marks().togglePick(); });
    lib().select(f.idOf("a/b/3.JPG"));
    // a/b/3.JPG carries no pick, so the new filter hides it while it is current and the Library
    // has to choose another photo on its own.
    lib().setMarkFilter(MarkFilter{{Flag::pick}});
    EXPECT_EQ(f.names()[lib().browse().current()], QStringLiteral("5.JPG"));
    lib().select(f.idOf("6.MP4"));  // hidden, after the last visible one
    // select() accepts a hidden photo, so the rule for a hidden current photo is run again by
    // hand, with the filter unchanged.
    lib().filterChanged();
    EXPECT_EQ(f.names()[lib().browse().current()], QStringLiteral("a/2.JPG"));
    // No photo is rejected, so there is no visible one to move to. The current photo then stays
    // where it was instead of being reset.
    lib().setMarkFilter(MarkFilter{{Flag::reject}});  // nothing visible
    EXPECT_EQ(f.names()[lib().browse().current()], QStringLiteral("a/2.JPG"));
    EXPECT_TRUE(lib().nothingMatches());
}

TEST_F(Browsing, StepsAndNextUnrated) {
    const qint64 last = lib().browse().visible().last();
    lib().select(last);
    // The selection is set only to show that a step clears it, even at the end of the list where
    // the step moves nowhere.
    lib().setSelectedKeys({lib().folder().photos()[0].key()});
    lib().step(1);
    EXPECT_EQ(lib().browse().current(), last);
    EXPECT_TRUE(lib().browse().selectedKeys().isEmpty());

    // Only the current photo is unrated: a beep and no move.
    lib().setAutoAdvance(false);
    const QList<qint64> shown = lib().browse().visible();  // marking refilters: iterate a copy
    // Stars alone make a photo count as rated, so after this loop photo 0 is the only one left for
    // nextUnrated() to find.
    for (qint64 id : shown)
        if (id != 0) {
            lib().select(id);
            lib().marks().setStars(1);
        }
    lib().select(0);
    int beeps = 0;
    QObject::connect(&lib(), &Library::beep, [&] { ++beeps; });
    lib().nextUnrated();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(lib().browse().current(), 0);
}

TEST_F(Browsing, ClicksBuildTheSelection) {
    const QList<qint64> v = lib().browse().visible();
    lib().select(v[1]);
    // The range runs from the current photo to the clicked one with both ends included: v[1] to
    // v[4] makes four. The clicked photo becomes current.
    lib().click(v[4], Qt::ShiftModifier);
    EXPECT_EQ(lib().browse().selectedKeys().size(), 4);
    EXPECT_EQ(lib().browse().current(), v[4]);
    lib().click(v[0], Qt::NoModifier);
    EXPECT_TRUE(lib().browse().selectedKeys().isEmpty());
    EXPECT_EQ(lib().browse().current(), v[0]);
    lib().click(v[0], Qt::ControlModifier);  // the current photo alone: nothing
    EXPECT_TRUE(lib().browse().selectedKeys().isEmpty());
    // The current photo joins the selection along with the clicked one, so a single Control-click
    // gives two keys, v[0] and v[2].
    lib().click(v[2], Qt::ControlModifier);
    EXPECT_EQ(lib().browse().selectedKeys().size(), 2);
    lib().click(v[2], Qt::ControlModifier);  // down to one: no selection, that one current
    EXPECT_TRUE(lib().browse().selectedKeys().isEmpty());
    EXPECT_EQ(lib().browse().current(), v[0]);
}

TEST(LibrarySort, ResortByTimeKeepsMarksCurrentAndUndo) {
    Fixture f;
    f.make({"a.JPG", "b.JPG", "c.JPG"});
    // Modification times run against the names.
    setModified(f.at("a.JPG"), 3000000);
    setModified(f.at("b.JPG"), 2000000);
    setModified(f.at("c.JPG"), 1000000);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    lib.select(f.idOf("a.JPG"));
    lib.marks().togglePick();
    lib.select(f.idOf("b.JPG"));
    lib.marks().setStars(2);
    // The order turns from a, b, c to c, b, a. b.JPG keeps id 1 while a.JPG goes from 0 to 2, so
    // the pick on a.JPG has to be carried to its new id.
    lib.setSortOrder(SortOrder::time);
    // The new order does not have to be there when setSortOrder() returns, so the test waits for
    // the oldest file, c.JPG, to come first.
    ASSERT_TRUE(runUntil([&] { return f.names().first() == QStringLiteral("c.JPG"); }));
    EXPECT_EQ(f.names(), (QStringList{"c.JPG", "b.JPG", "a.JPG"}));
    EXPECT_EQ(lib.marks().mark(f.idOf("a.JPG")), picked());
    EXPECT_EQ(lib.marks().mark(f.idOf("b.JPG")).stars, 2);
    EXPECT_EQ(f.names()[lib.browse().current()], QStringLiteral("b.JPG"));
    // The latest edit was the two stars on b.JPG. Undo must remove just those after the re-sort
    // and leave the pick on a.JPG.
    lib.marks().undo();
    EXPECT_EQ(lib.marks().mark(f.idOf("b.JPG")).stars, 0);
    EXPECT_EQ(lib.marks().mark(f.idOf("a.JPG")), picked());
}

// ---------------------------------------------------------------- memory cards by path components

TEST(LibraryPaths, FoldersCompareByWholeComponents) {
    // CARD10 begins with the text of CARD1 but is another folder. Trailing and double slashes and
    // "." make no difference, ".." is resolved before comparing, and a folder counts as inside
    // itself.
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/media/u/CARD1/DCIM", "/media/u/CARD1", true}, {"/media/u/CARD10/DCIM", "/media/u/CARD1", false},
        {"/media/u/CARD1", "/media/u/CARD1/", true},     {"/media/u/CARD1/../CARD2/x", "/media/u/CARD1", false},
        {"/media/u//CARD1/./x", "/media/u/CARD1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Paths::isSameOrInside(QLatin1String(c.path), QLatin1String(c.folder)), c.inside) << c.path;
    EXPECT_TRUE(Paths::same(QStringLiteral("/a/b/"), QStringLiteral("/a//b")));
    // Without a path the answer is no, even when the list holds the root folder, which contains
    // every absolute path.
    EXPECT_FALSE(ExportSettings::isOnCard(std::nullopt, {QStringLiteral("/")}));
    const QStringList cards = {QStringLiteral("/media/u/CARD1"), QStringLiteral("/media/u/CARD3")};
    // The path is on the second card of the list, so a check of the first card alone would fail
    // here.
    EXPECT_TRUE(ExportSettings::isOnCard(QStringLiteral("/media/u/CARD3/DCIM/100"), cards));
    EXPECT_FALSE(ExportSettings::isOnCard(QStringLiteral("/media/u/CARD10/DCIM"), cards));
    EXPECT_FALSE(ExportSettings::isOnCard(QStringLiteral("/media/u/CARD1/DCIM"), {}));
}

// ---------------------------------------------------------------- change rules

TEST(LibraryRules, TargetIsPerFolderAndStorageDefaultsApplyLater) {
    Fixture f;
    f.make({"a.JPG"});
    Library& lib = f.library();
    lib.photoDetails().setTarget(12);  // no folder open: nothing written
    EXPECT_FALSE(f.settings().contains(QStringLiteral("target:") + f.root()));
    // Stored before the folder is opened, as the target is read for that folder on opening.
    f.settings().set(QStringLiteral("target:") + f.root(), QStringLiteral("twelve"));
    ASSERT_TRUE(f.openAndWait(f.root()));
    EXPECT_FALSE(lib.details().target());  // not an integer: absent, and the key goes
    EXPECT_FALSE(f.settings().contains(QStringLiteral("target:") + f.root()));
    lib.photoDetails().setTarget(30);
    EXPECT_EQ(f.settings().intValue(QStringLiteral("target:") + f.root()), 30);
    // No target is stored as a missing key, not as 0 or an empty value.
    lib.photoDetails().setTarget(std::nullopt);
    EXPECT_FALSE(f.settings().contains(QStringLiteral("target:") + f.root()));

    lib.saving().setFolderStorageDefault(MarkStorage::folderFile);
    EXPECT_EQ(lib.storageState().storage(), MarkStorage::sidecars);  // the open folder keeps its storage
    lib.marks().setStars(2);
    // Marks are written through io(), so it is drained before looking at the disk. Otherwise the
    // file could be absent merely because the write had not happened yet.
    lib.storageState().io().drain();
    EXPECT_FALSE(QFile::exists(f.at("Kelvo.json")));
}

TEST(LibraryRules, SameSortOrderWritesButDoesNotResort) {
    Fixture f;
    f.make({"b.JPG", "a.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    int photoChanges = 0;
    // Connected after the folder has opened, so changes from loading are not counted.
    QObject::connect(&lib, &Library::photosChanged, [&] { ++photoChanges; });
    // The key is removed so that finding it below proves the setter wrote it, although the order
    // it was given is the one already in use.
    f.settings().remove(QStringLiteral("sortOrder"));
    lib.setSortOrder(SortOrder::folder);
    EXPECT_EQ(f.settings().stringValue(QStringLiteral("sortOrder")), QStringLiteral("Folder & name"));
    EXPECT_EQ(photoChanges, 0);
}

TEST(LibrarySearch, TermsMatchWordBeginningsAndPunctuationFiltersNothing) {
    Fixture f;
    f.make({"dogs_blue.JPG", "dogs.JPG", "cats.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    lib.assistant().setAnalyzeAutomatically(false);
    // The text splits into "dog" and "bl", matched without regard to case, and both must be found.
    // dogs.JPG has no word starting with "bl", while in dogs_blue.JPG the underscore starts a new
    // word.
    lib.setSearchText(QStringLiteral("Dog, BL"));
    EXPECT_EQ(f.visibleNames(), QStringList{"dogs_blue.JPG"});
    // Separators alone leave no term to match, so this acts like no search and all three photos
    // show.
    lib.setSearchText(QStringLiteral(" ,;- "));
    EXPECT_EQ(f.visibleNames().size(), 3);
}
