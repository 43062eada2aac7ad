// The TGA format as this module reads and writes it: image types, pixel depths,
// descriptor bits, RLE packet headers and the size rules both sides share.
#pragma once

#include <cstdint>

namespace zuntga {

// Header and palette geometry.
constexpr uint32_t kTgaHeaderBytes = 18;
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteEntryBytes = 4;  // blue, green, red, 0
constexpr uint32_t kPaletteBytes = kPaletteEntries * kPaletteEntryBytes;
constexpr uint32_t kColorMapBufferBytes = 1024;  // reading side's colour-map buffer
constexpr uint32_t kWrittenMapEntryBytes = 3;    // the writer stores 24-bit entries
constexpr uint32_t kWrittenMapEntryBits = 24;

// Image type codes.
enum TgaImageType : uint8_t {
    kTypeColorMapped = 1,
    kTypeTrueColor = 2,
    kTypeGray = 3,
    kTypeRleColorMapped = 9,
    kTypeRleTrueColor = 10,
    kTypeRleGray = 11,
};

// Descriptor bits.
constexpr uint8_t kDescriptorAlphaBit = 0x08;    // with depth 32: fourth byte is alpha
constexpr uint8_t kDescriptorTopDownBit = 0x20;  // top row stored first
// Bits the reader leaves alone: it delivers rows as stored, whatever these say.
constexpr uint8_t kDescriptorRightToLeftBit = 0x10;  // each row stored right to left
constexpr uint8_t kDescriptorAttributeMask = 0x0F;   // attribute (alpha) bits per pixel
constexpr uint32_t kDescriptorInterleaveShift = 6;   // bits 6-7: interleaving

// Colour-map type.
constexpr uint8_t kColorMapPresent = 1;
// The probe accepts a first colour-map index below this.
constexpr uint32_t kMaxColorMapFirst = 256;

// RLE packet headers: bit 7 repeat, pixel count - 1 in bits 0 to 6.
constexpr uint8_t kPacketRepeatBit = 0x80;
constexpr uint8_t kPacketCountMask = 0x7F;
constexpr uint32_t kMaxPacketPixels = 128;

inline uint32_t packetPixels(uint8_t header) { return (header & kPacketCountMask) + 1u; }
inline bool packetIsRepeat(uint8_t header) { return (header & kPacketRepeatBit) != 0; }
inline uint8_t repeatPacketHeader(uint32_t pixels) { return static_cast<uint8_t>(kPacketRepeatBit | (pixels - 1u)); }
inline uint8_t rawPacketHeader(uint32_t pixels) { return static_cast<uint8_t>(pixels - 1u); }

// Pixel depths.
constexpr uint32_t kMaxPixelBytes = 4;

inline bool isAcceptedImageType(uint8_t type) {
    return type == kTypeColorMapped || type == kTypeTrueColor || type == kTypeGray || type == kTypeRleColorMapped ||
           type == kTypeRleTrueColor || type == kTypeRleGray;
}

inline bool isRleImageType(uint8_t type) {
    return type == kTypeRleColorMapped || type == kTypeRleTrueColor || type == kTypeRleGray;
}

inline bool isGrayImageType(uint8_t type) { return type == kTypeGray || type == kTypeRleGray; }

inline bool isAcceptedPixelDepth(uint8_t depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Stored bits of one pixel or colour-map entry: the depth, with 15 counted as 16.
inline uint32_t storedBits(uint32_t depth) { return depth == 15 ? 16u : depth; }

// Bytes of one uncompressed stored row: (bits * width + 7) / 8.
inline uint64_t rowBytes(uint32_t bits, uint32_t width) { return (static_cast<uint64_t>(bits) * width + 7u) / 8u; }

// Bytes of a colour map of `length` entries of `entryBits` bits (15 counted as 16).
inline uint32_t colorMapBytes(uint32_t entryBits, uint32_t length) {
    return static_cast<uint32_t>((static_cast<uint64_t>(storedBits(entryBits)) * length + 7u) / 8u);
}

// The 16-bit pixel word: blue in bits 0-4, green 5-9, red 10-14; bit 15 carries no colour.
constexpr uint32_t kChannel5Mask = 0x1F;
constexpr uint32_t kGreenShift = 5;
constexpr uint32_t kRedShift = 10;
constexpr uint32_t kWiden5To8 = 8;  // a 5-bit channel c becomes c * 8

// Fourth byte of every 32-bit pixel the writer stores.
constexpr uint8_t kOpaqueAlpha = 255;

// Writing side: the image forms taken from the host and the file depths stored.
constexpr int32_t kHostIndexBits = 8;  // palette index or grey level per host pixel
constexpr int32_t kHostRgbBits = 24;   // blue, green, red per host pixel
constexpr uint32_t kHostRgbBytes = 3;
constexpr int32_t kFileBits8 = 8;
constexpr int32_t kFileBits16 = 16;
constexpr int32_t kFileBits24 = 24;
constexpr int32_t kFileBits32 = 32;
constexpr uint32_t kPixelBytes8 = 1;
constexpr uint32_t kPixelBytes16 = 2;
constexpr uint32_t kPixelBytes24 = 3;
constexpr uint32_t kPixelBytes32 = 4;

// Row size in the writer's signed 32-bit form: (bits * width + 7) >> 3.
constexpr uint32_t kBitsRoundUp = 7;
constexpr uint32_t kBitsToBytesShift = 3;

// Limits of what the writer accepts.
constexpr int32_t kMaxWriteDimension = 60000;        // widest and tallest image
constexpr int64_t kMaxWriteImageBytes = 0xFFFF0000;  // largest row bytes times height
constexpr int32_t kMaxWritePaletteCount = 256;

// paletteCount, paletteReserved and the palette travel together as one block.
constexpr uint32_t kPaletteBlockBytes = 2 * sizeof(uint32_t) + kPaletteBytes;
// The colour map the writer stores: up to 256 entries of blue, green, red.
constexpr uint32_t kWrittenMapBytes = kPaletteEntries * kWrittenMapEntryBytes;
// An RLE row of n pixels of s bytes takes at most n * (s + 1) <= 3 * n * s bytes.
constexpr uint32_t kRleBufferRowMultiple = 3;

// Narrowing to the 16-bit word: each channel keeps its top five bits.
constexpr uint32_t kChannelTop5Mask = 0xF8;
constexpr uint32_t kPackRedShift = 7;    // (red & 0xF8) << 7 fills bits 10-14
constexpr uint32_t kPackGreenShift = 2;  // (green & 0xF8) << 2 fills bits 5-9
constexpr uint32_t kPackBlueShift = 3;   // blue >> 3 fills bits 0-4

}  // namespace zuntga
