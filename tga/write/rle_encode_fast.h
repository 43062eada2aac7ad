// Faster variants of the RLE packet encoders (tga/write/rle_encode.h): the same
// packets byte for byte, found by scanning for equal neighbours a block of pixels at
// a time (SSE2) and copying stretches of distinct pixels into raw packets whole. They
// are always compiled, so that tests can hold them against the plain encoders in
// every build; write_loops_select.h picks the one row writing uses.
//
// Like the plain encoders they need count * (pixel bytes + 1) bytes at the destination;
// unlike them they may leave scratch bytes after the ones they return, within that room.
#pragma once

#include <cstdint>

namespace zuntga {

uint32_t EncodeRle8Fast(uint8_t* destination, const uint8_t* source, uint32_t count);
uint32_t EncodeRle16Fast(uint8_t* destination, const uint8_t* source, uint32_t count);
uint32_t EncodeRle24Fast(uint8_t* destination, const uint8_t* source, uint32_t count);
uint32_t EncodeRle32Fast(uint8_t* destination, const uint8_t* source, uint32_t count);

}  // namespace zuntga
