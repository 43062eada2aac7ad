// Generated test pictures for the benchmark: photo-like (noise over gradients) and
// flat (screenshot-like) content, in every form a host hands to or gets from the
// module, plus the TGA files the reader is measured on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zunbench {

enum class Content { Photo, Flat };
const char* contentName(Content c);

// One picture in all the layouts the codecs take. Rows are top row first.
struct SourceImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgr;      // 3 bytes a pixel: blue, green, red
    std::vector<uint8_t> alpha;    // 1 byte a pixel
    std::vector<uint8_t> index;    // palette index a pixel
    std::vector<uint8_t> palette;  // 256 entries: blue, green, red, 0
    std::vector<uint8_t> grey;     // grey level a pixel
};

SourceImage makeImage(Content content, uint32_t width, uint32_t height, uint64_t seed);

// The stored forms the reader takes.
enum class Form { Grey8, Palette8, Rgb15, Rgb16, Rgb24, Rgb32Alpha, Rgb32 };
const char* formName(Form f);
uint32_t storedPixelBytes(Form f);
// Bytes a pixel as the module delivers it to the host.
uint32_t deliveredPixelBytes(Form f);

// Stored pixel bytes of the whole image, rows top first, as a TGA file of form f holds them.
std::vector<uint8_t> storedPixels(const SourceImage& img, Form f);

// A complete TGA file: top row first, uncompressed or RLE. With crossRows the RLE
// packets run over the whole pixel stream, so most of them cross a row end;
// otherwise each row is encoded by itself.
std::vector<uint8_t> buildTga(const SourceImage& img, Form f, bool rle, bool crossRows);

// What the module delivers for form f, rows top first, back to back.
std::vector<uint8_t> expectedDelivered(const SourceImage& img, Form f);

// RLE statistics of a stored pixel stream: mean pixels a run of equal pixels (per row).
double meanRunLength(const std::vector<uint8_t>& stored, uint32_t pixelBytes, uint32_t width);

// A decoded TGA file in a normal form: top row first, `channels` bytes a pixel,
// blue-green-red(-alpha) order for colour, or palette index / grey level.
struct DecodedImage {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;  // 1, 3 or 4
    bool colourMapped = false;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // 256 x (b, g, r, 0) when colour-mapped
};

// The benchmark's own small TGA reader, used to check what every codec wrote.
DecodedImage decodeTga(const uint8_t* data, size_t size);

}  // namespace zunbench
