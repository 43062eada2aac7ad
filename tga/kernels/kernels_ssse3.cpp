// The SSSE3 variant of the conversion kernels: byte shuffles (pshufb) move the 3-byte
// host pixels into and out of 4-byte lanes, so that what the SSE2 loops do with shifts
// and masks is one instruction. Unaligned loads and stores; the rest of a row goes to
// the plain loops.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#  include <tmmintrin.h>

#  include "tga/format/tga_format.h"

// Everything below is compiled for SSSE3 (and only runs where the CPU has it).
ZUNTGA_TARGET_BEGIN("ssse3")

namespace zuntga {

namespace {

constexpr char kZ = static_cast<char>(0x80);  // a shuffle index that gives a zero byte

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four 4-byte lanes to 12 bytes at the bottom (the top four bytes zero), and back:
// 12 bytes at the bottom to four lanes with a zero fourth byte.
inline __m128i compactMask() { return _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ); }
inline __m128i spreadMask() { return _mm_setr_epi8(0, 1, 2, kZ, 3, 4, 5, kZ, 6, 7, 8, kZ, 9, 10, 11, kZ); }

// Four pixels a group: a 16-byte load or store covers 12 bytes of them and 4 beyond,
// so two pixels must follow the last group in the row.
constexpr uint32_t kGroupPixels = 4;
constexpr uint32_t kGroupSlackPixels = 2;
constexpr uint32_t kGroupRgbBytes = kGroupPixels * kHostRgbBytes;
constexpr uint32_t kStepGroups = 4;
constexpr uint32_t kStepPixels = kStepGroups * kGroupPixels;

// 5-5-5 words in 16-bit lanes: blue and green bytes, c * 8 each, as one 16-bit lane;
// and red, c * 8, in the low byte of a 16-bit lane.
constexpr int kBlueUp = 3, kGreenUp = 6, kRedDown = 7;
constexpr short kBlueByte = 0x00F8, kGreenByte = static_cast<short>(0xF800), kRedByte = 0x00F8;

// Host pixel bytes shifted to their top five bits (c >> 3 in every byte), and the
// weights that put them together: blue + green * 32 in the low 16 bits of a lane,
// red in the high 16 bits; then low + high * 1024.
constexpr int kTopFiveDown = 3;
constexpr char kFiveBits = 0x1F;
constexpr char kGreenWeight = 32;
constexpr short kRedWeight = 1024;

}  // namespace

ZUNTGA_VECTOR_ENTRY void Widen16Row_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m128i blueMask = _mm_set1_epi16(kBlueByte), greenMask = _mm_set1_epi16(kGreenByte);
    const __m128i redMask = _mm_set1_epi16(kRedByte);
    const __m128i compact = compactMask();
    constexpr uint32_t kWordsPerLoad = 8;
    uint32_t i = 0;
    for (; i + kWordsPerLoad + kGroupSlackPixels <= pixels; i += kWordsPerLoad) {
        const __m128i v = load16(src);
        const __m128i blueGreen = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, kBlueUp), blueMask),
                                               _mm_and_si128(_mm_slli_epi16(v, kGreenUp), greenMask));
        const __m128i red = _mm_and_si128(_mm_srli_epi16(v, kRedDown), redMask);
        store16(dst, _mm_shuffle_epi8(_mm_unpacklo_epi16(blueGreen, red), compact));
        store16(dst + kGroupRgbBytes, _mm_shuffle_epi8(_mm_unpackhi_epi16(blueGreen, red), compact));
        src += kWordsPerLoad * kPixelBytes16;
        dst += kWordsPerLoad * kHostRgbBytes;
    }
    Widen16Row_C(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void DropFourthByteRow_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m128i compact = compactMask();
    constexpr uint32_t kGroupBytes = kGroupPixels * kPixelBytes32;
    uint32_t i = 0;
    for (; i + kStepPixels + kGroupSlackPixels <= pixels; i += kStepPixels) {
        const __m128i a = load16(src), b = load16(src + kGroupBytes);
        const __m128i c = load16(src + 2 * kGroupBytes), d = load16(src + 3 * kGroupBytes);
        store16(dst, _mm_shuffle_epi8(a, compact));
        store16(dst + kGroupRgbBytes, _mm_shuffle_epi8(b, compact));
        store16(dst + 2 * kGroupRgbBytes, _mm_shuffle_epi8(c, compact));
        store16(dst + 3 * kGroupRgbBytes, _mm_shuffle_epi8(d, compact));
        src += kStepPixels * kPixelBytes32;
        dst += kStepPixels * kHostRgbBytes;
    }
    DropFourthByteRow_C(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void PackRow16_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m128i fiveBits = _mm_set1_epi8(kFiveBits);
    const __m128i spread = spreadMask();
    const __m128i byteWeights =
        _mm_setr_epi8(1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0);
    const __m128i wordWeights = _mm_setr_epi16(1, kRedWeight, 1, kRedWeight, 1, kRedWeight, 1, kRedWeight);
    // Four pixels to four words in 32-bit lanes (each below 0x8000).
    auto pack4 = [&](const uint8_t* p) {
        const __m128i top = _mm_and_si128(_mm_srli_epi16(load16(p), kTopFiveDown), fiveBits);
        return _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(top, spread), byteWeights), wordWeights);
    };
    constexpr uint32_t kPairPixels = 2 * kGroupPixels;
    uint32_t i = 0;
    for (; i + kPairPixels + kGroupSlackPixels <= pixels; i += kPairPixels) {
        // Every word is below 0x8000, so the signed narrowing keeps it whole.
        store16(dst, _mm_packs_epi32(pack4(src), pack4(src + kGroupRgbBytes)));
        src += kPairPixels * kHostRgbBytes;
        dst += kPairPixels * kPixelBytes16;
    }
    PackRow16_C(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void ExpandRow32_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m128i spread = spreadMask();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(kOpaqueAlpha) << 24));
    constexpr uint32_t kGroupBytes = kGroupPixels * kPixelBytes32;
    uint32_t i = 0;
    for (; i + kStepPixels + kGroupSlackPixels <= pixels; i += kStepPixels) {
        const __m128i a = load16(src), b = load16(src + kGroupRgbBytes);
        const __m128i c = load16(src + 2 * kGroupRgbBytes), d = load16(src + 3 * kGroupRgbBytes);
        store16(dst, _mm_or_si128(_mm_shuffle_epi8(a, spread), alpha));
        store16(dst + kGroupBytes, _mm_or_si128(_mm_shuffle_epi8(b, spread), alpha));
        store16(dst + 2 * kGroupBytes, _mm_or_si128(_mm_shuffle_epi8(c, spread), alpha));
        store16(dst + 3 * kGroupBytes, _mm_or_si128(_mm_shuffle_epi8(d, spread), alpha));
        src += kStepPixels * kHostRgbBytes;
        dst += kStepPixels * kPixelBytes32;
    }
    for (; i + kGroupPixels + kGroupSlackPixels <= pixels; i += kGroupPixels) {
        store16(dst, _mm_or_si128(_mm_shuffle_epi8(load16(src), spread), alpha));
        src += kGroupRgbBytes;
        dst += kGroupBytes;
    }
    ExpandRow32_C(dst, src, pixels - i);
}

}  // namespace zuntga
ZUNTGA_TARGET_END
#endif
