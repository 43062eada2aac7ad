#include "tga/kernels/cpu_features.h"

#include "tga/kernels/kernel_config.h"

#if ZUNTGA_X86_KERNELS
#  include <cpuid.h>
#endif

namespace zuntga {

namespace {

constexpr uint32_t kXcr0AvxStates = kXcr0XmmState | kXcr0YmmState;
constexpr uint32_t kXcr0Avx512States = kXcr0AvxStates | kXcr0OpmaskState | kXcr0ZmmHigh256State | kXcr0HighZmmState;
constexpr uint32_t kLeaf7EbxAvx512 = kCpuEbxAvx512F | kCpuEbxAvx512Bw;

bool osSavesAvxState(const CpuRegisters& r) {
    return (r.leaf1Ecx & kCpuEcxOsxsave) != 0 && (r.leaf1Ecx & kCpuEcxAvx) != 0 &&
           (r.xcr0 & kXcr0AvxStates) == kXcr0AvxStates;
}

#if ZUNTGA_X86_KERNELS
constexpr unsigned kLeafFeatures = 1, kLeafExtended = 7;

uint32_t readXcr0() {
    unsigned eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
}
#endif

}  // namespace

CpuFeatures cpuFeaturesFrom(const CpuRegisters& r) {
    CpuFeatures f{false, false, false, false};
    f.sse2 = (r.leaf1Edx & kCpuEdxSse2) != 0;
    f.ssse3 = f.sse2 && (r.leaf1Ecx & kCpuEcxSsse3) != 0;
    f.avx2 = f.ssse3 && osSavesAvxState(r) && (r.leaf7Ebx & kCpuEbxAvx2) != 0;
    f.avx512 = f.avx2 && (r.xcr0 & kXcr0Avx512States) == kXcr0Avx512States &&
               (r.leaf7Ebx & kLeaf7EbxAvx512) == kLeaf7EbxAvx512 && (r.leaf7Ecx & kCpuEcxAvx512Vbmi) != 0;
    return f;
}

// Leaf 1 alone on most calls: every CPU the module runs on (i686 and later) has it, and
// leaf 7 only where leaf 1 reports AVX, on CPUs that all have it. Under a hypervisor each
// CPUID traps and costs microseconds, so the instance creation asks no more than it must.
#if ZUNTGA_X86_KERNELS
CpuRegisters readCpuRegisters() {
    CpuRegisters r{0, 0, 0, 0, 0};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(kLeafFeatures, eax, ebx, ecx, edx);
    r.leaf1Ecx = ecx;
    r.leaf1Edx = edx;
    if ((r.leaf1Ecx & kCpuEcxOsxsave) != 0) r.xcr0 = readXcr0();
    if (osSavesAvxState(r)) {
        __cpuid_count(kLeafExtended, 0, eax, ebx, ecx, edx);
        r.leaf7Ebx = ebx;
        r.leaf7Ecx = ecx;
    }
    return r;
}
#else
CpuRegisters readCpuRegisters() { return CpuRegisters{0, 0, 0, 0, 0}; }
#endif

}  // namespace zuntga
