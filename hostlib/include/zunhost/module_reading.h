// Where the module's reading of a TGA file and what the file holds part ways: files it reads as
// something else (grey with alpha read as 5-5-5 colour, 16-bit colour indices read as colour),
// alpha the file stores that the module does not deliver, and the 5-bit channels it widens by
// 8 where other readers scale them to the full range. Judged from the header and the TGA 2.0
// extension area, and for alpha from the values the file stores, so that decode, convert, info
// and check say the same.
#pragma once

#include <string>
#include <vector>

#include "zunhost/stored_pixels.h"
#include "zunhost/tga_codec.h"

namespace zunhost {

// A sentence that says what the file is and how the module reads it; empty when the module
// reads the file as what it is.
std::string misreadingOf(const TgaLayout& layout);

// Whether the module drops the alpha of the colour map's entries (32 bits), or of the pixels
// (32 bits without descriptor bit 3, bit 15 of 16 bits).
bool mapAlphaDropped(const TgaLayout& layout, const TgaFacts& facts);
bool pixelAlphaDropped(const TgaLayout& layout, const TgaFacts& facts);

// Where the file stores alpha, by its header: "pixels" or "colorMap", and the bits of it (8, or
// 1 for bit 15 of 16-bit values); `in` is empty where it stores none.
struct StoredAlphaPlace {
    std::string in;
    int bits = 0;
};
StoredAlphaPlace storedAlphaOf(const TgaLayout& layout);

// One sentence per place where the file stores alpha that is not 255 throughout and the module
// drops it (whatever the attribute bits say): the colour map's entries, 32-bit pixels, 16-bit
// pixels whose bit 15 varies (or is clear where the TGA 2.0 extension marks it as alpha).
std::vector<std::string> alphaLossesOf(const TgaLayout& layout, const TgaFacts& facts, const StoredAlpha& map,
                                       const StoredAlpha& pixels);

// Whether the delivered pixels, or the delivered palette, hold 5-bit channels widened by 8.
bool fiveBitPixels(const TgaLayout& layout, const TgaFacts& facts);
bool fiveBitPalette(const TgaLayout& layout, const TgaFacts& facts);

}  // namespace zunhost
