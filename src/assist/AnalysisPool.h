#pragma once
// Instances of a model that keep state while they work (a network's buffers,
// an OCR engine), lent to one thread at a time. Made on demand, so as many
// exist as threads analyse at once, and kept for the next analysis.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class AnalysisPool {
public:
    using Make = std::function<std::unique_ptr<T>()>;

    explicit AnalysisPool(Make make) : make_(std::move(make)) {}
    AnalysisPool(const AnalysisPool&) = delete;
    AnalysisPool& operator=(const AnalysisPool&) = delete;

    // An instance for the calling thread until the lease ends; empty when
    // none could be made.
    class Lease {
    public:
        Lease(AnalysisPool* pool, std::unique_ptr<T> item) : pool_(pool), item_(std::move(item)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (item_)
                pool_->giveBack(std::move(item_));
        }
        explicit operator bool() const { return item_ != nullptr; }
        T& operator*() const { return *item_; }
        T* operator->() const { return item_.get(); }

    private:
        AnalysisPool* pool_;
        std::unique_ptr<T> item_;
    };

    Lease acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<T> item = std::move(free_.back());
                free_.pop_back();
                return Lease(this, std::move(item));
            }
        }
        return Lease(this, make_());
    }

    // Ends the instances no thread holds now; those still lent end when
    // given back. Later leases make new ones as before.
    void close() {
        std::vector<std::unique_ptr<T>> ending;
        {
            std::lock_guard lock(mutex_);
            ending.swap(free_);
            closed_ = true;
        }
    }

private:
    void giveBack(std::unique_ptr<T> item) {
        std::lock_guard lock(mutex_);
        if (!closed_)
            free_.push_back(std::move(item));
        else
            item.reset();
    }

    Make make_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> free_;
    bool closed_ = false;
};
