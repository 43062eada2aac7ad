// The AVX2 variant of the conversion kernels. The byte shuffle works within each
// 16-byte half of a vector, so each half of a load or a store is placed where the
// bytes it needs are: the 3-byte side is stored in whole 32-byte vectors, each half
// made from the loaded halves that hold its bytes, and loaded from 4 bytes before a
// group of eight pixels, which puts four pixels in each half. The shuffle masks are
// made from those places (shuffle_masks.h). The rest of a row goes to the SSSE3
// loops, which leave theirs to the plain ones.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#  include <immintrin.h>

#  include "tga/format/tga_format.h"
#  include "tga/kernels/shuffle_masks.h"

// Everything below is compiled for AVX2 (and only runs where the CPU and the operating
// system have it).
ZUNTGA_TARGET_BEGIN("avx2")

namespace zuntga {

namespace {

inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// Two 16-byte loads, the first into the low half.
inline __m256i load16x2(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}
inline __m256i mask32(const ShuffleMask& m) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(m.bytes)); }

// Eight pixels a group on the 3-byte side (24 bytes, four in each half).
constexpr uint32_t kGroupPixels = 8;
constexpr uint32_t kHalfPixels = 4;
constexpr uint32_t kHalfSlackPixels = 2;  // a 16-byte load of four 3-byte pixels reads two more
constexpr uint32_t kHalfRgbBytes = kHalfPixels * kHostRgbBytes;
constexpr uint32_t kGroupRgbBytes = kGroupPixels * kHostRgbBytes;

// A group loaded from 4 bytes before it: pixels 0-3 at byte 4 of the low half, 4-7 at
// byte 0 of the high one, spread to 4-byte lanes; the first group of a row is loaded
// in two halves instead (nothing before the row may be read).
constexpr int32_t kBackBytes = 4;
constexpr ShuffleMask kSpreadFirst = moveMask(4, 3, 0, 0, 16, 12), kSpreadBack = moveMask(4, 3, 0, -4, 16, 12);

// The order of 64-bit quarters that puts words 0-3 and 4-7 in different halves.
constexpr int kQuartersInterleaved = 0xD8;  // quarters 0, 2, 1, 3

constexpr int kTopFiveDown = 3;
constexpr char kFiveBits = 0x1F;
constexpr char kGreenWeight = 32;
constexpr short kRedWeight = 1024;

}  // namespace

// Thirty-two 16-bit pixels to 96 bytes in three whole stores. Each half of a store
// (16 bytes: parts of six pixels) is made from a 16-byte load of the eight words from
// its first pixel on, worked out into blue bytes and green-red byte pairs and
// shuffled into place; the six loads start at pixels 0, 5 | 10, 16 | 21, 26, and the
// last reads two pixels past the step.
namespace {
constexpr uint32_t kWidenStepPixels = 32;
constexpr uint32_t kWidenSlackPixels = 2;
constexpr int32_t kWidenFirst[6] = {0, 5, 10, 16, 21, 26};  // pixel at each half's start: 16 * h / 3
constexpr ShuffleMask widenStoreMask(bool blue, int32_t store) {
    constexpr int32_t kHalf = 16;
    return widenMask(blue, 2 * store * kHalf, kWidenFirst[2 * store], (2 * store + 1) * kHalf,
                     kWidenFirst[2 * store + 1]);
}
constexpr ShuffleMask kWidenBlue[3] = {widenStoreMask(true, 0), widenStoreMask(true, 1), widenStoreMask(true, 2)};
constexpr ShuffleMask kWidenGreenRed[3] = {widenStoreMask(false, 0), widenStoreMask(false, 1),
                                           widenStoreMask(false, 2)};
constexpr short kBlueWeight = 8;  // word * 8: blue, c * 8, in the low byte, with no mask
constexpr short kGreenLow = 0x00F8, kRedHigh = static_cast<short>(0xF800);
constexpr int kGreenDown = 2;
}  // namespace

ZUNTGA_VECTOR_ENTRY void Widen16Row_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m256i blueWeight = _mm256_set1_epi16(kBlueWeight);
    const __m256i greenMask = _mm256_set1_epi16(kGreenLow), redMask = _mm256_set1_epi16(kRedHigh);
    __m256i blueShuffle[3], greenRedShuffle[3];
    for (int k = 0; k < 3; ++k) {
        blueShuffle[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWidenBlue[k].bytes));
        greenRedShuffle[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWidenGreenRed[k].bytes));
    }
    constexpr uint32_t kStoreBytes = 32;
    uint32_t i = 0;
    for (; i + kWidenStepPixels + kWidenSlackPixels <= pixels; i += kWidenStepPixels) {
        for (int k = 0; k < 3; ++k) {
            const __m256i v =
                load16x2(src + kWidenFirst[2 * k] * kPixelBytes16, src + kWidenFirst[2 * k + 1] * kPixelBytes16);
            // Blue by a multiply (c * 8 in the low byte), green shifted down into the low
            // byte, red doubled into the high byte (bits 10-14 to 11-15).
            const __m256i blue = _mm256_mullo_epi16(v, blueWeight);
            const __m256i greenRed = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, kGreenDown), greenMask),
                                                     _mm256_and_si256(_mm256_add_epi16(v, v), redMask));
            store32(dst + k * kStoreBytes, _mm256_or_si256(_mm256_shuffle_epi8(blue, blueShuffle[k]),
                                                           _mm256_shuffle_epi8(greenRed, greenRedShuffle[k])));
        }
        src += kWidenStepPixels * kPixelBytes16;
        dst += kWidenStepPixels * kHostRgbBytes;
    }
    Widen16Row_SSSE3(dst, src, pixels - i);
}

namespace {
// Thirty-two 4-byte pixels (128 bytes) to 96 bytes in three whole stores. Each half of
// a store takes its 16 bytes from the same half of two loaded vectors, loaded so that
// those halves hold the source bytes it needs (offsets in bytes):
//   store 0: halves at 0 and 16 from vectors at 0 | 16 and 16 | 32
//   store 1: halves at 32 and 48 from vectors at 32 | 64 and 48 | 80
//   store 2: halves at 64 and 80 from vectors at 80 | 96 and 96 | 112
constexpr uint32_t kDropStepPixels = 32;
constexpr ShuffleMask kDrop0a = moveMask(3, 4, 0, 0, 16, 16), kDrop0b = moveMask(3, 4, 0, 16, 16, 32);
constexpr ShuffleMask kDrop1a = moveMask(3, 4, 32, 32, 48, 64), kDrop1b = moveMask(3, 4, 32, 48, 48, 80);
constexpr ShuffleMask kDrop2a = moveMask(3, 4, 64, 80, 80, 96), kDrop2b = moveMask(3, 4, 64, 96, 80, 112);
}  // namespace

ZUNTGA_VECTOR_ENTRY void DropFourthByteRow_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m256i m0a = mask32(kDrop0a), m0b = mask32(kDrop0b), m1a = mask32(kDrop1a), m1b = mask32(kDrop1b);
    const __m256i m2a = mask32(kDrop2a), m2b = mask32(kDrop2b);
    constexpr uint32_t kHalf = 16, kVector = 32;
    uint32_t i = 0;
    for (; i + kDropStepPixels <= pixels; i += kDropStepPixels) {
        const __m256i a0 = load32(src), b0 = load32(src + kHalf);
        const __m256i a1 = load16x2(src + 2 * kHalf, src + 4 * kHalf), b1 = load16x2(src + 3 * kHalf, src + 5 * kHalf);
        const __m256i a2 = load32(src + 5 * kHalf), b2 = load32(src + 6 * kHalf);
        store32(dst, _mm256_or_si256(_mm256_shuffle_epi8(a0, m0a), _mm256_shuffle_epi8(b0, m0b)));
        store32(dst + kVector, _mm256_or_si256(_mm256_shuffle_epi8(a1, m1a), _mm256_shuffle_epi8(b1, m1b)));
        store32(dst + 2 * kVector, _mm256_or_si256(_mm256_shuffle_epi8(a2, m2a), _mm256_shuffle_epi8(b2, m2b)));
        src += kDropStepPixels * kPixelBytes32;
        dst += kDropStepPixels * kHostRgbBytes;
    }
    DropFourthByteRow_SSSE3(dst, src, pixels - i);
}

// Eight 3-byte pixels a 32-byte store, from a load 4 bytes before the group (which
// reads 4 bytes past its 24), four groups a step.
namespace {
constexpr uint32_t kExpandGroupPixels = kGroupPixels;
constexpr uint32_t kExpandSlackPixels = kHalfSlackPixels;
constexpr uint32_t kExpandUnroll = 4;
}  // namespace

ZUNTGA_VECTOR_ENTRY void ExpandRow32_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(kOpaqueAlpha) << 24));
    constexpr uint32_t kGroupBytes = kExpandGroupPixels * kPixelBytes32;
    uint32_t i = 0;
    if (pixels >= kExpandGroupPixels + kExpandSlackPixels) {
        store32(dst,
                _mm256_or_si256(_mm256_shuffle_epi8(load16x2(src, src + kHalfRgbBytes), mask32(kSpreadFirst)), alpha));
        i = kExpandGroupPixels;
        src += kGroupRgbBytes;
        dst += kGroupBytes;
    }
    const __m256i spread = mask32(kSpreadBack);
    auto group = [&](uint32_t k) {
        const __m256i v = load32(src + k * kGroupRgbBytes - kBackBytes);
        store32(dst + k * kGroupBytes, _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
    };
    for (; i + kExpandUnroll * kExpandGroupPixels + kExpandSlackPixels <= pixels;
         i += kExpandUnroll * kExpandGroupPixels) {
        for (uint32_t k = 0; k < kExpandUnroll; ++k) group(k);
        src += kExpandUnroll * kGroupRgbBytes;
        dst += kExpandUnroll * kGroupBytes;
    }
    for (; i != 0 && i + kExpandGroupPixels + kExpandSlackPixels <= pixels; i += kExpandGroupPixels) {
        group(0);
        src += kGroupRgbBytes;
        dst += kGroupBytes;
    }
    ExpandRow32_SSSE3(dst, src, pixels - i);
}

ZUNTGA_VECTOR_ENTRY void PackRow16_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m256i fiveBits = _mm256_set1_epi8(kFiveBits);
    const __m256i byteWeights =
        _mm256_setr_epi8(1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1,
                         kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0, 1, kGreenWeight, 1, 0);
    const __m256i wordWeights = _mm256_setr_epi16(1, kRedWeight, 1, kRedWeight, 1, kRedWeight, 1, kRedWeight, 1,
                                                  kRedWeight, 1, kRedWeight, 1, kRedWeight, 1, kRedWeight);
    // Eight pixels, loaded as `v` (pixels 0-3 in the low half, 4-7 in the high one, where
    // `spread` finds them) to eight words in 32-bit lanes (each below 0x8000): 0-3 low,
    // 4-7 high. Every byte is shifted down alike, wherever its pixel starts.
    auto pack8 = [&](__m256i v, __m256i spread) {
        const __m256i top = _mm256_and_si256(_mm256_srli_epi16(v, kTopFiveDown), fiveBits);
        return _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, spread), byteWeights), wordWeights);
    };
    // The narrowing works per half: words 0-3, 8-11, 4-7, 12-15, put in order after.
    auto store16Words = [&](__m256i low8, __m256i high8) {
        store32(dst, _mm256_permute4x64_epi64(_mm256_packs_epi32(low8, high8), kQuartersInterleaved));
    };
    constexpr uint32_t kStepPixels = 2 * kGroupPixels;
    uint32_t i = 0;
    // The first sixteen pixels loaded in halves, for nothing before the row may be read;
    // after them, one load from 4 bytes before each group of eight (which reads 4 bytes
    // past its 24).
    if (pixels >= kStepPixels + kHalfSlackPixels) {
        const __m256i spread = mask32(kSpreadFirst);
        store16Words(pack8(load16x2(src, src + kHalfRgbBytes), spread),
                     pack8(load16x2(src + kGroupRgbBytes, src + kGroupRgbBytes + kHalfRgbBytes), spread));
        i = kStepPixels;
        src += kStepPixels * kHostRgbBytes;
        dst += kStepPixels * kPixelBytes16;
    }
    const __m256i spread = mask32(kSpreadBack);
    for (; i != 0 && i + kStepPixels + kHalfSlackPixels <= pixels; i += kStepPixels) {
        store16Words(pack8(load32(src - kBackBytes), spread), pack8(load32(src + kGroupRgbBytes - kBackBytes), spread));
        src += kStepPixels * kHostRgbBytes;
        dst += kStepPixels * kPixelBytes16;
    }
    PackRow16_SSSE3(dst, src, pixels - i);
}

}  // namespace zuntga
ZUNTGA_TARGET_END
#endif
