/*
 * Works on whole raster images: leaves out alpha, makes grey, applies a palette, scales five-bit
 * channels and reduces 16-bit samples to 8. The five-bit scaling changes its image in place; the
 * others return a new image and leave the source alone. Apart from the reduction, the code here
 * takes a sample to be one byte, so a 16-bit image has to be reduced first.
 */
#include "zunhost/image_ops.h"

#include "zunhost/large_pages.h"

#include <cstddef>
#include <cstring>

#include "zunhost/pixel_conversions.h"
#include "zunhost/pnm_io.h"

namespace zunhost {

// The source must have four samples a pixel, as the layout is not checked. Pixel 2 is copied from
// bytes 8 to 10 into bytes 6 to 8, and its alpha in byte 11 is left behind.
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

// Whether there was colour is judged by the pixels: an RGB image with equal channels throughout
// reports none, and a palette colour that no pixel uses does not count. Alpha is judged on the
// source, before its palette is applied.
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
    // Grey samples and palette indices are left alone even when pixels is set; a scaled index
    // would name another colour.
    if (pixels && (image->layout == zunhost::PixelLayout::Rgb || image->layout == zunhost::PixelLayout::Rgba))
        zunhost::scaleFiveBitSamples(image->pixels.data(), image->pixels.size(), image->samplesPerPixel());
    if (palette)
        for (zunhost::PaletteColor& p : image->palette) {
            p.red = fullRangeOfFiveBit(p.red);
            p.green = fullRangeOfFiveBit(p.green);
            p.blue = fullRangeOfFiveBit(p.blue);
        }
}

RasterImage expandPalette(const RasterImage& image) {
    if (image.layout != PixelLayout::Palette) return image;
    const bool alpha = image.paletteHasAlpha();
    RasterImage out;
    out.width = image.width;
    out.height = image.height;
    out.layout = alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    const size_t spp = alpha ? 4 : 3;
    // Every index's bytes in a table of four a colour (indices past the palette black), so
    // that a pixel is one load and one 4-byte store; for RGB each store's fourth byte is the
    // next pixel's first, which that pixel's store overwrites, and the last pixel takes three.
    uint8_t colours[256][4];
    for (size_t i = 0; i < 256; ++i) {
        const PaletteColor c = i < image.palette.size() ? image.palette[i] : PaletteColor{0, 0, 0, 255};
        colours[i][0] = c.red;
        colours[i][1] = c.green;
        colours[i][2] = c.blue;
        colours[i][3] = alpha ? c.alpha : 0;
    }
    sizeBuffer(&out.pixels, n * spp);
    // Without this, from[n - 1] below would read before the start of an empty buffer.
    if (n == 0) return out;
    const uint8_t* from = image.pixels.data();
    uint8_t* to = out.pixels.data();
    // Stops one pixel early. With two RGB pixels the buffer has six bytes: the first store fills
    // bytes 0 to 3, and a second one of four bytes from byte 3 would pass the end.
    for (size_t i = 0; i + 1 < n; ++i, to += spp) std::memcpy(to, colours[from[i]], 4);
    std::memcpy(to, colours[from[n - 1]], spp);
    return out;
}

RasterImage reduceTo8Bits(const RasterImage& image) {
    if (image.bitDepth != 16) return image;
    RasterImage out;
    out.width = image.width;
    out.height = image.height;
    out.layout = image.layout;
    out.bitDepth = 8;
    out.hasColorKey = image.hasColorKey;
    out.palette = image.palette;
    const size_t samples = image.pixels.size() / 2;
    out.pixels.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        const uint32_t v = (static_cast<uint32_t>(image.pixels[2 * i]) << 8) | image.pixels[2 * i + 1];
        // Rounds to the nearest value: 128 gives 0, 129 gives 1, 32768 gives 128 and 65535 gives
        // 255. The largest product is below 2^24, so 32 bits hold it.
        out.pixels[i] = static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
    }
    return out;
}

}  // namespace zunhost
