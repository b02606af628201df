#pragma once
// Posting work to the Qt event loop, and delayed work that can be cancelled.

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
