// The demo's built-in picture: gradients, flat colour bars, a grey ramp and a checkerboard,
// as RGB, as a palette image and as grey.
#pragma once

#include "zunhost/raster_image.h"

namespace zuntool {

zunhost::RasterImage drawChartRgb(uint32_t width, uint32_t height);
// The chart on a 256-entry palette: a 6 x 6 x 6 colour cube and 40 grey levels.
zunhost::RasterImage chartOnPalette(const zunhost::RasterImage& rgb);
zunhost::RasterImage chartInGrey(const zunhost::RasterImage& rgb);

}  // namespace zuntool
