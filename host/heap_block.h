// Memory blocks from the platform library: obtained, locked once, and released
// (unlock, then free) at the end of their owner's life.
#pragma once

#include <cstdint>

namespace zuntga {

// Allocates `size` bytes and locks them. On success stores the handle and pointer
// and returns true; on failure releases whatever was obtained, stores 0 and null.
bool obtainBlock(uint32_t size, uint32_t* handle, uint8_t** pointer);

// Unlocks (when locked) and frees a block, then clears the handle and pointer.
void releaseBlock(uint32_t* handle, uint8_t** pointer);

}  // namespace zuntga
