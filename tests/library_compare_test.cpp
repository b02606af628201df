// Compare sets on a real Library: which photos a set starts with, moving in
// it, the next set, dropping a photo, and the zoom every cell shares.

#include "assist/Grouping.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "model/Model.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/ScreenAccess.h"

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Puts a real Library into compare mode over small numbered folders and reads back which photos
// the set holds, which one is current and what the shared zoom is. The set is worked out when the
// mode switches, from the current photo, the selected keys and the burst table, so the helpers and
// tests put those in place first and call setMode last. Photos go in by name and come back as
// numbers through setNumbers and currentNumber, which keeps the expected values free of ids and
// keys.
QString name(int i) {
    return QStringLiteral("IMG_%1.JPG").arg(i);
}

// A folder of n photos IMG_0 … IMG_{n-1}, opened and in loupe mode.
void openPhotos(Fixture& f, int n) {
    QStringList files;
    for (int i = 0; i < n; ++i)
        files << name(i);
    f.make(files);
    // ASSERT_TRUE needs a function that returns void, and a failure leaves this helper, not the
    // test that called it.
    ASSERT_TRUE(f.openAndWait(f.root()));
}

QString keyOf(Fixture& f, int i) {
    return f.library().folder().photoKeys().value(f.idOf(name(i)));
}

// Burst number `id` made of the photos first … last.
void addBurst(Fixture& f, QHash<QString, BurstInfo>& bursts, int id, int first, int last) {
    // The member list is completed before anything is inserted, because every entry carries the
    // whole list.
    QStringList members;
    for (int i = first; i <= last; ++i)
        members << keyOf(f, i);
    // The second value is the place within the burst: for photos 2 to 4, IMG_2 gets 0 and IMG_4
    // gets 2, with a size of 3.
    for (int i = first; i <= last; ++i)
        bursts.insert(keyOf(f, i), BurstInfo{id, i - first, int(members.size()), members});
}

// The photo numbers of the compare set, in cell order.
QList<int> setNumbers(Fixture& f) {
    QList<int> out;
    for (qint64 id : f.library().screen().compareIndices()) {
        const QString n = f.library().folder().photos()[id].name;
        // Cuts off "IMG_" and ".JPG", four characters each: IMG_12.JPG has ten, so two are read
        // from position 4, giving 12.
        out << n.mid(4, n.size() - 8).toInt();
    }
    return out;
}

int currentNumber(Fixture& f) {
    // Without a current photo the result is -1, which is no photo's number.
    const auto p = f.library().currentPhoto();
    return p ? p->name.mid(4, p->name.size() - 8).toInt() : -1;
}

// Selecting comes before the switch, since the set is built around the current photo. It leaves
// the selected keys alone, so a test may set those first.
void enter(Fixture& f, int current) {
    f.library().select(f.idOf(name(current)));
    f.library().setMode(ViewMode::compare);
}

}  // namespace

TEST(LibraryCompare, SetOnEntering) {
    struct Case {
        const char* what;
        int photos;
        int current;
        QList<int> selected;
        std::optional<std::pair<int, int>> burst;  // first and last member
        QList<int> expected;                       // empty: compare refused
    };
    // The burst cases fit a window of four that starts one photo before the current one and is
    // pushed back inside the burst. With burst 1 to 7, photo 4 gives 3 to 6; photo 6 would give 5
    // to 8 and is moved to 4 to 7; photo 1 would start at 0 and is moved to 1.
    const Case cases[] = {
        {"one photo", 1, 0, {}, std::nullopt, {}},
        {"current and next", 5, 1, {}, std::nullopt, {1, 2}},
        {"last photo takes the one before", 5, 4, {}, std::nullopt, {3, 4}},
        {"burst start", 9, 1, {}, std::pair{1, 7}, {1, 2, 3, 4}},
        {"burst near its end", 9, 6, {}, std::pair{1, 7}, {4, 5, 6, 7}},
        {"burst middle", 9, 4, {}, std::pair{1, 7}, {3, 4, 5, 6}},
        {"six selected give the first four", 8, 0, {6, 1, 2, 3, 4, 5}, std::nullopt, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Fixture f;
        openPhotos(f, c.photos);
        Library& lib = f.library();
        if (c.burst) {
            QHash<QString, BurstInfo> bursts;
            addBurst(f, bursts, 1, c.burst->first, c.burst->second);
            lib.assistant().setBursts(bursts);
        }
        lib.select(f.idOf(name(c.current)));
        QSet<QString> selected;
        for (int i : c.selected)
            selected << keyOf(f, i);
        // The keys are a QSet, so the order 6, 1, 2 in the table is lost; the compare set comes
        // out in folder order and leaves out 5 and 6.
        lib.setSelectedKeys(selected);
        lib.setMode(ViewMode::compare);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(lib.view().mode(), ViewMode::loupe) << c.what;
            EXPECT_TRUE(lib.view().compareKeys().isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(lib.view().mode(), ViewMode::compare) << c.what;
        EXPECT_EQ(setNumbers(f), c.expected) << c.what;
        // Entering compare uses up the selection.
        EXPECT_TRUE(lib.browse().selectedKeys().isEmpty()) << c.what;
        EXPECT_EQ(lib.view().compareZoom(), CompareZoom{}) << c.what;
        // Entering from outside the set moves to its first photo.
        const int expectedCurrent = c.expected.contains(c.current) ? c.current : c.expected.first();
        // This matters for the six selected photos: current 0 is outside 1 to 4, so 1 becomes
        // current.
        EXPECT_EQ(currentNumber(f), expectedCurrent) << c.what;
    }
}

TEST(LibraryCompare, FilteredSelectionIsRefused) {
    Fixture f;
    openPhotos(f, 4);
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    lib.select(f.idOf(name(1)));
    lib.marks().togglePick();
    MarkFilter picks;
    picks.flags = {Flag::pick};
    lib.setMarkFilter(picks);
    lib.filterChanged();
    ASSERT_EQ(f.visibleNames(), QStringList{name(1)});
    // Photo 2 is selected by key but hidden by the filter. That leaves one photo to show, too few
    // for a set.
    lib.setSelectedKeys({keyOf(f, 1), keyOf(f, 2)});
    lib.setMode(ViewMode::compare);
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
}

TEST(LibraryCompare, MovesStopAtTheEnds) {
    Fixture f;
    openPhotos(f, 6);
    Library& lib = f.library();
    lib.setSelectedKeys({keyOf(f, 1), keyOf(f, 2), keyOf(f, 3)});
    enter(f, 2);
    ASSERT_EQ(setNumbers(f), (QList<int>{1, 2, 3}));
    // Pairs of step and expected photo, starting on 2. The repeated steps at 3 and at 1 stay put
    // instead of wrapping round, and the last one shows that moving still works after hitting an
    // end.
    const std::pair<int, int> moves[] = {{1, 3}, {1, 3}, {-1, 2}, {-1, 1}, {-1, 1}, {1, 2}};
    for (const auto& [by, expected] : moves) {
        lib.screen().compareMove(by);
        EXPECT_EQ(currentNumber(f), expected) << "after " << by;
    }
    // From outside the set a move goes to its first photo.
    lib.select(f.idOf(name(5)));
    lib.screen().compareMove(1);
    EXPECT_EQ(currentNumber(f), 1);
    // Leaving compare keeps the set.
    ScreenAccess(lib.screen()).startCompare();
    EXPECT_EQ(lib.view().mode(), ViewMode::loupe);
    EXPECT_EQ(setNumbers(f), (QList<int>{1, 2, 3}));
}

TEST(LibraryCompare, DropKeepsTwo) {
    Fixture f;
    openPhotos(f, 6);
    Library& lib = f.library();
    lib.setSelectedKeys({keyOf(f, 1), keyOf(f, 2), keyOf(f, 3)});
    enter(f, 1);
    // A zoom other than the default, so the check below can tell that dropping photos does not
    // reset it.
    lib.screen().setCompareZoom(CompareZoom{2.0, {0.2, 0.3}});
    lib.screen().compareMove(1);  // on 2, the middle
    lib.screen().compareRemoveCurrent();
    EXPECT_EQ(setNumbers(f), (QList<int>{1, 3}));
    EXPECT_EQ(currentNumber(f), 3);       // the photo that took its place
    lib.screen().compareRemoveCurrent();  // a set of two stays
    EXPECT_EQ(setNumbers(f), (QList<int>{1, 3}));
    EXPECT_EQ(lib.view().compareZoom(), (CompareZoom{2.0, {0.2, 0.3}}));

    // Dropping the last photo shows the new last one.
    lib.setSelectedKeys({keyOf(f, 1), keyOf(f, 2), keyOf(f, 3)});
    // The set is rebuilt on entering, so compare has to be left first; otherwise 1 and 3 would
    // remain.
    lib.setMode(ViewMode::loupe);
    enter(f, 3);
    lib.screen().compareRemoveCurrent();
    EXPECT_EQ(setNumbers(f), (QList<int>{1, 2}));
    EXPECT_EQ(currentNumber(f), 2);
}

TEST(LibraryCompare, NextSet) {
    Fixture f;
    openPhotos(f, 10);
    Library& lib = f.library();
    // 2..4 and 5..9 are bursts; 0 and 1 single photos.
    QHash<QString, BurstInfo> bursts;
    addBurst(f, bursts, 1, 2, 4);
    addBurst(f, bursts, 2, 5, 9);
    lib.assistant().setBursts(bursts);
    enter(f, 0);
    ASSERT_EQ(setNumbers(f), (QList<int>{0, 1}));
    lib.screen().setCompareZoom(CompareZoom{1.0, {0.1, 0.1}});
    // A selection made during compare has no say in the next set and must survive the move.
    const QSet<QString> selection{keyOf(f, 0)};
    lib.setSelectedKeys(selection);
    lib.screen().compareNextSet();
    EXPECT_EQ(setNumbers(f), (QList<int>{2, 3, 4}));
    EXPECT_EQ(currentNumber(f), 2);
    EXPECT_EQ(lib.view().compareZoom(), CompareZoom{});
    EXPECT_EQ(lib.browse().selectedKeys(), selection);
    // The burst 5 to 9 gives its first four. Photo 9 is left over but belongs to the same burst,
    // so no further set follows.
    lib.screen().compareNextSet();
    EXPECT_EQ(setNumbers(f), (QList<int>{5, 6, 7, 8}));
    lib.screen().compareNextSet();  // the last set stays
    EXPECT_EQ(setNumbers(f), (QList<int>{5, 6, 7, 8}));
}

TEST(LibraryCompare, NextSetBesideTheLastPhoto) {
    Fixture f;
    openPhotos(f, 5);
    Library& lib = f.library();
    lib.setSelectedKeys({keyOf(f, 1), keyOf(f, 2), keyOf(f, 3)});
    enter(f, 1);
    lib.screen().compareNextSet();
    // Only photo 4 comes after the set. It cannot stand alone, so the one before it joins, and 3
    // is in both sets.
    EXPECT_EQ(setNumbers(f), (QList<int>{3, 4}));
    EXPECT_EQ(currentNumber(f), 3);
}

TEST(LibraryCompare, ZoomKeyAndClosing) {
    Fixture f;
    openPhotos(f, 3);
    Library& lib = f.library();
    enter(f, 0);
    lib.screen().setCompareZoom(CompareZoom{std::nullopt, {0.3, 0.7}});
    lib.screen().toggleCompareZoom();
    // From no scale the key goes to 1.0 around the same centre; pressed again, it restores the
    // default, centre included.
    EXPECT_EQ(lib.view().compareZoom(), (CompareZoom{1.0, {0.3, 0.7}}));
    lib.screen().toggleCompareZoom();
    EXPECT_EQ(lib.view().compareZoom(), CompareZoom{});
    lib.screen().setCompareZoom(CompareZoom{9.0, {0.5, 0.5}});
    // The scale is held to at most 4.0.
    EXPECT_EQ(lib.view().compareZoom().scale, 4.0);
    lib.closeFolder();
    EXPECT_TRUE(lib.view().compareKeys().isEmpty());
}
