// The structure of an RLE image's packets, walked by their headers alone (no pixel is looked
// at), for what `check` reports that the module's rows cannot show (a last packet that runs
// past the image's end) and for how many pixels a truncated file holds.
#pragma once

#include <cstdint>

#include "zunhost/tga_layout.h"

namespace zunhost {

struct RleWalk {
    bool complete = false;    // the packets cover every pixel before the data ends
    uint64_t pixelsPast = 0;  // pixels of the last packet beyond the image's end
    uint64_t end = 0;         // where the last packet ends in the file
    // The pixels, in the order the file stores them, whose bytes the file holds completely (at
    // most the image's): a repeat packet counts once its pixel is whole, a raw packet pixel by
    // pixel.
    uint64_t pixelsHeld = 0;
};

// Walks the packets of `pixels` pixels of `pixelBytes` bytes each from `start`.
RleWalk walkRlePackets(const ByteReader& read, uint64_t start, uint64_t fileSize, uint64_t pixels, uint32_t pixelBytes);

}  // namespace zunhost
