// The one place the stb implementations are compiled, with the benchmark's flags, and
// with their large blocks (the decoded image) from the benchmark's own allocator: a
// reused block, pre-faulted like the module's destination, or memory never touched
// before, as the column being timed asks.
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace zunbench {
void* stbAllocate(size_t size);
void* stbReallocate(void* p, size_t size);
void stbFree(void* p);
}  // namespace zunbench

#define STBI_MALLOC(size) zunbench::stbAllocate(size)
#define STBI_REALLOC(p, size) zunbench::stbReallocate(p, size)
#define STBI_FREE(p) zunbench::stbFree(p)
#define STBIW_MALLOC(size) zunbench::stbAllocate(size)
#define STBIW_REALLOC(p, size) zunbench::stbReallocate(p, size)
#define STBIW_FREE(p) zunbench::stbFree(p)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "bench/bench_memory.h"
#include "bench/stb_peer.h"

namespace zunbench {

namespace {
// Every block starts with its size and kind, 64 bytes before the pointer handed out.
constexpr size_t kHeader = 64;
constexpr size_t kLarge = size_t(1) << 20;
struct BlockHead {
    size_t size;    // bytes asked for
    size_t mapped;  // 0: from malloc; else the mapping's length
};
bool gFresh = false;
void* gCached = nullptr;  // a pre-faulted block kept for the next large allocation
size_t gCachedMapped = 0;

BlockHead* headOf(void* p) { return reinterpret_cast<BlockHead*>(static_cast<uint8_t*>(p) - kHeader); }
}  // namespace

void stbFreshOutput(bool fresh) {
    gFresh = fresh;
    if (fresh && gCached != nullptr) {
        munmap(gCached, gCachedMapped);
        gCached = nullptr;
        gCachedMapped = 0;
    }
}

void* stbAllocate(size_t size) {
    if (size + kHeader < kLarge) {
        void* p = std::malloc(size + kHeader);
        if (p == nullptr) return nullptr;
        *static_cast<BlockHead*>(p) = {size, 0};
        return static_cast<uint8_t*>(p) + kHeader;
    }
    void* block = nullptr;
    size_t mapped = 0;
    if (!gFresh && gCached != nullptr && gCachedMapped >= size + kHeader) {
        block = gCached;
        mapped = gCachedMapped;
        gCached = nullptr;
        gCachedMapped = 0;
    } else {
        mapped = size + kHeader;
        block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        madvise(block, mapped, hugePages() ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);  // as the benchmark's own buffers
        if (!gFresh) std::memset(block, 1, mapped);
    }
    *static_cast<BlockHead*>(block) = {size, mapped};
    return static_cast<uint8_t*>(block) + kHeader;
}

void stbFree(void* p) {
    if (p == nullptr) return;
    BlockHead* h = headOf(p);
    if (h->mapped == 0) {
        std::free(h);
    } else if (!gFresh && h->mapped > gCachedMapped) {
        if (gCached != nullptr) munmap(gCached, gCachedMapped);
        gCached = h;
        gCachedMapped = h->mapped;
    } else {
        munmap(h, h->mapped);
    }
}

void* stbReallocate(void* p, size_t size) {
    if (p == nullptr) return stbAllocate(size);
    void* q = stbAllocate(size);
    if (q == nullptr) return nullptr;
    const size_t old = headOf(p)->size;
    std::memcpy(q, p, old < size ? old : size);
    stbFree(p);
    return q;
}

namespace {
void toSink(void* context, void* data, int size) {
    HostStream* sink = static_cast<HostStream*>(context);
    sink->write(sink, data, static_cast<uint32_t>(size));
}
}  // namespace

uint8_t* stbDecode(const uint8_t* data, size_t size, int* width, int* height, int* channels) {
    return stbi_load_from_memory(data, static_cast<int>(size), width, height, channels, 0);
}

void stbRelease(uint8_t* pixels) { stbi_image_free(pixels); }

bool stbEncode(HostStream* sink, int width, int height, int channels, const uint8_t* pixels, bool rle) {
    stbi_write_tga_with_rle = rle ? 1 : 0;
    return stbi_write_tga_to_func(&toSink, sink, width, height, channels, pixels) != 0;
}

}  // namespace zunbench
