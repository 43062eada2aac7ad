// The chain of RLE packet headers of a file's pixel data, each header found from the one before.
// Scanned in pieces side by side: each piece but the first starts at a guess (its first byte
// taken for a header), and its chain is joined to the true one where the two meet, which
// headers of every kind soon do; a piece whose chain has not met the true one within its first
// packets is scanned again from where the true chain enters it.
#pragma once

#include <cstdint>
#include <vector>

namespace zunhost {

// A packet header's place in the file, the pixel its packet begins at and the packets before.
struct PacketPoint {
    uint64_t at = 0;
    uint64_t pixel = 0;
    uint64_t packets = 0;
};

// Points of the chain from `dataStart` (the first point) to the end of the file's `size` bytes,
// ascending, at most a few hundred packets apart: every header of the chain lies on or after one
// point and before the next; the last point may lie at or past the end. `pixelBytes`: 1 to 4.
// Up to `pieces` pieces on up to `threads` threads, each at least `leastPieceBytes` long (less is
// not worth a thread). Empty when the memory for the points is not there.
constexpr uint64_t kLeastScanPieceBytes = uint64_t{256} << 10;
std::vector<PacketPoint> scanPackets(const uint8_t* bytes, uint64_t size, uint64_t dataStart, uint32_t pixelBytes,
                                     unsigned pieces, unsigned threads,
                                     uint64_t leastPieceBytes = kLeastScanPieceBytes);

// The point after `p`: one packet on (reads the header at p.at, which must lie in the file).
inline PacketPoint nextPacket(const uint8_t* bytes, const PacketPoint& p, uint32_t pixelBytes) {
    constexpr uint32_t kCountMask = 0x7F, kRepeatShift = 7;
    const uint32_t h = bytes[p.at];
    const uint64_t n = (h & kCountMask) + 1u;
    const uint64_t stored = (h >> kRepeatShift) != 0 ? 1u : n;
    return PacketPoint{p.at + 1 + pixelBytes * stored, p.pixel + n, p.packets + 1};
}

}  // namespace zunhost
