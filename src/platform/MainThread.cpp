#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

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
