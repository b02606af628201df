#pragma once
// First-in, first-out background work on one thread: the Library's writes of
// sidecars, store files and tags must never overtake each other. An
// OperationQueue one thread wide (platform/WorkQueues.h names it) that runs
// what is queued before it goes, with a way to wait for it.

#include "platform/WorkQueues.h"

#include <functional>
#include <memory>

class SerialQueue {
public:
    explicit SerialQueue(WorkQueue name = WorkQueue::writes);
    ~SerialQueue();  // runs what is queued, then stops
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues a job; returns at once.
    void async(std::function<void()> job);
    // Queues a job and waits until it has run (all earlier jobs too).
    void sync(std::function<void()> job);
    // Waits until every job queued so far has run.
    void drain();
    // True when called from a job of this queue.
    bool isCurrent() const;

private:
    std::unique_ptr<OperationQueue> queue_;
};
