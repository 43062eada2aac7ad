// The plain reference loops of the row kernels: one pixel at a time, portable C++.
#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"
#include "tga/kernels/pixel_convert.h"
#include "tga/kernels/row_kernels.h"

namespace zuntga {

// Also finishes the rows of the SSE2, SSSE3 and word variants, which pass their advanced pointers
// and the pixels left over; a count of zero writes nothing.
void Widen16Row_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        widenPixel16(dst, src);
        src += kPixelBytes16;
        dst += kHostRgbBytes;
    }
}

void DropFourthByteRow_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        dropPixel32(dst, src);
        src += kPixelBytes32;
        dst += kHostRgbBytes;
    }
}

// Works for any pixel size, so the SSE2 and word fills hand over sizes other than 1 to 4 bytes.
void FillRepeat_C(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    for (uint32_t i = 0; i < copies; ++i) {
        for (uint32_t b = 0; b < pixelBytes; ++b) dst[b] = pixel[b];
        dst += pixelBytes;
    }
}

void PackRow16_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        const uint32_t blue = src[0];
        const uint32_t green = src[1];
        const uint32_t red = src[2];
        // Masking before the shift keeps a channel's low three bits out of the field below; blue's
        // fall off in its right shift. Red FF, green 80, blue 08 give 7C00 | 0200 | 0001 = 7E01.
        const uint32_t word = ((red & kChannelTop5Mask) << kPackRedShift) |
                              ((green & kChannelTop5Mask) << kPackGreenShift) | (blue >> kPackBlueShift);
        storeLe16(dst, word);
        src += kHostRgbBytes;
        dst += kPixelBytes16;
    }
}

// Reads exactly three bytes a pixel, so it can take the row's end, where a wider load would
// overrun.
void ExpandRow32_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = kOpaqueAlpha;
        src += kHostRgbBytes;
        dst += kPixelBytes32;
    }
}

}  // namespace zuntga
