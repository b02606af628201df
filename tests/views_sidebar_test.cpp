// The folder sidebar as a real widget, offscreen, on folders made at test
// time from a sample JPEG: clicks on rows select and filter, clicks on
// chevrons fold, the compact form, the hide button, and a scan that streams
// folders in while the list keeps its selection and what it shows at the top.

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "views/CommonWidgets.h"
#include "views/FolderSidebar.h"
#include "views/Theme.h"

#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// QApplication keeps references to argc and argv, so both are static and live as long as the
// instance. The platform variable is set before the constructor runs, because Qt picks its
// platform plugin there. Later calls return the same object, since a process may have only one.
QApplication& app() {
    static int argc = 1;
    static char name[] = "views_sidebar_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// One copy of a small sample JPEG per relative path.
void makePhotos(const QString& root, const QStringList& files) {
    const QString sample = TestSupport::fixture(QStringLiteral("jpeg/edge/FujiFilm DX-5.jpg"));
    for (const QString& file : files) {
        const QString target = root + QLatin1Char('/') + file;
        // QFile::copy neither creates missing folders nor overwrites, so the parents are made
        // first and a path listed twice would fail the assertion below. That assertion leaves only
        // this helper, so a caller that must stop has to check for the failure itself.
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(sample, target)) << target.toStdString();
    }
}

void save(QWidget& w, const QString& name) {
    ASSERT_TRUE(w.grab().toImage().save(TestSupport::outputFolder() + QLatin1Char('/') + name));
}

// Keeps the row order, so comparing two of these lists checks the order of the rows as well as
// which ones are there.
QStringList paths(const QList<FolderNode>& rows) {
    QStringList list;
    for (const FolderNode& node : rows)
        list.append(node.path);
    return list;
}

// The sidebar is built on the fixture's library, so it is declared after the fixture and is
// destroyed first. Each test opens the folder itself, which lets the streaming test install its
// walker before the scan begins.
struct Sidebar : ::testing::Test {
    std::unique_ptr<Fixture> fixture;
    std::unique_ptr<FolderSidebar> sidebar;
    QString folder;

    // The application must exist before any widget. The tree holds seven photos: three under A
    // counting its sub-folder, and one each under B, C, D and the long name.
    void SetUp() override {
        app();
        fixture = std::make_unique<Fixture>();
        folder = fixture->at(QStringLiteral("Trip"));
        makePhotos(folder, {"A/a1.jpg", "A/a2.jpg", "A/Sub/s1.jpg", "B/b1.jpg", "C/x/y/c1.jpg", "D/e/f/g/h/d1.jpg",
                            "A very long folder name that never fits in the sidebar/l1.jpg"});
    }
    Library& lib() { return fixture->library(); }
    FolderList& list() { return *sidebar->list(); }
    // Has to run before list(), click() or pixel(), since the sidebar is null until then. The
    // height decides how many rows fit without scrolling.
    void showSidebar(int height = 520) {
        sidebar = std::make_unique<FolderSidebar>(lib());
        sidebar->resize(220, height);
        sidebar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    }
    // The point is in viewport coordinates, the same ones rowRect and chevronRect are used in
    // here. Pending events are handled before returning, so callers can check the result straight
    // away.
    void click(QPointF at) {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QCoreApplication::processEvents();
    }
    void clickRow(const QString& path) {
        const auto row = list().rowRect(path);
        ASSERT_TRUE(row) << path.toStdString();
        // Right of the name, in the row's empty space.
        click(QPointF(row->right() - 40, row->center().y()));
    }
    void clickChevron(const QString& path) {
        const auto chevron = list().chevronRect(path);
        ASSERT_TRUE(chevron) << path.toStdString();
        click(chevron->center());
    }
    // Renders the viewport and reads one pixel, so a test sees the colour really painted rather
    // than the state behind it.
    QColor pixel(const QPointF& at) { return list().viewport()->grab().toImage().pixelColor(at.toPoint()); }
};

}  // namespace

TEST_F(Sidebar, ClickingARowSelectsItsFolderAndFiltersThePhotos) {
    ASSERT_TRUE(fixture->openAndWait(folder));
    showSidebar();
    ASSERT_EQ(lib().folder().photos().size(), 7);
    EXPECT_EQ(paths(list().rows()), paths(lib().folder().visibleFolderRows()));
    EXPECT_EQ(list().rows().first().path, "");
    EXPECT_EQ(list().rows().first().count, 7);
    // With no folder chosen the root row is drawn selected.
    const QRectF root = *list().rowRect(QString());
    EXPECT_EQ(pixel(root.topLeft() + QPointF(3, 13)), Theme::control);
    save(*sidebar, "sidebar.png");

    struct Case {
        QString path;
        int visible;
    };
    // A comes twice to show that clicking the selected row again does not clear it. Its 3 photos
    // are a1, a2 and s1, so a folder's filter takes in its sub-folders; the empty path is the
    // root, with all 7.
    for (const Case& c : {Case{"A", 3}, Case{"A", 3}, Case{"A/Sub", 1}, Case{"B", 1}, Case{"", 7}}) {
        clickRow(c.path);
        EXPECT_EQ(lib().folder().selectedFolder(), c.path);
        EXPECT_EQ(lib().browse().visible().size(), c.visible) << c.path.toStdString();
        const QRectF row = *list().rowRect(c.path);
        EXPECT_EQ(pixel(row.topLeft() + QPointF(3, 13)), Theme::control) << c.path.toStdString();
        // When the root itself is the case it is meant to be highlighted, so only the other cases
        // check that it has lost the selection colour.
        if (!c.path.isEmpty()) {
            EXPECT_EQ(pixel(root.topLeft() + QPointF(3, 13)), Theme::panel);
        }
    }
}

TEST_F(Sidebar, ChevronsFoldWithoutSelectingAndTheSelectionSurvivesAFold) {
    ASSERT_TRUE(fixture->openAndWait(folder));
    showSidebar();
    // A folder without sub-folders has no chevron; its icon lines up with its siblings'.
    EXPECT_FALSE(list().chevronRect("B"));
    EXPECT_TRUE(list().chevronRect("A"));
    const QRectF a = *list().rowRect("A"), b = *list().rowRect("B");
    EXPECT_EQ(FolderRow::iconRect(a, 1).left(), FolderRow::iconRect(b, 1).left());

    // The child is selected before its parent is folded, so the fold hides the selected row
    // itself.
    clickRow("A/Sub");
    ASSERT_EQ(lib().folder().selectedFolder(), "A/Sub");
    clickChevron("A");
    EXPECT_EQ(lib().folder().selectedFolder(), "A/Sub") << "a chevron click selects nothing";
    EXPECT_TRUE(lib().folder().collapsedFolders().contains("A"));
    EXPECT_FALSE(list().rowRect("A/Sub")) << "the fold hides the row below";
    EXPECT_TRUE(list().rowRect("A"));
    EXPECT_EQ(lib().browse().visible().size(), 1) << "the hidden selection still filters";
    save(*sidebar, "sidebar-folded.png");
    clickChevron("A");
    EXPECT_FALSE(lib().folder().collapsedFolders().contains("A"));
    ASSERT_TRUE(list().rowRect("A/Sub"));
    EXPECT_EQ(pixel(list().rowRect("A/Sub")->topLeft() + QPointF(3, 13)), Theme::control);

    // Folding the root leaves the root row alone, with its count.
    clickChevron("");
    // The list has one entry, the root's empty path; it is not an empty list. The count stays 7
    // because it covers the folders now hidden.
    EXPECT_EQ(paths(list().rows()), QStringList{""});
    EXPECT_EQ(list().rows().first().count, 7);
    clickChevron("");
    EXPECT_GT(list().rows().size(), 1);

    // The root row's tooltip is its name, every other row's its path; the
    // chevron says what a click on it does.
    auto tipAt = [&](QPointF at) {
        // The help event is sent directly, so there is no hover delay to wait for, and the tooltip
        // text can be read as soon as sendEvent returns.
        QHelpEvent help(QEvent::ToolTip, at.toPoint(), list().viewport()->mapToGlobal(at.toPoint()));
        QCoreApplication::sendEvent(list().viewport(), &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tipAt(list().rowRect("")->center()), "Trip");
    EXPECT_EQ(tipAt(list().rowRect("A/Sub")->center()), "A/Sub");
    EXPECT_EQ(tipAt(list().chevronRect("A")->center()), "Collapse");
    // Folding changes the chevron's tip but not the row's, so both are read again in the folded
    // state.
    clickChevron("A");
    EXPECT_EQ(tipAt(list().chevronRect("A")->center()), "Expand");
    EXPECT_EQ(tipAt(list().rowRect("A")->center()), "A");
}

TEST_F(Sidebar, CompactAndFullTreesIndentByDepth) {
    ASSERT_TRUE(fixture->openAndWait(folder));
    showSidebar();
    ASSERT_TRUE(lib().folder().compactFolders());
    // Compact: a chain of folders without photos of their own is one row.
    ASSERT_TRUE(list().rowRect("C/x/y"));
    // C and C/x hold no photos themselves, so they merge into the C/x/y row. A has photos of its
    // own, which is why A/Sub keeps a separate row in the other tests.
    EXPECT_FALSE(list().rowRect("C"));
    lib().setCompactFolders(false);
    QCoreApplication::processEvents();
    for (const char* p : {"C", "C/x", "C/x/y", "D/e/f/g/h"})
        EXPECT_TRUE(list().rowRect(p)) << p;
    const auto deep = std::find_if(list().rows().begin(), list().rows().end(),
                                   [](const FolderNode& n) { return n.path == "D/e/f/g/h"; });
    ASSERT_NE(deep, list().rows().end());
    // Depth counts path parts below the root: D is 1, e 2, f 3, g 4 and h 5.
    EXPECT_EQ(deep->depth, 5);
    const QRectF row = *list().rowRect("D/e/f/g/h");
    EXPECT_EQ(FolderRow::chevronRect(row, 5).left() - row.left(), 72);
    // A long name is shortened in the middle; the count keeps its place.
    const QString longPath = "A very long folder name that never fits in the sidebar";
    const QRectF longRow = *list().rowRect(longPath);
    const QString count = "1";
    // The count is passed to nameRect because the name only gets the width the count leaves over.
    const QString shown = FolderRow::shownName(longPath, false, FolderRow::nameRect(longRow, 1, count).width());
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Both ends of the name survive around the ellipsis (0x2026), which rules out shortening at
    // the end.
    EXPECT_TRUE(shown.startsWith("A ") && shown.endsWith("ar")) << shown.toStdString();
    EXPECT_EQ(FolderRow::countRect(longRow, count).right(), longRow.right() - 8);
    save(*sidebar, "sidebar-full-tree.png");
    lib().setCompactFolders(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(list().rowRect("C/x/y"));
    EXPECT_FALSE(list().rowRect("C/x"));
}

TEST_F(Sidebar, TheHideButtonTurnsTheFolderListOff) {
    ASSERT_TRUE(fixture->openAndWait(folder));
    showSidebar();
    EXPECT_EQ(sidebar->hideButton()->toolTip(), "Hide folders (F)");
    ASSERT_TRUE(lib().folder().showFolders());
    QTest::mouseClick(sidebar->hideButton(), Qt::LeftButton);
    EXPECT_FALSE(lib().folder().showFolders());
    // The click must reach the stored settings too, not just the folder state in memory.
    EXPECT_EQ(fixture->settings().boolValue("showFolders"), false);
}

TEST_F(Sidebar, TheTreeGrowsWhileTheScanStreamsAndKeepsSelectionAndPlace) {
    // Thirty folders, the later ones first: the rest are found above the
    // rows the reader is looking at.
    QStringList late, firstPart{"a1.jpg", "a2.jpg"};
    QStringList files;
    for (int i = 1; i <= 30; ++i) {
        // Two padded digits make the names sort in number order, so F01 to F09 belong above F10.
        const QString name = QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0'));
        // The photo repeats its folder's name because the walk's parts are chosen by file name;
        // a1.jpg and a2.jpg make the first part, F10 to F30 the second.
        files.append(name + "/" + name + ".jpg");
        if (i >= 10)
            late.append(name + ".jpg");
    }
    makePhotos(folder, files);
    // A failed assertion in makePhotos returns only from there, so the test stops here rather than
    // scan an incomplete tree.
    ASSERT_FALSE(testing::Test::HasFailure());
    // The last part is the rest: the early folders and the others.
    PacedWalk walk({named(firstPart), named(late)});
    walk.onlyFor(folder);
    // The paced walker has to be in place before open() starts the scan, or the parts would not
    // arrive one at a time.
    LibraryAccess(lib()).setWalker(walk.walker());
    lib().open(folder, false);
    // Low enough that the rows overflow the viewport, since the test needs a list that scrolls.
    showSidebar(300);
    ASSERT_TRUE(runUntil([&] { return lib().folder().streaming() && list().rowRect("A"); }));
    const int before = int(list().rows().size());
    // Lets the second part through. F01 is in the last part, still held back, so its absence below
    // shows the scan is only partly done.
    walk.release();
    ASSERT_TRUE(runUntil([&] { return bool(list().rowRect("F30")); }));
    EXPECT_TRUE(lib().folder().isLoading()) << "the tree grew while the scan still runs";
    EXPECT_GT(list().rows().size(), before);
    EXPECT_FALSE(list().rowRect("F01"));

    // Scrolled down to F20 and chose it.
    list().setScrollTop(int(10 * (FolderRow::height + FolderList::rowGap)));
    QCoreApplication::processEvents();
    ASSERT_GT(list().scrollTop(), 0);
    clickRow("F20");
    ASSERT_EQ(lib().folder().selectedFolder(), "F20");
    // The top row and F20's exact position are noted before the last part arrives, to be compared
    // once it is in.
    const QString top = *list().topPath();
    const double y = list().rowRect("F20")->top();
    save(*sidebar, "sidebar-streaming.png");

    // The last part adds fourteen rows above F20: F01 to F09, A/Sub, the long name, B, C/x/y and
    // D/e/f/g/h. Unless the scroll position moves by as much, F20 would slide down.
    walk.release();
    ASSERT_TRUE(runUntil([&] { return !lib().folder().isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list().rowRect("F01"));
    // The seven photos from SetUp plus the thirty made here.
    EXPECT_EQ(lib().folder().photos().size(), 37);
    EXPECT_EQ(lib().folder().selectedFolder(), "F20");
    EXPECT_EQ(lib().browse().visible().size(), 1);
    EXPECT_EQ(*list().topPath(), top) << "the rows found above did not push the list";
    // The same top row could still be shifted by a few pixels, so F20's position must match
    // exactly as well.
    EXPECT_EQ(list().rowRect("F20")->top(), y);
    EXPECT_EQ(pixel(list().rowRect("F20")->topLeft() + QPointF(3, 13)), Theme::control);
    save(*sidebar, "sidebar-streamed.png");
}
