#include "platform/SerialQueue.h"

#include <QSemaphore>

SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        QMutexLocker l(&mutex_);
        stopping_ = true;
    }
    wake_.wakeAll();
    thread_.join();
}

void SerialQueue::async(std::function<void()> job) {
    {
        QMutexLocker l(&mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.wakeOne();
}

void SerialQueue::sync(std::function<void()> job) {
    if (isCurrent()) {  // waiting on ourselves would never end
        job();
        return;
    }
    QSemaphore done;
    async([&] {
        job();
        done.release();
    });
    done.acquire();
}

void SerialQueue::drain() { sync([] {}); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run() {
    while (true) {
        std::function<void()> job;
        {
            QMutexLocker l(&mutex_);
            while (jobs_.empty() && !stopping_)
                wake_.wait(&mutex_);
            if (jobs_.empty())
                return;  // stopping, and everything queued has run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}
