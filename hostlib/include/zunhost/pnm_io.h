// Netpbm files for the tools: PBM, PGM and PPM (plain and raw) and PAM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zunhost/raster_image.h"

namespace zunhost {

// True when `bytes` begin with a netpbm magic number (P1 to P7).
bool looksLikePnm(const uint8_t* bytes, size_t size);

// Decodes a PBM/PGM/PPM/PAM file held in memory. Samples with a maximum value of 255 or
// less are scaled to 8 bits, larger ones to 16 bits. A file that declares more samples than
// it holds is refused before anything is allocated. Throws ImageError.
RasterImage decodePnm(ByteView bytes, uint64_t maxBytes);

enum class PnmKind { Pgm, Ppm, Pam };

// Writes an 8-bit image to `out`. Pgm takes grey images only; Ppm takes every layout but
// keeps no alpha (grey and palette images are expanded to RGB); Pam takes every layout
// (palettes are expanded to RGB, or RGB_ALPHA when they carry alpha). Rows that need no
// conversion go to the file in one write. Throws ImageError(Output).
void writePnm(std::FILE* out, const RasterImage& image, PnmKind kind, const RowProgress& progress = {});

}  // namespace zunhost
