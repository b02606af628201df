#pragma once
// Reading many files on a few threads: each worker takes every w-th item and
// hands its results over in small batches, so the main thread sees progress
// without a lock per file. ResultBuffer is where the batches meet.

#include "platform/ParallelFor.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Results delivered by background readers and taken by the main thread.
// Every access goes through the lock.
template <typename T>
class ResultBuffer {
public:
    using Batch = QHash<QString, T>;

    // A key already present takes the newer value.
    void add(const Batch& batch) {
        std::lock_guard locker(lock);
        for (auto it = batch.cbegin(); it != batch.cend(); ++it)
            found.insert(it.key(), it.value());
    }
    // Everything delivered so far, leaving nothing behind.
    Batch take() {
        std::lock_guard locker(lock);
        return std::exchange(found, Batch());
    }
    bool isFinished() const {
        std::lock_guard locker(lock);
        return finished;
    }
    // For the main thread where the workers run in the idle class: one of
    // them may hold the lock while the processor is taken by others, for
    // as long as they keep it. None while the lock is held; otherwise what
    // take() gives, and whether the work had finished before it.
    std::optional<std::pair<Batch, bool>> tryTake() {
        if (!lock.try_lock())
            return std::nullopt;
        std::pair<Batch, bool> out{std::exchange(found, Batch()), finished};
        lock.unlock();
        return out;
    }
    void setFinished() {
        std::lock_guard locker(lock);
        finished = true;
    }

    mutable std::mutex lock;
    Batch found;            // guarded by lock
    bool finished = false;  // guarded by lock
};

namespace ParallelRead {

using Item = std::pair<QString, QString>;  // photo key, file path

// Runs min(items, maxWorkers) workers and returns when all have ended. Worker
// k reads items k, k + w, k + 2w, ... asking isCancelled before each; a batch
// goes to report when it holds batchSize results, and a worker's rest when it
// stops. report and isCancelled are called from the worker threads, and so
// are beforeWork and afterWork, once by each worker around its items.
template <typename T>
void strided(const std::vector<Item>& items, int maxWorkers, int batchSize,
             const std::function<T(const QString& path)>& readOne, const std::function<bool()>& isCancelled,
             const std::function<void(QHash<QString, T>)>& report, const std::function<void()>& beforeWork = {},
             const std::function<void()>& afterWork = {}) {
    const size_t workers = std::min(items.size(), size_t(std::max(maxWorkers, 1)));
    if (workers == 0)
        return;
    auto work = [&](size_t k) {
        if (beforeWork)
            beforeWork();
        QHash<QString, T> batch;
        for (size_t i = k; i < items.size(); i += workers) {
            if (isCancelled && isCancelled())
                break;
            batch.insert(items[i].first, readOne(items[i].second));
            if (batch.size() >= batchSize) {
                report(std::move(batch));
                batch = QHash<QString, T>();
            }
        }
        if (!batch.isEmpty())
            report(std::move(batch));
        if (afterWork)
            afterWork();
    };
    parallelTasks(int(workers), work);  // the calling thread is worker 0
}

}  // namespace ParallelRead
