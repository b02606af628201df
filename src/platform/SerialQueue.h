#pragma once
// First-in, first-out background work on one thread: the Library's writes of
// sidecars, store files and tags must never overtake each other.

#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <functional>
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

    mutable QMutex mutex_;
    QWaitCondition wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};
