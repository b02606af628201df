#include "platform/SerialQueue.h"

#include <condition_variable>
#include <mutex>

SerialQueue::SerialQueue(WorkQueue name) : queue_(WorkQueues::makeQueue(name)) {}

SerialQueue::~SerialQueue() {
    // Every write queued is written, those the jobs queue as they run too,
    // while the queue is still there for them to reach.
    queue_->waitUntilIdle();
}

void SerialQueue::async(std::function<void()> job) {
    queue_->addBlock(std::move(job));
}

void SerialQueue::sync(std::function<void()> job) {
    if (isCurrent()) {  // waiting on ourselves would never end
        job();
        return;
    }
    // Notified under the lock, so the waiter cannot return and destroy these
    // while the job's thread still uses them.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    async([&] {
        job();
        std::lock_guard l(m);
        finished = true;
        cv.notify_one();
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return finished; });
}

void SerialQueue::drain() {
    sync([] {});
}

bool SerialQueue::isCurrent() const {
    return queue_->isCurrent();
}
