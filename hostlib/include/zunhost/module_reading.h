// Where the module's reading of a TGA file and what the file holds part ways: files it reads as
// something else (grey with alpha read as 5-5-5 colour, 16-bit colour indices read as colour),
// alpha the file declares that the module does not deliver, and the 5-bit channels it widens by
// 8 where other readers scale them to the full range. Judged from the header and the TGA 2.0
// extension area alone, so that decode, convert, info and check say the same.
#pragma once

#include <string>
#include <vector>

#include "zunhost/tga_codec.h"

namespace zunhost {

// A sentence that says what the file is and how the module reads it; empty when the module
// reads the file as what it is.
std::string misreadingOf(const TgaLayout& layout);

// One sentence per kind of declared alpha that the module's reading drops.
std::vector<std::string> alphaLossesOf(const TgaLayout& layout, const TgaFacts& facts);

// Whether the delivered pixels, or the delivered palette, hold 5-bit channels widened by 8.
bool fiveBitPixels(const TgaLayout& layout, const TgaFacts& facts);
bool fiveBitPalette(const TgaLayout& layout, const TgaFacts& facts);

}  // namespace zunhost
