#pragma once
// A queue of prioritised work with a fixed number of worker threads: queued
// operations start highest priority first (first come first within a level),
// a queued operation's priority may change until it starts, and a cancelled one
// that has not started never runs. A running operation nobody wants any more
// gives way: its thread goes on with it outside the queue's width, and a
// worker standing by takes its place at once, so the work wanted now does not
// wait for it to finish. Kelvo's queues, their widths and priorities are
// listed in platform/WorkQueues.h.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum class OperationPriority : int { veryLow = -8, low = -4, normal = 0, high = 4, veryHigh = 8 };

// The nice value of a queue's threads (Linux keeps it per thread, and threads
// the work starts inherit it): userInitiated keeps the process's own, utility
// gives way to it (5), background gives way to everything the user started (10).
enum class QualityOfService { userInitiated, utility, background };

// What the queue does with work that has not started when it is destroyed:
// drop it (a decode nobody waits for any longer), or run it first (a write).
enum class AtDestruction { dropQueued, runQueued };

class OperationQueue;

class Operation {
public:
    using Body = std::function<void(Operation& self)>;

    explicit Operation(Body body, OperationPriority priority = OperationPriority::normal)
        : body(std::move(body)), level(int(priority)) {}

    OperationPriority priority() const { return OperationPriority(level.load()); }
    void setPriority(OperationPriority p) { level = int(p); }

    void cancel() { cancelled = true; }
    bool isCancelled() const { return cancelled; }
    // Cancels the operation; when it already runs, its thread goes on with it
    // outside the queue's width.
    void giveWay();
    bool gaveWay() const { return yielded; }
    bool isExecuting() const { return state == State::executing; }
    bool isFinished() const { return state == State::finished; }

private:
    friend class OperationQueue;
    enum class State { pending, executing, finished };

    Body body;
    std::atomic<int> level;
    std::atomic<bool> cancelled{false};
    std::atomic<State> state{State::pending};
    std::uint64_t sequence = 0;  // order of arrival, set by the queue
    // Set under the queue's lock: the queue it was added to, the thread that
    // runs it, and whether it gave way.
    OperationQueue* queue = nullptr;
    long runner = 0;
    bool yielded = false;
};

using OperationPtr = std::shared_ptr<Operation>;

class OperationQueue {
public:
    OperationQueue(QString label, int maxConcurrent, QualityOfService quality,
                   AtDestruction atDestruction = AtDestruction::dropQueued);
    // Drops (or runs, as made) what has not started and waits for what runs.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void add(OperationPtr operation);
    void addBlock(std::function<void()> block);

    // A suspended queue starts nothing new; running work goes on.
    void setSuspended(bool suspended);
    bool isSuspended() const;

    const QString& label() const { return name; }
    int maxConcurrent() const { return width; }
    // Operations waiting to start (cancelled ones not counted).
    int queuedCount() const;
    // Blocks until nothing is queued (or the queue is suspended) and nothing
    // runs, work that gave way included.
    void waitUntilIdle();
    // Drops every operation that has not started.
    void cancelQueued();
    // True when called from work of this queue.
    bool isCurrent() const;

    // Threads that run work that gave way, not yet ended.
    int givenWayCount() const;

private:
    friend class Operation;
    void giveWay(Operation& op);
    void work();
    OperationPtr takeNext();  // called with the lock held

    const QString name;
    const int width;
    const QualityOfService quality;
    const AtDestruction atDestruction;

    mutable std::mutex lock;
    std::condition_variable wake, idle;
    std::vector<OperationPtr> queued;
    std::vector<std::thread> workers;
    std::uint64_t arrivals = 0;
    int running = 0;
    int givenWay = 0;
    bool suspended = false;
    bool stopping = false;
};
