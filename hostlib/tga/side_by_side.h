// Work items run side by side: item 0 on the calling thread, each other on a thread of its own
// (where the system gives no further thread, the calling thread runs the rest in turn).
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace zunhost {

template <typename Work>
void runSideBySide(size_t count, Work work) {
    std::vector<std::thread> threads;
    size_t unstarted = count;
    for (size_t k = 1; k < count; ++k) {
        try {
            threads.emplace_back(work, k);
        } catch (const std::system_error&) {
            unstarted = k;
            break;
        }
    }
    if (count != 0) work(size_t{0});
    for (size_t k = unstarted; k < count; ++k) work(k);
    for (std::thread& t : threads) t.join();
}

}  // namespace zunhost
