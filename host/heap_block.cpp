/*
 * Keeps a heap handle and its locked pointer as a pair; 0 and null mean nothing is held, so a
 * repeated release makes no heap calls.
 */
#include "host/heap_block.h"

#include "zunTga.h"

namespace zuntga {

bool obtainBlock(uint32_t size, uint32_t* handle, uint8_t** pointer) {
    *handle = 0;
    *pointer = nullptr;
    const uint32_t h = zunHeapAlloc(0, size, 0);
    if (h == 0) return false;
    void* p = zunHeapLock(0, h, 0);
    if (p == nullptr) {
        zunHeapFree(0, h);  // a block whose lock failed is freed without unlocking
        return false;
    }
    *handle = h;
    *pointer = static_cast<uint8_t*>(p);
    return true;
}

void releaseBlock(uint32_t* handle, uint8_t** pointer) {
    // A non-null pointer marks a held lock, undone while the handle still exists.
    if (*pointer != nullptr) zunHeapUnlock(0, *handle, 0);
    if (*handle != 0) zunHeapFree(0, *handle);
    *handle = 0;
    *pointer = nullptr;
}

}  // namespace zuntga
