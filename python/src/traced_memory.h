// Memory the package holds outside Python's allocators (an array's pixels), shown to
// tracemalloc, and through it to the profilers that read it, under NumPy's domain: as NumPy's
// own arrays are.
#pragma once

#include <cstddef>

namespace zunpy {

void traceAllocation(const void* data, size_t bytes);
void untraceAllocation(const void* data);

}  // namespace zunpy
