#pragma once
// First-in, first-out background work on one thread: the Library's writes of
// sidecars, store files and tags must never overtake each other.
//
// Built on the standard library's mutex and condition variable rather than
// Qt's: Qt's wait condition unlocks and relocks inside the Qt library, where
// the thread sanitizer cannot see it, so every hand-off read as a race.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialQueue {
public:
    SerialQueue();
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
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};
