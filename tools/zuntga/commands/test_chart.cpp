/*
 * Computes a test picture from coordinates alone, so the same size always gives the same pixels.
 * The RGB chart is drawn first, and the palette and grey versions are derived from it pixel by
 * pixel, which keeps all three at the same size and scene. Both derivations read three bytes per
 * pixel and do not check the layout, so they must be given an RGB image.
 */
#include "tools/zuntga/commands/test_chart.h"

namespace zuntool {

using zunhost::PaletteColor;
using zunhost::PixelLayout;
using zunhost::RasterImage;

namespace {

constexpr uint32_t kCubeLevels = 6;
constexpr uint32_t kCubeEntries = kCubeLevels * kCubeLevels * kCubeLevels;
// The cube takes 6 x 6 x 6 = 216 entries, which leaves 40 greys and fills the 256 that a one-byte
// index can reach.
constexpr uint32_t kGreyEntries = 256 - kCubeEntries;
// The cube's levels are 0, 51, 102, 153, 204 and 255, so black and white are both exact.
constexpr uint32_t kCubeStep = 51;  // 255 / (kCubeLevels - 1)

struct Rgb {
    uint8_t r, g, b;
};

// Needs x < w, y < h and a width of at least 2, because u divides by w - 1. Both u and v run from
// 0 to 255, u across the whole picture and v down one band.
Rgb chartPixel(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint32_t band = y * 4 / h;  // four horizontal bands
    const uint32_t u = x * 255 / (w - 1);
    const uint32_t bandTop = band * h / 4, bandHeight = (band + 1) * h / 4 - bandTop;
    // In a 400-row chart, row 399 lies in band 3, which starts at 300, so v = 99 * 255 / 99 = 255.
    // The fallback to 1 avoids dividing by zero in a band of one row or none.
    const uint32_t v = (y - bandTop) * 255 / (bandHeight > 1 ? bandHeight - 1 : 1);
    switch (band) {
        case 0:  // smooth gradients: red rises to the right, green downwards, blue falls
            return {static_cast<uint8_t>(u), static_cast<uint8_t>(v), static_cast<uint8_t>(255 - u)};
        case 1: {  // flat colour bars
            static const Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
            return bars[x * 8 / w];
        }
        case 2: {  // grey ramp in 16 steps above a smooth grey gradient
            // The steps are 0 to 15 times 17, which ends exactly at 255. With bands of 100 rows,
            // the first 50 show the steps.
            const uint8_t g = v < 128 ? static_cast<uint8_t>((x * 16 / w) * 17) : static_cast<uint8_t>(u);
            return {g, g, g};
        }
        default: {  // checkerboard on the left, a two-way colour gradient on the right
            if (x < w / 2) {
                const uint8_t c = ((x / 8 + y / 8) % 2) ? 255 : 0;
                return {c, c, c};
            }
            return {static_cast<uint8_t>(u), static_cast<uint8_t>(v), static_cast<uint8_t>((u + v) / 2)};
        }
    }
}

}  // namespace

RasterImage drawChartRgb(uint32_t width, uint32_t height) {
    RasterImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::Rgb;
    // Widened to size_t before multiplying, so a large picture does not overflow 32 bits.
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb c = chartPixel(x, y, width, height);
            uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return image;
}

RasterImage chartOnPalette(const RasterImage& rgb) {
    RasterImage image;
    image.width = rgb.width;
    image.height = rgb.height;
    image.layout = PixelLayout::Palette;
    // Blue varies fastest and red slowest; the index computed at the end of this function relies
    // on that order.
    for (uint32_t r = 0; r < kCubeLevels; ++r)
        for (uint32_t g = 0; g < kCubeLevels; ++g)
            for (uint32_t b = 0; b < kCubeLevels; ++b)
                image.palette.push_back(PaletteColor{static_cast<uint8_t>(r * kCubeStep),
                                                     static_cast<uint8_t>(g * kCubeStep),
                                                     static_cast<uint8_t>(b * kCubeStep), 255});
    for (uint32_t i = 0; i < kGreyEntries; ++i) {
        // The greys lie between black and white, from 6 to 248, because the cube already holds
        // both ends.
        const uint8_t v = static_cast<uint8_t>((i + 1) * 255 / (kGreyEntries + 1));
        image.palette.push_back(PaletteColor{v, v, v, 255});
    }
    const size_t n = static_cast<size_t>(rgb.width) * rgb.height;
    image.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgb.pixels.data() + 3 * i;
        // Greys that are multiples of 51 are in the cube and take the general path below.
        if (p[0] == p[1] && p[1] == p[2] && p[0] % kCubeStep != 0) {
            // A grey that the cube lacks: the nearest of the grey entries.
            const uint32_t k = (static_cast<uint32_t>(p[0]) * (kGreyEntries + 1) + 127) / 255;
            // Grey 128 gives k = 5375 / 255 = 21, so index 236, whose level is 130. A k of 0 or
            // 41, from greys near the ends, is moved to the first or last grey entry.
            image.pixels[i] =
                static_cast<uint8_t>(kCubeEntries + (k == 0 ? 0 : (k > kGreyEntries ? kGreyEntries : k) - 1));
            continue;
        }
        // Adding 25 rounds to the nearest level: 76 goes to level 1 (51), 77 to level 2 (102).
        // Yellow (255, 255, 0) becomes (5 * 6 + 5) * 6 + 0 = 210.
        const uint32_t r = (p[0] + kCubeStep / 2) / kCubeStep, g = (p[1] + kCubeStep / 2) / kCubeStep,
                       b = (p[2] + kCubeStep / 2) / kCubeStep;
        image.pixels[i] = static_cast<uint8_t>((r * kCubeLevels + g) * kCubeLevels + b);
    }
    return image;
}

RasterImage chartInGrey(const RasterImage& rgb) {
    RasterImage image;
    image.width = rgb.width;
    image.height = rgb.height;
    image.layout = PixelLayout::Gray;
    const size_t n = static_cast<size_t>(rgb.width) * rgb.height;
    image.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgb.pixels.data() + 3 * i;
        // The weights add up to 256, so the shift divides by their sum and the 128 rounds. Equal
        // channels keep their value, and pure red becomes 77.
        image.pixels[i] = static_cast<uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8);
    }
    return image;
}

}  // namespace zuntool
