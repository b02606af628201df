// Requests from outside reaching a real Library: folders open, photos of the
// open folder (or of its sub-folders) are shown without reopening it, filters
// that hide the photo give way, and other photos open their folder at them.

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "platform/Paths.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// A shoot of real camera JPEGs: a RAW + JPEG pair with its sidecar at the top,
// more photos in a sub-folder, and another shoot beside it.
class OpenExternal : public ::testing::Test {
protected:
    void SetUp() override {
        const QDir camera(TestSupport::fixture("jpeg/camera"));
        const QStringList names = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        ASSERT_GE(names.size(), 4);
        const auto copy = [&](int i, const QString& to) {
            QDir().mkpath(QFileInfo(f.at(to)).absolutePath());
            ASSERT_TRUE(QFile::copy(camera.filePath(names[i]), f.at(to)));
        };
        copy(0, "Shoot/IMG_0001.JPG");
        copy(1, "Shoot/IMG_0002.JPG");
        copy(2, "Shoot/day2/IMG_0003.JPG");
        copy(3, "Other/IMG_0009.JPG");
        f.make({"Shoot/IMG_0001.CR2", "Shoot/IMG_0001.xmp"});
        shoot = f.at("Shoot");
        ASSERT_TRUE(f.openAndWait(shoot));
        ASSERT_EQ(f.names(), (QStringList{"IMG_0001.CR2", "IMG_0002.JPG", "day2/IMG_0003.JPG"}));
    }

    Library& lib() { return f.library(); }
    QString current() const {
        const auto& l = const_cast<Fixture&>(f).library();
        return l.currentPhoto() ? l.currentPhoto()->name : QString();
    }
    // An open request, then the scan it may have started, to its end.
    void request(const QStringList& paths) {
        lib().openExternal(paths);
        ASSERT_TRUE(runUntil([&] { return !lib().folder().isLoading(); }));
    }

    Fixture f;
    QString shoot;
};

}  // namespace

TEST_F(OpenExternal, EveryFileOfAPhotoSelectsItInTheOpenFolderWithoutReopening) {
    for (const char* file : {"Shoot/IMG_0001.JPG", "Shoot/IMG_0001.CR2", "Shoot/IMG_0001.xmp"}) {
        lib().select(f.idOf("IMG_0002.JPG"));
        lib().setSelectedKeys({lib().folder().photoKeys()[0], lib().folder().photoKeys()[1]});
        lib().setSheet(AppSheet{.kind = AppSheet::Kind::metadata});
        lib().openExternal({f.at(file)});
        // Shown at once: no scan started.
        EXPECT_FALSE(lib().folder().isLoading()) << file;
        EXPECT_EQ(current(), "IMG_0001.CR2") << file;
        EXPECT_TRUE(lib().browse().selectedKeys().isEmpty()) << file;
        EXPECT_FALSE(lib().view().sheet()) << file;
        EXPECT_EQ(lib().folder().folderURL(), shoot);
    }
}

TEST_F(OpenExternal, APhotoInASubFolderIsShownInTheOpenFolder) {
    lib().openExternal({f.at("Shoot/day2/IMG_0003.JPG"), f.at("Other/IMG_0009.JPG")});
    EXPECT_FALSE(lib().folder().isLoading());
    EXPECT_EQ(current(), "IMG_0003.JPG");
    // Still the shoot, not its sub-folder opened as a new root.
    EXPECT_EQ(lib().folder().folderURL(), shoot);
    EXPECT_EQ(lib().folder().photos().size(), 3);

    // One added to a sub-folder since the scan: the shoot is read again and
    // shows it, still as the shoot.
    TestSupport::writeFile(shoot, "day2/IMG_0004.JPG", TestSupport::readAll(f.at("Shoot/IMG_0002.JPG")));
    request({f.at("Shoot/day2/IMG_0004.JPG")});
    EXPECT_EQ(lib().folder().folderURL(), shoot);
    EXPECT_EQ(lib().folder().photos().size(), 4);
    EXPECT_TRUE(runUntil([&] { return current() == "IMG_0004.JPG"; })) << current().toStdString();
}

TEST_F(OpenExternal, APhotoTheScanLeavesOutOpensItsOwnFolderAtIt) {
    // Below the shoot, but in folders its scan does not take in: reopening
    // the shoot would never find them.
    const struct {
        const char* folder;
        const char* marker;  // a file that keeps the scan out, or none
    } cases[] = {
        {"Shoot/Export", "Shoot/Export/.kelvo-export"},
        {"Shoot/day2/Web/small", "Shoot/day2/Web/.kelvo-export"},
        {"Shoot/.cache", nullptr},
        {"Shoot/a/b/c/d/e/f", nullptr},
    };
    const QByteArray bytes = TestSupport::readAll(f.at("Shoot/IMG_0002.JPG"));
    for (const auto& c : cases) {
        ASSERT_TRUE(f.openAndWait(shoot));
        const QString folder = f.at(c.folder);
        TestSupport::writeFile(folder, "IMG_0002-web.JPG", bytes);
        if (c.marker)
            TestSupport::writeFile(QFileInfo(f.at(c.marker)).absolutePath(), ".kelvo-export", "");
        request({folder + "/IMG_0002-web.JPG"});
        EXPECT_EQ(lib().folder().folderURL(), folder) << c.folder;
        EXPECT_TRUE(runUntil([&] { return current() == "IMG_0002-web.JPG"; }))
            << c.folder << ": " << current().toStdString();
    }
}

TEST_F(OpenExternal, FiltersThatHideThePhotoAreClearedOthersStay) {
    // Hidden by a flag filter, a camera filter and a search: all give way.
    lib().setMarkFilter(MarkFilter{.flags = {Flag::pick}});
    lib().setExifFilter(ExifFilter{.cameras = {"No Such Camera"}});
    lib().setSearchText("nothing-matches-this");
    ASSERT_TRUE(runUntil([&] { return lib().browse().visible().isEmpty(); }));
    lib().openExternal({f.at("Shoot/IMG_0002.JPG")});
    EXPECT_EQ(current(), "IMG_0002.JPG");
    EXPECT_EQ(lib().browse().markFilter(), MarkFilter());
    EXPECT_FALSE(lib().browse().exifFilter().isActive());
    EXPECT_TRUE(lib().browse().searchText().isEmpty());
    EXPECT_TRUE(lib().browse().visible().contains(f.idOf("IMG_0002.JPG")));

    // Hidden by the folder list's choice of another sub-folder: shown all the same.
    lib().selectFolder("day2");
    ASSERT_FALSE(lib().browse().visible().contains(f.idOf("IMG_0002.JPG")));
    lib().openExternal({f.at("Shoot/IMG_0002.JPG")});
    EXPECT_EQ(current(), "IMG_0002.JPG");
    EXPECT_TRUE(lib().browse().visible().contains(f.idOf("IMG_0002.JPG")));

    // A visible photo keeps the filters as they are.
    lib().setMediaFilter(MediaFilter::photos);
    lib().openExternal({f.at("Shoot/day2/IMG_0003.JPG")});
    EXPECT_EQ(current(), "IMG_0003.JPG");
    EXPECT_EQ(lib().browse().mediaFilter(), MediaFilter::photos);
}

TEST_F(OpenExternal, MapGivesWayToTheLoupeGridStays) {
    const struct {
        ViewMode before, after;
    } cases[] = {
        {ViewMode::map, ViewMode::loupe}, {ViewMode::grid, ViewMode::grid}, {ViewMode::loupe, ViewMode::loupe}};
    for (const auto& c : cases) {
        lib().setMode(c.before);
        lib().select(f.idOf("IMG_0002.JPG"));
        lib().openExternal({f.at("Shoot/day2/IMG_0003.JPG")});
        EXPECT_EQ(lib().view().mode(), c.after) << int(c.before);
        EXPECT_EQ(current(), "IMG_0003.JPG");
    }
}

TEST_F(OpenExternal, FoldersAndPhotosElsewhereOpen) {
    lib().setSheet(AppSheet{.kind = AppSheet::Kind::shortcuts});
    request({f.at("Other/IMG_0009.JPG")});
    EXPECT_EQ(lib().folder().folderURL(), f.at("Other"));
    EXPECT_EQ(current(), "IMG_0009.JPG");
    EXPECT_FALSE(lib().view().sheet());

    // A folder opens as it is, spelled any way.
    lib().setSheet(AppSheet{.kind = AppSheet::Kind::shortcuts});
    request({f.at("Shoot/day2/../")});
    EXPECT_EQ(lib().folder().folderURL(), shoot);
    EXPECT_EQ(lib().folder().photos().size(), 3);
    EXPECT_FALSE(lib().view().sheet());

    // Nothing asked, nothing done.
    lib().setSheet(AppSheet{.kind = AppSheet::Kind::shortcuts});
    lib().openExternal({});
    EXPECT_TRUE(lib().view().sheet());
}
