/*
 * Checks the browsing rules of BrowseState on plain ids, with no window, folder or image file
 * behind them. Most tests are tables: a small helper builds a state from a visible list and a
 * current photo, one call is made on it, and the answer is compared with the row. The current
 * photo may be missing from the visible list, and much of what is checked is how stepping,
 * searching and clicking behave then. The later tests set filters, shorten the lists and count how
 * often a search text is built.
 */
#include "library/BrowseState.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The key of id i is "k" followed by i, so keysOf(6) gives k0 to k5 and the click table can name
// photos by key and by id interchangeably.
QStringList keysOf(int count) {
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys.append(QStringLiteral("k%1").arg(i));
    return keys;
}

// Gives both lists of setVisible the same ids. The current id is set as it is, even when the list
// lacks it, which is how the tests make a hidden current photo.
BrowseState browsing(QList<qint64> visible, qint64 current) {
    BrowseState b;
    b.setVisible(visible, visible);
    b.setCurrent(current);
    return b;
}

}  // namespace

TEST(BrowseState, StepsLandWithinTheVisibleListCountingAHiddenPhotoFromWhereItWouldStand) {
    struct Case {
        qint64 current;
        int places;
        // The id stepped to, not an index into the visible list.
        qint64 lands;
    };
    // Visible: 2, 4, 6, 8.
    const Case cases[] = {
        {4, 1, 6},  {4, -1, 2}, {4, 2, 8}, {4, 10, 8}, {4, -10, 2},  // from a visible photo, clamped
        {5, 1, 6},  {5, -1, 4}, {5, 2, 8},                           // hidden between 4 and 6
        {0, 1, 2},  {0, -1, 2},                                      // hidden before the first
        {9, -1, 8}, {9, 1, 8},                                       // hidden after the last
    };
    // A hidden 5 stands between 4 and 6, so one step forward lands on 6, two on 8, and one back on
    // 4. A step past either end stops at the last or first visible photo.
    for (const Case& c : cases) {
        const BrowseState b = browsing({2, 4, 6, 8}, c.current);
        EXPECT_EQ(b.stepTarget(c.places), c.lands) << c.current << " by " << c.places;
    }
    // With nothing visible there is no photo to land on, so the result is empty rather than an id.
    EXPECT_FALSE(browsing({}, 3).stepTarget(1));
}

TEST(BrowseState, AHiddenCurrentPhotoGivesWayToTheNextVisibleElseTheFirst) {
    struct Case {
        QList<qint64> visible;
        qint64 current;
        // Empty means that the current photo is kept.
        std::optional<qint64> replacement;
    };
    const Case cases[] = {
        {{1, 3, 5}, 3, std::nullopt},  // still visible: stays
        {{1, 3, 5}, 2, 3},
        {{1, 3, 5}, 0, 1},
        {{1, 3, 5}, 9, 1},      // nothing after it: the first
        {{}, 4, std::nullopt},  // nothing visible: keeps its hidden value
    };
    for (const Case& c : cases)
        EXPECT_EQ(browsing(c.visible, c.current).replacementForHidden(), c.replacement) << c.current;
}

TEST(BrowseState, NextMatchingWrapsAroundAndNeverPicksTheCurrentPhoto) {
    const QSet<qint64> unrated = {1, 7};
    const auto isUnrated = [&](qint64 id) { return unrated.contains(id); };
    // From 3 the search passes over 5, which does not match, and stops at 7.
    EXPECT_EQ(browsing({1, 3, 5, 7}, 3).nextMatching(isUnrated), 7);
    EXPECT_EQ(browsing({1, 3, 5, 7}, 7).nextMatching(isUnrated), 1);  // wraps
    EXPECT_EQ(browsing({1, 3, 5, 7}, 4).nextMatching(isUnrated), 7);  // hidden current
    // The only match is the current photo itself, so even after wrapping around there is no
    // answer.
    EXPECT_FALSE(browsing({1, 3}, 1).nextMatching([](qint64 id) { return id == 1; }));
    EXPECT_FALSE(browsing({}, 0).nextMatching(isUnrated));
}

TEST(BrowseState, ClicksBuildTheSelectionFromTheCurrentPhoto) {
    const QStringList keys = keysOf(6);
    struct Case {
        const char* what;
        QSet<QString> selected;
        qint64 current;
        qint64 clicked;
        bool shift, command, placing;
        QSet<QString> selection;
        // Empty means that the click leaves the current photo where it is.
        std::optional<qint64> moves;
    };
    // Outside placing, a selection of one photo collapses to none: dropping k3 from k1 and k3
    // leaves an empty selection and shows photo 1. While placing, a single photo stays selected.
    const Case cases[] = {
        {"plain click clears", {"k1", "k2"}, 1, 4, false, false, false, {}, 4},
        {"ctrl adds the current photo and the clicked one", {}, 1, 3, false, true, false, {"k1", "k3"}, 3},
        {"ctrl adds to a selection", {"k1", "k3"}, 3, 5, false, true, false, {"k1", "k3", "k5"}, 5},
        {"ctrl removes the current photo: the first selected is shown",
         {"k1", "k3", "k5"},
         3,
         3,
         false,
         true,
         false,
         {"k1", "k5"},
         1},
        {"ctrl removes another: no move", {"k1", "k3", "k5"}, 3, 5, false, true, false, {"k1", "k3"}, std::nullopt},
        {"ctrl down to one: no selection, that one shown", {"k1", "k3"}, 3, 3, false, true, false, {}, 1},
        {"shift takes the visible run", {}, 1, 4, true, false, false, {"k1", "k2", "k4"}, 4},
        {"shift backwards", {}, 4, 1, true, false, false, {"k1", "k2", "k4"}, 1},
        {"shift on the current photo alone selects nothing", {}, 2, 2, true, false, false, {}, 2},
        {"shift from a hidden photo clears", {"k0"}, 3, 4, true, false, false, {}, 4},
        {"placing picks one photo", {}, 1, 2, false, false, true, {"k2"}, 2},
        {"placing clicks it again to drop it", {"k2"}, 2, 2, false, false, true, {}, 2},
        {"placing with ctrl toggles it in", {"k2"}, 2, 4, false, true, true, {"k2", "k4"}, 4},
        {"placing with shift keeps even one", {}, 2, 2, true, false, true, {"k2"}, 2},
    };
    for (const Case& c : cases) {
        // Since 3 is not visible, a shift run from 1 to 4 takes k1, k2 and k4 but leaves k3 out.
        BrowseState b = browsing({0, 1, 2, 4, 5}, c.current);  // 3 is hidden
        b.setSelectedKeys(c.selected);
        const BrowseState::Click click = b.click(c.clicked, keys, c.shift, c.command, c.placing);
        EXPECT_EQ(click.selection, c.selection) << c.what;
        EXPECT_EQ(click.select, c.moves) << c.what;
    }
}

TEST(BrowseState, MarkFilterRules) {
    const Mark unrated;
    const Mark pick3Red{Flag::pick, 3, LabelColor::red};
    const Mark reject1{Flag::reject, 1, std::nullopt};
    const Mark plain5{Flag::none, 5, LabelColor::blue};
    struct Case {
        const char* what;
        MarkFilter filter;
        // One entry per mark, in the same order as the marks array below; a new mark needs an
        // entry in every row.
        std::vector<bool> passes;  // unrated, pick3Red, reject1, plain5
    };
    MarkFilter picks;
    picks.flags = {Flag::pick};
    MarkFilter atLeast3;
    atLeast3.rating = 3;
    MarkFilter exactly3 = atLeast3;
    exactly3.ratingOp = RatingOp::exactly;
    MarkFilter atMost3OrUnrated = atLeast3;
    atMost3OrUnrated.ratingOp = RatingOp::atMost;
    atMost3OrUnrated.unrated = true;
    MarkFilter onlyUnrated;
    onlyUnrated.unrated = true;
    MarkFilter redOrNone;
    redOrNone.labels = {LabelColor::red};
    redOrNone.noLabel = true;
    MarkFilter blue;
    blue.labels = {LabelColor::blue};
    // Different kinds of condition must hold together: plain5 has a high enough rating but is no
    // pick, so it fails. Within one kind either choice is enough, as with red or no label.
    MarkFilter picksOf3 = picks;
    picksOf3.rating = 3;
    const Case cases[] = {
        {"none", MarkFilter(), {true, true, true, true}},
        {"picks", picks, {false, true, false, false}},
        {"at least 3", atLeast3, {false, true, false, true}},
        {"exactly 3", exactly3, {false, true, false, false}},
        {"at most 3 or unrated", atMost3OrUnrated, {true, true, true, false}},
        {"unrated", onlyUnrated, {true, false, false, false}},
        {"red or no label", redOrNone, {true, true, true, false}},
        {"blue", blue, {false, false, false, true}},
        {"picks of 3 and more", picksOf3, {false, true, false, false}},
    };
    const Mark marks[] = {unrated, pick3Red, reject1, plain5};
    for (const Case& c : cases) {
        BrowseState b;
        b.setMarkFilter(c.filter);
        // The row named "none" is the one expected to be inactive, so its name is part of the
        // check.
        EXPECT_EQ(b.markFilterActive(), std::string(c.what) != "none") << c.what;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(b.passesMarkFilter(marks[i]), c.passes[i]) << c.what << " mark " << i;
    }
}

TEST(BrowseState, ActiveFilterCountCountsEachKindOnce) {
    BrowseState b;
    EXPECT_EQ(b.activeFilterCount(), 0);
    MarkFilter f;
    f.flags = {Flag::pick, Flag::reject};
    f.rating = 2;
    f.unrated = true;
    b.setMarkFilter(f);
    // Two flags count as one kind, and the rating together with unrated as another.
    EXPECT_EQ(b.activeFilterCount(), 2);  // flags, rating
    f.labels = {LabelColor::red};
    f.noLabel = true;
    b.setMarkFilter(f);
    b.setMediaFilter(MediaFilter::videos);
    b.setFilter(FilterMode::suggested);
    // Labels with no label, the media filter and the filter mode add one each to the earlier two.
    EXPECT_EQ(b.activeFilterCount(), 5);
    // The search and the camera filter are not among them.
    b.setSearchText("beach");
    ExifFilter exif;
    exif.cameras = {"X"};
    b.setExifFilter(exif);
    EXPECT_EQ(b.activeFilterCount(), 5);
}

TEST(BrowseState, IdsPastAShorterListLeaveTheVisibleListsAndPositionFollowsTheCurrentPhoto) {
    BrowseState b;
    b.setVisible({0, 2, 4, 6}, {0, 1, 2, 4, 6});
    b.setCurrent(4);
    // Positions start at 1 and follow the first list: 4 is third there, though fourth in the map's
    // list.
    EXPECT_EQ(b.position(), 3);
    // A folder of three photos has ids 0 to 2, so 4 and 6 go from both lists, the current photo
    // among them.
    b.keepIdsBelow(3);
    EXPECT_EQ(b.visible(), QList<qint64>({0, 2}));
    EXPECT_EQ(b.mapVisible(), QList<qint64>({0, 1, 2}));
    EXPECT_EQ(b.position(), 1);  // a current photo not in the list counts as the first
}

TEST(BrowseState, SearchDocumentsAreBuiltOnceUntilCleared) {
    BrowseState b;
    int built = 0;
    // Each build puts its own running number into the text, so a stored document can be told from
    // one built afresh.
    const auto build = [&] {
        ++built;
        return QStringLiteral(" beach %1").arg(built);
    };
    EXPECT_EQ(b.searchDocument("k1", build), " beach 1");
    EXPECT_EQ(b.searchDocument("k1", build), " beach 1");
    EXPECT_EQ(b.searchDocument("k2", build), " beach 2");
    EXPECT_EQ(built, 2);
    b.clearSearchDocs();
    // The third build shows that clearing dropped the stored text of k1, which would otherwise
    // still end in 1.
    EXPECT_EQ(b.searchDocument("k1", build), " beach 3");
}
