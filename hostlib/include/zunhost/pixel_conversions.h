// The pixel conversions every host of the project makes between what the module delivers and
// what users see, header-only so that the tool, the Python package and the fuzz targets share
// one copy and link nothing more for it: host pixel order (blue, green, red) to red, green,
// blue and back, rows stored right to left mirrored, and 5-bit channels at full range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zunhost {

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

// Mirrors a row of `width` pixels of `bytesPerPixel` bytes in place (a row the file stores right
// to left, shown left to right as other readers show it).
inline void mirrorRow(uint8_t* row, size_t width, size_t bytesPerPixel) {
    if (width < 2) return;
    uint8_t* l = row;
    uint8_t* r = row + (width - 1) * bytesPerPixel;
    uint8_t t[4];
    for (; l < r; l += bytesPerPixel, r -= bytesPerPixel) {
        std::memcpy(t, l, bytesPerPixel);
        std::memcpy(l, r, bytesPerPixel);
        std::memcpy(r, t, bytesPerPixel);
    }
}

// A channel the module widened from 5 bits by 8 (31 became 248) at the full 8-bit range, as
// other readers show it: v | v >> 5, which is (c << 3) | (c >> 2) for the 5-bit value c.
inline uint8_t fullRangeOfFiveBit(uint8_t v) { return static_cast<uint8_t>(v | (v >> 5)); }

// The same over `size` bytes of RGB (`channels` 3) or RGBA (4, the alpha bytes left) samples.
inline void scaleFiveBitSamples(uint8_t* p, size_t size, size_t channels) {
    // Eight bytes at a time: in v >> 5 each byte's own top three bits land in its low three,
    // under bits of the byte above, which the mask drops (and, for RGBA, the alpha bytes).
    const bool rgb = channels == 3;
    const uint64_t mask = rgb ? 0x0707070707070707ull : 0x0007070700070707ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v |= (v >> 5) & mask;
        std::memcpy(p + i, &v, 8);
    }
    for (; i < size; ++i)
        if (rgb || i % 4 != 3) p[i] = fullRangeOfFiveBit(p[i]);
}

}  // namespace zunhost
