#include "zunhost/image_ops.h"

#include <cstddef>
#include <cstring>

#include "zunhost/pixel_conversions.h"
#include "zunhost/pnm_io.h"

namespace zunhost {

zunhost::RasterImage withoutAlpha(const zunhost::RasterImage& image) {
    zunhost::RasterImage out;
    out.width = image.width;
    out.height = image.height;
    out.layout = zunhost::PixelLayout::Rgb;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    out.pixels.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) out.pixels[3 * i + c] = image.pixels[4 * i + c];
    return out;
}

zunhost::RasterImage greyOf(const zunhost::RasterImage& source, bool* hadColour, bool* hadAlpha) {
    using zunhost::PixelLayout;
    *hadColour = false;
    *hadAlpha = source.hasAlpha() || source.paletteHasAlpha();
    const zunhost::RasterImage expanded =
        source.layout == PixelLayout::Palette ? zunhost::expandPalette(source) : zunhost::RasterImage();
    const zunhost::RasterImage& image = source.layout == PixelLayout::Palette ? expanded : source;
    zunhost::RasterImage out;
    out.width = image.width;
    out.height = image.height;
    out.layout = PixelLayout::Gray;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    const size_t step = image.samplesPerPixel();
    out.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = image.pixels.data() + i * step;
        if (image.layout == PixelLayout::Gray || image.layout == PixelLayout::GrayAlpha) {
            out.pixels[i] = p[0];
            continue;
        }
        *hadColour = *hadColour || p[0] != p[1] || p[1] != p[2];
        out.pixels[i] = lumaOf(p[0], p[1], p[2]);
    }
    return out;
}

void scaleFiveBitChannels(zunhost::RasterImage* image, bool pixels, bool palette) {
    using zunhost::fullRangeOfFiveBit;
    if (pixels && (image->layout == zunhost::PixelLayout::Rgb || image->layout == zunhost::PixelLayout::Rgba))
        zunhost::scaleFiveBitSamples(image->pixels.data(), image->pixels.size(), image->samplesPerPixel());
    if (palette)
        for (zunhost::PaletteColor& p : image->palette) {
            p.red = fullRangeOfFiveBit(p.red);
            p.green = fullRangeOfFiveBit(p.green);
            p.blue = fullRangeOfFiveBit(p.blue);
        }
}

}  // namespace zunhost
