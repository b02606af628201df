// The culling session's counts, with the clock given by the test.

#include "library/SessionState.h"

#include <gtest/gtest.h>

namespace {

const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
QDateTime at(double seconds) {
    return start.addMSecs(qint64(seconds * 1000));
}

}  // namespace

TEST(SessionState, EachPhotoIsSeenOnceAndMarksCountByWhoMadeThem) {
    SessionState s;
    s.sessionSaw("a", at(0));
    s.sessionSaw("b", at(1));
    s.sessionSaw("a", at(2));  // looked at again: neither counted nor an action
    EXPECT_EQ(s.session().lastAction, at(1));
    s.sessionMarked(true, 1, at(3));
    s.sessionMarked(false, 4, at(4));
    s.sessionMarked(true, 2, at(5));
    EXPECT_EQ(s.session().seen, (QSet<QString>{"a", "b"}));
    EXPECT_EQ(s.session().byHand, 3);
    EXPECT_EQ(s.session().byAssist, 4);
    EXPECT_EQ(s.session().lastAction, at(5));
    EXPECT_DOUBLE_EQ(s.session().activeSeconds, 5.0);
}

TEST(SessionState, ActiveTimeCountsGapsUpToAMinuteAndNeverBackwards) {
    struct Case {
        double gap;       // seconds from the first action to the second
        double expected;  // active seconds counted
    } cases[] = {{0, 0}, {12.5, 12.5}, {60, 60}, {61, 60}, {3600, 60}, {-30, 0}};
    for (const Case& c : cases) {
        SessionState s;
        s.sessionTick(at(100));
        EXPECT_DOUBLE_EQ(s.session().activeSeconds, 0.0) << c.gap;  // the first action starts the clock
        s.sessionTick(at(100 + c.gap));
        EXPECT_DOUBLE_EQ(s.session().activeSeconds, c.expected) << c.gap;
    }
}

TEST(SessionState, ANewSessionStartsFromNothing) {
    SessionState s;
    s.sessionSaw("a", at(0));
    s.sessionMarked(true, 1, at(10));
    s.startSession();
    EXPECT_TRUE(s.session().seen.isEmpty());
    EXPECT_EQ(s.session().byHand, 0);
    EXPECT_DOUBLE_EQ(s.session().activeSeconds, 0.0);
    EXPECT_FALSE(s.session().lastAction);
    s.sessionSaw("a", at(20));  // seen again in the new session
    EXPECT_EQ(s.session().seen.size(), 1);
}
