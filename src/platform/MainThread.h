#pragma once
// Posting work to the Qt event loop, and delayed work that can be cancelled.

#include "platform/WorkQueues.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace MainThread {

// Runs the function on the main thread's event loop, later, from any thread.
void post(std::function<void()> fn);
// Runs it on the main thread only while `guard` still exists.
void post(QObject* guard, std::function<void()> fn);
bool isMain();

}  // namespace MainThread

// Work that runs off the main thread and is counted, so that the end of the
// process (or of a test) can wait until none of it still touches shared
// libraries that are being torn down.
namespace Background {

// Held by a piece of counted work for as long as it runs.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Runs the work on the process's queue of that name (platform/WorkQueues.h),
// counted from now until it has run or been dropped.
void run(WorkQueue queue, std::function<void()> work);
// Waits until no counted work runs; false when the time ran out first.
bool waitForAll(int timeoutMs);

}  // namespace Background

// A single-shot delayed work item on the thread that owns it. Scheduling again
// replaces the pending run (a debounce); cancel() drops it.
class DelayedWork : public QObject {
    Q_OBJECT
public:
    explicit DelayedWork(QObject* parent = nullptr);

    void schedule(int delayMs, std::function<void()> fn);
    void cancel();
    bool isPending() const { return timer_.isActive(); }
    // Runs a pending job now instead of at its time.
    void runNow();

private:
    QTimer timer_;
    std::function<void()> fn_;
};
