// The word variant of the conversion kernels: general-purpose registers only, for x86
// CPUs without SSE2 (and every other little-endian target). Four pixels a step.
#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"
#include "tga/kernels/kernel_config.h"
#include "tga/kernels/kernel_variants.h"
#include "tga/kernels/word_access.h"

#if ZUNTGA_WORD_KERNELS
namespace zuntga {

namespace {

// A 16-bit word v becomes the three bytes (v << 3) & F8, (v >> 2) & F8, (v >> 7) & F8,
// that is, as one little-endian 24-bit value: blue in bits 0-7, green in 8-15, red in 16-23.
constexpr uint32_t kBlueShift24 = 3;   // bits 0-4 of v to bits 3-7
constexpr uint32_t kGreenShift24 = 6;  // bits 5-9 of v to bits 11-15
constexpr uint32_t kRedShift24 = 9;    // bits 10-14 of v to bits 19-23
constexpr uint32_t kBlueMask24 = 0xF8;
constexpr uint32_t kGreenMask24 = 0xF800;
constexpr uint32_t kRedMask24 = 0xF80000;

inline uint32_t widenWord(uint32_t v) {
    return ((v << kBlueShift24) & kBlueMask24) | ((v << kGreenShift24) & kGreenMask24) |
           ((v << kRedShift24) & kRedMask24);
}

// A host pixel read as a little-endian 32-bit value x holds blue in bits 0-7, green in
// 8-15 and red in 16-23; its 16-bit word takes the top five bits of each.
constexpr uint32_t kBlueDown = 3, kGreenDown = 6, kRedDown = 9;
constexpr uint32_t kBlueField = 0x001F, kGreenField = 0x03E0, kRedField = 0x7C00;
constexpr uint32_t kOpaqueAlphaWord = static_cast<uint32_t>(kOpaqueAlpha) << 24;

inline uint32_t packWord(uint32_t x) {
    return ((x >> kBlueDown) & kBlueField) | ((x >> kGreenDown) & kGreenField) | ((x >> kRedDown) & kRedField);
}

// Four three-byte pixels, each in the low 24 bits of a 32-bit value, stored as three words.
constexpr uint32_t kGroup = 4;
constexpr uint32_t kBits8 = 8, kBits16 = 16, kBits24 = 24;
constexpr uint32_t kRgbMask = 0xFFFFFF;
inline void storeFour24(uint8_t* dst, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    storeWord32(dst, p0 | (p1 << kBits24));
    storeWord32(dst + 4, (p1 >> kBits8) | (p2 << kBits16));
    storeWord32(dst + 8, (p2 >> kBits16) | (p3 << kBits8));
}

constexpr uint32_t kFillWordBytes = 8;

}  // namespace

void Widen16Row_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    for (; i + kGroup <= pixels; i += kGroup) {
        const uint32_t lo = loadWord32(src), hi = loadWord32(src + 4);
        storeFour24(dst, widenWord(lo & 0xFFFF), widenWord(lo >> 16), widenWord(hi & 0xFFFF), widenWord(hi >> 16));
        src += kGroup * kPixelBytes16;
        dst += kGroup * kHostRgbBytes;
    }
    Widen16Row_C(dst, src, pixels - i);
}

void DropFourthByteRow_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    for (; i + kGroup <= pixels; i += kGroup) {
        storeFour24(dst, loadWord32(src) & kRgbMask, loadWord32(src + 4) & kRgbMask, loadWord32(src + 8) & kRgbMask,
                    loadWord32(src + 12) & kRgbMask);
        src += kGroup * kPixelBytes32;
        dst += kGroup * kHostRgbBytes;
    }
    DropFourthByteRow_C(dst, src, pixels - i);
}

void PackRow16_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    // Each 32-bit load takes one byte past its pixel, so the last pixel is left to the tail.
    for (; i + 1 < pixels; ++i) {
        storeWord16(dst, packWord(loadWord32(src)));
        src += kHostRgbBytes;
        dst += kPixelBytes16;
    }
    PackRow16_C(dst, src, pixels - i);
}

void ExpandRow32_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    uint32_t i = 0;
    for (; i + 1 < pixels; ++i) {
        storeWord32(dst, loadWord32(src) | kOpaqueAlphaWord);
        src += kHostRgbBytes;
        dst += kPixelBytes32;
    }
    ExpandRow32_C(dst, src, pixels - i);
}

void FillRepeat_Word(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies) {
    const uint32_t bytes = pixelBytes * copies;
    // Photographs give runs of two or three pixels: those go pixel by pixel, here
    // rather than through another call.
    if (bytes < kFillWordBytes) {
        for (uint32_t i = 0; i < copies; ++i)
            for (uint32_t b = 0; b < pixelBytes; ++b) *dst++ = pixel[b];
        return;
    }
    // The pixel repeated across words: one word for 1-, 2- and 4-byte pixels, three
    // (24 bytes, eight pixels) for 3-byte ones.
    constexpr uint64_t kEveryByte = 0x0101010101010101ull;
    constexpr uint64_t kEveryWord16 = 0x0001000100010001ull;
    constexpr uint32_t kShift8 = 8, kShift16 = 16, kShift24 = 24, kShift32 = 32, kShift40 = 40, kShift48 = 48,
                       kShift56 = 56;
    uint64_t words[3];
    uint32_t period = 1;
    if (pixelBytes == kPixelBytes8) {
        words[0] = pixel[0] * kEveryByte;
    } else if (pixelBytes == kPixelBytes16) {
        words[0] = loadLe16(pixel) * kEveryWord16;
    } else if (pixelBytes == kPixelBytes32) {
        const uint64_t v = loadWord32(pixel);
        words[0] = v | (v << kShift32);
    } else if (pixelBytes == kPixelBytes24) {
        const uint64_t v = uint64_t(pixel[0]) | (uint64_t(pixel[1]) << kShift8) | (uint64_t(pixel[2]) << kShift16);
        words[0] = v | (v << kShift24) | (v << kShift48);
        words[1] = (v >> kShift16) | (v << kShift8) | (v << kShift32) | (v << kShift56);
        words[2] = (v >> kShift8) | (v << kShift16) | (v << kShift40);
        period = 3;
    } else {
        FillRepeat_C(dst, pixel, pixelBytes, copies);
        return;
    }
    uint32_t left = bytes, phase = 0;
    for (; left >= kFillWordBytes; left -= kFillWordBytes, dst += kFillWordBytes) {
        storeWord64(dst, words[phase]);
        phase = phase + 1 == period ? 0 : phase + 1;
    }
    // The last bytes continue the pattern where the words stopped.
    const uint64_t rest = words[phase];
    for (uint32_t b = 0; b < left; ++b) dst[b] = static_cast<uint8_t>(rest >> (b * kShift8));
}

}  // namespace zuntga
#endif
