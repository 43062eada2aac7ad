#include "zunhost/memory_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "hostlib/source/seek_clamp.h"
#include "hostlib/source/stream_copy.h"

namespace zunhost {

namespace {
constexpr size_t kSmallCopy = 8;
constexpr size_t kCopyPiece = 1024;

// Large copies go in pieces: the C library switches to a string-move instruction for
// long copies, and on some processors that runs several times slower when source and
// destination are misaligned to each other, as file rows after an 18-byte header are.
void copyBytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (n <= kSmallCopy) {
        // Packet headers and single pixels: a call into the C library costs more than the copy.
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
        return;
    }
    while (n > kCopyPiece) {
        std::memcpy(to, from, kCopyPiece);
        to += kCopyPiece;
        from += kCopyPiece;
        n -= kCopyPiece;
    }
    std::memcpy(to, from, n);
}
}  // namespace

int32_t readLong(const uint8_t** at, const uint8_t* end, bool* shortRead, uint8_t* buffer, uint32_t count) {
    if (count > static_cast<size_t>(end - *at)) {
        count = static_cast<uint32_t>(end - *at);
        *shortRead = true;
    }
    if (count <= kShortRead)
        copyShortRead(buffer, *at, count);
    else
        std::memcpy(buffer, *at, count);
    *at += count;
    return static_cast<int32_t>(count);
}

MemoryStream::MemoryStream() {
    bind();
    moveTo(0);
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) {
    if (!reserve(bytes.size())) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(store_, bytes.data(), bytes.size());
    size_ = bytes.size();
    snapshot_ = std::move(bytes);
    bind();
    moveTo(0);
}

MemoryStream::~MemoryStream() { std::free(store_); }

MemoryStream MemoryStream::view(const uint8_t* data, size_t size) {
    MemoryStream s;
    s.data_ = data;
    s.size_ = size;
    s.readOnly_ = true;
    s.moveTo(0);
    return s;
}

MemoryStream::MemoryStream(MemoryStream&& other) noexcept { *this = std::move(other); }

MemoryStream& MemoryStream::operator=(MemoryStream&& other) noexcept {
    if (this == &other) return *this;
    std::free(store_);
    store_ = other.store_;
    capacity_ = other.capacity_;
    other.store_ = nullptr;
    other.capacity_ = 0;
    snapshot_ = std::move(other.snapshot_);
    snapshotStale_ = other.snapshotStale_;
    data_ = other.data_;
    size_ = other.size_;
    other.size_ = 0;
    const size_t position = static_cast<size_t>(other.adapter_.at - (data_ != nullptr ? data_ : store_));
    readOnly_ = other.readOnly_;
    adapter_.shortRead = other.adapter_.shortRead;
    failSeeks_ = other.failSeeks_;
    adapter_.readCalls = other.adapter_.readCalls;
    writeCalls_ = other.writeCalls_;
    seekCalls_ = other.seekCalls_;
    bind();
    moveTo(position);
    other.moveTo(0);
    return *this;
}

const std::vector<uint8_t>& MemoryStream::bytes() const {
    if (snapshotStale_) {
        snapshot_.assign(store_, store_ + size_);
        snapshotStale_ = false;
    }
    return snapshot_;
}

bool MemoryStream::reserve(size_t needed) {
    if (needed <= capacity_) return true;
    size_t grown = capacity_ < 4096 ? 4096 : capacity_;
    while (grown < needed) grown *= 2;
    void* p = std::realloc(store_, grown);
    if (p == nullptr) return false;
    store_ = static_cast<uint8_t*>(p);
    capacity_ = grown;
    return true;
}

void MemoryStream::bind() {
    adapter_.base.read = &MemoryStream::readThunk;
    adapter_.base.write = &MemoryStream::writeThunk;
    adapter_.base.seek = &MemoryStream::seekThunk;
    adapter_.owner = this;
}

void MemoryStream::moveTo(size_t position) {
    adapter_.at = base() + position;
    adapter_.end = base() + size_;
}

void MemoryStream::rewind() {
    moveTo(0);
    adapter_.shortRead = false;
    adapter_.readCalls = writeCalls_ = seekCalls_ = 0;
}

void MemoryStream::clear() {
    size_ = 0;
    moveTo(0);
    snapshotStale_ = true;
    rewind();
}

int32_t MemoryStream::readThunk(HostStream* s, void* buffer, uint32_t count) {
    Adapter& m = *reinterpret_cast<Adapter*>(s);
    ++m.readCalls;
    // The least work a read can do and still be right for every size (bench/stream_calls.cpp
    // times the others tried): a cursor compared with the end, and up to four bytes (packet
    // headers and single pixels, by far the most frequent reads) copied one by one, where a
    // call into the C library costs more than the copy. Longer reads go on in a function of
    // their own, so that this path saves no registers.
    const uint8_t* const at = m.at;
    if (count <= kShortRead && count <= static_cast<size_t>(m.end - at)) {
        copyShortRead(static_cast<uint8_t*>(buffer), at, count);
        m.at = at + count;
        return static_cast<int32_t>(count);
    }
    return readLong(&m.at, m.end, &m.shortRead, static_cast<uint8_t*>(buffer), count);
}

int32_t MemoryStream::writeThunk(HostStream* s, const void* buffer, uint32_t count) {
    MemoryStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    ++m.writeCalls_;
    if (m.readOnly_) return 0;
    const size_t position = m.position();
    const size_t end = position + count;
    // The module is called from a host and must never see an exception: no room is a
    // failed write, reported in the result like a full disk.
    if (!m.reserve(end)) return 0;
    copyBytes(m.store_ + position, static_cast<const uint8_t*>(buffer), count);
    if (end > m.size_) m.size_ = end;
    m.moveTo(end);
    m.snapshotStale_ = true;
    return static_cast<int32_t>(count);
}

int32_t MemoryStream::seekThunk(HostStream* s, int32_t offset, int32_t origin) {
    MemoryStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    ++m.seekCalls_;
    if (m.failSeeks_) return -1;
    const size_t position = clampSeek(m.position(), m.size_, offset, origin);
    m.moveTo(position);
    return seekResult(position);
}

}  // namespace zunhost
