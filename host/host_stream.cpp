/*
 * Splits a 64-bit read into consecutive 32-bit stream reads.
 */
#include "host/host_stream.h"

namespace zuntga {

void streamReadLarge(HostStream* s, uint8_t* buffer, uint64_t count) {
    constexpr uint64_t kMaxPiece = 0x40000000u;  // 1 GiB per read
    while (count > kMaxPiece) {
        streamRead(s, buffer, static_cast<uint32_t>(kMaxPiece));
        buffer += kMaxPiece;
        count -= kMaxPiece;
    }
    // For 3 GiB, two loop passes leave 1 GiB here; zero still issues one empty read.
    streamRead(s, buffer, static_cast<uint32_t>(count));
}

}  // namespace zuntga
