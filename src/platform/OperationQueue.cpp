#include "platform/OperationQueue.h"

#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The queue whose work the calling thread runs, for isCurrent.
thread_local const OperationQueue* currentQueue = nullptr;

int niceOf(QualityOfService quality) {
    switch (quality) {
        case QualityOfService::userInitiated:
            return 0;
        case QualityOfService::utility:
            return 5;
        case QualityOfService::background:
            return 10;
    }
    return 0;
}

}  // namespace

OperationQueue::OperationQueue(QString label, int maxConcurrent, QualityOfService quality, AtDestruction atDestruction)
    : name(std::move(label)), width(std::max(1, maxConcurrent)), quality(quality), atDestruction(atDestruction) {}

OperationQueue::~OperationQueue() {
    if (atDestruction == AtDestruction::runQueued && !isCurrent()) {
        setSuspended(false);
        waitUntilIdle();
    }
    {
        std::lock_guard l(lock);
        stopping = true;
        queued.clear();
    }
    wake.notify_all();
    for (std::thread& t : workers)
        t.join();
}

void OperationQueue::add(OperationPtr operation) {
    if (!operation)
        return;
    {
        std::lock_guard l(lock);
        if (stopping)
            return;
        operation->sequence = arrivals++;
        operation->queue = this;
        queued.push_back(std::move(operation));
        // Workers are made on first use, so an idle queue costs no threads;
        // as many again stand by for the places of work that gives way.
        if (workers.empty())
            for (int i = 0; i < 2 * width; ++i)
                workers.emplace_back([this] { work(); });
    }
    wake.notify_one();
}

void OperationQueue::addBlock(std::function<void()> block) {
    add(std::make_shared<Operation>([block = std::move(block)](Operation&) { block(); }));
}

void OperationQueue::setSuspended(bool value) {
    {
        std::lock_guard l(lock);
        suspended = value;
    }
    wake.notify_all();
    idle.notify_all();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard l(lock);
    return suspended;
}

void Operation::giveWay() {
    cancel();
    if (queue)
        queue->giveWay(*this);
}

void OperationQueue::giveWay(Operation& op) {
    {
        std::lock_guard l(lock);
        if (stopping || op.yielded || op.runner == 0 || op.state != Operation::State::executing)
            return;
        // The thread finishes this work outside the queue's width; one of the
        // spare workers takes its place now. Nothing is started here: making
        // a thread on the main thread waits for the process's memory map,
        // which a busy computer's page faults keep. It keeps its priority: a
        // thread of the idle class that a busy computer leaves without a core
        // may hold the allocator's lock the main thread needs to free what it
        // made, and the window would freeze for as long.
        op.yielded = true;
        ++givenWay;
        --running;
    }
    wake.notify_one();
    idle.notify_all();
}

int OperationQueue::givenWayCount() const {
    std::lock_guard l(lock);
    return givenWay;
}

int OperationQueue::queuedCount() const {
    std::lock_guard l(lock);
    int n = 0;
    for (const OperationPtr& op : queued)
        n += op->isCancelled() ? 0 : 1;
    return n;
}

void OperationQueue::waitUntilIdle() {
    std::unique_lock l(lock);
    idle.wait(l, [&] {
        const bool waiting =
            std::any_of(queued.begin(), queued.end(), [](const OperationPtr& op) { return !op->isCancelled(); });
        return running == 0 && givenWay == 0 && (!waiting || suspended || stopping);
    });
}

OperationPtr OperationQueue::takeNext() {
    // Cancelled operations leave without running.
    std::erase_if(queued, [](const OperationPtr& op) { return op->isCancelled(); });
    if (queued.empty())
        return nullptr;
    auto best = queued.begin();
    for (auto it = queued.begin(); it != queued.end(); ++it) {
        const int p = int((*it)->priority()), b = int((*best)->priority());
        if (p > b || (p == b && (*it)->sequence < (*best)->sequence))
            best = it;
    }
    OperationPtr op = *best;
    queued.erase(best);
    return op;
}

void OperationQueue::cancelQueued() {
    std::vector<OperationPtr> dropped;
    {
        std::lock_guard l(lock);
        for (const OperationPtr& op : queued)
            op->cancel();
        dropped.swap(queued);
    }
    idle.notify_all();
}  // what the dropped work captured is let go of here, outside the lock

bool OperationQueue::isCurrent() const {
    return currentQueue == this;
}

void OperationQueue::work() {
    currentQueue = this;
    const QByteArray threadName = name.left(15).toLatin1();
    pthread_setname_np(pthread_self(), threadName.constData());
    // Lowered only: a process started below the queue's level stays there. A
    // refusal leaves the normal priority, which is only slower for the user.
    if (const int nice = niceOf(quality); nice > 0) {
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        if (errno == 0 && now < nice)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
    }

    std::unique_lock l(lock);
    for (;;) {
        OperationPtr op;
        wake.wait(l, [&] {
            if (stopping)
                return true;
            if (suspended || running >= width)
                return false;
            op = takeNext();
            return op != nullptr;
        });
        if (stopping)
            return;
        ++running;
        op->runner = ThreadPriority::threadId();
        op->state = Operation::State::executing;
        l.unlock();
        try {
            op->body(*op);
        } catch (...) {
            // A failed unit of work must not take its worker down with it.
        }
        op->body = nullptr;  // lets go of what the work captured
        l.lock();
        op->state = Operation::State::finished;
        op->runner = 0;
        // Work that gave way left its place when it did.
        if (op->yielded)
            --givenWay;
        else
            --running;
        wake.notify_one();
        idle.notify_all();
    }
}
