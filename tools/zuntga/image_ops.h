// Operations on decoded images between reading and writing.
#pragma once

#include "tools/hostlib/raster_image.h"

namespace zuntool {

// The RGB image of an RGBA one (the alpha channel dropped).
zunhost::RasterImage withoutAlpha(const zunhost::RasterImage& image);

}  // namespace zuntool
