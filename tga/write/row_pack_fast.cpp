#include "tga/write/row_pack_fast.h"

#include "tga/format/tga_format.h"
#include "tga/format/word_access.h"
#include "tga/write/row_pack.h"

namespace zuntga {

namespace {

// A host pixel read as a little-endian 32-bit value x holds blue in bits 0-7, green in
// 8-15 and red in 16-23; its 16-bit word takes the top five bits of each.
constexpr uint32_t kBlueDown = 3, kGreenDown = 6, kRedDown = 9;
constexpr uint32_t kBlueField = 0x001F, kGreenField = 0x03E0, kRedField = 0x7C00;
constexpr uint32_t kOpaqueAlphaWord = static_cast<uint32_t>(kOpaqueAlpha) << 24;

inline uint32_t packWord(uint32_t x) {
    return ((x >> kBlueDown) & kBlueField) | ((x >> kGreenDown) & kGreenField) | ((x >> kRedDown) & kRedField);
}

#if ZUNTGA_HAVE_SSE2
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

inline __m128i packLanes(__m128i x) {
    const __m128i b = _mm_and_si128(_mm_srli_epi32(x, kBlueDown), _mm_set1_epi32(kBlueField));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(x, kGreenDown), _mm_set1_epi32(kGreenField));
    const __m128i r = _mm_and_si128(_mm_srli_epi32(x, kRedDown), _mm_set1_epi32(kRedField));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}
#endif

}  // namespace

void PackRow16Fast(uint8_t* destination, const uint8_t* source, uint32_t width) {
    uint32_t i = 0;
#if ZUNTGA_HAVE_SSE2
    constexpr uint32_t kPixels = 2 * kGatherPixels;
    for (; i + kPixels + kGatherOverread <= width; i += kPixels) {
        const __m128i lo = packLanes(gather4(source));
        const __m128i hi = packLanes(gather4(source + kGatherPixels * kHostRgbBytes));
        // Every word is below 0x8000, so the signed narrowing keeps it whole.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_packs_epi32(lo, hi));
        source += kPixels * kHostRgbBytes;
        destination += kPixels * kPixelBytes16;
    }
#elif ZUNTGA_LITTLE_ENDIAN
    // Each 32-bit load takes one byte past its pixel, so the last pixel is left to the tail.
    for (; i + 1 < width; ++i) {
        storeWord16(destination, packWord(loadWord32(source)));
        source += kHostRgbBytes;
        destination += kPixelBytes16;
    }
#endif
    PackRow16(destination, source, width - i);
}

void ExpandRow32Fast(uint8_t* destination, const uint8_t* source, uint32_t width) {
    uint32_t i = 0;
#if ZUNTGA_HAVE_SSE2
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaqueAlphaWord));
    for (; i + kGatherPixels + kGatherOverread <= width; i += kGatherPixels) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_or_si128(gather4(source), alpha));
        source += kGatherPixels * kHostRgbBytes;
        destination += kGatherPixels * kPixelBytes32;
    }
#elif ZUNTGA_LITTLE_ENDIAN
    for (; i + 1 < width; ++i) {
        storeWord32(destination, loadWord32(source) | kOpaqueAlphaWord);
        source += kHostRgbBytes;
        destination += kPixelBytes32;
    }
#endif
    ExpandRow32(destination, source, width - i);
}

}  // namespace zuntga
