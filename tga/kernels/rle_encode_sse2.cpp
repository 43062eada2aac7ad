// The RLE encoders' SSE2 variant: equal-neighbour bits 16 pixels a compare (five for
// 3-byte pixels), then the common cutting and copying of rle_encode_pieces.h.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#  include <emmintrin.h>

#  include "tga/format/byte_order.h"
#  include "tga/format/tga_format.h"
#  include "tga/kernels/word_access.h"

// Everything below is compiled for SSE2 (and only runs where the CPU has it).
ZUNTGA_TARGET_BEGIN("sse2")
#  include "tga/kernels/rle_encode_pieces.h"

namespace zuntga {

namespace {
constexpr uint32_t kBlockPixels = 16;

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Three-byte pixels: bit j set when pixel j of the 5 at p equals pixel j + 1 (reads 19
// bytes). Byte k of the 16 compared equals byte k + 3; a pixel is equal when all three
// of its bytes are, and the bits at 0, 3, 6, 9 and 12 close up to 0 to 4.
constexpr uint32_t kBlockPixels24 = 5;
inline uint32_t equalBits5Of24(const uint8_t* p) {
    const uint32_t m = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), load16(p + kPixelBytes24))));
    const uint32_t e = m & (m >> 1) & (m >> 2);
    constexpr uint32_t kP0 = 1u << 0, kP1 = 1u << 1, kP2 = 1u << 2, kP3 = 1u << 3, kP4 = 1u << 4;
    return (e & kP0) | ((e >> 2) & kP1) | ((e >> 4) & kP2) | ((e >> 6) & kP3) | ((e >> 8) & kP4);
}

// Bit j set when pixel j of the 16 at p equals pixel j + 1 (reads 16 pixels and one more).
template <uint32_t S>
inline uint32_t equalBits16(const uint8_t* p) {
    constexpr uint32_t kQuarter = 4 * S, kHalf = 8 * S, kThreeQuarters = 12 * S;
    if (S == kPixelBytes8) return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), load16(p + S))));
    if (S == kPixelBytes16) {
        const __m128i lo = _mm_cmpeq_epi16(load16(p), load16(p + S));
        const __m128i hi = _mm_cmpeq_epi16(load16(p + kHalf), load16(p + kHalf + S));
        return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
    }
    const __m128i a = _mm_cmpeq_epi32(load16(p), load16(p + S));
    const __m128i b = _mm_cmpeq_epi32(load16(p + kQuarter), load16(p + kQuarter + S));
    const __m128i c = _mm_cmpeq_epi32(load16(p + kHalf), load16(p + kHalf + S));
    const __m128i d = _mm_cmpeq_epi32(load16(p + kThreeQuarters), load16(p + kThreeQuarters + S));
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
}

template <uint32_t S>
void equalBitsSse2(const uint8_t* src, uint32_t last, uint64_t* bits, uint32_t words) {
    for (uint32_t w = 0; w < words; ++w) bits[w] = 0;
    uint32_t k = 0;
    if (S != kPixelBytes24) {
        // Pixels k to k + 16 must lie in the row: k + 16 <= last.
        for (; k + kBlockPixels <= last; k += kBlockPixels)
            bits[k >> kWordShift] |= uint64_t(equalBits16<S>(src + uint64_t(k) * S)) << (k & kBitIndexMask);
    } else {
        // Bytes 3k to 3k + 18 must lie in the row: 3k + 19 <= 3 * (last + 1), so k + 6 <= last.
        // Five-pixel blocks straddle words; the bits that spill over go to the next one.
        constexpr uint32_t kBlockReach24 = kBlockPixels24 + 1;
        for (; k + kBlockReach24 <= last; k += kBlockPixels24) {
            const uint64_t b = equalBits5Of24(src + uint64_t(k) * kPixelBytes24);
            const uint32_t at = k & kBitIndexMask;
            bits[k >> kWordShift] |= b << at;
            if (at + kBlockPixels24 > kWordBits) bits[(k >> kWordShift) + 1] |= b >> (kWordBits - at);
        }
    }
    equalNeighbourBitsFrom<S>(src, k, last, bits);
}
}  // namespace

ZUNTGA_VECTOR_ENTRY uint32_t EncodeRle8_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes8, equalBitsSse2<kPixelBytes8>>(dst, src, pixels, EncodeRle8_C);
}

ZUNTGA_VECTOR_ENTRY uint32_t EncodeRle16_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes16, equalBitsSse2<kPixelBytes16>>(dst, src, pixels, EncodeRle16_C);
}

ZUNTGA_VECTOR_ENTRY uint32_t EncodeRle24_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes24, equalBitsSse2<kPixelBytes24>>(dst, src, pixels, EncodeRle24_C);
}

ZUNTGA_VECTOR_ENTRY uint32_t EncodeRle32_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRowFast<kPixelBytes32, equalBitsSse2<kPixelBytes32>>(dst, src, pixels, EncodeRle32_C);
}

}  // namespace zuntga
ZUNTGA_TARGET_END
#endif
