// What one file may take of this build's memory. Every size is computed in 64 bits and
// checked against these before anything is obtained, so that no size is ever cut to fit a
// 32-bit size_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace zunhost {

// The most that one file's peak may be on this build: everything it needs together must fit
// in a size_t, so that no sum or product of its sizes wraps. On a 64-bit build this is never
// the limit that applies.
constexpr uint64_t kAddressableBytes = static_cast<uint64_t>(SIZE_MAX);

// True on a build whose addresses are 32 bits wide.
constexpr bool kNarrowAddresses = sizeof(void*) < 8;

// The default of --max-memory: 4 GiB; 1.5 GiB on a 32-bit build, whose process has 2 to 4 GiB
// of address space in all (its code, libraries, stacks and the other threads' files included),
// so that a file at the default limit can still be had in one piece.
constexpr uint64_t kDefaultMaxMemory = kNarrowAddresses ? uint64_t{3} << 29 : uint64_t{4} << 30;

// The largest file the tool maps into memory: any on a 64-bit build; 512 MiB on a 32-bit one,
// whose address space must keep room for the image beside the mapping. A larger file is read
// where it lies, a stream call at a time (the streams' positions are 32-bit: past 2 GiB the
// reads go on, sequentially).
constexpr uint64_t kLargestMapping = kNarrowAddresses ? uint64_t{1} << 29 : UINT64_MAX;

// The limit that applies to one file: --max-memory, or what this build addresses when that is less.
inline uint64_t usableMemory(uint64_t maxMemory) {
    return maxMemory < kAddressableBytes ? maxMemory : kAddressableBytes;
}

// True for the exceptions a failed allocation throws (the heap is exhausted, or a size is
// larger than a container can hold).
inline bool isAllocationFailure(const std::exception& e) {
    return dynamic_cast<const std::bad_alloc*>(&e) != nullptr || dynamic_cast<const std::length_error*>(&e) != nullptr;
}

// What a failed allocation says, for the line that names the file.
inline std::string allocationFailureMessage(const std::exception& e) {
    return isAllocationFailure(e) ? std::string("not enough memory (a block of memory could not be obtained)")
                                  : std::string("internal error: ") + e.what();
}

}  // namespace zunhost
