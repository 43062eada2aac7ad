// Byte buffers that touch an inaccessible page, so that a loop reading or writing one
// byte past its row (or before it) faults at once, in any build, sanitizers or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuntest {

class GuardedBytes {
public:
    // Which end of the buffer touches a guard page; the other end lies inside the
    // mapping. Both ends are guarded pages away, so either placement faults on a
    // stray access that leaves the mapping.
    enum class Edge { End, Start };

    // `size` bytes (0 allowed) filled with `fill`.
    explicit GuardedBytes(size_t size, uint8_t fill = 0, Edge edge = Edge::End);
    // A copy of `bytes`.
    explicit GuardedBytes(const std::vector<uint8_t>& bytes, Edge edge = Edge::End);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }

private:
    uint8_t* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zuntest
