#include "zunhost/spliced_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "hostlib/source/seek_clamp.h"
#include "hostlib/source/stream_copy.h"

namespace zunhost {

SplicedStream::SplicedStream(std::vector<uint8_t> head, const uint8_t* tail, size_t tailSize)
    : head_(std::move(head)), tail_(tail), tailSize_(tail != nullptr ? tailSize : 0) {
    adapter_.base.read = &SplicedStream::readThunk;
    adapter_.base.write = &SplicedStream::writeThunk;
    adapter_.base.seek = &SplicedStream::seekThunk;
    adapter_.owner = this;
    moveTo(0);
}

size_t SplicedStream::position() const {
    return inTail_ ? head_.size() + static_cast<size_t>(at_ - tail_) : static_cast<size_t>(at_ - head_.data());
}

void SplicedStream::moveTo(size_t position) {
    if (position < head_.size()) {
        inTail_ = false;
        at_ = head_.data() + position;
        end_ = head_.data() + head_.size();
    } else {
        inTail_ = true;
        at_ = tail_ + (position - head_.size());
        end_ = tail_ + tailSize_;
    }
}

int32_t SplicedStream::readThunk(HostStream* s, void* buffer, uint32_t count) {
    SplicedStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    if (count <= static_cast<size_t>(m.end_ - m.at_)) {
        copyStreamBytes(static_cast<uint8_t*>(buffer), m.at_, count);
        m.at_ += count;
        return static_cast<int32_t>(count);
    }
    return m.readAcross(static_cast<uint8_t*>(buffer), count);
}

// A read that reaches past the piece being read: the rest of the head, then the tail.
int32_t SplicedStream::readAcross(uint8_t* buffer, uint32_t count) {
    size_t done = 0;
    for (;;) {
        const size_t n = std::min<size_t>(count - done, static_cast<size_t>(end_ - at_));
        if (n != 0) std::memcpy(buffer + done, at_, n);
        at_ += n;
        done += n;
        if (done == count || inTail_) break;
        moveTo(head_.size());
    }
    if (done < count) shortRead_ = true;
    return static_cast<int32_t>(done);
}

int32_t SplicedStream::writeThunk(HostStream*, const void*, uint32_t) { return 0; }

int32_t SplicedStream::seekThunk(HostStream* s, int32_t offset, int32_t origin) {
    SplicedStream& m = *reinterpret_cast<Adapter*>(s)->owner;
    const size_t to = clampSeek(m.position(), m.size(), offset, origin);
    m.moveTo(to);
    return seekResult(to);
}

}  // namespace zunhost
