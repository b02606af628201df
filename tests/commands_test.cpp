// What the menus show and allow, read from a real library on real photos.

#include "app/core/Commands.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace LibraryHarness;

namespace {

// Real camera JPEGs copied below the fixture's root.
void copyPhotos(Fixture& f, int count) {
    const QDir camera(TestSupport::fixture("jpeg/camera"));
    const QStringList names = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    QDir().mkpath(f.at("Shoot"));
    for (int i = 0; i < count && i < names.size(); ++i)
        QFile::copy(camera.filePath(names[i]), f.at("Shoot/" + names[i]));
}

}  // namespace

TEST(Commands, NothingOpen) {
    application();
    Fixture f;
    const Commands::State s = Commands::State::of(f.library());
    EXPECT_FALSE(s.hasPhotos);
    EXPECT_FALSE(s.hasFolder);
    EXPECT_FALSE(s.canWriteSidecars);
    EXPECT_EQ(s.writeSidecarsTitle, "Write XMP Sidecars");
    EXPECT_EQ(s.photoModeTitle, "Photo Full Screen");
    EXPECT_EQ(s.slideshowTitle, "Slideshow");
    EXPECT_FALSE(s.canSlideshowPicks);
    EXPECT_FALSE(s.canFillToTarget);
}

TEST(Commands, SidecarCountPicksAndTitlesFollowTheLibrary) {
    application();
    Fixture f;
    copyPhotos(f, 4);
    f.settings().set("storage.folders", QStringLiteral("folderFile"));
    ASSERT_TRUE(f.openAndWait(f.at("Shoot")));
    Library& lib = f.library();
    ASSERT_EQ(lib.folder().photos().size(), 4);

    Commands::State s = Commands::State::of(lib);
    EXPECT_TRUE(s.hasPhotos);
    EXPECT_TRUE(s.hasFolder);
    EXPECT_EQ(s.storage, MarkStorage::folderFile);
    EXPECT_TRUE(s.canWriteSidecars);
    EXPECT_EQ(s.writeSidecarsTitle, "Write XMP Sidecars");

    // Three photos marked since their sidecars were last written.
    lib.setAutoAdvance(false);
    for (int i = 0; i < 3; ++i) {
        lib.select(lib.browse().visible()[i]);
        lib.setStars(2);
    }
    lib.select(lib.browse().visible()[0]);
    lib.togglePick();
    runUntil([&] { return Commands::State::of(lib).writeSidecarsTitle == "Write XMP Sidecars (3)"; });
    s = Commands::State::of(lib);
    EXPECT_EQ(s.writeSidecarsTitle, "Write XMP Sidecars (3)");
    EXPECT_TRUE(s.canSlideshowPicks);

    // A target alone does not allow filling picks: nothing is analysed yet.
    lib.photoDetails().setTarget(2);
    EXPECT_FALSE(Commands::State::of(lib).canFillToTarget);

    // Photo full screen and back; compare from the loupe and back.
    Commands::togglePhotoMode(lib);
    EXPECT_TRUE(lib.view().photoMode());
    EXPECT_EQ(Commands::State::of(lib).photoModeTitle, "Exit Photo Full Screen");
    Commands::togglePhotoMode(lib);
    EXPECT_FALSE(lib.view().photoMode());
    lib.setMode(ViewMode::grid);
    Commands::togglePhotoMode(lib);
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
    EXPECT_TRUE(lib.view().photoMode());

    // Marks kept in sidecars: no count, nothing to write.
    lib.setStorage(MarkStorage::sidecars);
    runUntil([&] { return !Commands::State::of(lib).canWriteSidecars; });
    s = Commands::State::of(lib);
    EXPECT_FALSE(s.canWriteSidecars);
    EXPECT_EQ(s.writeSidecarsTitle, "Write XMP Sidecars");
}

TEST(Commands, ImportSheetWithoutACard) {
    application();
    Fixture f;
    // No memory card in a test machine's mounts: the sheet opens without a source.
    if (!Commands::memoryCards().isEmpty())
        GTEST_SKIP() << "a memory card is mounted";
    Commands::openImport(f.library());
    ASSERT_TRUE(f.library().view().sheet());
    EXPECT_EQ(f.library().view().sheet()->kind, AppSheet::Kind::ingest);
    EXPECT_FALSE(f.library().view().sheet()->source);
}

TEST(Commands, StorageLabels) {
    EXPECT_EQ(Commands::storageLabel(MarkStorage::sidecars), "XMP sidecars next to the photos");
    EXPECT_EQ(Commands::storageLabel(MarkStorage::folderFile), "One Kelvo.json file in the folder");
    EXPECT_EQ(Commands::storageLabel(MarkStorage::library), "Kelvo library (nothing written to the folder)");
}
