// The RLE encoders' word variant: equal-neighbour bits one compare per pixel, then the
// common cutting and copying of rle_encode_pieces.h.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_WORD_KERNELS
#  include "tga/kernels/rle_encode_pieces.h"

namespace zuntga {

namespace {
// Bit k is set when pixel k equals pixel k + 1. For pixels A A B B B, last is 4 and bits 0, 2 and
// 3 are set, which encodeRowFromBits cuts into runs 0-1 and 2-4.
template <uint32_t S>
void equalBitsWord(const uint8_t* src, uint32_t last, uint64_t* bits, uint32_t words) {
    // The caller's array arrives uninitialised and the helper only ORs bits in.
    for (uint32_t w = 0; w < words; ++w) bits[w] = 0;
    // Stopping below last keeps the final pixel's bit 0, which ends a run reaching the row's end.
    equalNeighbourBitsFrom<S>(src, 0, last, bits);
}
}  // namespace

uint32_t EncodeRle8_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes8, equalBitsWord<kPixelBytes8>>(dst, src, pixels, EncodeRle8_C);
}

uint32_t EncodeRle16_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes16, equalBitsWord<kPixelBytes16>>(dst, src, pixels, EncodeRle16_C);
}

// Each pixel is assembled from its three bytes, so comparing the last one reads nothing past the
// row.
uint32_t EncodeRle24_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes24, equalBitsWord<kPixelBytes24>>(dst, src, pixels, EncodeRle24_C);
}

// All four bytes are compared, so pixels differing only in the fourth do not form a run.
uint32_t EncodeRle32_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes32, equalBitsWord<kPixelBytes32>>(dst, src, pixels, EncodeRle32_C);
}

}  // namespace zuntga
#endif
