// How a writing instance derives the file's depth and row size from the image
// it was given. BeginWrite applies it, and WriteHeader again before it builds the
// header (changing nothing after a BeginWrite).
#pragma once

#include <cstdint>

#include "plugin/instance.h"

namespace zuntga {

// Bytes of one uncompressed stored row, (bits * width + 7) >> 3, in wrapping
// signed 32-bit arithmetic (only meaningful for the sizes the writer accepts).
int32_t writtenLineBytes(int32_t fileBits, int32_t width);

// An RGB image keeps the requested fileBits (32 also sets hasAlpha); every other
// image is stored at 8 bits. Then lineBytes follows from fileBits and the width.
void applyDepthRule(TgaInstance* self);

}  // namespace zuntga
