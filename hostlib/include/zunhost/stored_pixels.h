// The pixels and colour map as a TGA file stores them, read by the host itself, for what the
// module's rows cannot show: the alpha it drops (the fourth byte of 32-bit pixels and colour-map
// entries, bit 15 of 16-bit pixels).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zunhost/tga_layout.h"

namespace zunhost {

// The alpha values a file stores in one place, over the pixels or entries looked at.
struct StoredAlpha {
    uint64_t count = 0;  // values looked at
    uint8_t lowest = 255, highest = 0;
    void add(uint8_t value) {
        ++count;
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
    }
    // What two parts of the pixels store, taken together.
    void add(const StoredAlpha& other) {
        count += other.count;
        lowest = other.lowest < lowest ? other.lowest : lowest;
        highest = other.highest > highest ? other.highest : highest;
    }
    bool opaque() const { return count == 0 || lowest == 255; }
    bool varies() const { return count != 0 && lowest != highest; }
    // Once both 0 and 255 are seen, no further value changes what is said.
    bool settled() const { return lowest == 0 && highest == 255; }
};

// The fourth byte of each of the colour map's 32-bit entries (none for other entry sizes).
StoredAlpha colorMapAlpha(const ByteReader& read, const TgaLayout& layout);

// The alpha of the first `pixels` stored pixels, read from `layout.pixelDataStart` (RLE packets
// decoded): the fourth byte of 32-bit pixels, bit 15 of 16-bit ones as 0 or 255; none for other
// depths. `bytes`, when given, holds the file's `layout.fileSize` bytes, read in place.
StoredAlpha pixelAlpha(const ByteReader& read, const TgaLayout& layout, uint64_t pixels,
                       const uint8_t* bytes = nullptr);

// The same, over stored pixels held in memory, `bytesPerPixel` (2 or 4) bytes each: `pixels`
// uncompressed pixels from `data`.
void addPixelAlpha(const uint8_t* data, uint64_t pixels, uint32_t bytesPerPixel, StoredAlpha* alpha);

// RLE packets from `data`, `size` bytes of them, until `pixels` pixels are seen or the next
// packet does not lie within the bytes (a packet that runs past `pixels` need only hold the
// pixels up to it). Returns the bytes of the packets read; *seen gets the pixels they hold.
size_t addPacketAlpha(const uint8_t* data, size_t size, uint32_t bytesPerPixel, uint64_t pixels, StoredAlpha* alpha,
                      uint64_t* seen);

}  // namespace zunhost
