// The SSE2 variant of the conversion kernels: eight pixels a step, unaligned loads and
// stores, the rest of a row to the plain loops; and the repeat fill, 16-byte stores of
// the pixel's pattern.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#include <emmintrin.h>

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"
#include "tga/kernels/word_access.h"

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

ZUNTGA_VECTOR_ENTRY void FillRepeat_SSE2(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    constexpr uint32_t kWordBytes = 8, kVectorBytes = 16, kPeriodBytes = 48;
    const uint32_t bytes = pixelBytes * copies;
    // Photographs give runs of one to three pixels: those go byte by byte.
    if (bytes < kWordBytes) {
        for (uint32_t i = 0; i < copies; ++i)
            for (uint32_t b = 0; b < pixelBytes; ++b) *dst++ = pixel[b];
        return;
    }
    // The pixel repeated across three words, the 24 bytes at offsets 0, 8 and 16 of
    // the pattern (one word repeated for 1-, 2- and 4-byte pixels). Every store below
    // writes the pattern's bytes for its offset, so stores may overlap.
    constexpr uint64_t kEveryByte = 0x0101010101010101ull;
    constexpr uint64_t kEveryWord16 = 0x0001000100010001ull;
    constexpr uint32_t kShift8 = 8, kShift16 = 16, kShift24 = 24, kShift32 = 32, kShift40 = 40, kShift48 = 48,
                       kShift56 = 56;
    uint64_t w0, w1, w2;
    if (pixelBytes == kPixelBytes8) {
        w0 = w1 = w2 = pixel[0] * kEveryByte;
    } else if (pixelBytes == kPixelBytes16) {
        w0 = w1 = w2 = loadLe16(pixel) * kEveryWord16;
    } else if (pixelBytes == kPixelBytes32) {
        const uint64_t v = loadWord32(pixel);
        w0 = w1 = w2 = v | (v << kShift32);
    } else if (pixelBytes == kPixelBytes24) {
        const uint64_t v = uint64_t(pixel[0]) | (uint64_t(pixel[1]) << kShift8) | (uint64_t(pixel[2]) << kShift16);
        w0 = v | (v << kShift24) | (v << kShift48);
        w1 = (v >> kShift16) | (v << kShift8) | (v << kShift32) | (v << kShift56);
        w2 = (v >> kShift8) | (v << kShift16) | (v << kShift40);
    } else {
        FillRepeat_C(dst, pixel, pixelBytes, copies);
        return;
    }
    // The last word or vector ends the row: it starts 8 or 16 bytes before the end,
    // where the pattern is at the phase of offset 16 (words) or 32 (vectors), for the
    // row's bytes are a whole number of pixels.
    if (bytes < kVectorBytes) {
        storeWord64(dst, w0);
        storeWord64(dst + bytes - kWordBytes, w2);
        return;
    }
    const __m128i v0 = _mm_set_epi64x(static_cast<int64_t>(w1), static_cast<int64_t>(w0));
    const __m128i v1 = _mm_set_epi64x(static_cast<int64_t>(w0), static_cast<int64_t>(w2));
    const __m128i v2 = _mm_set_epi64x(static_cast<int64_t>(w2), static_cast<int64_t>(w1));
    uint8_t* const end = dst + bytes;
    uint32_t left = bytes;
    for (; left >= kPeriodBytes; left -= kPeriodBytes, dst += kPeriodBytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kVectorBytes), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * kVectorBytes), v2);
    }
    if (left >= kVectorBytes) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v0);
    if (left >= 2 * kVectorBytes) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kVectorBytes), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - kVectorBytes), v2);
}

}  // namespace zuntga
#pragma GCC pop_options
#endif
