// One pixel of the row conversions, for the plain loops.
#pragma once

#include <cstdint>

namespace zuntga {

// A little-endian 5-5-5 word to blue, green, red: each channel c becomes c * 8. Worked
// out byte by byte (blue is bits 0-4 of the low byte, green bits 5-7 of it and 0-1 of
// the high byte, red bits 2-6 of the high byte): a pixel the stream has just written
// byte by byte is then read without waiting for a wider load to be forwarded.
inline void widenPixel16(uint8_t* dst, const uint8_t* src) {
    constexpr uint32_t kBlueUp = 3, kGreenLowDown = 2, kGreenHighUp = 6, kRedUp = 1, kTopFiveBits = 0xF8;
    const uint32_t low = src[0], high = src[1];
    dst[0] = static_cast<uint8_t>(low << kBlueUp);
    dst[1] = static_cast<uint8_t>(((low >> kGreenLowDown) | (high << kGreenHighUp)) & kTopFiveBits);
    dst[2] = static_cast<uint8_t>((high << kRedUp) & kTopFiveBits);
}

// The first three bytes of a 4-byte pixel.
inline void dropPixel32(uint8_t* dst, const uint8_t* src) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

}  // namespace zuntga
