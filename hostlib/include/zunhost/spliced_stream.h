// A read-only host stream over two pieces of memory read as one: a head of bytes the stream
// holds (a rewritten header, say) and then a slice of bytes the caller keeps alive. A band of
// a file's rows is read through one, its own header in front of the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zunTga.h"

namespace zunhost {

class SplicedStream {
public:
    SplicedStream(std::vector<uint8_t> head, const uint8_t* tail, size_t tailSize);
    SplicedStream(const SplicedStream&) = delete;
    SplicedStream& operator=(const SplicedStream&) = delete;

    HostStream* host() { return &adapter_.base; }

    size_t size() const { return head_.size() + tailSize_; }
    size_t headSize() const { return head_.size(); }
    size_t position() const;
    // True once a read delivered fewer bytes than asked.
    bool shortRead() const { return shortRead_; }

private:
    // What the module is given, with the piece being read and where in it beside it: a read
    // within the piece takes the short path and reaches nothing else.
    struct Adapter {
        HostStream base;
        SplicedStream* owner;
        const uint8_t* at;
        const uint8_t* end;
    };
    static int32_t readThunk(HostStream* s, void* buffer, uint32_t count);
    static int32_t writeThunk(HostStream* s, const void* buffer, uint32_t count);
    static int32_t seekThunk(HostStream* s, int32_t offset, int32_t origin);
    int32_t readAcross(uint8_t* buffer, uint32_t count);
    void moveTo(size_t position);

    Adapter adapter_{};
    std::vector<uint8_t> head_;
    const uint8_t* tail_;
    size_t tailSize_;
    bool inTail_ = false;
    bool shortRead_ = false;
};

}  // namespace zunhost
