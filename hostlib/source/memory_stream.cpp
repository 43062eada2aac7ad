#include "zunhost/memory_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "hostlib/source/seek_clamp.h"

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

MemoryStream::MemoryStream() { bind(); }

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) {
    if (!reserve(bytes.size())) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(store_, bytes.data(), bytes.size());
    size_ = bytes.size();
    snapshot_ = std::move(bytes);
    bind();
}

MemoryStream::~MemoryStream() { std::free(store_); }

MemoryStream MemoryStream::view(const uint8_t* data, size_t size) {
    MemoryStream s;
    s.data_ = data;
    s.size_ = size;
    s.readOnly_ = true;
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
    position_ = other.position_;
    readOnly_ = other.readOnly_;
    shortRead_ = other.shortRead_;
    failSeeks_ = other.failSeeks_;
    readCalls_ = other.readCalls_;
    writeCalls_ = other.writeCalls_;
    seekCalls_ = other.seekCalls_;
    bind();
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

void MemoryStream::rewind() {
    position_ = 0;
    shortRead_ = false;
    readCalls_ = writeCalls_ = seekCalls_ = 0;
}

void MemoryStream::clear() {
    size_ = 0;
    snapshotStale_ = true;
    rewind();
}

int32_t MemoryStream::readThunk(HostStream* s, void* buffer, uint32_t count) {
    MemoryStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    ++m.readCalls_;
    const uint8_t* base = m.data_ != nullptr ? m.data_ : m.store_;
    const size_t left = m.size_ - m.position_;
    if (count - 1u < 4u && count <= left) {
        // Packet headers and single pixels, the most frequent reads by far: the bytes are
        // stored one by one, with no call at all.
        const uint8_t* from = base + m.position_;
        uint8_t* to = static_cast<uint8_t*>(buffer);
        to[0] = from[0];
        if (count > 1) {
            to[1] = from[1];
            if (count > 2) {
                to[2] = from[2];
                if (count > 3) to[3] = from[3];
            }
        }
        m.position_ += count;
        return static_cast<int32_t>(count);
    }
    const size_t n = count < left ? count : left;
    if (n <= kSmallCopy) {
        copyBytes(static_cast<uint8_t*>(buffer), base + m.position_, n);
    } else {
        std::memcpy(buffer, base + m.position_, n);
    }
    m.position_ += n;
    if (n < count) m.shortRead_ = true;
    return static_cast<int32_t>(n);
}

int32_t MemoryStream::writeThunk(HostStream* s, const void* buffer, uint32_t count) {
    MemoryStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    ++m.writeCalls_;
    if (m.readOnly_) return 0;
    const size_t end = m.position_ + count;
    // The module is called from a host and must never see an exception: no room is a
    // failed write, reported in the result like a full disk.
    if (!m.reserve(end)) return 0;
    copyBytes(m.store_ + m.position_, static_cast<const uint8_t*>(buffer), count);
    m.position_ = end;
    if (end > m.size_) m.size_ = end;
    m.snapshotStale_ = true;
    return static_cast<int32_t>(count);
}

int32_t MemoryStream::seekThunk(HostStream* s, int32_t offset, int32_t origin) {
    MemoryStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    ++m.seekCalls_;
    if (m.failSeeks_) return -1;
    m.position_ = clampSeek(m.position_, m.size_, offset, origin);
    return seekResult(m.position_);
}

}  // namespace zunhost
