#include "zunhost/rle_packets.h"

#include <algorithm>
#include <vector>

namespace zunhost {

namespace {

// Packet headers are read through a window of this many bytes, so that a file of small packets
// costs one read per window, not one per packet.
constexpr size_t kWindowBytes = size_t{1} << 16;

}  // namespace

RleWalk walkRlePackets(const ByteReader& read, uint64_t start, uint64_t fileSize, uint64_t pixels,
                       uint32_t pixelBytes) {
    RleWalk walk;
    std::vector<uint8_t> window(kWindowBytes);
    uint64_t windowAt = 0, windowEnd = 0;  // the file bytes the window holds
    uint64_t at = start, covered = 0;
    while (covered < pixels) {
        if (at >= fileSize) return walk;
        if (at < windowAt || at >= windowEnd) {
            const size_t n = read(at, window.data(), window.size());
            if (n == 0) return walk;
            windowAt = at;
            windowEnd = at + n;
        }
        const uint8_t header = window[static_cast<size_t>(at - windowAt)];
        const uint64_t count = zuntga::packetPixels(header);
        const bool repeat = zuntga::packetIsRepeat(header);
        const uint64_t bytes = repeat ? pixelBytes : count * pixelBytes;
        if (at + 1 + bytes > fileSize) {
            // The data ends inside this packet: a raw packet holds its whole pixels up to there.
            if (!repeat) walk.pixelsHeld = std::min(pixels, covered + (fileSize - at - 1) / pixelBytes);
            return walk;
        }
        at += 1 + bytes;
        covered += count;
        walk.pixelsHeld = std::min(pixels, covered);
    }
    walk.complete = at <= fileSize;
    walk.pixelsPast = covered - pixels;
    walk.end = at;
    return walk;
}

}  // namespace zunhost
