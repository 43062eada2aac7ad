// The benchmark's memory: buffers mapped by the benchmark itself (so it knows their
// pages, and a fresh one is memory not touched before), the sink every writer writes
// into, and the load-and-store-only loop the write floors move rows with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zunTga.h"

namespace zunbench {

// Whether the benchmark's buffers ask for 2 MiB pages (madvise MADV_HUGEPAGE) or keep
// the base pages (MADV_NOHUGEPAGE, so that the transparent huge page setting does not
// decide). Set once, before any buffer is made.
void setHugePages(bool on);
bool hugePages();

// An anonymous mapping of `size` bytes, not touched unless asked (pre-faulted: every
// page written once).
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(size_t size, bool prefault = true);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;
};

// What the pages of a buffer are, as the kernel reports them (/proc/self/smaps): the
// base page size and how much of the mapping is in huge pages.
std::string describePages(const Buffer& b);

// A write stream into a fixed buffer, the sink of the module, the peers and the write
// floors alike. Writes past the buffer fail (return 0) and are remembered.
struct BufferSink {
    HostStream base;  // first: a writer sees a HostStream
    uint8_t* data = nullptr;
    size_t capacity = 0, position = 0, size = 0;
    bool failed = false;

    BufferSink();
    void reset(uint8_t* buffer, size_t bytes);
    void clear() { position = size = 0, failed = false; }
    HostStream* host() { return &base; }
};

// The load-and-store-only loop: `pixels` pixels of `inBytes` bytes read from `src` and
// as many pixels of `outBytes` bytes stored at `dst`, the stored bytes copied from
// loaded ones with no conversion (the widest vector moves the CPU has).
void loadStoreRow(uint8_t* dst, const uint8_t* src, uint32_t pixels, uint32_t inBytes, uint32_t outBytes);

}  // namespace zunbench
