// What the CPU this code runs on offers the row kernels, read from CPUID (and XGETBV:
// the wide registers count only when the operating system saves them).
#pragma once

namespace zuntga {

struct CpuFeatures {
    bool sse2;
    bool ssse3;
    bool avx2;
};

// Asks the CPU; all false on targets without CPUID.
CpuFeatures readCpuFeatures();

}  // namespace zuntga
