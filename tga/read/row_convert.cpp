#include "tga/read/row_convert.h"

namespace zuntga {

namespace {
// Where each channel sits once the 16-bit word is shifted so that the channel's
// five bits land in the top of a byte (c becomes c * 8, low three bits clear).
constexpr uint32_t kBlueUpShift = 3;
constexpr uint32_t kGreenDownShift = 2;
constexpr uint32_t kRedDownShift = 7;
constexpr uint32_t kByteMask = 0xFF;
constexpr uint32_t kTopFiveBitsMask = 0xF8;
constexpr uint32_t kWordBytes = 2;
constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kStoredPixelBytes32 = 4;
}  // namespace

void widen16RowPlain(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        const uint32_t v = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << kBitsPerByte);
        dst[0] = static_cast<uint8_t>((v << kBlueUpShift) & kByteMask);
        dst[1] = static_cast<uint8_t>((v >> kGreenDownShift) & kTopFiveBitsMask);
        dst[2] = static_cast<uint8_t>((v >> kRedDownShift) & kTopFiveBitsMask);
        src += kWordBytes;
        dst += kDeliveredRgbBytes;
    }
}

void dropFourthByteRowPlain(const uint8_t* src, uint8_t* dst, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        src += kStoredPixelBytes32;
        dst += kDeliveredRgbBytes;
    }
}

void fillRepeatPlain(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    for (uint32_t i = 0; i < copies; ++i) {
        for (uint32_t b = 0; b < pixelBytes; ++b) dst[b] = pixel[b];
        dst += pixelBytes;
    }
}

}  // namespace zuntga
