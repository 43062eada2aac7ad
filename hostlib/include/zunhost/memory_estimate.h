// How much memory converting one file takes besides its input and decoded image, so that the
// peak is checked against --max-memory before anything is obtained.
#pragma once

#include <cstdint>
#include <string>

#include "zunhost/raster_image.h"
#include "zunhost/image_files.h"

namespace zunhost {

// Bytes of the converted copy that writing `kind` makes of a decoded image (the host image
// the module takes, a 16-bit reduction, an image without its alpha).
uint64_t copyBytes(uint64_t pixels, zunhost::PixelLayout layout, uint32_t bitDepth, FileKind kind,
                   const std::string& type, bool dropAlpha);

}  // namespace zunhost
