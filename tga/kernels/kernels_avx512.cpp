// The AVX-512 variant of the conversion kernels (AVX-512F, BW and VBMI): only the
// 16-bit packing, the one kernel that 64-byte vectors make faster inside the module
// (the others keep their AVX2 loops; kernel_tables.cpp). VBMI's two-source byte
// permute takes each pixel's bytes from anywhere in 96 loaded bytes, so no load has to
// be placed around the 16-byte halves of a shuffle as on AVX2. The rest of a row goes
// to the AVX2 loop.
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"

#if ZUNTGA_X86_KERNELS
#  include <immintrin.h>

#  include "tga/format/tga_format.h"

// Everything below is compiled for AVX-512F, BW and VBMI (and only runs where the CPU
// has them and the operating system saves the opmask and ZMM state).
ZUNTGA_TARGET_BEGIN("avx2,avx512f,avx512bw,avx512vbmi")

namespace zuntga {

namespace {

// Thirty-two pixels a step: 96 bytes in, sixty-four out, in one 64-byte and one
// 32-byte load (nothing past the step is read) and one 64-byte store.
constexpr uint32_t kPackStepPixels = 32;
constexpr uint32_t kPackLowLoadBytes = 64;

// Byte indices into the 128 bytes of the two loaded vectors (the 64-byte one first):
// word i of the result takes blue and green of pixel i (bytes 3i, 3i + 1) in one
// permute, red (byte 3i + 2, in the low byte; the high byte is shifted out) in another.
struct alignas(64) PermuteIndex {
    uint8_t bytes[64];
};
constexpr PermuteIndex channelIndex(uint32_t firstByte) {
    PermuteIndex p{};
    for (uint32_t i = 0; i < kPackStepPixels; ++i) {
        p.bytes[2 * i] = static_cast<uint8_t>(kHostRgbBytes * i + firstByte);
        p.bytes[2 * i + 1] = static_cast<uint8_t>(kHostRgbBytes * i + firstByte + 1);
    }
    return p;
}
constexpr PermuteIndex kBlueGreen = channelIndex(0), kRed = channelIndex(2);

constexpr int kTopFiveDown = 3;
constexpr char kFiveBits = 0x1F;
constexpr short kBlueGreenWeights = 1 | 32 << 8;  // blue * 1 + green * 32, as signed bytes
constexpr int kRedUp = 10;

}  // namespace

ZUNTGA_VECTOR_ENTRY void PackRow16_AVX512(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    const __m512i fiveBits = _mm512_set1_epi8(kFiveBits);
    const __m512i weights = _mm512_set1_epi16(kBlueGreenWeights);
    const __m512i blueGreen = _mm512_load_si512(kBlueGreen.bytes), red = _mm512_load_si512(kRed.bytes);
    uint32_t i = 0;
    for (; i + kPackStepPixels <= pixels; i += kPackStepPixels) {
        // Each byte's top five bits, shifted down alike wherever its pixel starts.
        const __m512i low = _mm512_loadu_si512(src);
        const __m512i high =
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + kPackLowLoadBytes)));
        const __m512i lowTop = _mm512_and_si512(_mm512_srli_epi16(low, kTopFiveDown), fiveBits);
        const __m512i highTop = _mm512_and_si512(_mm512_srli_epi16(high, kTopFiveDown), fiveBits);
        const __m512i bg = _mm512_permutex2var_epi8(lowTop, blueGreen, highTop);
        const __m512i r = _mm512_permutex2var_epi8(lowTop, red, highTop);
        const __m512i words = _mm512_or_si512(_mm512_maddubs_epi16(bg, weights), _mm512_slli_epi16(r, kRedUp));
        _mm512_storeu_si512(dst, words);
        src += kPackStepPixels * kHostRgbBytes;
        dst += kPackStepPixels * kPixelBytes16;
    }
    PackRow16_AVX2(dst, src, pixels - i);
}

}  // namespace zuntga
ZUNTGA_TARGET_END
#endif
