// The request table every kind of picture goes through: cache answers, one
// piece of work per key however many ask, re-ranking and dropping of queued
// work, delivery on the main thread, and an owner that goes away.

#include "imaging/InFlight.h"
#include "imaging/MemoryCache.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "support/LibraryHarness.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

QCoreApplication& app() {
    return LibraryHarness::application();
}

// A generous deadline: the threaded suites also run under ThreadSanitizer.
bool spinUntil(const std::function<bool()>& done) {
    return LibraryHarness::runUntil(done, 30000);
}

// Runs the main thread's events until everything posted so far has run, so
// that an answer that should not come would have come by then.
void drainMain() {
    bool reached = false;
    MainThread::post([&] { reached = true; });
    spinUntil([&] { return reached; });
}

// A table keyed by number whose work writes the number out, counting the calls;
// negative numbers have no value.
struct Rig {
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    MemoryCache<QString, int> cache{100, 0};
    std::unique_ptr<OperationQueue> queue =
        std::make_unique<OperationQueue>("test.inflight", 2, QualityOfService::userInitiated);
    std::atomic<int> made{0};
    InFlight<int, QString> requests{owner.get(), *queue, &cache, [this](const int& key, Operation& self) {
                                        ++made;
                                        std::optional<QString> value;
                                        if (key >= 0) {
                                            value = QString::number(key);
                                            cache.setObject(key, *value, 1);
                                        }
                                        requests.finish(key, self, value);
                                    }};

    Rig() { app(); }
    ~Rig() { queue.reset(); }  // its work ends before the table goes
};

struct Answer {
    std::optional<QString> value;
    bool onMain = false;
};

}  // namespace

TEST(InFlight, RequestsForOneKeyShareOneWorkAndEveryWaiterIsAnsweredLaterOnTheMainThread) {
    Rig rig;
    rig.queue->setSuspended(true);
    QList<Answer> answers;
    const auto waiter = [&](std::optional<QString> value) {
        answers.append({value, QThread::currentThread() == app().thread()});
    };
    EXPECT_FALSE(rig.requests.request(7, OperationPriority::normal, waiter));
    EXPECT_FALSE(rig.requests.request(7, OperationPriority::low, waiter));
    rig.requests.request(7, OperationPriority::normal);  // no completion: joins all the same
    rig.queue->setSuspended(false);
    rig.queue->waitUntilIdle();
    EXPECT_EQ(rig.made, 1);
    EXPECT_TRUE(answers.isEmpty());  // never inline, not from the worker
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
    for (const Answer& a : answers) {
        EXPECT_EQ(a.value, QStringLiteral("7"));
        EXPECT_TRUE(a.onMain);
    }

    // Now the cache answers: at once as the result, later to the completion.
    answers.clear();
    EXPECT_EQ(rig.requests.request(7, OperationPriority::normal, waiter), QStringLiteral("7"));
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0].value, QStringLiteral("7"));
    EXPECT_TRUE(answers[0].onMain);
    EXPECT_EQ(rig.made, 1);

    // Work without a value answers "nothing", and nothing is cached.
    answers.clear();
    rig.requests.request(-1, OperationPriority::normal, waiter);
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(answers[0].value);
    EXPECT_FALSE(rig.cache.contains(-1));
}

TEST(InFlight, JoiningRaisesPriorityRetainReranksAndDropsQueuedWork) {
    using P = OperationPriority;
    Rig rig;
    rig.queue->setSuspended(true);
    const struct {
        int key;
        P first, second;  // asked for in this order
        P pending;
    } cases[] = {
        {1, P::low, P::high, P::high},
        {2, P::veryHigh, P::low, P::veryHigh},
        {3, P::normal, P::normal, P::normal},
    };
    for (const auto& c : cases) {
        rig.requests.request(c.key, c.first);
        rig.requests.request(c.key, c.second);
        EXPECT_EQ(rig.requests.pendingPriority(c.key), c.pending) << c.key;
    }
    // Joining without raising leaves the priority be.
    rig.requests.request(1, P::veryHigh, {}, false);
    EXPECT_EQ(rig.requests.pendingPriority(1), P::high);

    bool droppedAnswered = false;
    rig.requests.request(4, P::normal, [&](std::optional<QString>) { droppedAnswered = true; });
    QList<std::pair<int, bool>> asked;
    rig.requests.retain([&](const int& key, Operation& op, bool waited) {
        asked.append({key, waited});
        if (key == 2)
            op.setPriority(P::veryLow);  // re-ranked downwards: prefetch may
        return key != 4 && key != 3;
    });
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (QList<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}, {4, true}}));
    EXPECT_EQ(rig.requests.pendingPriority(2), P::veryLow);
    EXPECT_FALSE(rig.requests.pendingPriority(3));
    EXPECT_FALSE(rig.requests.pendingPriority(4));
    EXPECT_EQ(rig.queue->queuedCount(), 2);

    rig.queue->setSuspended(false);
    rig.queue->waitUntilIdle();
    EXPECT_EQ(rig.made, 2);  // the dropped work never ran
    EXPECT_TRUE(rig.cache.contains(1));
    EXPECT_FALSE(rig.cache.contains(4));
    drainMain();
    EXPECT_FALSE(droppedAnswered);

    // A dropped key asked for again gets new work.
    bool answered = false;
    rig.requests.request(4, P::normal, [&](std::optional<QString> v) { answered = v == QStringLiteral("4"); });
    ASSERT_TRUE(spinUntil([&] { return answered; }));
}

TEST(InFlight, WorkThatWasReplacedAnswersNobody) {
    // A finish from work that is no longer the key's pending work (it was
    // dropped and the key asked for again) leaves the newer work's waiters be.
    Rig rig;
    rig.queue->setSuspended(true);
    rig.requests.request(5, OperationPriority::normal);
    rig.requests.retain([](const int&, Operation&, bool) { return false; });
    int answers = 0;
    rig.requests.request(5, OperationPriority::normal, [&](std::optional<QString>) { ++answers; });
    Operation stale([](Operation&) {});
    bool thenRan = false;
    rig.requests.finish(5, stale, QStringLiteral("stale"), [&] { thenRan = true; });
    ASSERT_TRUE(spinUntil([&] { return thenRan; }));  // `then` runs all the same
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(rig.requests.pendingPriority(5));
    rig.queue->setSuspended(false);
    ASSERT_TRUE(spinUntil([&] { return answers == 1; }));
}

TEST(InFlight, RequestsAfterTheOwnerIsGoneAreHarmless) {
    Rig rig;
    rig.requests.request(9, OperationPriority::normal);
    rig.queue->waitUntilIdle();
    ASSERT_TRUE(rig.cache.contains(9));

    int answers = 0;
    rig.queue->setSuspended(true);
    rig.requests.request(10, OperationPriority::normal, [&](std::optional<QString>) { ++answers; });
    rig.owner.reset();
    rig.requests.request(9, OperationPriority::normal, [&](std::optional<QString>) { ++answers; });   // cached
    rig.requests.request(11, OperationPriority::normal, [&](std::optional<QString>) { ++answers; });  // new work
    rig.queue->setSuspended(false);
    rig.queue->waitUntilIdle();
    drainMain();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(rig.cache.contains(10));
    EXPECT_TRUE(rig.cache.contains(11));
}
