// The AVX2 variant of the conversion kernels: the SSSE3 shuffles on 32-byte vectors.
// (The 32-bit expansion is not here: its SSSE3 loop is as fast, bound by its stores.)
// The byte shuffle works within each 16-byte half, so the 3-byte side is loaded as two
// halves of four pixels, or closed up across the halves with a lane permute. The rest
// of a row goes to the SSSE3 loops, which leave theirs to the plain ones.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#  include <immintrin.h>

#  include "tga/format/tga_format.h"

// Everything below is compiled for AVX2 (and only runs where the CPU and the operating
// system have it).
ZUNTGA_TARGET_BEGIN("avx2")

namespace zuntga {

namespace {

constexpr char kZ = static_cast<char>(0x80);  // a shuffle index that gives a zero byte

inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// Two 16-byte loads, the first into the low half.
inline __m256i load16x2(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// In each half: four 4-byte lanes to 12 bytes at the bottom, and back.
inline __m256i compactMask() {
    return _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13,
                            14, kZ, kZ, kZ, kZ);
}
inline __m256i spreadMask() {
    return _mm256_setr_epi8(0, 1, 2, kZ, 3, 4, 5, kZ, 6, 7, 8, kZ, 9, 10, 11, kZ, 0, 1, 2, kZ, 3, 4, 5, kZ, 6, 7, 8, kZ,
                            9, 10, 11, kZ);
}
// The two halves' 12 bytes each, closed up into the low 24 bytes (32-bit lanes 0-2 and 4-6).
inline __m256i closeUpLanes() { return _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7); }

// Eight pixels a group on the 3-byte side: 24 bytes, moved as 32, so three pixels must
// follow the last group (loads in two halves of 16 take two).
constexpr uint32_t kGroupPixels = 8;
constexpr uint32_t kHalfPixels = 4;
constexpr uint32_t kGroupSlackPixels = 3;
constexpr uint32_t kHalfSlackPixels = 2;
constexpr uint32_t kHalfRgbBytes = kHalfPixels * kHostRgbBytes;
constexpr uint32_t kGroupRgbBytes = kGroupPixels * kHostRgbBytes;

constexpr int kBlueUp = 3, kGreenUp = 6, kRedDown = 7;
constexpr short kBlueByte = 0x00F8, kGreenByte = static_cast<short>(0xF800), kRedByte = 0x00F8;
// The order of 64-bit quarters that puts words 0-3 and 4-7 in different halves.
constexpr int kQuartersInterleaved = 0xD8;  // quarters 0, 2, 1, 3

constexpr int kTopFiveDown = 3;
constexpr char kFiveBits = 0x1F;
constexpr char kGreenWeight = 32;
constexpr short kRedWeight = 1024;

}  // namespace

ZUNTGA_VECTOR_ENTRY void Widen16Row_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m256i blueMask = _mm256_set1_epi16(kBlueByte), greenMask = _mm256_set1_epi16(kGreenByte);
    const __m256i redMask = _mm256_set1_epi16(kRedByte);
    const __m256i compact = compactMask(), closeUp = closeUpLanes();
    constexpr uint32_t kStepPixels = 2 * kGroupPixels;
    uint32_t i = 0;
    for (; i + kStepPixels + kGroupSlackPixels <= pixels; i += kStepPixels) {
        // Words 0-3 and 8-11 in the low half, 4-7 and 12-15 in the high one, so that
        // the unpacks below give pixels 0-7 and 8-15.
        const __m256i v = _mm256_permute4x64_epi64(load32(src), kQuartersInterleaved);
        const __m256i blueGreen = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, kBlueUp), blueMask),
                                                  _mm256_and_si256(_mm256_slli_epi16(v, kGreenUp), greenMask));
        const __m256i red = _mm256_and_si256(_mm256_srli_epi16(v, kRedDown), redMask);
        const __m256i lo = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(blueGreen, red), compact);
        const __m256i hi = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(blueGreen, red), compact);
        store32(dst, _mm256_permutevar8x32_epi32(lo, closeUp));
        store32(dst + kGroupRgbBytes, _mm256_permutevar8x32_epi32(hi, closeUp));
        src += kStepPixels * kPixelBytes16;
        dst += kStepPixels * kHostRgbBytes;
    }
    Widen16Row_SSSE3(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void DropFourthByteRow_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m256i compact = compactMask(), closeUp = closeUpLanes();
    constexpr uint32_t kGroupBytes = kGroupPixels * kPixelBytes32;
    constexpr uint32_t kStepPixels = 2 * kGroupPixels;
    uint32_t i = 0;
    for (; i + kStepPixels + kGroupSlackPixels <= pixels; i += kStepPixels) {
        const __m256i a = load32(src), b = load32(src + kGroupBytes);
        store32(dst, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(a, compact), closeUp));
        store32(dst + kGroupRgbBytes, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(b, compact), closeUp));
        src += kStepPixels * kPixelBytes32;
        dst += kStepPixels * kHostRgbBytes;
    }
    DropFourthByteRow_SSSE3(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void PackRow16_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m256i fiveBits = _mm256_set1_epi8(kFiveBits);
    const __m256i spread = spreadMask();
    const __m256i byteWeights =
        _mm256_setr_epi8(1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1,
                         kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0);
    const __m256i wordWeights = _mm256_setr_epi16(1, kRedWeight, 1, kRedWeight, 1, kRedWeight, 1, kRedWeight, 1,
                                                  kRedWeight, 1, kRedWeight, 1, kRedWeight, 1, kRedWeight);
    // Eight pixels to eight words in 32-bit lanes (each below 0x8000): 0-3 low, 4-7 high.
    auto pack8 = [&](const uint8_t* p) {
        const __m256i top = _mm256_and_si256(_mm256_srli_epi16(load16x2(p, p + kHalfRgbBytes), kTopFiveDown), fiveBits);
        return _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, spread), byteWeights), wordWeights);
    };
    constexpr uint32_t kStepPixels = 2 * kGroupPixels;
    uint32_t i = 0;
    for (; i + kStepPixels + kHalfSlackPixels <= pixels; i += kStepPixels) {
        // The narrowing works per half: words 0-3, 8-11, 4-7, 12-15, put in order after.
        const __m256i words = _mm256_packs_epi32(pack8(src), pack8(src + kGroupRgbBytes));
        store32(dst, _mm256_permute4x64_epi64(words, kQuartersInterleaved));
        src += kStepPixels * kHostRgbBytes;
        dst += kStepPixels * kPixelBytes16;
    }
    PackRow16_SSSE3(dst, src, pixels - i);
}

}  // namespace zuntga
ZUNTGA_TARGET_END
#endif
