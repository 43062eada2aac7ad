// Faster variants of the 16-bit packing and 32-bit expansion (tga/write/row_pack.h),
// byte for byte the same. Always compiled, so tests can hold them against the plain
// loops in every build; write_loops_select.h picks the one row writing uses.
#pragma once

#include <cstdint>

namespace zuntga {

void PackRow16Fast(uint8_t* destination, const uint8_t* source, uint32_t width);
void ExpandRow32Fast(uint8_t* destination, const uint8_t* source, uint32_t width);

}  // namespace zuntga
