#include "tools/hostlib/memory_stream.h"

#include <cstring>
#include <utility>

#include "tools/hostlib/seek_clamp.h"

namespace zunhost {

MemoryStream::MemoryStream() { bind(); }

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : owned_(std::move(bytes)) {
    size_ = owned_.size();
    bind();
}

MemoryStream MemoryStream::view(const uint8_t* data, size_t size) {
    MemoryStream s;
    s.data_ = data;
    s.size_ = size;
    s.readOnly_ = true;
    return s;
}

MemoryStream::MemoryStream(MemoryStream&& other) noexcept { *this = std::move(other); }

MemoryStream& MemoryStream::operator=(MemoryStream&& other) noexcept {
    owned_ = std::move(other.owned_);
    data_ = other.data_;
    size_ = other.size_;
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
    owned_.clear();
    size_ = 0;
    rewind();
}

int32_t MemoryStream::readThunk(HostStream* s, void* buffer, uint32_t count) {
    MemoryStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    ++m.readCalls_;
    const uint8_t* base = m.data_ != nullptr ? m.data_ : m.owned_.data();
    const size_t left = m.size_ - m.position_;
    const size_t n = count < left ? count : left;
    if (n != 0) std::memcpy(buffer, base + m.position_, n);
    m.position_ += n;
    if (n < count) m.shortRead_ = true;
    return static_cast<int32_t>(n);
}

int32_t MemoryStream::writeThunk(HostStream* s, const void* buffer, uint32_t count) {
    MemoryStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    ++m.writeCalls_;
    if (m.readOnly_) return 0;
    const size_t end = m.position_ + count;
    if (end > m.owned_.size()) m.owned_.resize(end);
    if (count != 0) std::memcpy(m.owned_.data() + m.position_, buffer, count);
    m.position_ = end;
    if (end > m.size_) m.size_ = end;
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
