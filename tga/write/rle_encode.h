// RLE packet encoders for one row of 1-, 2-, 3- or 4-byte pixels: the plain
// reference loops. Each call encodes its row by itself, so no packet runs past
// the row's end.
#pragma once

#include <cstdint>

namespace zuntga {

// Encode `count` pixels from `source` into `destination` and return the bytes
// stored. The destination must hold count * (pixel bytes + 1) bytes. A count of
// 0 stores nothing and returns 0.
uint32_t EncodeRle8(uint8_t* destination, const uint8_t* source, uint32_t count);
uint32_t EncodeRle16(uint8_t* destination, const uint8_t* source, uint32_t count);
uint32_t EncodeRle24(uint8_t* destination, const uint8_t* source, uint32_t count);
uint32_t EncodeRle32(uint8_t* destination, const uint8_t* source, uint32_t count);

}  // namespace zuntga
