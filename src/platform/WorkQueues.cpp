/*
 * Holds the table of queue settings and makes queues from it in two ways. makeQueue hands a new
 * queue to its caller, while shared makes one per name on first use and keeps it in a process-wide
 * array guarded by a mutex. endForExit works on that array alone, so queues from makeQueue are
 * left to their owners.
 */
#include "platform/WorkQueues.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <mutex>

namespace WorkQueues {

WorkQueueSpec spec(WorkQueue queue) {
    using Q = QualityOfService;
    switch (queue) {
        case WorkQueue::display:
            // Two cores are left free, but the width never drops below 2: 8 cores give 6 threads,
            // and 2 cores give 2 rather than 0.
            return {QStringLiteral("kelvo.display"), std::max(QThread::idealThreadCount() - 2, 2), Q::userInitiated};
        case WorkQueue::fullRes:
            return {QStringLiteral("kelvo.fullres"), 1, Q::userInitiated};
        case WorkQueue::raw:
            return {QStringLiteral("kelvo.raw"), 2, Q::userInitiated};
        case WorkQueue::thumbs:
            return {QStringLiteral("kelvo.thumbs"), 4, Q::utility};
        case WorkQueue::cells:
            return {QStringLiteral("kelvo.cells"), 2, Q::userInitiated};
        case WorkQueue::screen:
            return {QStringLiteral("kelvo.screen"), 1, Q::userInitiated};
        case WorkQueue::tiles:
            return {QStringLiteral("kelvo.tiles"), 2, Q::userInitiated};
        case WorkQueue::shown:
            return {QStringLiteral("kelvo.shown"), 4, Q::userInitiated};
        case WorkQueue::clips:
            return {QStringLiteral("kelvo.clips"), 2, Q::userInitiated};
        case WorkQueue::analysis:
            return {QStringLiteral("kelvo.analysis"), 2, Q::userInitiated};
        case WorkQueue::reading:
            return {QStringLiteral("kelvo.reading"), 4, Q::background};
        case WorkQueue::io:
            return {QStringLiteral("kelvo.io"), 4, Q::userInitiated};
        case WorkQueue::folder:
            return {QStringLiteral("kelvo.folder"), 1, Q::userInitiated};
        case WorkQueue::writes:
            // This queue and fileWrites override the default of dropping queued work, so writes
            // still waiting are carried out when the queue is destroyed.
            return {QStringLiteral("kelvo.writes"), 1, Q::userInitiated, AtDestruction::runQueued};
        case WorkQueue::fileWrites:
            return {QStringLiteral("kelvo.filewrites"), 1, Q::userInitiated, AtDestruction::runQueued};
        case WorkQueue::exports:
            return {QStringLiteral("kelvo.export"), 3, Q::userInitiated};
        case WorkQueue::imports:
            return {QStringLiteral("kelvo.import"), 2, Q::userInitiated};
        case WorkQueue::release:
            return {QStringLiteral("kelvo.release"), 1, Q::userInitiated};
    }
    // Reached only by a value outside the enum, since the switch has a case for every name.
    return {QStringLiteral("kelvo.work"), 1, Q::userInitiated};
}

std::unique_ptr<OperationQueue> makeQueue(WorkQueue queue) {
    WorkQueueSpec s = spec(queue);
    return std::make_unique<OperationQueue>(std::move(s.label), s.width, s.quality, s.atDestruction);
}

namespace {

// Counts on release being the last name in the enum. A name added after it would index past the
// end of the array.
constexpr size_t queueCount = size_t(WorkQueue::release) + 1;

std::mutex& madeLock() {
    static auto* lock = new std::mutex;  // never destroyed, like the queues
    return *lock;
}
std::array<OperationQueue*, queueCount>& made() {
    // Starts as all null pointers, and null means the queue has not been asked for yet.
    static std::array<OperationQueue*, queueCount> queues{};
    return queues;
}

}  // namespace

OperationQueue& shared(WorkQueue queue) {
    std::lock_guard l(madeLock());
    // A reference into the array, so the assignment below stores the new queue. The lock is held
    // throughout, so two threads asking first at the same moment get the same queue.
    OperationQueue*& q = made()[size_t(queue)];
    if (!q)
        q = makeQueue(queue).release();  // never destroyed: its work may outlive main
    return *q;
}

void endForExit() {
    // The pointers are copied under the lock and used after it is let go. Running work may itself
    // call shared, and waiting for it with the lock held would deadlock.
    std::array<OperationQueue*, queueCount> queues;
    {
        std::lock_guard l(madeLock());
        queues = made();
    }
    // Queued work is dropped everywhere before the first wait, so the waits below do not sit
    // through a backlog. Queues never asked for stay unmade.
    for (OperationQueue* q : queues)
        if (q)
            q->cancelQueued();
    // Work running on the other queues is not waited for and may go on after this returns.
    for (WorkQueue w : {WorkQueue::shown, WorkQueue::folder, WorkQueue::release})
        if (OperationQueue* q = queues[size_t(w)])
            q->waitUntilIdle();
}

}  // namespace WorkQueues
