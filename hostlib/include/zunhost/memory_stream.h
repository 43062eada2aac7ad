// A host stream over bytes in memory, for tests, tools and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zunTga.h"

namespace zunhost {

class MemoryStream {
public:
    // An empty stream that grows as it is written.
    MemoryStream();
    // A stream over a copy of `bytes`.
    explicit MemoryStream(std::vector<uint8_t> bytes);
    // A read-only stream over bytes the caller keeps alive; nothing is copied.
    static MemoryStream view(const uint8_t* data, size_t size);

    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    MemoryStream(MemoryStream&& other) noexcept;
    MemoryStream& operator=(MemoryStream&& other) noexcept;

    HostStream* host() { return &adapter_.base; }

    // The bytes written (or given). Not valid for a view. The reference stays valid
    // until the next write, clear() or move.
    const std::vector<uint8_t>& bytes() const;
    size_t size() const { return size_; }
    size_t position() const { return position_; }

    // True once a read delivered fewer bytes than asked.
    bool shortRead() const { return shortRead_; }

    // Traffic counters.
    uint64_t readCalls() const { return readCalls_; }
    uint64_t writeCalls() const { return writeCalls_; }
    uint64_t seekCalls() const { return seekCalls_; }

    // Every seek then returns -1 and leaves the position.
    void setFailSeeks(bool fail) { failSeeks_ = fail; }
    // Rewind for reuse (benchmarks): position 0, counters and short-read flag cleared.
    void rewind();
    // Drop what was written (a writable stream only).
    void clear();

private:
    struct Adapter {
        HostStream base;
        MemoryStream* owner;
    };

    static int32_t readThunk(HostStream* s, void* buffer, uint32_t count);
    static int32_t writeThunk(HostStream* s, const void* buffer, uint32_t count);
    static int32_t seekThunk(HostStream* s, int32_t offset, int32_t origin);
    void bind();

    Adapter adapter_;
    // Make room for `needed` bytes in store_, growing geometrically, without clearing;
    // false when the memory is not there.
    bool reserve(size_t needed);

    uint8_t* store_ = nullptr;  // owned bytes (malloc'd); grows without being cleared first
    size_t capacity_ = 0;
    mutable std::vector<uint8_t> snapshot_;  // bytes() as a vector, made when asked for
    mutable bool snapshotStale_ = false;
    const uint8_t* data_ = nullptr;  // view data, or null for owned
    size_t size_ = 0;
    size_t position_ = 0;
    bool readOnly_ = false;
    bool shortRead_ = false;
    bool failSeeks_ = false;
    uint64_t readCalls_ = 0;
    uint64_t writeCalls_ = 0;
    uint64_t seekCalls_ = 0;
};

}  // namespace zunhost
