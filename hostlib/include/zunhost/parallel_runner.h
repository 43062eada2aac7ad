// Work items run side by side: taken in order by a fixed number of threads, for a batch of
// files and for the bands of one file.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#  include <sched.h>
#endif

namespace zunhost {

// The cores this process may run on (its affinity mask where the system has one), at least 1.
inline unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads for `items` items: `asked`, or the cores the process may use when 0, never more
// than the items.
inline unsigned threadCount(unsigned asked, size_t items) {
    unsigned threads = asked != 0 ? asked : usableCores();
    return static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(items, 1)));
}

// The module instances each file may decode side by side when `workers` threads each convert
// one file of a batch and `asked` threads in all may run (0: the cores): the threads left
// over, shared out, so that the total stays within what was asked.
inline unsigned bandsPerFile(unsigned asked, unsigned workers) {
    const unsigned total = asked != 0 ? asked : usableCores();
    return std::max(1u, total / std::max(1u, workers));
}

// Runs `work(i)` for every i below `count` on up to `threads` threads, the calling thread one
// of them, each taking the next item not yet taken, so that a thread on a busy core takes fewer.
// Where the system gives no further thread, those there are run every item.
template <typename Work>
void runParallel(size_t count, unsigned threads, Work work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads && t < count; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (std::thread& t : pool) t.join();
}

}  // namespace zunhost
