#include "tga/kernels/cpu_features.h"

#include "tga/kernels/kernel_config.h"

#if ZUNTGA_X86_KERNELS
#  include <cpuid.h>
#endif

namespace zuntga {

#if ZUNTGA_X86_KERNELS
namespace {
// CPUID leaf 1 and leaf 7 (sub-leaf 0) feature bits, and the XCR0 state bits.
constexpr unsigned kLeafFeatures = 1, kLeafExtended = 7;
constexpr unsigned kEdxSse2 = 1u << 26;
constexpr unsigned kEcxSsse3 = 1u << 9;
constexpr unsigned kEcxOsxsave = 1u << 27;
constexpr unsigned kEcxAvx = 1u << 28;
constexpr unsigned kEbxAvx2 = 1u << 5;
constexpr unsigned kXcr0SseAndAvxState = 0x6;  // XMM and YMM state saved by the OS

unsigned readXcr0() {
    unsigned eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
}
}  // namespace

// Leaf 1 alone on most calls: every CPU the module runs on (i686 and later) has it, and
// leaf 7 only where leaf 1 reports AVX, on CPUs that all have it. Under a hypervisor each
// CPUID traps and costs microseconds, so the instance creation asks no more than it must.
CpuFeatures readCpuFeatures() {
    CpuFeatures f{false, false, false};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(kLeafFeatures, eax, ebx, ecx, edx);
    f.sse2 = (edx & kEdxSse2) != 0;
    f.ssse3 = f.sse2 && (ecx & kEcxSsse3) != 0;
    const bool osSavesAvx =
        (ecx & kEcxOsxsave) != 0 && (ecx & kEcxAvx) != 0 && (readXcr0() & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
    if (osSavesAvx) {
        __cpuid_count(kLeafExtended, 0, eax, ebx, ecx, edx);
        f.avx2 = f.ssse3 && (ebx & kEbxAvx2) != 0;
    }
    return f;
}
#else
CpuFeatures readCpuFeatures() { return CpuFeatures{false, false, false}; }
#endif

}  // namespace zuntga
