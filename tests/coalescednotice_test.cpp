#include "platform/CoalescedNotice.h"
#include "library/Changes.h"
#include "support/LibraryHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>

using LibraryHarness::application;
using LibraryHarness::runUntil;

namespace {

// A notice on a plain owner that records what it delivers.
struct Recorder {
    QObject owner;
    QList<ViewChanges> delivered;
    std::unique_ptr<CoalescedNotice<ViewChanges>> notice =
        std::make_unique<CoalescedNotice<ViewChanges>>(&owner, [this](ViewChanges c) { delivered.append(c); });

    // Runs every event posted so far (and none posted while they run).
    static void turn() { QCoreApplication::sendPostedEvents(); }
};

}  // namespace

TEST(CoalescedNotice, AddsOfOneTurnGoOutOnceWithEveryFlag) {
    application();
    Recorder r;
    r.notice->add(ViewChange::mode);
    r.notice->add(ViewChange::zoomed);
    r.notice->add(ViewChange::mode | ViewChange::sheet);
    r.notice->add({});
    EXPECT_TRUE(r.delivered.isEmpty());  // nothing goes out inside the turn
    EXPECT_TRUE(r.notice->isPending());
    Recorder::turn();
    ASSERT_EQ(r.delivered.size(), 1);
    EXPECT_EQ(r.delivered[0], ViewChange::mode | ViewChange::zoomed | ViewChange::sheet);
    EXPECT_FALSE(r.notice->isPending());
    EXPECT_EQ(r.notice->pending(), ViewChanges());

    // Nothing added, nothing sent; an empty add schedules nothing.
    r.notice->add({});
    EXPECT_FALSE(r.notice->isPending());
    Recorder::turn();
    EXPECT_EQ(r.delivered.size(), 1);

    // A later turn is a notice of its own with only its flags.
    r.notice->add(ViewChange::slideshow);
    Recorder::turn();
    ASSERT_EQ(r.delivered.size(), 2);
    EXPECT_EQ(r.delivered[1], ViewChanges(ViewChange::slideshow));
}

TEST(CoalescedNotice, AnAddDuringDeliveryGoesOutOnTheNextTurn) {
    application();
    QObject owner;
    QList<ViewChanges> delivered;
    CoalescedNotice<ViewChanges>* self = nullptr;
    CoalescedNotice<ViewChanges> notice(&owner, [&](ViewChanges c) {
        delivered.append(c);
        if (delivered.size() == 1)
            self->add(ViewChange::zoomPercent);
    });
    self = &notice;
    notice.add(ViewChange::zoomCommand);
    QCoreApplication::sendPostedEvents();
    // sendPostedEvents runs what was posted before it began, so the add made
    // during the first delivery waits for the next turn.
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0], ViewChanges(ViewChange::zoomCommand));
    EXPECT_TRUE(notice.isPending());
    ASSERT_TRUE(runUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered[1], ViewChanges(ViewChange::zoomPercent));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered.size(), 2);
}

TEST(CoalescedNotice, GoneBeforeItsTurnDeliversNothing) {
    application();
    {
        // The notice goes, its owner stays.
        Recorder r;
        r.notice->add(ViewChange::mode);
        r.notice.reset();
        Recorder::turn();
        EXPECT_TRUE(r.delivered.isEmpty());
    }
    {
        // Owner and notice go together, as a library's do.
        int delivered = 0;
        auto owner = std::make_unique<QObject>();
        auto notice =
            std::make_unique<CoalescedNotice<DetailChanges>>(owner.get(), [&](DetailChanges) { ++delivered; });
        notice->add(DetailChange::meta);
        notice.reset();
        owner.reset();
        Recorder::turn();
        EXPECT_EQ(delivered, 0);
    }
}
