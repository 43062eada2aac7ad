// The tool's thread pool: work items taken in order by a fixed number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace zunhost {

// The threads for `items` items: `asked`, or the machine's cores when 0, never more than the items.
inline unsigned threadCount(unsigned asked, size_t items) {
    unsigned threads = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(items, 1)));
}

// Runs `work(i)` for every i below `count` on `threads` threads.

// Runs `work(i)` for every i below `count` on `threads` threads.
template <typename Work>
void runParallel(size_t count, unsigned threads, Work work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

}  // namespace zunhost
