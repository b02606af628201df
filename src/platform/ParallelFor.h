#pragma once
// The one way Kelvo fans work out over threads within a single job: fn(i) for
// i in [0, n) on up to `workers` threads in contiguous chunks, the calling
// thread taking the first chunk and returning once every chunk has run.
// Chunks shorter than `minimumChunk` are not worth a thread, so small inputs
// stay on the calling thread; per-item string work (keys, sort keys) keeps the
// default, while work whose items are whole tasks (a band of rows, a worker
// pulling jobs from a shared list, a reader beside a hasher) passes 1 and as
// many items as it wants threads.
//
// Background work that is not part of one job goes to a queue of
// platform/WorkQueues.h instead.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

template <typename Fn>
void parallelFor(std::size_t n, int workers, Fn fn, std::size_t minimumChunk = 2048) {
    minimumChunk = std::max<std::size_t>(minimumChunk, 1);
    const std::size_t chunks =
        std::min<std::size_t>(std::size_t(std::max(workers, 1)), (n + minimumChunk - 1) / minimumChunk);
    if (chunks <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    const auto chunk = [&](std::size_t c) {
        for (std::size_t i = n * c / chunks, end = n * (c + 1) / chunks; i < end; ++i)
            fn(i);
    };
    std::vector<std::thread> threads;
    threads.reserve(chunks - 1);
    for (std::size_t c = 1; c < chunks; ++c)
        threads.emplace_back(chunk, c);
    chunk(0);
    for (std::thread& t : threads)
        t.join();
}

// One task per thread: fn(k) for k in [0, tasks), each on its own thread (the
// calling thread runs task 0), returning when all have ended.
template <typename Fn>
void parallelTasks(int tasks, Fn fn) {
    parallelFor(std::size_t(std::max(tasks, 0)), tasks, fn, 1);
}
