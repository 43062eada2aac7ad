/*
 * Repacks decoded pixels between formats, as a new image with the source left untouched.
 */
#include "tools/zuntga/image_ops.h"

#include <cstddef>

namespace zuntool {

zunhost::RasterImage withoutAlpha(const zunhost::RasterImage& image) {
    zunhost::RasterImage out;
    out.width = image.width;
    out.height = image.height;
    out.layout = zunhost::PixelLayout::Rgb;
    // The source must hold four bytes a pixel; a pixel 10 20 30 255 is stored as 10 20 30.
    const size_t n = static_cast<size_t>(image.width) * image.height;
    out.pixels.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) out.pixels[3 * i + c] = image.pixels[4 * i + c];
    return out;
}

}  // namespace zuntool
