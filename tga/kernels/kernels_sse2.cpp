// The SSE2 variant of the conversion kernels: eight pixels a step, unaligned loads and
// stores, the rest of a row to the plain loops; and the repeat fill, 16-byte stores of
// the pixel's pattern.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#  include <emmintrin.h>

#  include "tga/format/byte_order.h"
#  include "tga/format/tga_format.h"
#  include "tga/kernels/word_access.h"

// Everything below is compiled for SSE2 (and only runs where the CPU has it).
ZUNTGA_TARGET_BEGIN("sse2")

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

constexpr uint32_t kVectorPixels = 8;  // one 16-byte load of 16-bit words, two of 32-bit pixels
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

namespace {
// `bytes` bytes (at least 16) at dst filled with the pattern whose first 12 bytes are
// the 32-bit words d0, d1, d2 (for 3-byte pixels its period is 48 bytes, vectors v0,
// v1, v2; for the others every word is the same).
ZUNTGA_VECTOR_ENTRY void fillPatternVectors(uint8_t* dst, uint32_t bytes, uint32_t d0, uint32_t d1, uint32_t d2) {
    constexpr uint32_t kVectorBytes = 16, kPeriodBytes = 48;
    const int a = static_cast<int>(d0), b = static_cast<int>(d1), c = static_cast<int>(d2);
    const __m128i v0 = _mm_setr_epi32(a, b, c, a), v1 = _mm_setr_epi32(b, c, a, b), v2 = _mm_setr_epi32(c, a, b, c);
    uint8_t* const end = dst + bytes;
    uint32_t left = bytes;
    for (; left >= kPeriodBytes; left -= kPeriodBytes, dst += kPeriodBytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kVectorBytes), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * kVectorBytes), v2);
    }
    if (left >= kVectorBytes) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v0);
    if (left >= 2 * kVectorBytes) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kVectorBytes), v1);
    // The last vector starts 16 bytes before the end, where the pattern is at the
    // phase of offset 32, for the bytes are a whole number of pixels.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - kVectorBytes), v2);
}
}  // namespace

}  // namespace zuntga
ZUNTGA_TARGET_END

namespace zuntga {

// The repeat fill's entry is compiled for the build's baseline: the short runs of
// photographs are filled here without the vector entry's stack realignment, the long
// ones by fillPatternVectors.
void FillRepeat_SSE2(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    constexpr uint32_t kWord32Bytes = 4, kWord64Bytes = 8, kVectorBytes = 16;
    const uint32_t bytes = pixelBytes * copies;
    // One to three bytes: a single pixel of up to three bytes, or up to three of one.
    if (bytes < kWord32Bytes) {
        for (uint32_t i = 0; i < copies; ++i)
            for (uint32_t b = 0; b < pixelBytes; ++b) *dst++ = pixel[b];
        return;
    }
    // The pattern's first 12 bytes as three 32-bit words (one word repeated for 1-, 2-
    // and 4-byte pixels). Every store writes the pattern's bytes for its offset, so
    // stores may overlap; a store that ends the row starts 4, 8 or 16 bytes before the
    // end, where the pattern is at the phase of the words d2, d1 and v2 (offsets 8, 4
    // and 32), for the row's bytes are a whole number of pixels.
    constexpr uint32_t kEveryByte = 0x01010101u;
    constexpr uint32_t kShift8 = 8, kShift16 = 16, kShift24 = 24;
    uint32_t d0, d1, d2;
    if (pixelBytes == kPixelBytes8) {
        d0 = d1 = d2 = pixel[0] * kEveryByte;
    } else if (pixelBytes == kPixelBytes16) {
        const uint32_t v = loadLe16(pixel);
        d0 = d1 = d2 = v | (v << kShift16);
    } else if (pixelBytes == kPixelBytes32) {
        d0 = d1 = d2 = loadWord32(pixel);
    } else if (pixelBytes == kPixelBytes24) {
        const uint32_t v = uint32_t(pixel[0]) | (uint32_t(pixel[1]) << kShift8) | (uint32_t(pixel[2]) << kShift16);
        d0 = v | (v << kShift24);
        d1 = (v >> kShift8) | (v << kShift16);
        d2 = (v >> kShift16) | (v << kShift8);
    } else {
        FillRepeat_C(dst, pixel, pixelBytes, copies);
        return;
    }
    if (bytes >= kVectorBytes) {
        fillPatternVectors(dst, bytes, d0, d1, d2);
    } else if (bytes >= kWord64Bytes) {
        storeWord32(dst, d0);
        storeWord32(dst + kWord32Bytes, d1);
        storeWord32(dst + bytes - kWord64Bytes, d1);
        storeWord32(dst + bytes - kWord32Bytes, d2);
    } else {
        storeWord32(dst, d0);
        storeWord32(dst + bytes - kWord32Bytes, d2);
    }
}

}  // namespace zuntga
#endif
