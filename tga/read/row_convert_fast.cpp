#include "tga/read/row_convert_fast.h"

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"
#include "tga/format/word_access.h"
#include "tga/read/row_convert.h"

namespace zuntga {

namespace {

constexpr uint32_t kStoredBytes16 = 2;
constexpr uint32_t kStoredBytes32 = 4;
constexpr uint32_t kWordBytes = 8;

// A 16-bit word v becomes the three bytes (v << 3) & F8, (v >> 2) & F8, (v >> 7) & F8,
// that is, as one little-endian 24-bit value: blue in bits 0-7, green in 8-15, red in 16-23.
constexpr uint32_t kBlueShift24 = 3;     // bits 0-4 of v to bits 3-7
constexpr uint32_t kGreenShift24 = 6;    // bits 5-9 of v to bits 11-15
constexpr uint32_t kRedShift24 = 9;      // bits 10-14 of v to bits 19-23
constexpr uint32_t kBlueMask24 = 0xF8;
constexpr uint32_t kGreenMask24 = 0xF800;
constexpr uint32_t kRedMask24 = 0xF80000;

inline uint32_t widenWord(uint32_t v) {
    return ((v << kBlueShift24) & kBlueMask24) | ((v << kGreenShift24) & kGreenMask24) |
           ((v << kRedShift24) & kRedMask24);
}

// Three-byte pixels held in the low 24 bits of 32-bit values, packed into words:
// four pixels fill three 32-bit words.
constexpr uint32_t kBits8 = 8, kBits16 = 16, kBits24 = 24;
constexpr uint32_t kRgbMask = 0xFFFFFF;

#if ZUNTGA_HAVE_SSE2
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

constexpr uint32_t kVectorPixels = 8;       // one 16-byte load of 16-bit words, two of 32-bit pixels
constexpr uint32_t kHalfVectorPixels = 4;
constexpr uint32_t kVectorSlackPixels = 2;  // each 16-byte store runs 4 bytes past its 12
#endif

}  // namespace

void widen16RowFast(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    uint32_t i = 0;
#if ZUNTGA_HAVE_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + kVectorPixels + kVectorSlackPixels <= pixels; i += kVectorPixels) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i lo = packLanes24(widenLanes(_mm_unpacklo_epi16(words, zero)));
        const __m128i hi = packLanes24(widenLanes(_mm_unpackhi_epi16(words, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kHalfVectorPixels * kDeliveredRgbBytes), hi);
        src += kVectorPixels * kStoredBytes16;
        dst += kVectorPixels * kDeliveredRgbBytes;
    }
#elif ZUNTGA_LITTLE_ENDIAN
    constexpr uint32_t kGroup = 4;  // four words in, three 32-bit words out
    for (; i + kGroup <= pixels; i += kGroup) {
        const uint64_t w = loadWord64(src);
        const uint32_t p0 = widenWord(static_cast<uint32_t>(w) & 0xFFFF);
        const uint32_t p1 = widenWord(static_cast<uint32_t>(w >> 16) & 0xFFFF);
        const uint32_t p2 = widenWord(static_cast<uint32_t>(w >> 32) & 0xFFFF);
        const uint32_t p3 = widenWord(static_cast<uint32_t>(w >> 48));
        storeWord32(dst, p0 | (p1 << kBits24));
        storeWord32(dst + 4, (p1 >> kBits8) | (p2 << kBits16));
        storeWord32(dst + 8, (p2 >> kBits16) | (p3 << kBits8));
        src += kGroup * kStoredBytes16;
        dst += kGroup * kDeliveredRgbBytes;
    }
#endif
    widen16RowPlain(src, dst, pixels - i);
}

void dropFourthByteRowFast(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    uint32_t i = 0;
#if ZUNTGA_HAVE_SSE2
    for (; i + kVectorPixels + kVectorSlackPixels <= pixels; i += kVectorPixels) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kHalfVectorPixels * kStoredBytes32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), packLanes24(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kHalfVectorPixels * kDeliveredRgbBytes), packLanes24(b));
        src += kVectorPixels * kStoredBytes32;
        dst += kVectorPixels * kDeliveredRgbBytes;
    }
#elif ZUNTGA_LITTLE_ENDIAN
    constexpr uint32_t kGroup = 4;  // four pixels in, three 32-bit words out
    for (; i + kGroup <= pixels; i += kGroup) {
        const uint32_t p0 = loadWord32(src) & kRgbMask;
        const uint32_t p1 = loadWord32(src + 4) & kRgbMask;
        const uint32_t p2 = loadWord32(src + 8) & kRgbMask;
        const uint32_t p3 = loadWord32(src + 12) & kRgbMask;
        storeWord32(dst, p0 | (p1 << kBits24));
        storeWord32(dst + 4, (p1 >> kBits8) | (p2 << kBits16));
        storeWord32(dst + 8, (p2 >> kBits16) | (p3 << kBits8));
        src += kGroup * kStoredBytes32;
        dst += kGroup * kDeliveredRgbBytes;
    }
#endif
    dropFourthByteRowPlain(src, dst, pixels - i);
}

void fillRepeatFast(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    const uint32_t bytes = pixelBytes * copies;
    // Photographs give runs of two or three pixels: those go pixel by pixel, here
    // rather than through another call.
    if (bytes < kWordBytes || !ZUNTGA_LITTLE_ENDIAN) {
        for (uint32_t i = 0; i < copies; ++i)
            for (uint32_t b = 0; b < pixelBytes; ++b) *dst++ = pixel[b];
        return;
    }
    // The pixel repeated across words: one word for 1-, 2- and 4-byte pixels, three
    // (24 bytes, eight pixels) for 3-byte ones.
    constexpr uint64_t kEveryByte = 0x0101010101010101ull;
    constexpr uint64_t kEveryWord16 = 0x0001000100010001ull;
    constexpr uint32_t kShift8 = 8, kShift16 = 16, kShift24 = 24, kShift32 = 32, kShift40 = 40, kShift48 = 48,
                       kShift56 = 56;
    uint64_t words[3];
    uint32_t period = 1;
    if (pixelBytes == kPixelBytes8) {
        words[0] = pixel[0] * kEveryByte;
    } else if (pixelBytes == kPixelBytes16) {
        words[0] = loadLe16(pixel) * kEveryWord16;
    } else if (pixelBytes == kPixelBytes32) {
        const uint64_t v = loadWord32(pixel);
        words[0] = v | (v << kShift32);
    } else if (pixelBytes == kPixelBytes24) {
        const uint64_t v = uint64_t(pixel[0]) | (uint64_t(pixel[1]) << kShift8) | (uint64_t(pixel[2]) << kShift16);
        words[0] = v | (v << kShift24) | (v << kShift48);
        words[1] = (v >> kShift16) | (v << kShift8) | (v << kShift32) | (v << kShift56);
        words[2] = (v >> kShift8) | (v << kShift16) | (v << kShift40);
        period = 3;
    } else {
        fillRepeatPlain(dst, pixel, pixelBytes, copies);
        return;
    }
    uint32_t left = bytes, phase = 0;
    for (; left >= kWordBytes; left -= kWordBytes, dst += kWordBytes) {
        storeWord64(dst, words[phase]);
        phase = phase + 1 == period ? 0 : phase + 1;
    }
    // The last bytes continue the pattern where the words stopped.
    const uint64_t rest = words[phase];
    for (uint32_t b = 0; b < left; ++b) dst[b] = static_cast<uint8_t>(rest >> (b * kShift8));
}

}  // namespace zuntga
