// The kernel tables, one constant table per variant set, and the one place that
// chooses among them. A set takes, slot by slot, the fastest variant measured for its
// instruction set: where a wider instruction set does not pay for a kernel, its table
// keeps the narrower one (the labels say which).
#include "tga/kernels/cpu_features.h"
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"
#include "tga/kernels/row_kernels.h"

namespace zuntga {

namespace {

// One slot of a table, in slot order: the function Kernel_suffix and its name, both
// from the same tokens, so a label cannot name another function than its slot holds.
#define ZUNTGA_KERNEL(Kernel, suffix) ZUNTGA_KERNEL_NAMED(Kernel, suffix)
#define ZUNTGA_KERNEL_NAMED(Kernel, suffix) Kernel##_##suffix, #Kernel "_" #suffix
// Every slot from the same variant set.
#define ZUNTGA_KERNEL_OF_SET(field, Kernel, Signature) ZUNTGA_KERNEL(Kernel, ZUNTGA_SET_SUFFIX),

#define ZUNTGA_SET_SUFFIX C
constexpr RowKernels kPlainKernels = {kernelSetName(kSetPlain), ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_OF_SET)};
#undef ZUNTGA_SET_SUFFIX

#if ZUNTGA_WORD_KERNELS
#  define ZUNTGA_SET_SUFFIX Word
constexpr RowKernels kWordKernels = {kernelSetName(kSetWord), ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_OF_SET)};
#  undef ZUNTGA_SET_SUFFIX
#endif

#if ZUNTGA_X86_KERNELS
#  define ZUNTGA_SET_SUFFIX SSE2
constexpr RowKernels kSse2Kernels = {kernelSetName(kSetSse2), ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_OF_SET)};
#  undef ZUNTGA_SET_SUFFIX

// One slot a line, in slot order.
// clang-format off
constexpr RowKernels kSsse3Kernels = {
    kernelSetName(kSetSsse3),
    ZUNTGA_KERNEL(Widen16Row, SSSE3),
    ZUNTGA_KERNEL(DropFourthByteRow, SSSE3),
    ZUNTGA_KERNEL(FillRepeat, SSE2),
    ZUNTGA_KERNEL(PackRow16, SSSE3),
    ZUNTGA_KERNEL(ExpandRow32, SSSE3),
    ZUNTGA_KERNEL(EncodeRle8, SSE2),
    ZUNTGA_KERNEL(EncodeRle16, SSE2),
    ZUNTGA_KERNEL(EncodeRle24, SSE2),
    ZUNTGA_KERNEL(EncodeRle32, SSE2),
};

constexpr RowKernels kAvx2Kernels = {
    kernelSetName(kSetAvx2),
    ZUNTGA_KERNEL(Widen16Row, AVX2),
    ZUNTGA_KERNEL(DropFourthByteRow, AVX2),
    ZUNTGA_KERNEL(FillRepeat, SSE2),
    ZUNTGA_KERNEL(PackRow16, AVX2),
    ZUNTGA_KERNEL(ExpandRow32, AVX2),
    ZUNTGA_KERNEL(EncodeRle8, SSE2),
    ZUNTGA_KERNEL(EncodeRle16, SSE2),
    ZUNTGA_KERNEL(EncodeRle24, SSE2),
    ZUNTGA_KERNEL(EncodeRle32, SSE2),
};

#  if ZUNTGA_AVX512_KERNELS
// Only the packing pays for AVX-512 inside the module (docs/performance.md). Byte-permute
// loops for the widening and the fourth-byte drop were 1.2 to 2.3 times as fast as the
// AVX2 ones in cache but slower inside the module (the widening at half the speed on
// i386): they store 64-byte vectors into the host's rows, in memory, where the packing
// stores into the module's scratch line, in cache. One for the expansion was no faster
// in cache or in the module. Those slots keep their AVX2 loops.
constexpr RowKernels kAvx512Kernels = {
    kernelSetName(kSetAvx512),
    ZUNTGA_KERNEL(Widen16Row, AVX2),
    ZUNTGA_KERNEL(DropFourthByteRow, AVX2),
    ZUNTGA_KERNEL(FillRepeat, SSE2),
    ZUNTGA_KERNEL(PackRow16, AVX512),
    ZUNTGA_KERNEL(ExpandRow32, AVX2),
    ZUNTGA_KERNEL(EncodeRle8, SSE2),
    ZUNTGA_KERNEL(EncodeRle16, SSE2),
    ZUNTGA_KERNEL(EncodeRle24, SSE2),
    ZUNTGA_KERNEL(EncodeRle32, SSE2),
};
#  endif
// clang-format on
#endif

#undef ZUNTGA_KERNEL_OF_SET
#undef ZUNTGA_KERNEL_NAMED
#undef ZUNTGA_KERNEL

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
#  if ZUNTGA_AVX512_KERNELS
        case kSetAvx512: return &kAvx512Kernels;
#  endif
#endif
        default: return nullptr;
    }
}

KernelSet widestKernelSetFor(const CpuRegisters& registers) {
    const CpuFeatures cpu = cpuFeaturesFrom(registers);
    if (cpu.avx512) return kSetAvx512;
    if (cpu.avx2) return kSetAvx2;
    if (cpu.ssse3) return kSetSsse3;
    if (cpu.sse2) return kSetSse2;
    return kSetWord;  // general-purpose registers only: every CPU
}

const RowKernels* chooseRowKernels(const CpuRegisters& registers) {
    for (uint32_t s = widestKernelSetFor(registers) + 1; s-- > 0;) {
        const RowKernels* table = kernelTable(static_cast<KernelSet>(s));
        if (table != nullptr) return table;
    }
    return &kPlainKernels;
}

bool cpuRunsKernelSet(KernelSet set) { return set <= widestKernelSetFor(readCpuRegisters()); }

const RowKernels* selectRowKernels() { return chooseRowKernels(readCpuRegisters()); }

}  // namespace zuntga
