#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace MainThread {

void post(std::function<void()> fn) {
    // Background work that ends after the application object is gone has
    // nobody left to report to.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void post(QObject* guard, std::function<void()> fn) {
    QPointer<QObject> alive(guard);
    post([alive, fn = std::move(fn)] {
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
    static auto* m = new std::mutex;  // never destroyed: threads may outlive main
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

void start(std::function<void()> work) {
    auto scope = std::make_shared<Scope>();  // counted from now, not from when the thread runs
    std::thread([scope, work = std::move(work)] { work(); }).detach();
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
