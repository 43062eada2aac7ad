// Conversions of whole images between reading and writing (the per-row kernels they use are in
// pixel_conversions.h; what they cost in memory, memory_estimate.h).
#pragma once

#include <cstdint>

#include "zunhost/raster_image.h"

namespace zunhost {

// The RGB image of an RGBA one (the alpha channel dropped).
zunhost::RasterImage withoutAlpha(const zunhost::RasterImage& image);

// Rec. 601 luma of 8-bit red, green and blue, rounded to the nearest (a fraction of .5 up).
inline uint8_t lumaOf(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// The grey image of an 8-bit one: colour by Rec. 601 luma (the palette applied first), alpha
// dropped. *hadColour says whether any pixel was not grey already, *hadAlpha whether there was
// alpha to drop.
zunhost::RasterImage greyOf(const zunhost::RasterImage& image, bool* hadColour, bool* hadAlpha);

// Scales 5-bit channels that the module widened by 8 (31 became 248) to the full 8-bit range,
// as other readers show them: v | v >> 5, which is (c << 3) | (c >> 2) for the 5-bit value c.
// `pixels` scales the samples of an RGB or RGBA image, `palette` the palette's colours.
void scaleFiveBitChannels(zunhost::RasterImage* image, bool pixels, bool palette);

// The image with its palette applied: RGB, or RGBA when the palette carries alpha.
zunhost::RasterImage expandPalette(const zunhost::RasterImage& image);

// The 8-bit form of a 16-bit image (samples rounded to the nearest 8-bit value); 8-bit
// images come back unchanged.
RasterImage reduceTo8Bits(const RasterImage& image);

}  // namespace zunhost
