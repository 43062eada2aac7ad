// Word-at-a-time access for the fast row loops: unaligned loads and stores of whole
// words in the machine's own byte order (little-endian on every target that builds
// the fast loops), bit scans and small copies. The plain reference loops never need these.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(_MSC_VER) && !defined(__clang__)
#  include <intrin.h>
#endif

namespace zuntga {

inline uint32_t loadWord32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t loadWord64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeWord16(uint8_t* p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, sizeof w);
}

inline void storeWord32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

inline void storeWord64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Position of the lowest set bit of v, which must not be 0.
inline uint32_t lowestSetBit(uint32_t v) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, v);
    return static_cast<uint32_t>(index);
#else
    return static_cast<uint32_t>(__builtin_ctz(v));
#endif
}

// Position of the lowest set bit of v, which must not be 0.
// On 32-bit targets the 64-bit builtin may become a call into the compiler's runtime
// library (a DLL of its own on Windows), so there the two halves are tested in turn.
inline uint32_t lowestSetBit64(uint64_t v) {
#if !(defined(__x86_64__) || defined(__aarch64__)) || (defined(_MSC_VER) && !defined(__clang__))
    constexpr uint32_t kHalf = 32;
    const uint32_t low = static_cast<uint32_t>(v);
    return low != 0 ? lowestSetBit(low) : kHalf + lowestSetBit(static_cast<uint32_t>(v >> kHalf));
#else
    return static_cast<uint32_t>(__builtin_ctzll(v));
#endif
}

// Copies n bytes (n below 32) without a library call: overlapping word moves.
inline void copySmall(uint8_t* dst, const uint8_t* src, uint32_t n) {
    constexpr uint32_t kWord64 = 8, kWord32 = 4, kTwoWords64 = 16;
    if (n >= kTwoWords64) {
        storeWord64(dst, loadWord64(src));
        storeWord64(dst + kWord64, loadWord64(src + kWord64));
        const uint64_t a = loadWord64(src + n - kTwoWords64);
        const uint64_t b = loadWord64(src + n - kWord64);
        storeWord64(dst + n - kTwoWords64, a);
        storeWord64(dst + n - kWord64, b);
    } else if (n >= kWord64) {
        const uint64_t a = loadWord64(src);
        const uint64_t b = loadWord64(src + n - kWord64);
        storeWord64(dst, a);
        storeWord64(dst + n - kWord64, b);
    } else if (n >= kWord32) {
        const uint32_t a = loadWord32(src);
        const uint32_t b = loadWord32(src + n - kWord32);
        storeWord32(dst, a);
        storeWord32(dst + n - kWord32, b);
    } else {
        for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// Copies n bytes of any size: small ones inline, larger ones with the library's copy.
inline void copyBytes(uint8_t* dst, const uint8_t* src, uint32_t n) {
    constexpr uint32_t kInlineLimit = 32;
    if (n < kInlineLimit)
        copySmall(dst, src, n);
    else
        std::memcpy(dst, src, n);
}

}  // namespace zuntga
