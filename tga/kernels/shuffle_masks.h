// Byte-shuffle masks for the vector loops, made at compile time from where the bytes
// are rather than written out by hand: each byte of a mask names the byte of its
// 16-byte source lane that goes there, or has its top bit set for a zero byte.
#pragma once

#include <cstdint>

namespace zuntga {

struct ShuffleMask {
    alignas(32) int8_t bytes[32];
};

constexpr int8_t kShuffleZero = -128;  // 0x80: a zero byte

// Pixels moved between two layouts: channel c (0 to 2) of pixel p is byte
// p * srcPixelBytes + c of the source and p * dstPixelBytes + c of the destination;
// destination channels from 3 on are zero. Lane l of the mask (0 and 1) makes the 16
// destination bytes from dstStart[l] on out of the 16 source bytes from srcStart[l]
// on; a destination byte whose source byte lies outside them is zero, so that the
// bytes of a destination span taken from two source lanes are the OR of two shuffles.
constexpr ShuffleMask moveMask(uint32_t dstPixelBytes, uint32_t srcPixelBytes, int32_t dst0, int32_t src0,
                               int32_t dst1 = 0, int32_t src1 = 0) {
    constexpr int32_t kLane = 16, kChannels = 3;
    ShuffleMask m{};
    for (int32_t lane = 0; lane < 2; ++lane) {
        const int32_t dstStart = lane == 0 ? dst0 : dst1, srcStart = lane == 0 ? src0 : src1;
        for (int32_t i = 0; i < kLane; ++i) {
            const int32_t d = dstStart + i;
            const int32_t pixel = d / int32_t(dstPixelBytes), channel = d % int32_t(dstPixelBytes);
            const int32_t s = pixel * int32_t(srcPixelBytes) + channel - srcStart;
            m.bytes[lane * kLane + i] =
                channel < kChannels && s >= 0 && s < kLane ? static_cast<int8_t>(s) : kShuffleZero;
        }
    }
    return m;
}

// For 16-bit pixels widened to 3 bytes: each 16-bit lane of a worked-out source vector
// holds one pixel's blue in its low byte (blueSide) or its green and red in its low
// and high bytes. Lane l of the mask makes the 16 destination bytes from dstStart[l]
// on, 3 bytes a pixel, from the source lane whose first word is pixel srcPixel[l];
// the channels the source does not hold are zero.
constexpr ShuffleMask widenMask(bool blueSide, int32_t dst0, int32_t pixel0, int32_t dst1 = 0, int32_t pixel1 = 0) {
    constexpr int32_t kLane = 16, kDstPixelBytes = 3, kWordBytes = 2;
    ShuffleMask m{};
    for (int32_t lane = 0; lane < 2; ++lane) {
        const int32_t dstStart = lane == 0 ? dst0 : dst1, first = lane == 0 ? pixel0 : pixel1;
        for (int32_t i = 0; i < kLane; ++i) {
            const int32_t d = dstStart + i;
            const int32_t channel = d % kDstPixelBytes, word = d / kDstPixelBytes - first;
            const int32_t s = blueSide ? (channel == 0 ? word * kWordBytes : -1)
                                       : (channel == 0 ? -1 : word * kWordBytes + channel - 1);
            m.bytes[lane * kLane + i] = s >= 0 && s < kLane ? static_cast<int8_t>(s) : kShuffleZero;
        }
    }
    return m;
}

}  // namespace zuntga
