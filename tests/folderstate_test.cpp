/*
 * Checks the state FolderState keeps for an open folder: the rows of its tree with the collapsed
 * and selected ones, the running scan and what it gathers, the photos with their keys, and the
 * note about skipped files. Photos are made up from plain paths, and trees come either from
 * FolderNode::tree or from rows written by hand. Each test has its own FolderState, but the steps
 * within a test often build on what earlier steps left, so their order matters.
 */
#include "library/FolderState.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// An empty folder means the root and adds no second slash: "" with "1.jpg" gives "/shoot/1.jpg",
// "a/b" with "3.jpg" gives "/shoot/a/b/3.jpg".
Photo inFolder(const QString& folder, const QString& name, bool video = false) {
    Photo p;
    p.name = name;
    p.folder = folder;
    p.displayURL = "/shoot/" + (folder.isEmpty() ? QString() : folder + "/") + name;
    p.files = {p.displayURL};
    p.isVideo = video;
    return p;
}

// The name is the part after the last slash, "b" for "a/b" and empty for the root. The ancestors
// are taken as given, not derived from the path.
FolderNode row(const QString& path, QStringList ancestors) {
    FolderNode n;
    n.path = path;
    n.name = path.section(u'/', -1);
    n.ancestors = std::move(ancestors);
    return n;
}

// Keeps the row order, so the comparisons check the order as well as the set of paths.
QStringList pathsOf(const QList<FolderNode>& rows) {
    QStringList paths;
    for (const FolderNode& n : rows)
        paths.append(n.path);
    return paths;
}

// "", "a", "a/b", "a/b/c", "d": one row per folder, each below its parent.
QList<FolderNode> nestedTree() {
    const QList<Photo> photos = {inFolder("", "1.jpg"), inFolder("a", "2.jpg"), inFolder("a/b", "3.jpg"),
                                 inFolder("a/b/c", "4.jpg"), inFolder("d", "5.jpg")};
    return FolderNode::tree(photos, "shoot", false);
}

}  // namespace

TEST(FolderState, CollapsedRowsHideEverythingBelowThemButNotThemselves) {
    FolderState folder;
    folder.setFolderTree(nestedTree());
    ASSERT_EQ(pathsOf(folder.visibleFolderRows()), QStringList({"", "a", "a/b", "a/b/c", "d"}));

    struct Case {
        QSet<QString> collapsed;
        QStringList rows;
    };
    const Case cases[] = {
        {{"a"}, {"", "a", "d"}},
        {{"a/b"}, {"", "a", "a/b", "d"}},
        {{"a/b", "a"}, {"", "a", "d"}},
        {{"d"}, {"", "a", "a/b", "a/b/c", "d"}},  // a row without children hides nothing
        {{""}, {""}},                             // the folder itself folds everything
    };
    for (const Case& c : cases) {
        // The call replaces the whole set, so no case inherits the collapsed rows of the one
        // before.
        folder.setCollapsedFolders(c.collapsed);
        EXPECT_EQ(pathsOf(folder.visibleFolderRows()), c.rows) << c.collapsed.values().join(",").toStdString();
    }

    // Toggling twice gives the row back; other collapsed rows stay so.
    folder.setCollapsedFolders({"a/b"});
    folder.toggleCollapsed("a");
    EXPECT_EQ(folder.collapsedFolders(), QSet<QString>({"a", "a/b"}));
    folder.toggleCollapsed("a");
    EXPECT_EQ(folder.collapsedFolders(), QSet<QString>({"a/b"}));
}

TEST(FolderState, AdoptedTreeForgetsGoneRowsAndMovesTheSelectionBelowIt) {
    // The rebuilt tree lost "a" (say its photos moved down into "a/b") and "x".
    const QList<FolderNode> before = {row("", {}), row("a", {""}), row("a/b", {"", "a"}), row("d", {""}),
                                      row("x", {""})};
    // Ancestors name only rows that exist: with "a" gone, "a/b" sits directly below the root.
    const QList<FolderNode> after = {row("", {}), row("a/b", {""}), row("a/b/c", {"", "a/b"}), row("d", {""})};
    struct Case {
        QString selected;
        QString kept;
    };
    const Case cases[] = {
        {"a", "a/b"},  // gone: the first row below it
        {"d", "d"},    // still a row
        {"x", ""},     // gone with nothing below: the whole folder
        {"", ""},
    };
    for (const Case& c : cases) {
        FolderState folder;
        folder.setFolderTree(before);
        // "a" and "x" have no row in the new tree and must drop out; "d" still has one and stays
        // collapsed.
        folder.setCollapsedFolders({"a", "x", "d"});
        folder.setSelectedFolder(c.selected);
        folder.adoptTree(after);
        EXPECT_EQ(folder.selectedFolder(), c.kept) << c.selected.toStdString();
        EXPECT_EQ(folder.collapsedFolders(), QSet<QString>({"d"}));
        EXPECT_EQ(pathsOf(folder.folderTree()), QStringList({"", "a/b", "a/b/c", "d"}));
    }
}

TEST(FolderState, OnlyTheRunningScanIsCurrentAndANewOneStartsEmpty) {
    FolderState folder;
    const std::shared_ptr<ScanProgress> first = folder.beginScan(false);
    EXPECT_TRUE(folder.isCurrentScan(first));
    EXPECT_FALSE(folder.isCurrentScan(nullptr));
    // Being current depends on which object it is: another fresh ScanProgress is refused while the
    // first one runs.
    EXPECT_FALSE(folder.isCurrentScan(std::make_shared<ScanProgress>()));
    EXPECT_FALSE(folder.scanStarted());

    folder.markScanStarted();
    folder.addScanKeys({"/shoot/1", "/shoot/2"});
    // Batches are merged as a set, so "/shoot/2", sent twice, counts once: four entries give three
    // keys.
    folder.addScanKeys({"/shoot/2", "/shoot/3"});
    EXPECT_EQ(folder.scanKeys(), QSet<QString>({"/shoot/1", "/shoot/2", "/shoot/3"}));
    const Mark pick{Flag::pick, 3, std::nullopt};
    folder.setSidecarMark("/shoot/1", pick);
    folder.setSidecarMark("/shoot/2", Mark{Flag::reject, 0, std::nullopt});
    // A sidecar that lost to another gives its mark back once.
    EXPECT_EQ(folder.takeSidecarMark("/shoot/1"), pick);
    // Taking removes the mark, so the second take gets a default one. The mark of "/shoot/2" is
    // untouched, which leaves one.
    EXPECT_EQ(folder.takeSidecarMark("/shoot/1"), Mark());
    EXPECT_EQ(folder.sidecarMarks().size(), 1);

    // Cancelled, it is no longer current even while still held.
    first->setCancelled(true);
    EXPECT_FALSE(folder.isCurrentScan(first));

    const std::shared_ptr<ScanProgress> second = folder.beginScan(false);
    EXPECT_TRUE(folder.isCurrentScan(second));
    EXPECT_FALSE(folder.isCurrentScan(first));
    // Beginning a scan resets the started flag, the keys and the marks, so nothing gathered by the
    // previous scan reaches this one.
    EXPECT_FALSE(folder.scanStarted());
    EXPECT_TRUE(folder.scanKeys().isEmpty());
    EXPECT_TRUE(folder.sidecarMarks().isEmpty());

    // A scan that ran to its end is forgotten without being cancelled; one
    // stopped early is cancelled, so its walk ends at its next look.
    folder.finishScan();
    // The test's own shared_ptr keeps the progress readable after the folder has let go of it.
    EXPECT_FALSE(second->cancelled());
    EXPECT_FALSE(folder.scan());
    EXPECT_FALSE(folder.isCurrentScan(second));
    const std::shared_ptr<ScanProgress> third = folder.beginScan(false);
    folder.cancelScan();
    EXPECT_TRUE(third->cancelled());
    EXPECT_FALSE(folder.scan());
}

TEST(FolderState, AsksAboutALargeFolderOnceAndNeverOnAReopen) {
    const QList<Photo> three = {inFolder("", "1.jpg"), inFolder("", "2.jpg"), inFolder("", "3.jpg")};
    FolderState folder;
    folder.beginScan(false);
    folder.setPhotos(three.mid(0, 2), {"1", "2"});
    EXPECT_FALSE(folder.shouldAskAboutSize(2));  // at the limit, not past it
    folder.setPhotos(three, {"1", "2", "3"});
    EXPECT_TRUE(folder.shouldAskAboutSize(2));
    // The true answer above used up the question, so the same three photos no longer raise it. The
    // false answer at the limit had not.
    EXPECT_FALSE(folder.shouldAskAboutSize(2));

    folder.beginScan(false);  // another folder: may ask again
    // The three photos outlast beginScan, so the count is still past 2 without another setPhotos.
    EXPECT_TRUE(folder.shouldAskAboutSize(2));

    folder.beginScan(true);  // the same folder read again
    EXPECT_FALSE(folder.shouldAskAboutSize(2));
}

TEST(FolderState, PhotosCountTheirClipsAndFoldersAndAreLookedUpByIdWithinBounds) {
    FolderState folder;
    const QList<Photo> photos = {inFolder("", "1.jpg"), inFolder("a", "2.mov", true), inFolder("a", "3.mp4", true),
                                 inFolder("b", "4.jpg")};
    // Photos and keys run in parallel, and the id is the position in both: id 1 is "2.mov" with
    // "k2".
    folder.setPhotos(photos, {"k1", "k2", "k3", "k4"});
    EXPECT_EQ(folder.videoCount(), 2);
    // The root counts as a folder, and "a" counts once for its two clips: "", "a" and "b".
    EXPECT_EQ(FolderState::countFolders(photos), 3);
    EXPECT_EQ(folder.key(1), "k2");
    EXPECT_EQ(folder.photo(3)->name, "4.jpg");
    // Four photos have the ids 0 to 3, so 4 is the first one past the end.
    for (qint64 outside : {qint64(-1), qint64(4), qint64(100)}) {
        EXPECT_FALSE(folder.key(outside)) << outside;
        EXPECT_FALSE(folder.photo(outside)) << outside;
    }
    // The clip count follows the new list instead of adding up, so it falls from 2 to 0.
    folder.setPhotos({}, {});
    EXPECT_EQ(folder.videoCount(), 0);
}

TEST(FolderState, SkippedNoteReportsOnlyRealChanges) {
    FolderState folder;
    // The result tells whether the note differs from the one held. It starts out unset, so
    // clearing it here changes nothing, while clearing a real note below does.
    EXPECT_FALSE(folder.setSkippedNote(std::nullopt));
    EXPECT_TRUE(folder.setSkippedNote(QString("1 file skipped")));
    EXPECT_FALSE(folder.setSkippedNote(QString("1 file skipped")));
    EXPECT_TRUE(folder.setSkippedNote(QString("2 files skipped")));
    EXPECT_TRUE(folder.setSkippedNote(std::nullopt));
    EXPECT_FALSE(folder.skippedNote());
}
