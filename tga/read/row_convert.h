// Per-pixel row loops of the reading side: widening 16-bit pixels, dropping the
// fourth byte of 32-bit pixels and filling a repeat run. The *Plain functions are
// the reference loops; the unsuffixed names are what row reading calls, so a faster
// variant can be put behind them without touching the decoder.
#pragma once

#include <cstdint>

namespace zuntga {

// Bytes of the pixels as the host receives them from 16-bit and 32-bit-without-alpha files.
constexpr uint32_t kDeliveredRgbBytes = 3;

// Widens `pixels` little-endian 5-5-5 words at `src` to blue, green, red bytes at `dst`.
void widen16RowPlain(const uint8_t* src, uint8_t* dst, uint32_t pixels);

// Copies the first three bytes of each of `pixels` 4-byte pixels at `src` to `dst`.
void dropFourthByteRowPlain(const uint8_t* src, uint8_t* dst, uint32_t pixels);

// Writes `copies` copies of the `pixelBytes`-byte pixel at `pixel` to `dst`.
void fillRepeatPlain(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);

#if defined(ZUNTGA_FORCE_PLAIN)
inline void widen16Row(const uint8_t* src, uint8_t* dst, uint32_t pixels) { widen16RowPlain(src, dst, pixels); }

inline void dropFourthByteRow(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    dropFourthByteRowPlain(src, dst, pixels);
}

inline void fillRepeat(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    fillRepeatPlain(dst, pixel, pixelBytes, copies);
}
#else
// The faster variants of tga/read/row_convert_fast.h, byte for byte the same.
void widen16RowFast(const uint8_t* src, uint8_t* dst, uint32_t pixels);
void dropFourthByteRowFast(const uint8_t* src, uint8_t* dst, uint32_t pixels);
void fillRepeatFast(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);

inline void widen16Row(const uint8_t* src, uint8_t* dst, uint32_t pixels) { widen16RowFast(src, dst, pixels); }

inline void dropFourthByteRow(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    dropFourthByteRowFast(src, dst, pixels);
}

inline void fillRepeat(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    fillRepeatFast(dst, pixel, pixelBytes, copies);
}
#endif

}  // namespace zuntga
