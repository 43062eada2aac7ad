// Stand-in for the host's platform library: memory blocks over the C heap, named by
// 32-bit handles through a table. Thread-safe; an unknown or freed handle is refused.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/zunPltfm_testing.h"

namespace {

// Holds one allocation. The size is the one asked for, so it can be 0 while the memory has one
// byte, and locks counts the locks not yet undone.
struct Block {
    void* memory;
    uint32_t size;
    uint32_t locks;
};

// The mutex guards all the other fields, so each exported heap function takes it before touching
// them. In a countdown, -1 means off and 0 means that the next counted call fails.
struct Heap {
    std::mutex mutex;
    std::unordered_map<uint32_t, Block> blocks;
    uint32_t nextHandle = 1;
    int64_t liveBytes = 0;
    int64_t peakBytes = 0;
    int32_t allocFailCountdown = -1;
    int32_t lockFailCountdown = -1;
};

Heap& heap() {
    // Built on the first call; C++ makes that initialisation safe when several threads arrive
    // together.
    static Heap h;
    return h;
}

// Counts a success down; true when this call is the one to fail.
bool shouldFail(int32_t& countdown) {
    if (countdown < 0) return false;
    // With a countdown of 2, two calls pass (2 to 1, 1 to 0), the third fails and sets -1, and
    // later calls pass again.
    if (countdown == 0) {
        countdown = -1;
        return true;
    }
    --countdown;
    return false;
}

}  // namespace

extern "C" {

ZUNPLTFM_API uint32_t zunHeapAlloc(uint32_t, uint32_t size, uint32_t) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (shouldFail(h.allocFailCountdown)) return 0;
    // malloc(0) may return null even on success, so one byte is requested and null can only mean
    // failure.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) return 0;
    uint32_t handle = h.nextHandle;
    while (handle == 0 || h.blocks.count(handle) != 0) ++handle;  // skip 0 and live handles on wrap
    // After handle 0xFFFFFFFF this wraps to 0, which the loop above steps over on the next
    // allocation.
    h.nextHandle = handle + 1;
    h.blocks.emplace(handle, Block{memory, size, 0});
    h.liveBytes += size;
    if (h.liveBytes > h.peakBytes) h.peakBytes = h.liveBytes;
    return handle;
}

// Looks the handle up before counting down, so an unknown handle doesn't use up the planned
// failure. Locks nest, and each one returns the same address because a block never moves.
ZUNPLTFM_API void* zunHeapLock(uint32_t, uint32_t handle, uint32_t) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end()) return nullptr;
    if (shouldFail(h.lockFailCountdown)) return nullptr;
    ++it->second.locks;
    return it->second.memory;
}

ZUNPLTFM_API int32_t zunHeapUnlock(uint32_t, uint32_t handle, uint32_t) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end() || it->second.locks == 0) return 0;
    --it->second.locks;
    return 1;
}

// Frees the block whatever its lock count, so pointers obtained from zunHeapLock end here.
ZUNPLTFM_API int32_t zunHeapFree(uint32_t, uint32_t handle) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end()) return 0;
    std::free(it->second.memory);
    // The size must be read before the erase, which invalidates the iterator.
    h.liveBytes -= it->second.size;
    h.blocks.erase(it);
    return 1;
}

ZUNPLTFM_API void zunMemZero(void* destination, uint32_t count) {
    // memset needs a valid pointer even for zero bytes, so an empty request is skipped.
    if (count != 0) std::memset(destination, 0, count);
}

ZUNPLTFM_API void zunMemCopy(void* destination, const void* source, uint32_t count) {
    if (count != 0) std::memcpy(destination, source, count);
}

ZUNPLTFM_API int32_t zunHeapLiveBlocks(void) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    return static_cast<int32_t>(h.blocks.size());
}

ZUNPLTFM_API int64_t zunHeapLiveBytes(void) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.liveBytes;
}

ZUNPLTFM_API int64_t zunHeapPeakBytes(void) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.peakBytes;
}

ZUNPLTFM_API void zunHeapResetPeak(void) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Restarts from the bytes still live rather than 0, which keeps the peak from falling below
    // the current total.
    h.peakBytes = h.liveBytes;
}

ZUNPLTFM_API void zunHeapFailAfter(int32_t n) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.allocFailCountdown = n < 0 ? -1 : n;
}

ZUNPLTFM_API void zunHeapLockFailAfter(int32_t n) {
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.lockFailCountdown = n < 0 ? -1 : n;
}

}  // extern "C"
