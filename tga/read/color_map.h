// Turning a TGA colour map into the 256-entry palette (blue, green, red, 0).
#pragma once

#include <cstdint>

namespace zuntga {

// Converts the colour-map entries held in `map` (`mapBytes` bytes, entries of
// `entryBits` bits) into palette entries first, first + 1, ... of `palette`.
// Only entries that land at palette index 255 or below and lie wholly inside
// `mapBytes` are converted; nothing outside `palette` is written.
// Returns the number of entries converted, or -1 when the entry size is not one
// that is converted (15, 16, 24, 32), in which case the palette is untouched.
int32_t convertColorMap(const uint8_t* map, uint32_t mapBytes, uint32_t entryBits, uint32_t first, uint32_t length,
                        uint8_t* palette);

}  // namespace zuntga
