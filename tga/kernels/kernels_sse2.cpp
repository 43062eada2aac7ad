// The SSE2 variant of the conversion kernels: eight pixels a step, unaligned loads and
// stores, the rest of a row to the plain loops.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#include <emmintrin.h>

#include "tga/format/tga_format.h"

// Everything below is compiled for SSE2 (and only runs where the CPU has it).
#pragma GCC push_options
#pragma GCC target("sse2")

namespace zuntga {

namespace {

// A 16-bit word v becomes, in a 32-bit lane, blue in bits 0-7, green in 8-15, red in 16-23.
constexpr int kBlueShift24 = 3, kGreenShift24 = 6, kRedShift24 = 9;
constexpr int kBlueMask24 = 0xF8, kGreenMask24 = 0xF800, kRedMask24 = 0xF80000;
constexpr uint32_t kRgbMask = 0xFFFFFF;

// Four 24-bit values in the 32-bit lanes of x become 12 bytes at the bottom of the
// result (its top four bytes are zero): each 64-bit lane closes up its gap, then the
// upper lane moves down against the lower one.
inline __m128i packLanes24(__m128i x) {
    constexpr int kLaneGapBits = 8;
    constexpr int kUpperLaneBytes = 8;
    constexpr int kPackedLaneBytes = 6;
    // Per 64-bit lane: bits 0-23 keep the lower pixel, bits 24-47 take the upper one.
    constexpr int kLowPixel = static_cast<int>(kRgbMask);
    constexpr int kUpperPixelLow = static_cast<int>(0xFF000000u);
    constexpr int kUpperPixelHigh = 0xFFFF;
    const __m128i low = _mm_set_epi32(0, kLowPixel, 0, kLowPixel);
    const __m128i high = _mm_set_epi32(kUpperPixelHigh, kUpperPixelLow, kUpperPixelHigh, kUpperPixelLow);
    const __m128i closed = _mm_or_si128(_mm_and_si128(x, low), _mm_and_si128(_mm_srli_epi64(x, kLaneGapBits), high));
    const __m128i lowerLane = _mm_move_epi64(closed);
    return _mm_or_si128(lowerLane, _mm_slli_si128(_mm_srli_si128(closed, kUpperLaneBytes), kPackedLaneBytes));
}

inline __m128i widenLanes(__m128i words32) {
    const __m128i b = _mm_and_si128(_mm_slli_epi32(words32, kBlueShift24), _mm_set1_epi32(kBlueMask24));
    const __m128i g = _mm_and_si128(_mm_slli_epi32(words32, kGreenShift24), _mm_set1_epi32(kGreenMask24));
    const __m128i r = _mm_and_si128(_mm_slli_epi32(words32, kRedShift24), _mm_set1_epi32(kRedMask24));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

// Four host pixels starting at p, one in each 32-bit lane (the lane's top byte is the
// next pixel's first byte). Reads 16 bytes: 4 beyond the four pixels.
constexpr uint32_t kGatherPixels = 4;
constexpr uint32_t kGatherOverread = 2;  // pixels that must follow the group: 16 - 12 bytes
inline __m128i gather4(const uint8_t* p) {
    constexpr int kOne = 3, kTwo = 6, kThree = 9;  // byte offsets of pixels 1 to 3
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ab = _mm_unpacklo_epi32(v, _mm_srli_si128(v, kOne));
    const __m128i cd = _mm_unpacklo_epi32(_mm_srli_si128(v, kTwo), _mm_srli_si128(v, kThree));
    return _mm_unpacklo_epi64(ab, cd);
}

// Host pixel in a lane to its 16-bit word: the top five bits of each channel.
constexpr int kBlueDown = 3, kGreenDown = 6, kRedDown = 9;
constexpr int kBlueField = 0x001F, kGreenField = 0x03E0, kRedField = 0x7C00;
inline __m128i packLanes16(__m128i x) {
    const __m128i b = _mm_and_si128(_mm_srli_epi32(x, kBlueDown), _mm_set1_epi32(kBlueField));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(x, kGreenDown), _mm_set1_epi32(kGreenField));
    const __m128i r = _mm_and_si128(_mm_srli_epi32(x, kRedDown), _mm_set1_epi32(kRedField));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

constexpr uint32_t kVectorPixels = 8;       // one 16-byte load of 16-bit words, two of 32-bit pixels
constexpr uint32_t kHalfVectorPixels = 4;
constexpr uint32_t kVectorSlackPixels = 2;  // each 16-byte store of 12 bytes runs 4 bytes on
constexpr int kOpaqueAlphaWord = static_cast<int>(static_cast<uint32_t>(kOpaqueAlpha) << 24);

}  // namespace

ZUNTGA_VECTOR_ENTRY void Widen16Row_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + kVectorPixels + kVectorSlackPixels <= pixels; i += kVectorPixels) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i lo = packLanes24(widenLanes(_mm_unpacklo_epi16(words, zero)));
        const __m128i hi = packLanes24(widenLanes(_mm_unpackhi_epi16(words, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kHalfVectorPixels * kHostRgbBytes), hi);
        src += kVectorPixels * kPixelBytes16;
        dst += kVectorPixels * kHostRgbBytes;
    }
    Widen16Row_C(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void DropFourthByteRow_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    for (; i + kVectorPixels + kVectorSlackPixels <= pixels; i += kVectorPixels) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kHalfVectorPixels * kPixelBytes32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), packLanes24(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kHalfVectorPixels * kHostRgbBytes), packLanes24(b));
        src += kVectorPixels * kPixelBytes32;
        dst += kVectorPixels * kHostRgbBytes;
    }
    DropFourthByteRow_C(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void PackRow16_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    for (; i + kVectorPixels + kGatherOverread <= pixels; i += kVectorPixels) {
        const __m128i lo = packLanes16(gather4(src));
        const __m128i hi = packLanes16(gather4(src + kGatherPixels * kHostRgbBytes));
        // Every word is below 0x8000, so the signed narrowing keeps it whole.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(lo, hi));
        src += kVectorPixels * kHostRgbBytes;
        dst += kVectorPixels * kPixelBytes16;
    }
    PackRow16_C(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void ExpandRow32_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    const __m128i alpha = _mm_set1_epi32(kOpaqueAlphaWord);
    for (; i + kGatherPixels + kGatherOverread <= pixels; i += kGatherPixels) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(gather4(src), alpha));
        src += kGatherPixels * kHostRgbBytes;
        dst += kGatherPixels * kPixelBytes32;
    }
    ExpandRow32_C(dst, src, pixels - i);
}

}  // namespace zuntga
#pragma GCC pop_options
#endif
