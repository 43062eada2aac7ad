// The cost of one call through a host stream: many reads of 1 and of 3 bytes through the
// memory stream's HostStream interface, as the module makes them for packet headers and
// repeat pixels. Prints the median and the best of several rounds, in nanoseconds per call.
//
// Built and run by bench/stream_calls.sh.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "zunhost/memory_stream.h"

namespace {

double nsPerCall(HostStream* s, zunhost::MemoryStream& m, uint32_t size, size_t calls, uint32_t* sink) {
    m.rewind();
    uint8_t buffer[8] = {};
    uint32_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < calls; ++i) {
        s->read(s, buffer, size);
        sum += buffer[0];
    }
    const auto end = std::chrono::steady_clock::now();
    *sink += sum;
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

}  // namespace

int main() {
    constexpr size_t kCalls = size_t{1} << 24;
    std::vector<uint8_t> bytes(kCalls * 3);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131u + (i >> 9));
    zunhost::MemoryStream m = zunhost::MemoryStream::view(bytes.data(), bytes.size());
    HostStream* s = m.host();
    uint32_t sink = 0;
    for (uint32_t size : {1u, 3u}) {
        std::vector<double> rounds;
        for (int r = 0; r < 15; ++r) rounds.push_back(nsPerCall(s, m, size, kCalls, &sink));
        std::sort(rounds.begin(), rounds.end());
        std::printf("%u-byte reads: %.2f ns per call (median of %zu rounds of %zu calls; best %.2f)\n", size,
                    rounds[rounds.size() / 2], rounds.size(), kCalls, rounds.front());
    }
    return sink == 1 ? 1 : 0;
}
