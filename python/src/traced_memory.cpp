// Apart from Python's headers: Python 3.11 declares these two without C linkage for C++.
#include "python/src/traced_memory.h"

#include <cstdint>

extern "C" int PyTraceMalloc_Track(unsigned int domain, uintptr_t ptr, size_t size);
extern "C" int PyTraceMalloc_Untrack(unsigned int domain, uintptr_t ptr);

namespace zunpy {

namespace {

// NumPy's domain of tracemalloc, under which it traces the memory of the arrays it makes.
constexpr unsigned int kNumpyTraceDomain = 389047;

}  // namespace

void traceAllocation(const void* data, size_t bytes) {
    PyTraceMalloc_Track(kNumpyTraceDomain, reinterpret_cast<uintptr_t>(data), bytes);
}

void untraceAllocation(const void* data) {
    PyTraceMalloc_Untrack(kNumpyTraceDomain, reinterpret_cast<uintptr_t>(data));
}

}  // namespace zunpy
