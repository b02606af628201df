/*
 * Keeps entries in a list ordered by use and finds them through a hash of list iterators. The
 * hash, the list and the running cost total must change together under the mutex. That mutex is
 * not recursive, so the private helpers expect it to be held and do not lock.
 */
#pragma once
// A thread-safe memory cache with a count limit and a total-cost limit (0: no
// limit). When either is exceeded the least recently used entries go first.

#include <QHash>
#include <QString>
#include <mutex>

#include <list>
#include <optional>

template <typename Value, typename Key = QString>
class MemoryCache {
public:
    MemoryCache(int countLimit, qint64 totalCostLimit) : countLimit(countLimit), costLimit(totalCostLimit) {}

    std::optional<Value> object(const Key& key) const {
        std::lock_guard l(lock);
        const auto it = index.constFind(key);
        if (it == index.constEnd())
            return std::nullopt;
        // Splicing moves the node without invalidating the iterator stored in the hash. The list
        // is mutable because even a const lookup reorders it.
        order.splice(order.begin(), order, *it);  // now the most recently used
        return (*it)->value;
    }

    bool contains(const Key& key) const {
        std::lock_guard l(lock);
        return index.contains(key);
    }

    void setObject(const Key& key, Value value, qint64 cost) {
        std::lock_guard l(lock);
        // Takes the old cost out first: replacing a cost of 10 with 30 at a total of 100 gives
        // 120.
        removeLocked(key);
        order.push_front(Entry{key, std::move(value), cost});
        index.insert(key, order.begin());
        total += cost;
        evict();
    }

    void removeObject(const Key& key) {
        std::lock_guard l(lock);
        removeLocked(key);
    }

    void removeAllObjects() {
        std::lock_guard l(lock);
        order.clear();
        index.clear();
        total = 0;
    }

    int count() const {
        std::lock_guard l(lock);
        return int(index.size());
    }
    qint64 totalCost() const {
        std::lock_guard l(lock);
        return total;
    }

private:
    struct Entry {
        Key key;
        Value value;
        qint64 cost = 0;
    };

    void removeLocked(const Key& key) {
        const auto it = index.find(key);
        if (it == index.end())
            return;
        total -= (*it)->cost;
        order.erase(*it);
        index.erase(it);
    }

    void evict() {
        // An entry that alone exceeds the cost limit pushes out all others and then itself.
        while (!order.empty() &&
               ((countLimit > 0 && int(order.size()) > countLimit) || (costLimit > 0 && total > costLimit))) {
            total -= order.back().cost;
            // The key is read from the entry, so this must precede pop_back.
            index.remove(order.back().key);
            order.pop_back();
        }
    }

    const int countLimit;
    const qint64 costLimit;
    mutable std::mutex lock;
    mutable std::list<Entry> order;  // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> index;
    qint64 total = 0;
};
