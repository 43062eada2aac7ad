// The kernel tables, one constant table per variant set, and the one place that
// chooses among them. A set takes, slot by slot, the fastest variant measured for its
// instruction set: where a wider instruction set does not pay for a kernel, its table
// keeps the narrower one (the slot names say which).
#include "tga/kernels/cpu_features.h"
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"
#include "tga/kernels/row_kernels.h"

namespace zuntga {

namespace {

constexpr RowKernels kPlainKernels = {
    "plain",
    Widen16Row_C,
    DropFourthByteRow_C,
    FillRepeat_C,
    PackRow16_C,
    ExpandRow32_C,
    {EncodeRle8_C, EncodeRle16_C, EncodeRle24_C, EncodeRle32_C},
    {"plain", "plain", "plain", "plain", "plain", "plain", "plain", "plain", "plain"},
};

#if ZUNTGA_WORD_KERNELS
constexpr RowKernels kWordKernels = {
    "word",
    Widen16Row_Word,
    DropFourthByteRow_Word,
    FillRepeat_Word,
    PackRow16_Word,
    ExpandRow32_Word,
    {EncodeRle8_Word, EncodeRle16_Word, EncodeRle24_Word, EncodeRle32_Word},
    {"word", "word", "word", "word", "word", "word", "word", "word", "word"},
};
#endif

#if ZUNTGA_X86_KERNELS
constexpr RowKernels kSse2Kernels = {
    "sse2",
    Widen16Row_SSE2,
    DropFourthByteRow_SSE2,
    FillRepeat_SSE2,
    PackRow16_SSE2,
    ExpandRow32_SSE2,
    {EncodeRle8_SSE2, EncodeRle16_SSE2, EncodeRle24_SSE2, EncodeRle32_SSE2},
    {"sse2", "sse2", "sse2", "sse2", "sse2", "sse2", "sse2", "sse2", "sse2"},
};

constexpr RowKernels kSsse3Kernels = {
    "ssse3",
    Widen16Row_SSSE3,
    DropFourthByteRow_SSSE3,
    FillRepeat_SSE2,
    PackRow16_SSSE3,
    ExpandRow32_SSSE3,
    {EncodeRle8_SSE2, EncodeRle16_SSE2, EncodeRle24_SSE2, EncodeRle32_SSE2},
    {"ssse3", "ssse3", "sse2", "ssse3", "ssse3", "sse2", "sse2", "sse2", "sse2"},
};

constexpr RowKernels kAvx2Kernels = {
    "avx2",
    Widen16Row_AVX2,
    DropFourthByteRow_AVX2,
    FillRepeat_SSE2,
    PackRow16_AVX2,
    ExpandRow32_SSSE3,
    {EncodeRle8_SSE2, EncodeRle16_SSE2, EncodeRle24_SSE2, EncodeRle32_SSE2},
    {"avx2", "avx2", "sse2", "avx2", "ssse3", "sse2", "sse2", "sse2", "sse2"},
};
#endif

}  // namespace

const RowKernels* kernelTable(KernelSet set) {
    switch (set) {
        case kSetPlain: return &kPlainKernels;
#if ZUNTGA_WORD_KERNELS
        case kSetWord: return &kWordKernels;
#endif
#if ZUNTGA_X86_KERNELS
        case kSetSse2: return &kSse2Kernels;
        case kSetSsse3: return &kSsse3Kernels;
        case kSetAvx2: return &kAvx2Kernels;
#endif
        default: return nullptr;
    }
}

namespace {
bool runs(const CpuFeatures& cpu, KernelSet set) {
    switch (set) {
        case kSetPlain:
        case kSetWord: return true;
        case kSetSse2: return cpu.sse2;
        case kSetSsse3: return cpu.ssse3;
        case kSetAvx2: return cpu.avx2;
        default: return false;
    }
}
}  // namespace

bool cpuRunsKernelSet(KernelSet set) { return runs(readCpuFeatures(), set); }

const RowKernels* selectRowKernels() {
    const CpuFeatures cpu = readCpuFeatures();
    for (uint32_t s = kKernelSetCount; s-- > 0;) {
        const RowKernels* table = kernelTable(static_cast<KernelSet>(s));
        if (table != nullptr && runs(cpu, static_cast<KernelSet>(s))) return table;
    }
    return &kPlainKernels;
}

}  // namespace zuntga
