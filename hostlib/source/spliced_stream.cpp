/*
 * Serves reads and seeks over two separate byte ranges, an owned head and a borrowed tail, as one
 * run of bytes. The adapter's cursor and end cover just the range being read and inTail_ says
 * which that is, so moveTo sets all three together. Reads of up to four bytes inside one range
 * finish in readThunk; the others go to readAcross, which can pass from head to tail. The tail is
 * not copied, so its memory must outlive the stream.
 */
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
    return inTail_ ? head_.size() + static_cast<size_t>(adapter_.at - tail_)
                   : static_cast<size_t>(adapter_.at - head_.data());
}

void SplicedStream::moveTo(size_t position) {
    // A position equal to the head's size belongs to the tail: with a head of 18 bytes, 18 gives
    // tail_ + 0. An empty head therefore starts in the tail.
    if (position < head_.size()) {
        inTail_ = false;
        adapter_.at = head_.data() + position;
        adapter_.end = head_.data() + head_.size();
    } else {
        inTail_ = true;
        adapter_.at = tail_ + (position - head_.size());
        adapter_.end = tail_ + tailSize_;
    }
}

int32_t SplicedStream::readThunk(HostStream* s, void* buffer, uint32_t count) {
    Adapter& a = *reinterpret_cast<Adapter*>(s);
    const uint8_t* const at = a.at;
    if (count <= kShortRead && count <= static_cast<size_t>(a.end - at)) {
        copyShortRead(static_cast<uint8_t*>(buffer), at, count);
        a.at = at + count;
        return static_cast<int32_t>(count);
    }
    return a.owner->readAcross(static_cast<uint8_t*>(buffer), count);
}

// A read that reaches past the piece being read: the rest of the head, then the tail.
int32_t SplicedStream::readAcross(uint8_t* buffer, uint32_t count) {
    size_t done = 0;
    for (;;) {
        // With 2 bytes left in the head and 6 asked for, the first pass copies 2, moveTo enters
        // the tail, and the second pass copies up to 4.
        const size_t n = std::min<size_t>(count - done, static_cast<size_t>(adapter_.end - adapter_.at));
        // tail_ can be null, and memcpy must not be given a null pointer even for zero bytes.
        if (n != 0) std::memcpy(buffer + done, adapter_.at, n);
        adapter_.at += n;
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
