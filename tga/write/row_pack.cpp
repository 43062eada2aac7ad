/*
 * Turns blue, green, red host rows into 16- or 32-bit stored pixels one at a time, keeping no
 * state between calls; the fast variants also hand these loops the pixels left over at a row's
 * end.
 */
#include "tga/write/row_pack.h"

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"

namespace zuntga {

void PackRow16(uint8_t* destination, const uint8_t* source, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint8_t* pixel = source + static_cast<uint64_t>(i) * kHostRgbBytes;
        const uint32_t blue = pixel[0];
        const uint32_t green = pixel[1];
        const uint32_t red = pixel[2];
        // Blue 255, green 128, red 8 give 0x001F | 0x0200 | 0x0400 = 0x061F, stored as bytes 1F
        // 06.
        const uint32_t word = ((red & kChannelTop5Mask) << kPackRedShift) |
                              ((green & kChannelTop5Mask) << kPackGreenShift) | (blue >> kPackBlueShift);
        storeLe16(destination + static_cast<uint64_t>(i) * kPixelBytes16, word);
    }
}

void ExpandRow32(uint8_t* destination, const uint8_t* source, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint8_t* pixel = source + static_cast<uint64_t>(i) * kHostRgbBytes;
        uint8_t* out = destination + static_cast<uint64_t>(i) * kPixelBytes32;
        out[0] = pixel[0];
        out[1] = pixel[1];
        out[2] = pixel[2];
        out[3] = kOpaqueAlpha;
    }
}

}  // namespace zuntga
