/*
 * Supplies the memory and the data movement that timed code runs against. A Buffer takes its pages
 * straight from mmap, aligned to 2 MiB and advised for or against huge pages by one process-wide
 * flag, so the flag has to be set before the buffers are built. BufferSink turns such memory into
 * a HostStream whose callbacks track a position, an end and a failure mark. loadStoreRow picks a
 * loop by bytes per pixel, then by CPU features, and leaves the remaining pixels to a bytewise
 * tail.
 */
#include "bench/bench_memory.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/mman.h>
#include <unistd.h>

#include "tga/kernels/kernel_config.h"
#include "bench/vector_access.h"

#if ZUNTGA_X86_KERNELS
#  include <immintrin.h>
#endif

namespace zunbench {

namespace {
bool gHugePages = false;  // the benchmark's own setting, made once in main
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

// Read when a Buffer is constructed, so buffers that already exist keep the advice they were
// given. stbAllocate reads the same flag through hugePages().
void setHugePages(bool on) { gHugePages = on; }
bool hugePages() { return gHugePages; }

Buffer::Buffer(size_t size, bool prefault) : size_(size) {
    // Whole huge pages, so that the mapping can be backed by them from its first byte.
    mapped_ = (size + kHugePage - 1) / kHugePage * kHugePage;
    // A size of 0 still maps one huge page, so data() is non-null and a null pointer means that
    // mapping failed.
    if (mapped_ == 0) mapped_ = kHugePage;
    // mmap aligns only to the base page, hence the spare huge page: 5 MiB rounds up to 6 MiB and 8
    // MiB is requested.
    void* p = mmap(nullptr, mapped_ + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        // data_ stays null here, so operator bool reports the failure and the destructor has
        // nothing to unmap.
        size_ = mapped_ = 0;
        return;
    }
    // Aligned to 2 MiB inside a mapping one huge page longer; the rest is given back.
    uint8_t* base = static_cast<uint8_t*>(p);
    uint8_t* aligned =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
    // With base 4 KiB past a 2 MiB boundary, 2 MiB less 4 KiB is cut off in front and 4 KiB
    // behind. The zero case is skipped because munmap rejects a length of 0.
    if (aligned > base) munmap(base, size_t(aligned - base));
    const size_t tail = size_t(base + mapped_ + kHugePage - (aligned + mapped_));
    if (tail != 0) munmap(aligned + mapped_, tail);
    // Must come before the first touch, because the page size is chosen when a page is faulted in.
    // The result is ignored: without the advice the memory still works.
    madvise(aligned, mapped_, gHugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    data_ = aligned;
    // Covers the rounded-up mapping, not just size_. It has to write, since reading untouched
    // anonymous memory can map the shared zero page. The buffer then holds ones, not zeros.
    if (prefault) std::memset(data_, 1, mapped_);
}

Buffer::~Buffer() {
    if (data_ != nullptr) munmap(data_, mapped_);
}

// The source is emptied so that its destructor does not unmap pages that now belong to this
// object.
Buffer::Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    // Without this test a self-move would unmap the very pages it is about to keep.
    if (this != &other) {
        if (data_ != nullptr) munmap(data_, mapped_);
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.mapped_ = 0;
    }
    return *this;
}

// Scans for the mapping that contains the buffer's first byte. The kernel may merge neighbouring
// mappings with equal flags, so the figures can cover more than this buffer. Values not found stay
// "?".
std::string describePages(const Buffer& b) {
    std::ifstream f("/proc/self/smaps");
    std::string line;
    const uintptr_t at = reinterpret_cast<uintptr_t>(b.data());
    bool inside = false;
    std::string kernelPage = "?", huge = "?", rss = "?";
    while (std::getline(f, line)) {
        unsigned long lo = 0, hi = 0;
        // A mapping's header line has an address range and its first colon after the first space,
        // in the device number; a field line such as "Rss: 4 kB" has the colon first.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
            inside = at >= lo && at < hi;
            continue;
        }
        if (!inside) continue;
        auto value = [&](const char* key, std::string* out) {
            if (line.rfind(key, 0) == 0) {
                std::istringstream in(line.substr(std::strlen(key)));
                std::string n, unit;
                in >> n >> unit;
                *out = n + " " + unit;
            }
        };
        value("KernelPageSize:", &kernelPage);
        value("AnonHugePages:", &huge);
        value("Rss:", &rss);
    }
    return "base pages " + kernelPage + ", " + huge + " of " + rss + " resident in huge pages";
}

namespace {
int32_t ZUNTGA_CALL sinkWrite(HostStream* s, const void* buffer, uint32_t count) {
    BufferSink* k = reinterpret_cast<BufferSink*>(s);
    // All or nothing: a write that does not fit stores no bytes and leaves the position alone.
    if (k->position + count > k->capacity) {
        k->failed = true;
        return 0;
    }
    std::memcpy(k->data + k->position, buffer, count);
    k->position += count;
    // size is the furthest byte written, so seeking back to patch a header does not shorten the
    // output.
    if (k->position > k->size) k->size = k->position;
    return static_cast<int32_t>(count);
}
int32_t ZUNTGA_CALL sinkRead(HostStream*, void*, uint32_t) { return 0; }
int32_t ZUNTGA_CALL sinkSeek(HostStream* s, int32_t offset, int32_t origin) {
    BufferSink* k = reinterpret_cast<BufferSink*>(s);
    // The result is clamped to 0..size: at position 40 of 100 written bytes, +80 from the current
    // position gives 100. Any other origin ignores the offset and stays put.
    int64_t target = (origin == SeekFromCurrent ? int64_t(k->position) : 0) + offset;
    if (origin != SeekFromStart && origin != SeekFromCurrent) target = int64_t(k->position);
    if (target < 0) target = 0;
    if (uint64_t(target) > k->size) target = int64_t(k->size);
    k->position = size_t(target);
    return static_cast<int32_t>(target);
}
}  // namespace

BufferSink::BufferSink() : base{&sinkRead, &sinkWrite, &sinkSeek} {}

// The buffer is borrowed and must outlive its use here. Before the first reset the capacity is 0,
// so any non-empty write fails.
void BufferSink::reset(uint8_t* buffer, size_t bytes) {
    data = buffer;
    capacity = bytes;
    clear();
}

// ---- the load-and-store-only loop ---------------------------------------------------

namespace {

using namespace zunbench;

// Per step `In` loads and `Out` stores of one vector: the row's bytes in the same
// proportion as the pixels' bytes, each stored value one of the loaded ones.
#define ZUNBENCH_MOVE_LOOP(V, LOAD, STORE, KEEP)                           \
  constexpr uint32_t kBytes = sizeof(V);                                   \
  uint32_t i = 0;                                                          \
  for (; i + kBytes <= pixels; i += kBytes) {                              \
    V v[In > Out ? In : Out];                                              \
    for (uint32_t k = 0; k < In; ++k) {                                    \
      v[k] = LOAD(src + k * kBytes);                                       \
      KEEP(v[k]);                                                          \
    }                                                                      \
    for (uint32_t k = 0; k < Out; ++k) STORE(dst + k * kBytes, v[k % In]); \
    src += In * kBytes;                                                    \
    dst += Out * kBytes;                                                   \
  }                                                                        \
  tailMove(dst, src, pixels - i, In, Out);

// The last pixels (fewer than a vector's count), byte by byte.
void tailMove(uint8_t* dst, const uint8_t* src, uint32_t pixels, uint32_t in, uint32_t out) {
    // Five pixels from 3 to 4 bytes copy 15 bytes, then bytes 15 to 19 repeat src[0] to src[4].
    // With no pixels left the loop is not entered, so the modulus is never 0.
    const uint32_t bytes = pixels * (in < out ? in : out);
    std::memcpy(dst, src, bytes);
    for (uint32_t b = bytes; b < pixels * out; ++b) dst[b] = src[b % (pixels * in)];
}

// A step covers as many pixels as a vector has bytes. From 3 to 2 bytes with 8-byte words, 20
// pixels take two steps of 24 bytes in and 16 out, leaving 4 for tailMove.
template <uint32_t In, uint32_t Out>
void moveWords(uint8_t* dst, const uint8_t* src,
               uint32_t pixels){ZUNBENCH_MOVE_LOOP(uint64_t, loadWord, storeWord, keepWord)}
#if ZUNTGA_X86_KERNELS
ZUNTGA_TARGET_BEGIN("sse2") template <uint32_t In, uint32_t Out>
__attribute__((noinline)) void moveSse2(uint8_t* dst, const uint8_t* src, uint32_t pixels){
    ZUNBENCH_MOVE_LOOP(__m128i, load16, store16, keep16)} ZUNTGA_TARGET_END

    ZUNTGA_TARGET_BEGIN("avx2") template <uint32_t In, uint32_t Out>
    __attribute__((noinline)) void moveAvx2(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    // The upper register halves are cleared afterwards, because leaving them dirty can slow SSE
    // code that runs next.
    ZUNBENCH_MOVE_LOOP(__m256i, load32, store32, keep32)
    _mm256_zeroupper();
}
ZUNTGA_TARGET_END

ZUNTGA_TARGET_BEGIN("avx512f")
template <uint32_t In, uint32_t Out>
__attribute__((noinline)) void moveAvx512(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    ZUNBENCH_MOVE_LOOP(__m512i, load64, store64, keep64)
    _mm256_zeroupper();
}
ZUNTGA_TARGET_END
#endif
#undef ZUNBENCH_MOVE_LOOP

template <uint32_t In, uint32_t Out>
void moveRow(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
#if ZUNTGA_X86_KERNELS
    // The widest moves the CPU has (and the operating system saves: GCC's check reads XCR0).
    if (__builtin_cpu_supports("avx512f")) return moveAvx512<In, Out>(dst, src, pixels);
    // Tested from widest to narrowest, as a CPU with AVX2 also reports SSE2 and would otherwise
    // stop at the narrower loop.
    if (__builtin_cpu_supports("avx2")) return moveAvx2<In, Out>(dst, src, pixels);
    if (__builtin_cpu_supports("sse2")) return moveSse2<In, Out>(dst, src, pixels);
#endif
    moveWords<In, Out>(dst, src, pixels);
}

}  // namespace

// The loops take the byte counts as template arguments, so each pair needs its own case. The key
// is unique while outBytes is below 8: 3 to 4 gives 28. Other pairs go wholly through tailMove.
// The rows must not overlap, since memcpy moves the tail.
void loadStoreRow(uint8_t* dst, const uint8_t* src, uint32_t pixels, uint32_t inBytes, uint32_t outBytes) {
    switch (inBytes * 8 + outBytes) {
        case 1 * 8 + 1: return moveRow<1, 1>(dst, src, pixels);
        case 3 * 8 + 2: return moveRow<3, 2>(dst, src, pixels);
        case 3 * 8 + 3: return moveRow<3, 3>(dst, src, pixels);
        case 3 * 8 + 4: return moveRow<3, 4>(dst, src, pixels);
        default: tailMove(dst, src, pixels, inBytes, outBytes);
    }
}

}  // namespace zunbench
