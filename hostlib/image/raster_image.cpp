/*
 * Answers layout questions about an image (samples per pixel, display name, whether a palette
 * carries alpha) and computes a pixel buffer's size, throwing Error when it overflows 64 bits or
 * exceeds the caller's limit.
 */
#include "zunhost/raster_image.h"

namespace zunhost {

// Palette counts as one sample because each pixel holds a single index, whatever its colours hold.
size_t samplesPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray: return 1;
        case PixelLayout::GrayAlpha: return 2;
        case PixelLayout::Palette: return 1;
        case PixelLayout::Rgb: return 3;
        case PixelLayout::Rgba: return 4;
    }
    return 1;
}

const char* layoutName(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray: return "grey";
        case PixelLayout::GrayAlpha: return "grey with alpha";
        case PixelLayout::Palette: return "palette";
        case PixelLayout::Rgb: return "RGB";
        case PixelLayout::Rgba: return "RGBA";
    }
    return "?";
}

// The qualifier is needed: unqualified, the name would find this member, which takes no argument.
size_t RasterImage::samplesPerPixel() const { return zunhost::samplesPerPixel(layout); }

// Stops at the first entry whose alpha is not 255; an empty palette gives false.
bool RasterImage::paletteHasAlpha() const {
    for (const PaletteColor& c : palette)
        if (c.alpha != 255) return true;
    return false;
}

uint64_t checkedImageBytes(uint64_t width, uint64_t height, uint64_t bytesPerPixel, uint64_t limit) {
    // width and height are at most 32 bits each and bytesPerPixel at most 8, so the product
    // of the first two fits 64 bits; the last multiplication is checked.
    const uint64_t pixels = width * height;
    // Dividing tests for overflow before it can happen, and the zero check guards the division.
    // With 4 bytes per pixel, 2^62 - 1 pixels pass and 2^62 throw.
    if (bytesPerPixel != 0 && pixels > UINT64_MAX / bytesPerPixel)
        throw Error(ErrorKind::Memory, ErrorCode::TooLarge,
                    "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large");
    const uint64_t bytes = pixels * bytesPerPixel;
    // A size equal to the limit is accepted.
    if (bytes > limit)
        throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                    "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
                        std::to_string(bytes) + " bytes, more than the limit of " + std::to_string(limit) + " bytes");
    return bytes;
}

}  // namespace zunhost
