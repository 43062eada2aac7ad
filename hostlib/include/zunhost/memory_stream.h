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
    size_t position() const { return static_cast<size_t>(adapter_.at - base()); }

    // True once a read delivered fewer bytes than asked.
    bool shortRead() const { return adapter_.shortRead; }

    // Traffic counters.
    uint64_t readCalls() const { return adapter_.readCalls; }
    uint64_t writeCalls() const { return writeCalls_; }
    uint64_t seekCalls() const { return seekCalls_; }

    // Every seek then returns -1 and leaves the position.
    void setFailSeeks(bool fail) { failSeeks_ = fail; }
    // Rewind for reuse (benchmarks): position 0, counters and short-read flag cleared.
    void rewind();
    // Drop what was written (a writable stream only).
    void clear();

private:
    // What the module is given, with what a read touches beside it, so that a read reaches
    // its cursor without going through the owner: the read cursor and the end of the bytes (a
    // read of at most what lies between them, by far the most frequent call, touches nothing
    // else but its counter).
    struct Adapter {
        HostStream base;
        MemoryStream* owner;
        const uint8_t* at;
        const uint8_t* end;
        uint64_t readCalls;
        bool shortRead;
    };

    static int32_t readThunk(HostStream* s, void* buffer, uint32_t count);
    static int32_t writeThunk(HostStream* s, const void* buffer, uint32_t count);
    static int32_t seekThunk(HostStream* s, int32_t offset, int32_t origin);
    void bind();
    // The bytes read from: the view's, or those owned.
    const uint8_t* base() const { return data_ != nullptr ? data_ : store_; }
    // Puts the read cursor at `position` of the bytes as they now lie.
    void moveTo(size_t position);

    Adapter adapter_{};
    // Make room for `needed` bytes in store_, growing geometrically, without clearing;
    // false when the memory is not there.
    bool reserve(size_t needed);

    uint8_t* store_ = nullptr;  // owned bytes (malloc'd); grows without being cleared first
    size_t capacity_ = 0;
    mutable std::vector<uint8_t> snapshot_;  // bytes() as a vector, made when asked for
    mutable bool snapshotStale_ = false;
    const uint8_t* data_ = nullptr;  // view data, or null for owned
    size_t size_ = 0;
    bool readOnly_ = false;
    bool failSeeks_ = false;
    uint64_t writeCalls_ = 0;
    uint64_t seekCalls_ = 0;
};

}  // namespace zunhost
