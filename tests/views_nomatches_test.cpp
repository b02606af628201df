// The view shown when the filters hide every photo: its conditions and
// buttons for each kind of filter, and, in the real culling view, that it
// takes the place of the grid and the loupe and that its buttons bring the
// photos back. Offscreen, on folders made at test time from a sample JPEG.

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/ViewState.h"
#include "model/Meta.h"
#include "views/CommonWidgets.h"
#include "views/FilterLink.h"
#include "views/NoMatchesView.h"
#include "views/PaneMakers.h"
#include "views/Panes.h"
#include "views/SessionView.h"

#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Hands out the one application object that ViewsApp keeps. SetUp calls it before anything else,
// because Qt allows no widget to be built without a QApplication.
QApplication& app() {
    return ViewsApp::instance("views_nomatches_test");
}

// Copies the same sample to each path under root, so the photos differ in name and folder alone. A
// failed copy leaves this helper at once, and because it counts as a fatal failure in SetUp, the
// test body does not run.
void makePhotos(const QString& root, const QStringList& files) {
    const QString sample = TestSupport::fixture(QStringLiteral("jpeg/edge/FujiFilm DX-5.jpg"));
    for (const QString& file : files) {
        const QString target = root + QLatin1Char('/') + file;
        // QFile::copy makes no folders, so the parent comes first: "A/a1.jpg" needs root/A to
        // exist. It also refuses to overwrite, so a path listed twice would fail the check below.
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(sample, target)) << target.toStdString();
    }
}

void save(QWidget& w, const QString& name) {
    ASSERT_TRUE(w.grab().toImage().save(TestSupport::outputFolder() + QLatin1Char('/') + name));
}

using Conditions = NoMatches::Conditions;

// Each test gets a library of its own on two folders: A with two photos and B with one. The counts
// of 2 and 3 expected further down come from this layout.
struct NoMatchesTest : ::testing::Test {
    std::unique_ptr<Fixture> fixture;
    QString folder;
    void SetUp() override {
        app();
        fixture = std::make_unique<Fixture>();
        folder = fixture->at(QStringLiteral("Shoot"));
        makePhotos(folder, {"A/a1.jpg", "A/a2.jpg", "B/b1.jpg"});
        ASSERT_TRUE(fixture->openAndWait(folder));
        // Three visible photos show that the folder was read in full and that no filter is on when
        // a test starts.
        ASSERT_EQ(lib().browse().visible().size(), 3);
    }
    Library& lib() { return fixture->library(); }
    // Search, filters, camera settings and folder are each reset by a call of their own. The table
    // test runs this before each row, so that no condition left by one row shows up in the next.
    void clearAll() {
        lib().setSearchText(QString());
        lib().clearFilters();
        lib().setExifFilter(ExifFilter());
        lib().selectFolder(QString());
    }
};

// Sets the flags and leaves every other field at its default, so two filters built from the same
// flags compare equal. The order in the list has no effect, as the flags go into a set.
MarkFilter flags(std::initializer_list<Flag> list) {
    MarkFilter f;
    f.flags = QSet<Flag>(list);
    return f;
}

}  // namespace

// The view is made once and stays open while each row changes the library under it, so the rows
// also check that it follows those changes. It stands alone here, without a session to show or
// hide it, which is why a row with nothing filtered can be tested too.
TEST_F(NoMatchesTest, ListsEachActiveConditionAndOffersTheRightButtons) {
    std::unique_ptr<NoMatchesView> made(FilterLink::makeNoMatchesView(lib()));
    NoMatchesView& view = *made;
    view.resize(800, 600);
    view.show();
    // A child widget reports isVisible() only while its window is shown, so the checks on the card
    // and the buttons need the window up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // A rating of 5 with atMost reads "≤ ★★★★★". The next filter leaves the comparison at its
    // default, which reads "≥", and its unrated switch adds "or Unrated".
    MarkFilter rating5;
    rating5.rating = 5;
    rating5.ratingOp = RatingOp::atMost;
    MarkFilter rating3;
    rating3.rating = 3;
    rating3.unrated = true;
    // Blue is given before red, yet the row expects "Red or Blue or No label": the text keeps its
    // own order, not the order of the filter.
    MarkFilter labels;
    labels.labels = {LabelColor::blue, LabelColor::red};
    labels.noLabel = true;
    ExifFilter oneSetting;
    oneSetting.isoMin = 100;
    // Counts as two settings, not three: the lens is one, and the lower and upper ISO limits
    // together make the other.
    ExifFilter twoSettings;
    twoSettings.lenses = {"50mm"};
    twoSettings.isoMin = 100;
    twoSettings.isoMax = 800;

    // One row: what is set in the library, then what the view must show for it. The conditions are
    // compared as a whole list, so their order counts and an extra one fails.
    struct Case {
        const char* what;
        QString search;
        QString folder;
        MarkFilter marks;
        MediaFilter media;
        FilterMode mode;
        ExifFilter exif;
        Conditions conditions;
        QString reset;  // empty: no reset button
        bool allFolders;
    };
    // Blank text made of spaces, a tab and a no-break space lists no condition but still offers
    // "Clear search", while "  dog " is listed trimmed. A folder alone brings no reset button,
    // just the one for all folders; the reset text names search, filters or both.
    const Case cases[] = {
        {"nothing", "", "", {}, MediaFilter::all, FilterMode::all, {}, {}, "", false},
        {"blank search", " \t\u00a0 ", "", {}, MediaFilter::all, FilterMode::all, {}, {}, "Clear search", false},
        {"search",
         "  dog ",
         "",
         {},
         MediaFilter::all,
         FilterMode::all,
         {},
         {{"Search", "\u201Cdog\u201D"}},
         "Clear search",
         false},
        {"folder alone", "", "A", {}, MediaFilter::all, FilterMode::all, {}, {{"Folder", "A"}}, "", true},
        {"three flags",
         "",
         "",
         flags({Flag::reject, Flag::none, Flag::pick}),
         MediaFilter::all,
         FilterMode::all,
         {},
         {{"Flag", "Picked or Unflagged or Rejected"}},
         "Clear filters",
         false},
        {"picks and rejects",
         "",
         "",
         flags({Flag::reject, Flag::pick}),
         MediaFilter::all,
         FilterMode::all,
         {},
         {{"Flag", "Picked or Rejected"}},
         "Clear filters",
         false},
        {"at most five",
         "",
         "",
         rating5,
         MediaFilter::all,
         FilterMode::all,
         {},
         {{"Rating", "\u2264 \u2605\u2605\u2605\u2605\u2605"}},
         "Clear filters",
         false},
        {"three or unrated",
         "",
         "",
         rating3,
         MediaFilter::all,
         FilterMode::all,
         {},
         {{"Rating", "\u2265 \u2605\u2605\u2605 or Unrated"}},
         "Clear filters",
         false},
        {"labels",
         "",
         "",
         labels,
         MediaFilter::all,
         FilterMode::all,
         {},
         {{"Label", "Red or Blue or No label"}},
         "Clear filters",
         false},
        {"videos",
         "",
         "",
         {},
         MediaFilter::videos,
         FilterMode::all,
         {},
         {{"Show", "Videos only"}},
         "Clear filters",
         false},
        {"photos",
         "",
         "",
         {},
         MediaFilter::photos,
         FilterMode::bestOfBurst,
         {},
         {{"Show", "Photos only"}, {"Assist", "Best of each burst"}},
         "Clear filters",
         false},
        {"suggested",
         "",
         "",
         {},
         MediaFilter::all,
         FilterMode::suggested,
         {},
         {{"Assist", "Assist suggestions"}},
         "Clear filters",
         false},
        {"camera alone",
         "",
         "",
         {},
         MediaFilter::all,
         FilterMode::all,
         oneSetting,
         {{"Camera", "1 camera setting"}},
         "Clear filters",
         false},
        {"search and camera",
         "cat",
         "",
         {},
         MediaFilter::all,
         FilterMode::all,
         twoSettings,
         {{"Search", "\u201Ccat\u201D"}, {"Camera", "2 camera settings"}},
         "Clear search and filters",
         false},
        {"everything",
         "cat",
         "B",
         flags({Flag::pick}),
         MediaFilter::videos,
         FilterMode::all,
         {},
         {{"Search", "\u201Ccat\u201D"}, {"Folder", "B"}, {"Flag", "Picked"}, {"Show", "Videos only"}},
         "Clear search and filters",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        lib().setSearchText(c.search);
        lib().selectFolder(c.folder);
        lib().setMarkFilter(c.marks);
        lib().setMediaFilter(c.media);
        lib().setFilter(c.mode);
        lib().setExifFilter(c.exif);
        // Lets events queued by the setters reach the view before it is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.shownConditions(), c.conditions);
        // No conditions, no card.
        EXPECT_EQ(view.table()->isVisible(), !c.conditions.isEmpty());
        // Looks at the labels really in the card, at any depth, so a condition that is reported
        // but never drawn fails. Each text must match a whole label, not a part of one.
        if (!c.conditions.isEmpty()) {
            QStringList texts;
            for (QLabel* l : view.table()->findChildren<QLabel*>())
                texts.append(l->text());
            for (const auto& [label, value] : c.conditions)
                EXPECT_TRUE(texts.contains(label) && texts.contains(value)) << value.toStdString();
        }
        EXPECT_EQ(view.resetButton()->isVisible(), !c.reset.isEmpty());
        if (!c.reset.isEmpty()) {
            EXPECT_EQ(view.resetButton()->text(), c.reset);
        }
        EXPECT_EQ(view.allFoldersButton()->isVisible(), c.allFolders);
        if (QString(c.what) == "everything")
            save(view, "no-matches.png");
    }
    clearAll();
}

// Follows one session through a full round: filters that hide everything in the loupe, the same in
// the grid, a reset inside folder A, then a second filter that outlasts the change to all folders.
TEST_F(NoMatchesTest, TakesThePlaceOfTheGridAndLoupeAndItsButtonsBringThePhotosBack) {
    PaneMakers::installBrowsingPanes();
    SessionView session(lib());
    session.resize(1200, 760);
    session.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&session));
    using Kind = Panes::Kind;
    // The pane can be fetched while it is hidden. The pointer is borrowed from the session, and
    // the cast gives null if some other widget sits in that place.
    auto* view = qobject_cast<NoMatchesView*>(session.pane(int(Kind::noMatches)));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(session.paneShown(int(Kind::noMatches)));

    // No picks in the folder: nothing matches, in the loupe and in the grid.
    lib().selectFolder("A");
    // The search is set along with the pick filter so that both kinds are active, which the button
    // text "Clear search and filters" depends on later.
    lib().setMarkFilter(flags({Flag::pick}));
    lib().setSearchText("cat");
    ASSERT_TRUE(runUntil([&] { return session.paneShown(int(Kind::noMatches)); }));
    EXPECT_TRUE(lib().nothingMatches());
    EXPECT_FALSE(session.paneShown(int(Kind::loupe)));
    runFor(100);
    save(session, "no-matches-session.png");
    lib().setMode(ViewMode::grid);
    // Switching the mode must not bring the grid up while nothing matches: the mode becomes grid,
    // but the pane on show stays the same.
    ASSERT_TRUE(runUntil([&] { return lib().view().mode() == ViewMode::grid; }));
    EXPECT_TRUE(session.paneShown(int(Kind::noMatches)));
    EXPECT_FALSE(session.paneShown(int(Kind::grid)));

    // The reset button clears search and filters but keeps the folder.
    ASSERT_TRUE(view->resetButton()->isVisible());
    EXPECT_EQ(view->resetButton()->text(), "Clear search and filters");
    QTest::mouseClick(view->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return session.paneShown(int(Kind::grid)); }));
    EXPECT_FALSE(session.paneShown(int(Kind::noMatches)));
    EXPECT_EQ(lib().browse().searchText(), "");
    EXPECT_EQ(lib().browse().markFilter(), MarkFilter());
    EXPECT_EQ(lib().folder().selectedFolder(), "A");
    // Folder A is still selected, so its two photos come back and b1.jpg stays out.
    EXPECT_EQ(lib().browse().visible().size(), 2);

    // "Show all folders" leaves the filters alone.
    lib().setMarkFilter(flags({Flag::reject}));
    ASSERT_TRUE(runUntil([&] { return session.paneShown(int(Kind::noMatches)); }));
    ASSERT_TRUE(view->allFoldersButton()->isVisible());
    QTest::mouseClick(view->allFoldersButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The folder is cleared while the reject filter stays. None of the three photos is rejected,
    // so the view remains, now without the folder button because no folder is left to leave.
    EXPECT_EQ(lib().folder().selectedFolder(), "");
    EXPECT_EQ(lib().browse().markFilter(), flags({Flag::reject}));
    EXPECT_TRUE(session.paneShown(int(Kind::noMatches))) << "still no rejects anywhere";
    EXPECT_FALSE(view->allFoldersButton()->isVisible());
    QTest::mouseClick(view->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return session.paneShown(int(Kind::grid)); }));
    // With neither folder nor filter, all three photos are back.
    EXPECT_EQ(lib().browse().visible().size(), 3);
}
