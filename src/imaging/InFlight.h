#pragma once
// The requests for one kind of picture. A request is answered from the cache
// when the picture is there; otherwise it waits for the one piece of work for
// its key, which later requests for that key join (raising its priority, never
// lowering it). Answers reach the waiters on the main thread, always later than
// the request call, and only while the owner exists.

#include "imaging/MemoryCache.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <mutex>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace InFlightDetail {
// A pointer answers "nothing" with null, any other value with an empty optional.
template <typename Value>
struct Answer {
    using type = std::optional<Value>;
};
template <typename T>
struct Answer<std::shared_ptr<T>> {
    using type = std::shared_ptr<T>;
};
}  // namespace InFlightDetail

template <typename Key, typename Value>
class InFlight {
public:
    using Answer = typename InFlightDetail::Answer<Value>::type;
    using Completion = std::function<void(Answer)>;
    // Makes the value for the key and ends with finish(key, self, answer).
    using Work = std::function<void(const Key& key, Operation& self)>;

    // Without a cache every request waits for work (its result is kept elsewhere).
    InFlight(QObject* owner, OperationQueue& queue, MemoryCache<Value, Key>* cache, Work work)
        : owner(owner), queue(queue), cache(cache), work(std::move(work)) {}
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    // The cached value, if any, is returned as well as posted to the completion.
    // With `raise` false a request that joins pending work leaves its priority be.
    std::optional<Value> request(const Key& key, OperationPriority priority, Completion completion = {},
                                 bool raise = true) {
        if (cache) {
            if (std::optional<Value> cached = cache->object(key)) {
                if (completion)
                    deliver({std::move(completion)}, Answer(*cached), {});
                return cached;
            }
        }
        OperationPtr op;
        {
            std::lock_guard l(lock);
            if (completion)
                waiters[key].append(std::move(completion));
            if (const OperationPtr pending = pending_.value(key)) {
                if (raise && int(priority) > int(pending->priority()))
                    pending->setPriority(priority);
                return std::nullopt;
            }
            op = std::make_shared<Operation>([this, key](Operation& self) { work(key, self); }, priority);
            pending_.insert(key, op);
        }
        queue.add(op);
        return std::nullopt;
    }

    // Ends the work `op` did for the key. While op is still the key's pending
    // work (nothing dropped or replaced it) its waiters get the answer; `then`
    // runs after them on the main thread in any case.
    void finish(const Key& key, const Operation& op, Answer answer, std::function<void()> then = {}) {
        QList<Completion> taken;
        {
            std::lock_guard l(lock);
            const auto it = pending_.find(key);
            if (it != pending_.end() && it->get() == &op) {
                pending_.erase(it);
                taken = waiters.take(key);
            }
        }
        if (!taken.isEmpty() || then)
            deliver(std::move(taken), std::move(answer), std::move(then));
    }

    // Asks keep(key, operation, waited) about every pending piece of work, under
    // the lock; the work it refuses is cancelled and forgotten with its waiters.
    template <typename Keep>
    void retain(Keep keep) {
        std::lock_guard l(lock);
        for (auto it = pending_.begin(); it != pending_.end();) {
            const auto w = waiters.constFind(it.key());
            const bool waited = w != waiters.constEnd() && !w->isEmpty();
            if (keep(it.key(), *it.value(), waited)) {
                ++it;
                continue;
            }
            it.value()->cancel();
            waiters.remove(it.key());
            it = pending_.erase(it);
        }
    }

    std::optional<OperationPriority> pendingPriority(const Key& key) const {
        std::lock_guard l(lock);
        const OperationPtr op = pending_.value(key);
        if (!op)
            return std::nullopt;
        return op->priority();
    }

private:
    void deliver(QList<Completion> taken, Answer answer, std::function<void()> then) {
        MainThread::post(owner, [taken = std::move(taken), answer = std::move(answer), then = std::move(then)] {
            for (const Completion& waiter : taken)
                waiter(answer);
            if (then)
                then();
        });
    }

    const QPointer<QObject> owner;
    OperationQueue& queue;
    MemoryCache<Value, Key>* const cache;
    const Work work;

    mutable std::mutex lock;  // guards the two tables
    QHash<Key, OperationPtr> pending_;
    QHash<Key, QList<Completion>> waiters;
};
