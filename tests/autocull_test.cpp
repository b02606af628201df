// Auto Cull's plan over plain facts per photo: singles, bursts with and
// without a pick, suggested bests, the target cut and its order, and the
// stored choices of the sheet.

#include "assist/AutoCull.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

struct P {
    std::optional<int> burst;
    Flag flag = Flag::none;
    bool analysed = true;
    double score = 0.5;
    bool suggested = false;
    bool best = false;
    bool noNote = false;
};

using Plan = std::map<qint64, Flag>;

Plan planOf(const QList<P>& photos, const AutoCullOptions& options, int pickCount = 0,
            std::optional<QList<qint64>> ids = std::nullopt) {
    QList<qint64> all;
    if (ids) {
        all = *ids;
    } else {
        for (qint64 i = 0; i < photos.size(); ++i)
            all.append(i);
    }
    const auto facts = [&](qint64 id) {
        AutoCull::Facts f;
        if (id < 0 || id >= photos.size())
            return f;
        const P& p = photos[id];
        f.known = true;
        f.flagged = p.flag != Flag::none;
        f.picked = p.flag == Flag::pick;
        f.analysed = p.analysed;
        if (p.analysed && !p.noNote)
            f.note = AssistNote{.suggestReject = p.suggested, .bestInBurst = p.best, .score = p.score};
        f.burst = p.burst;
        return f;
    };
    return AutoCull::plan(options, all, facts, pickCount).flags;
}

constexpr Flag K = Flag::pick;
constexpr Flag X = Flag::reject;

}  // namespace

TEST(AutoCull, Singles) {
    const QList<P> photos = {
        {.score = 0.8},                     // 0 picked
        {.score = 0.7},                     // 1 equal to the threshold: picked
        {.score = 0.69},                    // 2 left
        {.score = 0.9, .suggested = true},  // 3 rejected as suggested
        {.flag = Flag::reject, .score = 0.9},
        {.analysed = false},
        {.noNote = true},  // no note: score 0
    };
    EXPECT_EQ(planOf(photos, {}), (Plan{{0, K}, {1, K}, {3, X}}));
    // Without rejecting suggestions the suggested single is a pick.
    EXPECT_EQ(planOf(photos, {.rejectSuggested = false}), (Plan{{0, K}, {1, K}, {3, K}}));
    EXPECT_EQ(planOf(photos, {.pickSingles = false}), (Plan{{3, X}}));
    // A threshold of 0 takes the photo without a note too.
    EXPECT_EQ(planOf(photos, {.singleThreshold = 0}), (Plan{{0, K}, {1, K}, {2, K}, {3, X}, {6, K}}));
}

TEST(AutoCull, Bursts) {
    struct Case {
        const char* what;
        QList<P> photos;
        AutoCullOptions options;
        Plan plan;
    } cases[] = {
        {"best by note, rest rejected",
         {{.burst = 1, .score = 0.9}, {.burst = 1, .score = 0.5, .best = true}, {.burst = 1, .score = 0.4}},
         {},
         {{0, X}, {1, K}, {2, X}}},
        {"no best note: first of the highest scores",
         {{.burst = 1, .score = 0.4}, {.burst = 1, .score = 0.6}, {.burst = 1, .score = 0.6}},
         {},
         {{0, X}, {1, K}, {2, X}}},
        {"rest kept without rejecting the rest",
         {{.burst = 1, .score = 0.9, .best = true}, {.burst = 1, .score = 0.2}, {.burst = 1, .suggested = true}},
         {.rejectRestOfBurst = false},
         {{0, K}, {2, X}}},
        {"all flagged or unanalysed: nothing",
         {{.burst = 1, .flag = Flag::reject}, {.burst = 1, .analysed = false}},
         {},
         {}},
        {"a pick already: no new pick, the open ones rejected",
         {{.burst = 1, .flag = Flag::pick}, {.burst = 1, .score = 0.9, .best = true}, {.burst = 1}},
         {.pickBestOfBurst = false},
         {{1, X}, {2, X}}},
        {"a pick already, rest not rejected: only suggested ones",
         {{.burst = 1, .flag = Flag::pick}, {.burst = 1, .suggested = true}, {.burst = 1}},
         {.rejectRestOfBurst = false},
         {{1, X}}},
        {"an unanalysed pick still counts",
         {{.burst = 1, .flag = Flag::pick, .analysed = false}, {.burst = 1}},
         {},
         {{1, X}}},
        {"a suggested best: no pick, only suggested ones rejected",
         {{.burst = 1, .score = 0.9, .suggested = true, .best = true},
          {.burst = 1, .score = 0.5},
          {.burst = 1, .suggested = true}},
         {},
         {{0, X}, {2, X}}},
        {"no best wanted, nobody picked: suggested only",
         {{.burst = 1, .score = 0.9}, {.burst = 1, .suggested = true}},
         {.pickBestOfBurst = false},
         {{1, X}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planOf(c.photos, c.options), c.plan) << c.what;
}

TEST(AutoCull, OnlyTheIdsGiven) {
    const QList<P> photos = {{.burst = 1, .flag = Flag::pick}, {.burst = 1, .score = 0.9}, {.score = 0.9}};
    // The pick of photo 0 is not among the ids: the burst gets its best.
    EXPECT_EQ(planOf(photos, {}, 1, QList<qint64>{1, 2, 99}), (Plan{{1, K}, {2, K}}));
    EXPECT_EQ(planOf(photos, {}, 1, QList<qint64>{0, 1}), (Plan{{1, X}}));
}

TEST(AutoCull, TargetCut) {
    const QList<P> photos = {
        {.burst = 2, .score = 0.8, .best = true},  // 0 burst best
        {.score = 0.8},                            // 1 single
        {.burst = 7, .score = 0.8, .best = true},  // 2 burst best
        {.score = 0.95},                           // 3 single
        {.score = 0.8},                            // 4 single
        {.burst = 2, .score = 0.1},                // 5 rest of burst 2
        {.score = 0.2, .suggested = true},         // 6
    };
    // 10 wanted, 7 there: the three best, singles before bursts at equal
    // scores and singles in list order; rejects are never cut.
    EXPECT_EQ(planOf(photos, {.target = 10}, 7), (Plan{{1, K}, {3, K}, {4, K}, {5, X}, {6, X}}));
    EXPECT_EQ(planOf(photos, {.target = 10}, 6), (Plan{{0, K}, {1, K}, {3, K}, {4, K}, {5, X}, {6, X}}));
    // Already past the target: no picks at all.
    EXPECT_EQ(planOf(photos, {.target = 10}, 12), (Plan{{5, X}, {6, X}}));
    // Without a target nothing is cut.
    EXPECT_EQ(planOf(photos, {}, 12).size(), 7u);
}

TEST(AutoCull, BurstsInTheOrderTheyAreMet) {
    // Two bursts of equal bests and one place left: the burst met first in
    // the ids wins, whatever its number.
    const QList<P> photos = {{.burst = 9, .score = 0.6, .best = true},
                             {.burst = 9, .score = 0.3},
                             {.burst = 1, .score = 0.6, .best = true},
                             {.burst = 1, .score = 0.3}};
    const Plan first = planOf(photos, {.target = 1});
    EXPECT_EQ(first, (Plan{{0, K}, {1, X}, {3, X}}));
    for (int run = 0; run < 5; ++run)
        EXPECT_EQ(planOf(photos, {.target = 1}), first);
    EXPECT_EQ(planOf(photos, {.target = 1}, 0, QList<qint64>{2, 3, 0, 1}), (Plan{{2, K}, {1, X}, {3, X}}));
}

TEST(AutoCull, PlanCounts) {
    AutoCullPlan plan{.flags = {{0, K}, {3, X}, {4, X}}};
    EXPECT_EQ(plan.picks(), 1);
    EXPECT_EQ(plan.rejects(), 2);
    EXPECT_EQ(plan.size(), 3);
    EXPECT_FALSE(plan.isEmpty());
    EXPECT_TRUE(AutoCullPlan{}.isEmpty());
}

TEST(AutoCull, StoredChoices) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    EXPECT_EQ(AutoCullOptions::load(settings), AutoCullOptions{});
    const AutoCullOptions changed{.pickBestOfBurst = false,
                                  .rejectRestOfBurst = false,
                                  .rejectSuggested = false,
                                  .pickSingles = false,
                                  .target = 40,
                                  .singleThreshold = 0.57};
    changed.save(settings);
    AutoCullOptions expected = changed;
    expected.target.reset();  // the folder's, never stored
    EXPECT_EQ(AutoCullOptions::load(settings), expected);
    EXPECT_EQ(settings.doubleValue("autoSingleThreshold"), 0.57);
    EXPECT_EQ(settings.boolValue("autoBestOfBurst"), false);
}
