// Operations on decoded images between reading and writing.
#pragma once

#include "tools/hostlib/raster_image.h"

namespace zuntool {

// The RGB image of an RGBA one (the alpha channel dropped).
zunhost::RasterImage withoutAlpha(const zunhost::RasterImage& image);

// Scales 5-bit channels that the module widened by 8 (31 became 248) to the full 8-bit range,
// as other readers show them: v | v >> 5, which is (c << 3) | (c >> 2) for the 5-bit value c.
// `pixels` scales the samples of an RGB or RGBA image, `palette` the palette's colours.
void scaleFiveBitChannels(zunhost::RasterImage* image, bool pixels, bool palette);

}  // namespace zuntool
