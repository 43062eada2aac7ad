/*
 * Unpacks colour-map entries into palette slots; the entry count is clamped once up front, so the
 * conversion loop needs no bounds checks of its own.
 */
#include "tga/read/color_map.h"

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"

namespace zuntga {

namespace {
constexpr uint32_t kEntryBits15 = 15;
constexpr uint32_t kEntryBits16 = 16;
constexpr uint32_t kEntryBits24 = 24;
constexpr uint32_t kEntryBits32 = 32;
constexpr uint32_t kBitsPerByte = 8;

enum PaletteByte : uint32_t { kBlue = 0, kGreen = 1, kRed = 2, kUnused = 3 };

uint32_t minOf(uint32_t a, uint32_t b) { return a < b ? a : b; }
}  // namespace

int32_t convertColorMap(const uint8_t* map, uint32_t mapBytes, uint32_t entryBits, uint32_t first, uint32_t length,
                        uint8_t* palette) {
    const bool isWord = entryBits == kEntryBits15 || entryBits == kEntryBits16;
    const bool isBytes = entryBits == kEntryBits24 || entryBits == kEntryBits32;
    if (!isWord && !isBytes) return -1;
    // Has to come before the subtraction below, which would wrap for a larger first and lift the
    // limit on entries.
    if (first >= kPaletteEntries) return 0;

    const uint32_t entryBytes = storedBits(entryBits) / kBitsPerByte;
    // The tightest limit wins: first 250, length 20 and 30 bytes of three-byte entries give
    // min(20, 6, 10) = 6. The division drops a trailing partial entry.
    const uint32_t entries = minOf(minOf(length, kPaletteEntries - first), mapBytes / entryBytes);
    uint8_t* out = palette + first * kPaletteEntryBytes;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* in = map + i * entryBytes;
        if (isWord) {
            const uint32_t w = loadLe16(in);
            out[kBlue] = static_cast<uint8_t>((w & kChannel5Mask) * kWiden5To8);
            out[kGreen] = static_cast<uint8_t>(((w >> kGreenShift) & kChannel5Mask) * kWiden5To8);
            out[kRed] = static_cast<uint8_t>(((w >> kRedShift) & kChannel5Mask) * kWiden5To8);
        } else {
            out[kBlue] = in[0];
            out[kGreen] = in[1];
            out[kRed] = in[2];
        }
        // A 32-bit entry's fourth byte is not carried over.
        out[kUnused] = 0;
        out += kPaletteEntryBytes;
    }
    return static_cast<int32_t>(entries);
}

}  // namespace zuntga
