// What the CPU this code runs on offers the row kernels: the CPUID and XGETBV words
// read once, and the decision made from them by a pure function, so that any CPU can
// be given to it (the wide registers count only when the operating system saves them).
#pragma once

#include <cstdint>

namespace zuntga {

// The register words the decision rests on.
struct CpuRegisters {
    uint32_t leaf1Ecx;  // CPUID leaf 1
    uint32_t leaf1Edx;
    uint32_t leaf7Ebx;  // CPUID leaf 7, sub-leaf 0 (0 when not read)
    uint32_t xcr0;      // XGETBV of XCR0, low word (0 when not read)
    uint32_t leaf7Ecx;  // CPUID leaf 7, sub-leaf 0 (0 when not read)
};

// Feature bits of those words.
constexpr uint32_t kCpuEdxSse2 = 1u << 26;
constexpr uint32_t kCpuEcxSsse3 = 1u << 9;
constexpr uint32_t kCpuEcxOsxsave = 1u << 27;
constexpr uint32_t kCpuEcxAvx = 1u << 28;
constexpr uint32_t kCpuEbxAvx2 = 1u << 5;
constexpr uint32_t kCpuEbxAvx512F = 1u << 16;
constexpr uint32_t kCpuEbxAvx512Bw = 1u << 30;
constexpr uint32_t kCpuEcxAvx512Vbmi = 1u << 1;
constexpr uint32_t kXcr0XmmState = 1u << 1;
constexpr uint32_t kXcr0YmmState = 1u << 2;
constexpr uint32_t kXcr0OpmaskState = 1u << 5;
constexpr uint32_t kXcr0ZmmHigh256State = 1u << 6;  // the upper halves of ZMM0-15
constexpr uint32_t kXcr0HighZmmState = 1u << 7;     // ZMM16-31

struct CpuFeatures {
    bool sse2;
    bool ssse3;
    bool avx2;
    bool avx512;  // AVX-512F, BW and VBMI, with the opmask and ZMM state saved
};

// Asks the CPU: leaf 1 always, XGETBV only where leaf 1 reports OSXSAVE (elsewhere it
// faults), leaf 7 only where the operating system saves the AVX state. All 0 on
// targets without CPUID.
CpuRegisters readCpuRegisters();

// What a CPU with these words runs: each wider set needs the narrower ones, AVX2
// needs OSXSAVE, AVX and the operating system saving both XMM and YMM state, and the
// AVX-512 set needs AVX2, AVX-512F, BW and VBMI and the operating system saving the
// opmask registers and all of the ZMM state besides.
CpuFeatures cpuFeaturesFrom(const CpuRegisters& r);

}  // namespace zuntga
