/*
 * Checks how dated photos are divided into bursts and how the feature prints behind the scene
 * split are compared. Items dated by an offset in seconds go through Grouping::bursts, which
 * returns a table keyed by photo; groupsOf turns that table back into member lists and checks on
 * the way that its entries agree. The rules on gap, camera, date and key come first with the split
 * off, then the scene split is fed prints whose distances are laid out so that a chosen step
 * stands out. The remaining tests cover input order, threads, the split's raw values and the print
 * distances themselves.
 */
#include "assist/Grouping.h"
#include "assist/FeaturePrint.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using Grouping::Item;

namespace {

// Offsets count from one fixed UTC instant, so no time zone or clock change can alter a step.
// Rounding to the millisecond, rather than truncating, keeps 100.3 s at 100300 ms even if the
// product comes out a hair below.
QDateTime at(double seconds) {
    static const QDateTime start(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    return start.addMSecs(qint64(std::llround(seconds * 1000)));
}

// Without a print argument the item has no print at all, which is a different case from a print
// with no values; MissingPrintsAreNeverCutAndDoNotCount covers both.
Item item(const QString& key, const QString& body, double seconds, std::optional<std::vector<float>> print = {}) {
    Item i{key, at(seconds), body, std::nullopt};
    if (print)
        i.print = FeaturePrint(std::move(*print));
    return i;
}

// The bursts' member lists by burst id, after checking that the entries agree
// with each other: ids run from 0 without gaps, and every member carries its
// burst's list, its own position in it and the count.
std::vector<QStringList> groupsOf(const QHash<QString, BurstInfo>& bursts) {
    // A hash is walked in no particular order, so the list grows to fit whichever id turns up: id
    // 2 seen first makes three slots. An id that never turns up leaves its slot empty, and the
    // size check below reports it.
    std::vector<QStringList> groups;
    for (const BurstInfo& info : bursts) {
        EXPECT_GE(info.id, 0);
        if (info.id >= int(groups.size()))
            groups.resize(size_t(info.id) + 1);
        // Every member of a burst writes the same slot. If two of them carried different lists,
        // the last one written would stay, and the comparison below would fail for the other.
        groups[size_t(info.id)] = info.members.keys();
    }
    for (size_t id = 0; id < groups.size(); ++id) {
        const QStringList& members = groups[id];
        EXPECT_GE(members.size(), 2) << "burst " << id;
        for (qsizetype k = 0; k < members.size(); ++k) {
            const BurstInfo& info = bursts.value(members[k]);
            EXPECT_EQ(info.id, int(id));
            EXPECT_EQ(info.index, int(k));
            EXPECT_EQ(info.count, int(members.size()));
            EXPECT_EQ(info.members, members);
            // One list for the whole burst, not a copy per photo.
            EXPECT_EQ(info.members.identity(), bursts.value(members.first()).members.identity());
        }
    }
    return groups;
}

using Groups = std::vector<QStringList>;

}  // namespace

// A timelapse of 3,000 frames a second apart is one burst whose every photo
// shares the one member list.
TEST(Grouping, ALongBurstKeepsItsMembersOnce) {
    QList<Item> items;
    // Steps of one second stay within the gap of 2, so no frame starts a new burst. The numbers
    // are padded to four digits, which makes the first key f0000.
    for (int i = 0; i < 3000; ++i)
        items.append(item(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')), "X", double(i)));
    const auto bursts = Grouping::bursts(items, 2.0, BurstSplit::off);
    ASSERT_EQ(bursts.size(), 3000);
    const BurstInfo first = bursts.value("f0000");
    EXPECT_EQ(first.count, 3000);
    EXPECT_EQ(first.members.size(), 3000);
    // ASSERT stops at the first photo with a list of its own instead of reporting thousands of
    // them.
    for (const BurstInfo& info : bursts)
        ASSERT_EQ(info.members.identity(), first.members.identity()) << info.index;
}

// Each call builds its own member lists, so tables of equal bursts hold different lists. Equality
// therefore has to look at the contents.
TEST(Grouping, TablesCompareByTheirBurstsNotWhereTheMembersLive) {
    const QList<Item> items{item("a", "X", 0.0), item("b", "X", 1.0), item("c", "X", 2.0), item("d", "Y", 0.0),
                            item("e", "Y", 1.0)};
    const auto one = Grouping::bursts(items, 2.0, BurstSplit::off);
    const auto two = Grouping::bursts(items, 2.0, BurstSplit::off);
    // Makes sure that the two tables really don't share their lists; otherwise the comparisons
    // below could pass on identity alone.
    ASSERT_NE(one.value("a").members.identity(), two.value("a").members.identity());
    EXPECT_TRUE(Grouping::sameBursts(one, two));
    EXPECT_TRUE(Grouping::sameBursts(one, one));
    EXPECT_EQ(one, two);
    // One photo's burst differs in its members only.
    auto changed = two;
    // Index and count stay as they were and the list keeps its length of three, so only the
    // member's name can tell the tables apart. Both argument orders are tried.
    changed["b"].members = BurstMembers{"a", "x", "c"};
    EXPECT_FALSE(Grouping::sameBursts(one, changed));
    EXPECT_FALSE(Grouping::sameBursts(changed, one));
    // Or in its position.
    changed = two;
    changed["b"].index = 2;
    EXPECT_FALSE(Grouping::sameBursts(one, changed));
    // Or a photo is missing.
    changed = two;
    changed.remove("e");
    EXPECT_FALSE(Grouping::sameBursts(one, changed));
    EXPECT_FALSE(Grouping::sameBursts({}, one));
    EXPECT_TRUE(Grouping::sameBursts({}, {}));
}

TEST(Grouping, TwoCamerasAndALateShot) {
    // Camera X has a and b 1.5 s apart, while c comes 3.5 s after b and is left alone. Camera Y's
    // d and e form the second burst, numbered 1 because it starts at 2.0 and the first at 0.
    const QList<Item> items{item("a", "X", 0.0), item("b", "X", 1.5), item("c", "X", 5.0), item("d", "Y", 2.0),
                            item("e", "Y", 3.0)};
    const auto bursts = Grouping::bursts(items, 2.0, BurstSplit::off);
    EXPECT_EQ(groupsOf(bursts), (Groups{{"a", "b"}, {"d", "e"}}));
    EXPECT_FALSE(bursts.contains("c"));
    // The values are burst id, position in the burst, count and members, with id and position
    // counted from 0.
    EXPECT_EQ(bursts.value("b"), (BurstInfo{0, 1, 2, {"a", "b"}}));
    EXPECT_EQ(bursts.value("d"), (BurstInfo{1, 0, 2, {"d", "e"}}));
}

TEST(Grouping, NoItemsOrOneItemGiveNoBursts) {
    EXPECT_TRUE(Grouping::bursts({}, 2.0, BurstSplit::off).isEmpty());
    EXPECT_TRUE(Grouping::bursts({item("a", "X", 0)}, 2.0, BurstSplit::high).isEmpty());
}

TEST(Grouping, AStepOfExactlyTheGapStaysInTheBurst) {
    struct Case {
        double gap;
        double step;
        bool together;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The gap is inclusive: a step equal to it stays together and one 10 ms longer doesn't. A
    // negative or NaN gap groups nothing, not even two photos of the same instant.
    const Case cases[] = {
        {2.0, 2.0, true},     {2.0, 2.01, false}, {0.3, 0.3, true},   {0.3, 0.31, false}, {10.0, 10.0, true},
        {10.0, 10.01, false}, {2.0, 0.0, true},   {-1.0, 0.0, false}, {nan, 0.0, false},
    };
    for (const Case& c : cases) {
        const auto bursts =
            Grouping::bursts({item("a", "X", 100), item("b", "X", 100 + c.step)}, c.gap, BurstSplit::off);
        // A photo on its own has no entry, so the table holds either both photos or none.
        EXPECT_EQ(bursts.size(), c.together ? 2 : 0) << "gap " << c.gap << " step " << c.step;
    }
}

TEST(Grouping, CamerasNeverShareABurst) {
    // Same instant, two bodies.
    EXPECT_TRUE(Grouping::bursts({item("a", "X", 0), item("b", "Y", 0)}, 2.0, BurstSplit::off).isEmpty());
    // One body's shots around another's still make a burst of their own.
    const QList<Item> items{item("x1", "X", 0), item("y1", "Y", 0.5), item("x2", "X", 1.0)};
    EXPECT_EQ(groupsOf(Grouping::bursts(items, 2.0, BurstSplit::off)), (Groups{{"x1", "x2"}}));
    // An empty body (no camera metadata) is a camera of its own.
    const QList<Item> unknown{item("a", "", 0), item("b", "X", 0.5), item("c", "", 1.0)};
    EXPECT_EQ(groupsOf(Grouping::bursts(unknown, 2.0, BurstSplit::off)), (Groups{{"a", "c"}}));
}

// placeholder
TEST(Grouping, OneBodyWrittenTwoWaysIsOneCamera) {
    const QString composed = QString::fromUtf8("Caf\u00e9 Cam");
    const QString decomposed = QString::fromUtf8("Cafe\u0301 Cam");
    ASSERT_NE(composed, decomposed);
    const QList<Item> items{item("a", composed, 0), item("b", decomposed, 1), item("c", composed, 2)};
    EXPECT_EQ(groupsOf(Grouping::bursts(items, 2.0, BurstSplit::off)), (Groups{{"a", "b", "c"}}));
}

TEST(Grouping, EqualDatesAreOrderedByKeyInCodePointOrder) {
    // The input order is c, a, b at one instant, so only the keys can produce a, b, c.
    const QList<Item> items{item("c", "X", 1), item("a", "X", 1), item("b", "X", 1)};
    EXPECT_EQ(groupsOf(Grouping::bursts(items, 2.0, BurstSplit::off)), (Groups{{"a", "b", "c"}}));

    // U+FF5E comes before U+1F600, although the latter's first UTF-16 unit is smaller.
    const QString fullwidth = QString::fromUtf8("img\uFF5E");
    const QString emoji = QString::fromUtf8("img\U0001F600");
    // Confirms that plain QString order puts the emoji first: its leading surrogate U+D83D is
    // below U+FF5E. Sorting with that order would give the reverse of the expected list.
    ASSERT_LT(QString::compare(emoji, fullwidth), 0);
    const QList<Item> wide{item(emoji, "X", 1), item(fullwidth, "X", 1)};
    EXPECT_EQ(groupsOf(Grouping::bursts(wide, 2.0, BurstSplit::off)), (Groups{{fullwidth, emoji}}));
}

TEST(Grouping, BurstsAreNumberedByFirstCaptureWithoutGaps) {
    struct Case {
        const char* what;
        QList<Item> items;
        Groups expected;
    };
    // In the last case e is alone at 60 s and takes no number, so f and g at 90 s are burst 2 and
    // not 3. In the second, y1 at 3 s comes before x1 at 5 s although X is listed first.
    const Case cases[] = {
        {"a single photo takes no number",
         {item("a", "X", 0), item("b", "X", 1), item("c", "X", 10), item("d", "Y", 2), item("e", "Y", 3)},
         {{"a", "b"}, {"d", "e"}}},
        {"overlapping bursts of two cameras go by their first capture",
         {item("x1", "X", 5), item("x2", "X", 6), item("x3", "X", 7), item("y1", "Y", 3), item("y2", "Y", 4.5)},
         {{"y1", "y2"}, {"x1", "x2", "x3"}}},
        {"bursts starting together go by body",
         {item("n1", "Nikon Z 9", 0), item("n2", "Nikon Z 9", 1), item("c1", "Canon EOS R5", 0),
          item("c2", "Canon EOS R5", 1)},
         {{"c1", "c2"}, {"n1", "n2"}}},
        {"later bursts of one body",
         {item("a", "X", 0), item("b", "X", 0.5), item("c", "X", 30), item("d", "X", 31), item("e", "X", 60),
          item("f", "X", 90), item("g", "X", 90)},
         {{"a", "b"}, {"c", "d"}, {"f", "g"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(groupsOf(Grouping::bursts(c.items, 2.0, BurstSplit::off)), c.expected) << c.what;
}

TEST(Grouping, PhotosWithoutADateTakeNoPart) {
    Item undated = item("u", "X", 0.5);
    // The helper always sets a date, so it is cleared afterwards. The photo keeps a valid key and
    // body and stands between two that do form a burst.
    undated.date = QDateTime();
    const QList<Item> items{item("a", "X", 0), undated, item("b", "X", 1)};
    const auto bursts = Grouping::bursts(items, 2.0, BurstSplit::off);
    EXPECT_EQ(groupsOf(bursts), (Groups{{"a", "b"}}));
    EXPECT_FALSE(bursts.contains("u"));
    // The undated photo can't serve as a partner either: one dated photo beside it is still a
    // photo on its own.
    EXPECT_TRUE(Grouping::bursts({undated, item("a", "X", 0)}, 2.0, BurstSplit::off).isEmpty());
}

TEST(Grouping, ALaterEntryOfARepeatedKeyWins) {
    // The key a occurs in both bursts, at 0 s with b and at 101 s with c, but the table has one
    // entry per key. That entry describes burst 1, while burst 0 goes on listing a among its
    // members. groupsOf would reject this, as it expects a member's entry to name the burst that
    // lists it, so the entries are checked directly.
    const QList<Item> items{item("a", "X", 0), item("b", "X", 1), item("c", "X", 100), item("a", "X", 101)};
    const auto bursts = Grouping::bursts(items, 2.0, BurstSplit::off);
    EXPECT_EQ(bursts.value("a"), (BurstInfo{1, 1, 2, {"c", "a"}}));
    EXPECT_EQ(bursts.value("b"), (BurstInfo{0, 1, 2, {"a", "b"}}));
}

namespace {

// Seven frames half a second apart whose prints lie on a line: neighbours one
// apart except a jump of `jump` between the fourth and the fifth.
QList<Item> framesWithJump(float jump) {
    // With a jump of 50 the positions are 0, 1, 2, 3, 53, 54, 55. Five of the six steps are then
    // 1, so the median is that of an ordinary step.
    const float position[] = {0, 1, 2, 3, 3 + jump, 4 + jump, 5 + jump};
    QList<Item> items;
    for (int k = 0; k < 7; ++k)
        items.append(item(QStringLiteral("f%1").arg(k), "X", 0.5 * k, std::vector<float>{position[k]}));
    return items;
}

const Groups allSeven{{"f0", "f1", "f2", "f3", "f4", "f5", "f6"}};
const Groups cutAtJump{{"f0", "f1", "f2", "f3"}, {"f4", "f5", "f6"}};

}  // namespace

namespace {

// Seven frames half a second apart whose prints are unit vectors turning
// step by step: neighbours `step` apart in cosine distance except for a
// turn `ratio` times as far between the fourth and the fifth.
QList<Item> framesTurning(double step, double ratio) {
    // Turns the wanted distance 1 - cos(angle) back into an angle: a step of 0.02 needs about
    // 0.200 rad, and 2.6 times that distance about 0.324 rad. Angles add up along the turn but
    // cosine distances don't, so the frames are laid out by angle. The ratio times the step must
    // not exceed 2, the largest cosine distance.
    const double small = std::acos(1.0 - step);
    const double large = std::acos(1.0 - ratio * step);
    const double angle[] = {0, small, 2 * small, 3 * small, 3 * small + large, 4 * small + large, 5 * small + large};
    QList<Item> items;
    for (int k = 0; k < 7; ++k)
        items.append(item(QStringLiteral("f%1").arg(k), "X", 0.5 * k,
                          std::vector<float>{float(std::cos(angle[k])), float(std::sin(angle[k]))}));
    return items;
}

}  // namespace

TEST(Grouping, TheSceneSplitCutsAtItsFactorTimesTheMedian) {
    // A cut where the change exceeds 4, 2.5 or 1.6 times the median of the
    // folder's cosine distances: low, medium, high.
    struct Case {
        BurstSplit split;
        double ratio;
        bool cut;
    };
    // Five of the six distances equal the step, so the median is the step itself and the ratio can
    // be held directly against the factor. Each split is tried just below and just above its own:
    // 2.4 and 2.6 around 2.5 for medium. With the split off, even 50 times the median cuts
    // nothing.
    const Case cases[] = {
        {BurstSplit::off, 50.0, false},   {BurstSplit::high, 1.5, false},  {BurstSplit::high, 1.7, true},
        {BurstSplit::medium, 2.4, false}, {BurstSplit::medium, 2.6, true}, {BurstSplit::low, 3.9, false},
        {BurstSplit::low, 4.1, true},
    };
    // Two step sizes with the same outcome show that the cut depends on the ratio to the median
    // and not on a fixed distance.
    for (const double step : {0.004, 0.02}) {
        for (const Case& c : cases) {
            const auto groups = groupsOf(Grouping::bursts(framesTurning(step, c.ratio), 2.0, c.split));
            EXPECT_EQ(groups, c.cut ? cutAtJump : allSeven)
                << "split " << int(c.split) << " ratio " << c.ratio << " step " << step;
        }
    }
}

TEST(Grouping, TheMedianOfAnEvenCountIsTheUpperMiddle) {
    // Steps 1, 3, 1, 3 (cosine-like distances 0.5, 4.5, 0.5, 4.5): the upper
    // middle sets the cut at 7.2, so nothing is cut; the lower middle would
    // cut at 0.8 and split off every long step.
    QList<Item> items;
    // Sorted, the four distances are two short and two long ones, and the upper middle is the
    // third of them, a long one.
    const float position[] = {0, 1, 4, 5, 8};
    for (int k = 0; k < 5; ++k)
        items.append(item(QStringLiteral("f%1").arg(k), "X", k, std::vector<float>{position[k]}));
    EXPECT_EQ(groupsOf(Grouping::bursts(items, 2.0, BurstSplit::high)), (Groups{{"f0", "f1", "f2", "f3", "f4"}}));
}

TEST(Grouping, MissingPrintsAreNeverCutAndDoNotCount) {
    struct Case {
        const char* what;
        QList<Item> items;
        Groups expected;
    };
    // Each variant spoils the print of f4, the first frame after the jump. That removes the
    // distances f3-f4 and f4-f5 and leaves four, enough for a median. Nothing is cut, which also
    // shows that f3 isn't compared with f5 across the hole, since that step would be 51.
    QList<Item> noPrint = framesWithJump(50);
    noPrint[4].print.reset();
    QList<Item> mismatched = framesWithJump(50);
    // The first value is the 53 that f4 has anyway, so the extra component is what makes the
    // prints incomparable.
    mismatched[4].print = FeaturePrint({53, 0});
    QList<Item> empty = framesWithJump(50);
    empty[4].print = FeaturePrint();
    QList<Item> notANumber = framesWithJump(50);
    notANumber[4].print = FeaturePrint({std::numeric_limits<float>::quiet_NaN()});
    // Only two distances measurable: f0-f1 and f3-f4 (the jump).
    QList<Item> tooFew = framesWithJump(50);
    for (int k : {2, 5, 6})
        tooFew[k].print.reset();
    // The last case is the control: the same frames with every print intact are cut at the jump,
    // so the others stay whole because of the changed prints.
    const Case cases[] = {
        {"a photo without a print", noPrint, allSeven},
        {"a print of another length", mismatched, allSeven},
        {"an empty print", empty, allSeven},
        {"a print that is not a number", notANumber, allSeven},
        {"fewer than three distances", tooFew, allSeven},
        {"all prints", framesWithJump(50), cutAtJump},
    };
    for (const Case& c : cases)
        EXPECT_EQ(groupsOf(Grouping::bursts(c.items, 2.0, BurstSplit::high)), c.expected) << c.what;
}

TEST(Grouping, OnlyNeighboursThatCouldShareABurstSetTheMedian) {
    // A burst whose frames are 1 apart but for one step of 1.7, among six
    // photos 40 apart from each other that lie beyond the gap or belong to
    // other cameras. Counted, those would lift the median to 40 and nothing
    // would be cut.
    const float x[] = {0, 1, 2, 3.7f};
    QList<Item> burst;
    for (int k = 0; k < 4; ++k)
        burst.append(item(QStringLiteral("x%1").arg(k), "X", k, std::vector<float>{x[k]}));
    QList<Item> pauses = burst;
    QList<Item> cameras = burst;
    for (int k = 0; k < 6; ++k) {
        const std::vector<float> far{float(40 * (k + 1))};
        // Same camera, but 100 s between one photo and the next, far beyond the gap of 2.
        pauses.append(item(QStringLiteral("s%1").arg(k), "X", 100.0 * (k + 1), far));
        // All at the instant of x3, but each with a camera of its own, so no two of them can share
        // a burst.
        cameras.append(item(QStringLiteral("s%1").arg(k), QStringLiteral("Y%1").arg(k), 3, far));
    }
    for (const QList<Item>& items : {pauses, cameras})
        EXPECT_EQ(groupsOf(Grouping::bursts(items, 2.0, BurstSplit::high)), (Groups{{"x0", "x1", "x2"}}));
}

namespace {

// A shoot of three cameras: bursts of 1 to 9 frames, some frames sharing a
// second, prints that drift within a scene and jump between scenes.
QList<Item> shoot() {
    // A fixed seed, and raw generator values reduced with %, give the same shoot with every
    // standard library; the results of the library's distributions may differ between them.
    std::mt19937 random(7);
    QList<Item> items;
    const QString bodies[] = {"Canon EOS R5 · #0123", "Nikon Z 9", "Unknown camera"};
    for (int b = 0; b < 3; ++b) {
        // The three cameras start 0.7 s apart, so their frames interleave in time.
        double t = b * 0.7;
        float scene = 0;
        for (int burst = 0; burst < 25; ++burst) {
            const int frames = 1 + int(random() % 9);
            if (random() % 3 == 0)
                scene += 10;
            for (int f = 0; f < frames; ++f) {
                const float drift = float(random() % 100) / 100.0f;
                // Dates are cut to whole seconds while t advances by 0.4, so frames at 0, 0.4 and
                // 0.8 all get second 0 and only their keys can order them.
                items.append(item(QStringLiteral("b%1_%2_%3").arg(b).arg(burst).arg(f), bodies[b], std::floor(t),
                                  std::vector<float>{scene + drift, drift}));
                t += 0.4;
            }
            // The pause runs from 1 to 40 s. A short one can fall within the gap and join two runs
            // of frames, so the run number in a key isn't the burst's id.
            t += 1 + double(random() % 40);
        }
    }
    return items;
}

}  // namespace

TEST(Grouping, TheSameItemsInAnyOrderGiveTheSameBursts) {
    // Not const, as each round shuffles the list in place; the expected table is taken before the
    // rounds begin.
    QList<Item> items = shoot();
    for (BurstSplit split : {BurstSplit::off, BurstSplit::high}) {
        const auto expected = Grouping::bursts(items, 2.0, split);
        // Guards against a hollow pass: equal tables prove little if they hold hardly a burst.
        // groupsOf also checks the table's entries against each other here.
        ASSERT_GT(groupsOf(expected).size(), 10u);
        std::mt19937 random(11);
        for (int round = 0; round < 10; ++round) {
            std::shuffle(items.begin(), items.end(), random);
            EXPECT_EQ(Grouping::bursts(items, 2.0, split), expected) << "round " << round;
        }
    }
}

TEST(Grouping, RunsOnManyThreadsAtOnce) {
    const QList<Item> items = shoot();
    const auto expected = Grouping::bursts(items, 2.0, BurstSplit::medium);
    // Sized before a thread starts, so the element each thread writes to never moves. Each thread
    // has its own result, and the items are shared for reading only.
    std::vector<QHash<QString, BurstInfo>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&items, &result] { result = Grouping::bursts(items, 2.0, BurstSplit::medium); });
    // The results may be read only after every thread has been joined.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

TEST(BurstSplit, RawValuesAndFactors) {
    struct Case {
        int raw;
        std::optional<BurstSplit> split;
        std::optional<float> factor;
    };
    // Raw values outside 0 to 3 give no split. Off is a valid split but has no factor, so it must
    // be told apart from an unknown value.
    const Case cases[] = {
        {-1, std::nullopt, std::nullopt}, {0, BurstSplit::off, std::nullopt}, {1, BurstSplit::low, 4.0f},
        {2, BurstSplit::medium, 2.5f},    {3, BurstSplit::high, 1.6f},        {4, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(burstSplitFromInt(c.raw), c.split) << c.raw;
        if (c.split) {
            EXPECT_EQ(burstSplitFactor(*c.split), c.factor) << c.raw;
        }
    }
}

TEST(FeaturePrint, SceneDistanceIsTheCosineDistanceOfUnitPrints) {
    // The square root of one half makes {r, r} a vector of length 1 at 45 degrees to {1, 0}, so
    // their distance is 1 - 0.7071, about 0.293.
    const float r = float(std::sqrt(0.5));
    struct Case {
        std::vector<float> a, b;
        float expected;  // 1 - cos(angle between them)
    } cases[] = {
        {{1, 0}, {1, 0}, 0.0f},     {{1, 0}, {0, 1}, 1.0f},       {{1, 0}, {-1, 0}, 2.0f},
        {{1, 0}, {r, r}, 1.0f - r}, {{0, 0, 1}, {0, 1, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        const std::optional<float> d = FeaturePrint(c.a).sceneDistance(FeaturePrint(c.b));
        ASSERT_TRUE(d);
        EXPECT_NEAR(*d, c.expected, 1e-6f) << c.expected;
    }
    // Prints of different lengths, or without values, have no distance at all. A 0 here would pass
    // them off as identical scenes.
    EXPECT_EQ(FeaturePrint({1, 0}).sceneDistance(FeaturePrint({1, 0, 0})), std::nullopt);
    EXPECT_EQ(FeaturePrint().sceneDistance(FeaturePrint()), std::nullopt);
}

TEST(FeaturePrint, DistanceIsEuclideanWhenMeasurable) {
    const FeaturePrint origin({0, 0});
    // The 3-4-5 triangle gives a whole number, so the distance can be compared exactly.
    const FeaturePrint point({3, 4});
    EXPECT_EQ(origin.distance(point), 5.0f);
    EXPECT_EQ(point.distance(origin), 5.0f);
    EXPECT_EQ(point.distance(point), 0.0f);
    EXPECT_EQ(origin.distance(FeaturePrint({1, 2, 3})), std::nullopt);
    EXPECT_EQ(origin.distance(FeaturePrint()), std::nullopt);
    EXPECT_EQ(FeaturePrint().distance(FeaturePrint()), std::nullopt);
    const float inf = std::numeric_limits<float>::infinity();
    // Both prints have two values, so it is the infinite result that counts as not measurable.
    EXPECT_EQ(origin.distance(FeaturePrint({inf, 0})), std::nullopt);
    EXPECT_TRUE(FeaturePrint().isEmpty());
    const FeaturePrint copy = point;
    EXPECT_EQ(copy, point);
    // Equality goes by the values: a print built separately from the same numbers equals the
    // first.
    EXPECT_EQ(FeaturePrint({3, 4}), point);
    EXPECT_FALSE(FeaturePrint({3, 5}) == point);
}
