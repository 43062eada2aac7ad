// Work items run side by side on up to `threads` threads, the calling thread one of them, each
// taking the next item not yet taken, so that a thread on a busy core takes fewer. Where the
// system gives no further thread, those there are run every item.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace zunhost {

template <typename Work>
void runSideBySide(size_t count, unsigned threads, Work work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t k = next++; k < count; k = next++) work(k);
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
