// An image as the tools hold it between file formats: rows top first, packed,
// samples in red, green, blue, alpha order (or one grey sample, or a palette index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zunhost/errors.h"

namespace zunhost {

enum class PixelLayout { Gray, GrayAlpha, Palette, Rgb, Rgba };

// Progress of writing an image: rows written of the image's height.
using RowProgress = std::function<void(uint32_t rowsDone, uint32_t rows)>;

// Bytes held elsewhere (a vector, a mapped file), read in place.
class ByteView {
public:
    ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    ByteView(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}  // NOLINT: implicit
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }

private:
    const uint8_t* data_;
    size_t size_;
};

struct PaletteColor {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct RasterImage {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb;
    // 8 or 16 bits per sample; 16-bit samples are stored big-endian (as PNG and PNM hold them).
    // Palette images always use 8-bit indices.
    uint32_t bitDepth = 8;
    std::vector<uint8_t> pixels;
    std::vector<PaletteColor> palette;  // Palette layout only
    // A colour-key transparency (PNG tRNS on a grey or RGB image): the file marks one
    // colour as transparent; kept so that the tools can say when they drop it.
    bool hasColorKey = false;
    // The largest sample value the file declared (netpbm's maxval); 0 when it had none.
    uint32_t sourceMaxValue = 0;

    size_t samplesPerPixel() const;
    size_t bytesPerPixel() const { return samplesPerPixel() * (bitDepth / 8); }
    size_t rowBytes() const { return static_cast<size_t>(width) * bytesPerPixel(); }
    size_t byteSize() const { return rowBytes() * height; }
    bool hasAlpha() const { return layout == PixelLayout::GrayAlpha || layout == PixelLayout::Rgba; }
    bool paletteHasAlpha() const;
};

size_t samplesPerPixel(PixelLayout layout);
const char* layoutName(PixelLayout layout);

// Bytes that an image of width x height x bytesPerPixel needs, or an Error (Memory) naming
// the figure when it exceeds `limit`.
uint64_t checkedImageBytes(uint64_t width, uint64_t height, uint64_t bytesPerPixel, uint64_t limit);

}  // namespace zunhost
