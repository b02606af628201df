// The culling session's statistics and its summary: the active time on a
// clock of the test's own, the duration and sentence texts, and the counts a
// real Library keeps while photos are looked at and marked.

#include "library/BrowseState.h"
#include "library/CullSession.h"
#include "library/FolderState.h"
#include "library/Marks.h"
#include "library/SessionState.h"
#include "support/CullSessionAccess.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

const QDateTime origin(QDate(2026, 12, 7), QTime(11, 0));

SessionStats stats(int seen, double activeSeconds, int byAssist = 0) {
    SessionStats s;
    for (int i = 0; i < seen; ++i)
        s.seen.insert(QStringLiteral("photo %1").arg(i));
    s.activeSeconds = activeSeconds;
    s.byAssist = byAssist;
    return s;
}

}  // namespace

TEST(SessionStats, TickAddsTheGapUpToAMinuteAndGivesIt) {
    SessionState s;
    struct Step {
        double at;     // seconds after the origin
        double added;  // what the tick adds
    } steps[] = {{0, 0}, {5, 5}, {15, 10}, {215, 60}, {200, 0}, {200.5, 0.5}};
    for (const Step& step : steps)
        EXPECT_DOUBLE_EQ(s.sessionTick(origin.addMSecs(qint64(step.at * 1000))), step.added) << step.at;
    EXPECT_DOUBLE_EQ(s.session().activeSeconds, 75.5);  // 5 + 10 + 60, backwards 0, then 0.5
}

TEST(SessionStats, DurationText) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "under a minute"}, {29, "under a minute"},   {30, "1 min"},         {75, "1 min"},
                 {1920, "32 min"},      {3569, "59 min"},         {3570, "1 h 00 min"},  {3600, "1 h 00 min"},
                 {3900, "1 h 05 min"},  {-120, "under a minute"}, {36000, "10 h 00 min"}};
    for (const Case& c : cases)
        EXPECT_EQ(SessionState::duration(c.seconds), c.text) << c.seconds;
}

TEST(SessionStats, PerMinuteAndKeepRate) {
    EXPECT_EQ(SessionState::perMinute(stats(640, 1920)), 20);
    EXPECT_EQ(SessionState::perMinute(stats(5, 59.9)), std::nullopt);  // under a minute of culling
    EXPECT_EQ(SessionState::perMinute(stats(0, 600)), std::nullopt);
    EXPECT_EQ(SessionState::perMinute(stats(5, 120)), 3);  // 2.5 a minute, halves away from zero
    EXPECT_EQ(SessionState::keepRate(96, 640), 0.15);
    EXPECT_EQ(SessionState::keepRate(0, 0), std::nullopt);
    EXPECT_EQ(SessionState::percent(0.125), 13);
}

TEST(SessionStats, SummarySentence) {
    const QLocale c = QLocale::c();
    struct Case {
        SessionStats stats;
        int picks;
        int items;
        QString folder;
        QLocale locale;
        const char* text;
    } cases[] = {
        {stats(640, 1920, 12), 96, 640, "Wedding", c,
         "Culled Wedding with Kelvo: 640 photos looked at in 32 min, 20 a minute, 96 picks, keep rate 15%. Assist "
         "marked 12 of them for me."},
        {stats(3, 40), 1, 4, "Shoot", c,
         "Culled Shoot with Kelvo: 3 photos looked at in 1 min, 1 picks, keep rate 25%."},
        {stats(0, 0), 0, 0, "", c, "Culled a shoot with Kelvo: 0 photos looked at in under a minute, 0 picks."},
        {stats(1234, 3900, 2345), 1500, 4000, "Hochzeit", QLocale(QLocale::German, QLocale::Germany),
         "Culled Hochzeit with Kelvo: 1.234 photos looked at in 1 h 05 min, 19 a minute, 1.500 picks, keep rate 38%. "
         "Assist marked 2.345 of them for me."},
        {stats(1234, 3900), 1500, 4000, "Wedding", QLocale(QLocale::English, QLocale::UnitedStates),
         "Culled Wedding with Kelvo: 1,234 photos looked at in 1 h 05 min, 19 a minute, 1,500 picks, keep rate 38%."},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SessionState::summary(k.stats, k.picks, k.items, k.folder, k.locale), k.text);
}

// A real folder: four photos and a clip, looked at and marked, on a clock the
// test moves.
TEST(Session, TheLibraryCountsLooksMarksAndTime) {
    Fixture f;
    ASSERT_TRUE(QDir().mkpath(f.at("Wedding")));
    for (int i = 1; i <= 4; ++i) {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 70, 200, 200));
        ASSERT_TRUE(image.save(f.at(QStringLiteral("Wedding/IMG_%1.JPG").arg(i)), "JPG", 90));
    }
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("video/meta.mov"), f.at("Wedding/CLIP.MOV")));
    Library& lib = f.library();
    QDateTime now = origin;
    CullSessionAccess(lib.cullSession()).setSessionClock([&now] { return now; });
    ASSERT_TRUE(f.openAndWait(f.at("Wedding")));
    ASSERT_EQ(lib.folder().photos().size(), 5);
    lib.setAutoAdvance(false);

    const SessionStats& s = lib.sessionState().session();
    EXPECT_EQ(s.started, origin);
    const qint64 first = lib.browse().current();
    const QString firstKey = lib.folder().photoKeys()[first];
    const qint64 other = first == 0 ? 1 : 0;
    now = origin.addSecs(5);
    lib.select(other);
    now = origin.addSecs(15);
    lib.select(first);  // seen before: counts time, not a look
    now = origin.addSecs(215);
    lib.marks().togglePick();  // a mark by hand after a long pause
    EXPECT_TRUE(s.seen.contains(firstKey));
    EXPECT_EQ(s.seen.size(), 2);
    EXPECT_DOUBLE_EQ(s.activeSeconds, 75.0);
    EXPECT_EQ(s.byHand, 1);
    EXPECT_EQ(s.byAssist, 0);

    now = origin.addSecs(216);
    CullSessionAccess(lib.cullSession()).sessionMarked(false, 3);  // what the bulk marking of Assist reports
    EXPECT_EQ(s.byAssist, 3);
    EXPECT_EQ(s.byHand, 1);
    EXPECT_DOUBLE_EQ(s.activeSeconds, 76.0);
    EXPECT_EQ(lib.cullSession().keepRate(), 0.2);  // one pick among five items, the clip counted
    EXPECT_EQ(lib.cullSession().sessionSummaryText(),
              "Culled Wedding with Kelvo: 2 photos looked at in 1 min, 2 a minute, 1 picks, keep rate 20%. Assist "
              "marked 3 of them for me.");

    // Reading the folder again keeps the session; opening it anew starts one.
    ASSERT_TRUE(f.openAndWait(f.at("Wedding"), true));
    EXPECT_EQ(lib.sessionState().session().byAssist, 3);
    now = origin.addSecs(600);
    ASSERT_TRUE(f.openAndWait(f.at("Wedding")));
    EXPECT_EQ(lib.sessionState().session().started, origin.addSecs(600));
    EXPECT_EQ(lib.sessionState().session().byAssist, 0);
    EXPECT_EQ(lib.sessionState().session().byHand, 0);

    lib.closeFolder();
    EXPECT_EQ(lib.cullSession().keepRate(), std::nullopt);
    EXPECT_TRUE(lib.cullSession().sessionSummaryText().startsWith("Culled a shoot with Kelvo: "));
}
