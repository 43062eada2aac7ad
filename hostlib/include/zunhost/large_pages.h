// Image buffers of 2 MiB and more in large pages where the system gives them on request: a
// fresh buffer then costs one page fault per 2 MiB instead of one per 4 KiB, and fewer
// misses of the address cache while rows are read and written. One file per system:
// large_pages_posix.cpp, large_pages_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zunhost {

// The size from which a buffer asks for large pages.
constexpr size_t kLargePageBytes = size_t{2} << 20;

// Asks for large pages over the whole pages inside [data, data + size), before they are first
// touched. Does nothing where the system has no such request, or for smaller buffers.
void adviseLargePages(void* data, size_t size);

// Gives `bytes` the size `size` (new bytes zero), its storage obtained first and advised as
// above when the vector had to grow.
inline void sizeBuffer(std::vector<uint8_t>* bytes, size_t size) {
    if (size > bytes->capacity()) {
        std::vector<uint8_t>().swap(*bytes);
        bytes->reserve(size);
        adviseLargePages(bytes->data(), size);
    }
    bytes->resize(size);
}

}  // namespace zunhost
