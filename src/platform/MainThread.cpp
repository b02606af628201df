#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace MainThread {

namespace {

// Work posted to the main thread waits here, in order, behind a standard
// mutex; the event that wakes the main thread carries no data, only "run the
// next one", and is made before the work is queued. Every hand-over of the
// work and what it captured then goes through a lock the thread sanitizer
// sees, instead of through Qt's event queue, whose locking happens inside
// the Qt library where the sanitizer cannot see it.
struct Mailbox {
    std::mutex lock;
    std::deque<std::function<void()>> work;
    bool dropsWithApp = false;  // dropPending is registered for the current application object

    void push(std::function<void()> fn) {
        std::lock_guard l(lock);
        work.push_back(std::move(fn));
    }
    void runNext() {
        std::function<void()> fn;
        {
            std::lock_guard l(lock);
            if (work.empty())
                return;
            fn = std::move(work.front());
            work.pop_front();
        }
        fn();
    }
};
Mailbox& mailbox() {
    static auto* box = new Mailbox;  // never destroyed: threads may post while main ends
    return *box;
}

// Lives on the main thread; each event it gets runs the next posted work.
// The event is not looked at: Qt hands every event of a user type here.
class MailboxReceiver : public QObject {
protected:
    void customEvent(QEvent*) override { mailbox().runNext(); }
};

// What was posted but not run when the application object goes is dropped
// with it, as its events are.
void dropPending() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard l(mailbox().lock);
        dropped.swap(mailbox().work);
        mailbox().dropsWithApp = false;  // Qt forgets the routine once it ran
    }
}

// Made on the first post, for the main thread.
QObject* receiver(QThread* mainThread) {
    static QObject* r = [mainThread] {
        auto* o = new MailboxReceiver;  // never destroyed, like the mailbox
        o->moveToThread(mainThread);
        return o;
    }();
    return r;
}

void enqueue(QThread* mainThread, std::function<void()> fn) {
    QObject* to = receiver(mainThread);
    auto* wake = new QEvent(QEvent::User);
    bool addRoutine = false;
    {
        std::lock_guard l(mailbox().lock);
        mailbox().work.push_back(std::move(fn));
        if (QCoreApplication::instance() && !mailbox().dropsWithApp)
            addRoutine = mailbox().dropsWithApp = true;
    }
    if (addRoutine)
        qAddPostRoutine(dropPending);
    QCoreApplication::postEvent(to, wake);
}

}  // namespace

void post(std::function<void()> fn) {
    // Background work that ends after the application object is gone has
    // nobody left to report to.
    if (QCoreApplication* app = QCoreApplication::instance())
        enqueue(app->thread(), std::move(fn));
}

void post(QObject* guard, std::function<void()> fn) {
    // Before the application object exists (a test's first requests), the
    // guard's thread is the one that will run its loop.
    QCoreApplication* app = QCoreApplication::instance();
    QThread* mainThread = app ? app->thread() : guard ? guard->thread() : nullptr;
    if (!mainThread)
        return;
    QPointer<QObject> alive(guard);
    enqueue(mainThread, [alive, fn = std::move(fn)] {
        if (alive)
            fn();
    });
}

bool isMain() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace MainThread

namespace Background {

namespace {

std::mutex& lock() {
    static auto* m = new std::mutex;  // never destroyed: work may outlive main
    return *m;
}
std::condition_variable& idle() {
    static auto* c = new std::condition_variable;
    return *c;
}
int running = 0;

}  // namespace

Scope::Scope() {
    std::lock_guard l(lock());
    ++running;
}

Scope::~Scope() {
    std::lock_guard l(lock());
    if (--running == 0)
        idle().notify_all();
}

void run(WorkQueue queue, std::function<void()> work) {
    auto scope = std::make_shared<Scope>();  // counted from now, not from when the work starts
    WorkQueues::shared(queue).addBlock([scope, work = std::move(work)] { work(); });
}

bool waitForAll(int timeoutMs) {
    std::unique_lock l(lock());
    return idle().wait_for(l, std::chrono::milliseconds(timeoutMs), [] { return running == 0; });
}

}  // namespace Background

DelayedWork::DelayedWork(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        auto fn = std::exchange(fn_, {});
        if (fn)
            fn();
    });
}

void DelayedWork::schedule(int delayMs, std::function<void()> fn) {
    fn_ = std::move(fn);
    timer_.start(delayMs);
}

void DelayedWork::cancel() {
    timer_.stop();
    fn_ = {};
}

void DelayedWork::runNow() {
    if (!timer_.isActive())
        return;
    timer_.stop();
    auto fn = std::exchange(fn_, {});
    if (fn)
        fn();
}
