// The kernel tables and the choice among them: which tables a build carries, that
// every slot of every table holds the very function its label names, and the set a
// CPU gets, decided from register words given here rather than this machine's.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tga/kernels/cpu_features.h"
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"
#include "tga/kernels/row_kernels.h"

namespace {

using zuntga::CpuRegisters;
using zuntga::KernelSet;
using zuntga::KernelSlot;
using zuntga::RowKernels;

// Every kernel function this build has, by its own name, taken from the declarations'
// lists rather than from the tables.
std::map<std::string, zuntga::AnyKernelFn> kernelsByName() {
    std::map<std::string, zuntga::AnyKernelFn> all;
#define ZUNTGA_ADD(Kernel, suffix) \
  all[#Kernel "_" #suffix] = reinterpret_cast<zuntga::AnyKernelFn>(&zuntga::Kernel##_##suffix);
#define ZUNTGA_ADD_PLAIN(field, Kernel, Signature) ZUNTGA_ADD(Kernel, C)
    ZUNTGA_KERNEL_SLOTS(ZUNTGA_ADD_PLAIN)
#if ZUNTGA_WORD_KERNELS
    ZUNTGA_WORD_VARIANTS(ZUNTGA_ADD)
#endif
#if ZUNTGA_X86_KERNELS
    ZUNTGA_X86_VARIANTS(ZUNTGA_ADD)
#endif
#undef ZUNTGA_ADD_PLAIN
#undef ZUNTGA_ADD
    return all;
}

// The set whose functions end in `suffix`, or kKernelSetCount.
uint32_t setOfSuffix(const std::string& suffix) {
    for (uint32_t s = 0; s < zuntga::kKernelSetCount; ++s) {
        if (suffix == zuntga::kernelSetSuffix(static_cast<KernelSet>(s))) return s;
    }
    return zuntga::kKernelSetCount;
}

// Each table says its set, and each slot holds the kernel of that slot, from its own
// set or a narrower one, and exactly the function its label names.
TEST(KernelTables, EverySlotHoldsTheFunctionItsLabelNames) {
    const auto all = kernelsByName();
    for (uint32_t s = 0; s < zuntga::kKernelSetCount; ++s) {
        const auto set = static_cast<KernelSet>(s);
        const RowKernels* table = zuntga::kernelTable(set);
        if (table == nullptr) continue;
        EXPECT_STREQ(table->name, zuntga::kernelSetName(set));
        for (uint32_t i = 0; i < zuntga::kKernelSlotCount; ++i) {
            const auto slot = static_cast<KernelSlot>(i);
            const std::string where = std::string(table->name) + " slot " + zuntga::kernelSlotName(slot);
            const char* label = zuntga::kernelLabel(*table, slot);
            ASSERT_NE(label, nullptr) << where;
            const std::string name = label;
            const std::string kernel = std::string(zuntga::kernelSlotName(slot)) + "_";
            if (name.compare(0, kernel.size(), kernel) != 0) {
                ADD_FAILURE() << where << " holds " << name;
                continue;
            }
            EXPECT_LE(setOfSuffix(name.substr(kernel.size())), s) << where << " holds " << name;
            const auto found = all.find(name);
            if (found == all.end()) {
                ADD_FAILURE() << where << " names " << name << ", which this build lacks";
                continue;
            }
            EXPECT_EQ(zuntga::kernelInSlot(*table, slot), found->second) << where << " does not hold " << name;
        }
    }
}

// Which tables a build carries: the plain one always, and in a build of the plain
// loops only that one, which every instance then gets.
TEST(KernelTables, CarriedSetsAndTheSelection) {
    ASSERT_NE(zuntga::kernelTable(zuntga::kSetPlain), nullptr);
    EXPECT_TRUE(zuntga::cpuRunsKernelSet(zuntga::kSetPlain));
    const RowKernels* widest = nullptr;
    for (uint32_t s = 0; s < zuntga::kKernelSetCount; ++s) {
        const auto set = static_cast<KernelSet>(s);
        const RowKernels* table = zuntga::kernelTable(set);
        if (table == nullptr) continue;
#ifdef ZUNTGA_FORCE_PLAIN
        EXPECT_EQ(set, zuntga::kSetPlain) << table->name << " carried in a build of the plain loops only";
#endif
        if (zuntga::cpuRunsKernelSet(set)) widest = table;
    }
    EXPECT_EQ(zuntga::selectRowKernels(), widest);
    EXPECT_EQ(zuntga::selectRowKernels(), zuntga::chooseRowKernels(zuntga::readCpuRegisters()));
#ifdef ZUNTGA_FORCE_PLAIN
    EXPECT_EQ(zuntga::selectRowKernels(), zuntga::kernelTable(zuntga::kSetPlain));
#endif
}

// The decision on given CPUs, among them the ones a careless check gets wrong: AVX2
// in CPUID while the operating system saves only the XMM state, or saves nothing
// (OSXSAVE clear) whatever XCR0 would say; AVX-512F and BW without VBMI; every AVX-512
// instruction while the operating system saves the YMM state but not the opmask or ZMM
// state. The register words are built here from the bit positions the CPU vendors
// document, not from the module's own constants, so a wrong constant there fails.
TEST(KernelTables, ChoiceFromGivenRegisterWords) {
    using namespace zuntga;
    // CPUID leaf 1 EDX bit 26 SSE2; ECX bit 9 SSSE3, bit 19 SSE4.1, bit 27 OSXSAVE, bit 28 AVX.
    constexpr uint32_t sse2 = 1u << 26;
    constexpr uint32_t ssse3 = 1u << 9, sse41 = 1u << 19, osxsave = 1u << 27, avx = 1u << 28;
    // CPUID leaf 7 sub-leaf 0: EBX bit 5 AVX2, bit 16 AVX512F, bit 30 AVX512BW; ECX bit 1 AVX512VBMI.
    constexpr uint32_t avx2 = 1u << 5, avx512f = 1u << 16, avx512bw = 1u << 30, avx512vbmi = 1u << 1;
    // XCR0: bit 0 x87, bit 1 SSE (XMM), bit 2 AVX (upper YMM), bit 5 opmask, bit 6 upper
    // halves of ZMM0-15, bit 7 ZMM16-31.
    constexpr uint32_t x87 = 1u << 0, xmm = 1u << 1, ymm = 1u << 2;
    constexpr uint32_t opmask = 1u << 5, zmmHigh256 = 1u << 6, highZmm = 1u << 7;
    constexpr uint32_t xmmYmm = x87 | xmm | ymm, xmmOnly = x87 | xmm;
    constexpr uint32_t allZmm = xmmYmm | opmask | zmmHigh256 | highZmm;
    constexpr uint32_t leaf1 = ssse3 | sse41 | osxsave | avx;
    constexpr uint32_t avx512Ebx = avx2 | avx512f | avx512bw;
    // Register words in the order of CpuRegisters: leaf 1 ECX, leaf 1 EDX, leaf 7 EBX,
    // XCR0, leaf 7 ECX.
    const struct {
        const char* what;
        CpuRegisters cpu;
        KernelSet widest;
    } cases[] = {
        {"no vector units", {0, 0, 0, 0, 0}, kSetWord},
        {"SSE2 without SSSE3", {osxsave | avx, sse2, avx2, xmmYmm, 0}, kSetSse2},
        {"SSSE3 without SSE2", {ssse3, 0, 0, 0, 0}, kSetWord},
        {"SSSE3, no AVX", {ssse3, sse2, 0, 0, 0}, kSetSsse3},
        {"SSE4.1 alone adds nothing to SSSE3", {ssse3 | sse41, sse2, 0, 0, 0}, kSetSsse3},
        {"AVX2, the OS saving XMM and YMM", {leaf1, sse2, avx2, xmmYmm, 0}, kSetAvx2},
        {"AVX2, the OS saving XMM but not YMM", {leaf1, sse2, avx2, xmmOnly, 0}, kSetSsse3},
        {"AVX2, the OS saving YMM but not XMM", {leaf1, sse2, avx2, x87 | ymm, 0}, kSetSsse3},
        {"AVX2 without OSXSAVE", {leaf1 & ~osxsave, sse2, avx2, xmmYmm, 0}, kSetSsse3},
        {"AVX2 without AVX", {leaf1 & ~avx, sse2, avx2, xmmYmm, 0}, kSetSsse3},
        {"AVX without AVX2", {leaf1, sse2, 0, xmmYmm, 0}, kSetSsse3},
        {"AVX-512F, BW and VBMI, the OS saving all of ZMM", {leaf1, sse2, avx512Ebx, allZmm, avx512vbmi}, kSetAvx512},
        {"AVX-512F and BW without VBMI", {leaf1, sse2, avx512Ebx, allZmm, 0}, kSetAvx2},
        {"AVX-512F and VBMI without BW", {leaf1, sse2, avx2 | avx512f, allZmm, avx512vbmi}, kSetAvx2},
        {"AVX-512BW and VBMI without F", {leaf1, sse2, avx2 | avx512bw, allZmm, avx512vbmi}, kSetAvx2},
        {"AVX-512 without AVX2", {leaf1, sse2, avx512f | avx512bw, allZmm, avx512vbmi}, kSetSsse3},
        {"AVX-512, the OS saving YMM but not ZMM", {leaf1, sse2, avx512Ebx, xmmYmm, avx512vbmi}, kSetAvx2},
        {"AVX-512, the OS saving no opmask", {leaf1, sse2, avx512Ebx, allZmm & ~opmask, avx512vbmi}, kSetAvx2},
        {"AVX-512, the OS saving no upper ZMM halves",
         {leaf1, sse2, avx512Ebx, allZmm & ~zmmHigh256, avx512vbmi},
         kSetAvx2},
        {"AVX-512, the OS saving no ZMM16-31", {leaf1, sse2, avx512Ebx, allZmm & ~highZmm, avx512vbmi}, kSetAvx2},
        {"AVX-512, the OS saving ZMM but not YMM", {leaf1, sse2, avx512Ebx, allZmm & ~ymm, avx512vbmi}, kSetSsse3},
        {"AVX-512 without OSXSAVE", {leaf1 & ~osxsave, sse2, avx512Ebx, allZmm, avx512vbmi}, kSetSsse3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widestKernelSetFor(c.cpu), c.widest) << c.what;
        // The table is that set's where the build carries it, else the next narrower one.
        const RowKernels* expected = nullptr;
        for (uint32_t s = c.widest + 1; s-- > 0 && expected == nullptr;)
            expected = kernelTable(static_cast<KernelSet>(s));
        EXPECT_EQ(chooseRowKernels(c.cpu), expected) << c.what;
    }
}

}  // namespace
