// The pixels and colour map as a TGA file stores them, read by the host itself, for what the
// module's rows cannot show: the alpha it drops (the fourth byte of 32-bit pixels and colour-map
// entries, bit 15 of 16-bit pixels).
#pragma once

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
    bool opaque() const { return count == 0 || lowest == 255; }
    bool varies() const { return count != 0 && lowest != highest; }
};

// The fourth byte of each of the colour map's 32-bit entries (none for other entry sizes).
StoredAlpha colorMapAlpha(const ByteReader& read, const TgaLayout& layout);

// The alpha of the first `pixels` stored pixels, read from `layout.pixelDataStart` (RLE packets
// decoded): the fourth byte of 32-bit pixels, bit 15 of 16-bit ones as 0 or 255; none for other
// depths.
StoredAlpha pixelAlpha(const ByteReader& read, const TgaLayout& layout, uint64_t pixels);

}  // namespace zunhost
