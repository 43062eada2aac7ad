// The cost of one call through a host stream, as the module makes them: many reads of 1 and of
// 3 bytes (packet headers and repeat pixels), a header and a pixel in turn, and whole rows,
// through the memory stream's HostStream interface and through the candidate streams below, each
// the least work of one kind that is still correct for every read size (a read never writes past
// the bytes it was asked for, and one past the end delivers what is there). Prints the median and
// the best of several rounds, in nanoseconds per call.
//
// Built and run by bench/stream_calls.sh.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zunhost/memory_stream.h"

namespace {

// Candidates: a cursor and an end, no counters; they differ in how a short read copies.
enum class Copy { Chain, Overlap, Libc };

template <Copy C, bool kCount>
struct Candidate {
    HostStream base;
    const uint8_t* at;
    const uint8_t* end;
    uint64_t calls = 0;
    bool shortRead = false;

    Candidate(const uint8_t* data, size_t size) : base{&read, nullptr, nullptr}, at(data), end(data + size) {}

    static void copy(uint8_t* to, const uint8_t* from, uint32_t n) {
        if (C == Copy::Libc) {
            std::memcpy(to, from, n);
        } else if (C == Copy::Chain) {
            if (n <= 4) {
                if (n == 0) return;
                to[0] = from[0];
                if (n > 1) {
                    to[1] = from[1];
                    if (n > 2) {
                        to[2] = from[2];
                        if (n > 3) to[3] = from[3];
                    }
                }
                return;
            }
            std::memcpy(to, from, n);
        } else {
            // Two loads that overlap cover 2 to 3 and 4 to 8 bytes without a branch on the size.
            if (n >= 4 && n <= 8) {
                uint32_t a, b;
                std::memcpy(&a, from, 4);
                std::memcpy(&b, from + n - 4, 4);
                std::memcpy(to, &a, 4);
                std::memcpy(to + n - 4, &b, 4);
            } else if (n >= 2 && n < 4) {
                uint16_t a, b;
                std::memcpy(&a, from, 2);
                std::memcpy(&b, from + n - 2, 2);
                std::memcpy(to, &a, 2);
                std::memcpy(to + n - 2, &b, 2);
            } else if (n == 1) {
                to[0] = from[0];
            } else if (n != 0) {
                std::memcpy(to, from, n);
            }
        }
    }
    static int32_t read(HostStream* s, void* buffer, uint32_t count) {
        Candidate& m = *reinterpret_cast<Candidate*>(s);
        if (kCount) ++m.calls;
        if (count > static_cast<size_t>(m.end - m.at)) {
            count = static_cast<uint32_t>(m.end - m.at);
            m.shortRead = true;
        }
        copy(static_cast<uint8_t*>(buffer), m.at, count);
        m.at += count;
        return static_cast<int32_t>(count);
    }
};

// The same with a base and an index into it in place of the cursor.
struct Indexed {
    HostStream base;
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    uint64_t calls = 0;
    bool shortRead = false;

    Indexed(const uint8_t* d, size_t n) : base{&read, nullptr, nullptr}, data(d), size(n) {}
    static int32_t read(HostStream* s, void* buffer, uint32_t count) {
        Indexed& m = *reinterpret_cast<Indexed*>(s);
        ++m.calls;
        const size_t at = m.position;
        if (count > m.size - at) {
            count = static_cast<uint32_t>(m.size - at);
            m.shortRead = true;
        }
        Candidate<Copy::Chain, false>::copy(static_cast<uint8_t*>(buffer), m.data + at, count);
        m.position = at + count;
        return static_cast<int32_t>(count);
    }
};

// No copy at all (not a stream: the floor of the call itself).
int32_t callOnly(HostStream*, void*, uint32_t count) { return static_cast<int32_t>(count); }

// Reads in the pattern `sizes` (repeated) until `calls` reads are made.
double nsPerCall(HostStream* s, const std::function<void()>& rewind, const std::vector<uint32_t>& sizes, size_t calls,
                 uint8_t* buffer, uint32_t* sink) {
    rewind();
    uint32_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < calls;) {
        for (uint32_t size : sizes) {
            s->read(s, buffer, size);
            sum += buffer[0];
        }
        i += sizes.size();
    }
    const auto end = std::chrono::steady_clock::now();
    *sink += sum;
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

}  // namespace

int main() {
    constexpr size_t kCalls = size_t{1} << 22;
    std::vector<uint8_t> bytes(kCalls * 4 + (size_t{1} << 16));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131u + (i >> 9));
    std::vector<uint8_t> buffer(1 << 16);
    zunhost::MemoryStream library = zunhost::MemoryStream::view(bytes.data(), bytes.size());
    Candidate<Copy::Chain, false> chain(bytes.data(), bytes.size());
    Candidate<Copy::Chain, true> counted(bytes.data(), bytes.size());
    Candidate<Copy::Overlap, false> overlap(bytes.data(), bytes.size());
    Candidate<Copy::Libc, false> libc(bytes.data(), bytes.size());
    Indexed indexed(bytes.data(), bytes.size());
    HostStream nothing{&callOnly, nullptr, nullptr};
    struct Contestant {
        const char* name;
        HostStream* stream;
        std::function<void()> rewind;
    };
    const Contestant contestants[] = {
        {"memory stream", library.host(), [&] { library.rewind(); }},
        {"cursor, byte copies up to 4", &chain.base, [&] { chain.at = bytes.data(); }},
        {"the same, counting calls", &counted.base, [&] { counted.at = bytes.data(); }},
        {"cursor, overlapping copies", &overlap.base, [&] { overlap.at = bytes.data(); }},
        {"cursor, memcpy", &libc.base, [&] { libc.at = bytes.data(); }},
        {"base and index, counting", &indexed.base, [&] { indexed.position = 0; }},
        {"the call alone (no copy)", &nothing, [] {}},
    };
    struct Pattern {
        const char* name;
        std::vector<uint32_t> sizes;
        size_t calls;
    };
    const Pattern patterns[] = {
        {"1-byte reads", {1}, kCalls},
        {"3-byte reads", {3}, kCalls},
        {"1 then 1 (grey header and pixel)", {1, 1}, kCalls},
        {"1 then 3 (RGB header and pixel)", {1, 3}, kCalls},
        {"1 then 4, 1 then 12 (a mix)", {1, 4, 1, 12, 1, 2}, kCalls},
        {"12288-byte rows", {12288}, 256},
    };
    uint32_t sink = 0;
    for (const Pattern& p : patterns) {
        std::printf("%s:\n", p.name);
        std::vector<std::vector<double>> rounds(std::size(contestants));
        for (int r = 0; r < 15; ++r)
            for (size_t k = 0; k < std::size(contestants); ++k) {
                const size_t c = (k + static_cast<size_t>(r)) % std::size(contestants);
                rounds[c].push_back(
                    nsPerCall(contestants[c].stream, contestants[c].rewind, p.sizes, p.calls, buffer.data(), &sink));
            }
        for (size_t c = 0; c < std::size(contestants); ++c) {
            std::sort(rounds[c].begin(), rounds[c].end());
            std::printf("  %-30s %7.2f ns per call (median of %zu rounds; best %.2f)\n", contestants[c].name,
                        rounds[c][rounds[c].size() / 2], rounds[c].size(), rounds[c].front());
        }
    }
    return sink == 1 ? 1 : 0;
}
