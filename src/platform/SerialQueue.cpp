#include "platform/SerialQueue.h"

SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard l(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard l(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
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
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock l(mutex_);
            wake_.wait(l, [this] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty())
                return;  // stopping, and everything queued has run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}
