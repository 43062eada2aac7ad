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
// (OSXSAVE clear) whatever XCR0 would say.
TEST(KernelTables, ChoiceFromGivenRegisterWords) {
    using namespace zuntga;
    constexpr uint32_t sse2 = kCpuEdxSse2;
    constexpr uint32_t ssse3 = kCpuEcxSsse3, osxsave = kCpuEcxOsxsave, avx = kCpuEcxAvx;
    constexpr uint32_t avx2 = kCpuEbxAvx2;
    constexpr uint32_t xmmYmm = kXcr0XmmState | kXcr0YmmState | 1u;  // with the x87 state
    constexpr uint32_t xmmOnly = kXcr0XmmState | 1u;
    const struct {
        const char* what;
        CpuRegisters cpu;
        KernelSet widest;
    } cases[] = {
        {"no vector units", {0, 0, 0, 0}, kSetWord},
        {"SSE2 without SSSE3", {osxsave | avx, sse2, avx2, xmmYmm}, kSetSse2},
        {"SSSE3 without SSE2", {ssse3, 0, 0, 0}, kSetWord},
        {"SSSE3, no AVX", {ssse3, sse2, 0, 0}, kSetSsse3},
        {"AVX2, the OS saving XMM and YMM", {ssse3 | osxsave | avx, sse2, avx2, xmmYmm}, kSetAvx2},
        {"AVX2, the OS saving XMM but not YMM", {ssse3 | osxsave | avx, sse2, avx2, xmmOnly}, kSetSsse3},
        {"AVX2 without OSXSAVE", {ssse3 | avx, sse2, avx2, xmmYmm}, kSetSsse3},
        {"AVX2 without AVX", {ssse3 | osxsave, sse2, avx2, xmmYmm}, kSetSsse3},
        {"AVX without AVX2", {ssse3 | osxsave | avx, sse2, 0, xmmYmm}, kSetSsse3},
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
