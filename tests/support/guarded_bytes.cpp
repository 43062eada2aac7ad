/*
 * Places a byte buffer between two inaccessible pages, so that an access running over the guarded
 * end faults at once. The constructor maps whole pages, closes the first and the last, and sets
 * the data against one of them. A system call that fails on the way aborts the process, and the
 * destructor gives the whole mapping back.
 */
#include "tests/support/guarded_bytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

namespace zuntest {

namespace {

size_t pageBytes() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "guarded buffer: %s failed\n", what);
    std::abort();
}

uint8_t* mapReadWrite(size_t bytes) {
#ifdef _WIN32
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) fail("VirtualAlloc");
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fail("mmap");
#endif
    return static_cast<uint8_t*>(p);
}

void makeInaccessible(uint8_t* page, size_t bytes) {
#ifdef _WIN32
    DWORD old = 0;
    if (!VirtualProtect(page, bytes, PAGE_NOACCESS, &old)) fail("VirtualProtect");
#else
    if (mprotect(page, bytes, PROT_NONE) != 0) fail("mprotect");
#endif
}

}  // namespace

// The mapping: a guard page, the pages that hold the buffer, a guard page.
GuardedBytes::GuardedBytes(size_t size, uint8_t fill, Edge edge) : size_(size) {
    const size_t page = pageBytes();
    // Protection works on whole pages, so the size is rounded up: with 4096-byte pages, 1 gives
    // 4096 and 4097 gives 8192, while 0 leaves the guards adjacent.
    const size_t inner = (size + page - 1) / page * page;
    mappingBytes_ = inner + 2 * page;
    mapping_ = mapReadWrite(mappingBytes_);
    makeInaccessible(mapping_, page);
    makeInaccessible(mapping_ + page + inner, page);
    // Ending flush with the upper guard can leave the start unaligned.
    data_ = edge == Edge::End ? mapping_ + page + inner - size : mapping_ + page;
    if (size != 0) std::memset(data_, fill, size);
}

GuardedBytes::GuardedBytes(const std::vector<uint8_t>& bytes, Edge edge) : GuardedBytes(bytes.size(), 0, edge) {
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

GuardedBytes::~GuardedBytes() {
#ifdef _WIN32
    // MEM_RELEASE requires the base address and a size of zero.
    VirtualFree(mapping_, 0, MEM_RELEASE);
#else
    munmap(mapping_, mappingBytes_);
#endif
}

}  // namespace zuntest
