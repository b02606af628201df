#pragma once
// Runs fn(i) for i in [0, n) on up to `workers` threads in contiguous chunks,
// for per-item string work with no shared state (keys, sort keys) that is most
// of the cost at tens of thousands of items. Small inputs stay on the calling
// thread: starting threads would cost more than the work.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

template <typename Fn>
void parallelFor(std::size_t n, int workers, Fn fn) {
    constexpr std::size_t minimumChunk = 2048;
    const std::size_t chunks =
        std::min<std::size_t>(std::size_t(std::max(workers, 1)), (n + minimumChunk - 1) / minimumChunk);
    if (chunks <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(chunks);
    for (std::size_t c = 0; c < chunks; ++c)
        threads.emplace_back([&, c] {
            for (std::size_t i = n * c / chunks, end = n * (c + 1) / chunks; i < end; ++i)
                fn(i);
        });
    for (std::thread& t : threads)
        t.join();
}
