// Host pixel order (blue, green, red) to the tools' (red, green, blue) and back, header-only:
// the decode path shared with the fuzz targets links nothing more for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zuntool {

// Copies `pixels` pixels of 3 or 4 bytes from `from` to `to` with the first and third byte of
// each exchanged; `to` may be `from` (in place, a plain swap of two bytes is as fast).
inline void copySwappingRedBlue(uint8_t* to, const uint8_t* from, size_t pixels, size_t bytesPerPixel) {
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four 3-byte pixels at a time, in a word of eight bytes and one of four, or one 4-byte
    // pixel in a word: each word is read before any is stored, and no store overlaps the next
    // read (which would stall it when `to` is `from`).
    if (bytesPerPixel == 3) {
        for (; i + 4 <= pixels; i += 4) {
            uint64_t a;
            uint32_t b;
            std::memcpy(&a, from + 3 * i, 8);
            std::memcpy(&b, from + 3 * i + 8, 4);
            const uint64_t a2 = (a & 0xFF0000FF0000FF00ull) | ((a >> 16) & 0x00000000FF0000FFull) |
                                ((a << 16) & 0x0000FF0000FF0000ull) | (uint64_t{b & 0xFFu} << 48);
            const uint32_t b2 = (b & 0x00FF0000u) | static_cast<uint32_t>((a >> 48) & 0xFFu) | ((b >> 16) & 0xFF00u) |
                                ((b << 16) & 0xFF000000u);
            std::memcpy(to + 3 * i, &a2, 8);
            std::memcpy(to + 3 * i + 8, &b2, 4);
        }
    } else {
        for (; i < pixels; ++i) {
            uint32_t v;
            std::memcpy(&v, from + 4 * i, 4);
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(to + 4 * i, &v, 4);
        }
    }
#endif
    for (; i < pixels; ++i) {
        const uint8_t* p = from + i * bytesPerPixel;
        uint8_t* q = to + i * bytesPerPixel;
        const uint8_t first = p[0], third = p[2];
        q[1] = p[1];
        q[0] = third;
        q[2] = first;
        if (bytesPerPixel == 4) q[3] = p[3];
    }
}

}  // namespace zuntool
