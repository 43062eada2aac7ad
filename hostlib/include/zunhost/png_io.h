// PNG files for the tools, through the system's codec: libspng on Linux (png_spng.cpp),
// the Windows Imaging Component on Windows (png_wic.cpp), chosen when the project is built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "zunhost/raster_image.h"

namespace zunhost {

// True when `bytes` begin with the PNG signature.
bool looksLikePng(const uint8_t* bytes, size_t size);

// Decodes a PNG held in memory. Bit depths below 8 become 8-bit samples (grey scaled to
// 0..255, palette indices widened); 16-bit samples stay 16-bit. Throws ImageError: Input for
// a damaged or truncated file, Memory when the image would exceed `maxBytes`.
RasterImage decodePng(ByteView bytes, uint64_t maxBytes);

// Encodes an 8-bit image (any layout) as PNG, into bytes or straight into a file. Throws
// ImageError(Output).
std::vector<uint8_t> encodePng(const RasterImage& image);
void writePng(std::FILE* out, const RasterImage& image, const RowProgress& progress = {});

}  // namespace zunhost
