// Conversions of a host RGB row (blue, green, red per pixel) into the stored form
// of 16- and 32-bit files: the plain reference loops.
#pragma once

#include <cstdint>

namespace zuntga {

// Packs `width` pixels into 16-bit little-endian words: each channel keeps its top
// five bits (no rounding), bit 15 is 0. `destination` holds 2 * width bytes.
void PackRow16(uint8_t* destination, const uint8_t* source, uint32_t width);

// Expands `width` pixels to four bytes, the fourth fully opaque. `destination`
// holds 4 * width bytes.
void ExpandRow32(uint8_t* destination, const uint8_t* source, uint32_t width);

}  // namespace zuntga
