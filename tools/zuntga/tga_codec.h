// TGA through the module, exactly as a host drives it: GetPlugStruct, then the reading
// slots (ReadHeader, GetImageInfo, ReadLines) or the writing slots (BeginWrite,
// WriteHeader, WriteLines), then Close. The tool reads the file's 18 header bytes itself
// only for what the module does not report (RLE, stored depth) and for its own size checks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/hostlib/plugin_loader.h"
#include "tools/hostlib/raster_image.h"

namespace zuntool {

// A stream the module reads, with what the tool knows about it.
struct TgaSource {
    HostStream* stream = nullptr;
    uint64_t size = 0;                     // bytes in the stream
    std::function<bool()> shortRead;       // true once a read came up short
};

// The file's own header fields.
struct TgaHeaderBytes {
    uint8_t idLength = 0, colorMapType = 0, imageType = 0;
    uint16_t colorMapFirst = 0, colorMapLength = 0;
    uint8_t colorMapEntryBits = 0;
    uint16_t width = 0, height = 0;
    uint8_t pixelDepth = 0, descriptor = 0;
};

// What `info` prints: the module's report and the two facts the tool reads from the header.
struct TgaFacts {
    uint32_t width = 0, height = 0;
    int32_t colorType = 0;        // ColorTypeRgb / ColorTypePalette / ColorTypeGray
    int32_t bitsPerPixel = 0;     // as delivered
    uint32_t storedBits = 0;      // the header's pixel depth
    bool alpha = false;
    int32_t orientation = 0;      // OrientationTopDown / OrientationBottomUp
    int32_t paletteEntries = 0;
    bool rle = false;
    int32_t lineBytes = 0;
};

struct DecodeOptions {
    bool partial = false;          // write what was read of a truncated file
    uint64_t maxMemory = 0;        // largest decoded image accepted, in bytes
};

struct DecodedTga {
    TgaFacts facts;
    zunhost::RasterImage image;    // top row first, RGB order, 8-bit
    bool truncated = false;
    std::vector<std::string> warnings;
};

const char* colorTypeName(int32_t colorType);
const char* orientationName(int32_t orientation);

// The module's report on the TGA in `source`, without reading pixels. Throws ToolError.
TgaFacts inspectTga(const zunhost::PluginModule& module, const TgaSource& source);
// Decodes the whole image. Throws ToolError (kExitBadInput for what the file holds).
DecodedTga decodeTga(const zunhost::PluginModule& module, const TgaSource& source, const DecodeOptions& options);

// The same over a file on disk.
TgaFacts inspectTgaFile(const zunhost::PluginModule& module, const std::string& path);
DecodedTga decodeTgaFile(const zunhost::PluginModule& module, const std::string& path, const DecodeOptions& options);

struct EncodeOptions {
    int32_t depth = 24;            // for RGB images: 16, 24 or 32
    bool depthGiven = false;       // the user chose the depth (to warn when it does not apply)
    bool rle = false;
};

// An image in one of the forms the module takes (8-bit palette, 8-bit grey, 24-bit RGB),
// rows top first, host pixel order (blue, green, red).
struct HostImage {
    uint32_t width = 0, height = 0;
    int32_t colorType = ColorTypeRgb;
    int32_t bitsPerPixel = 24;
    std::vector<uint8_t> pixels;
    std::vector<zunhost::PaletteColor> palette;
    size_t rowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8); }
};

// Converts any image to what the module takes; every conversion that loses something adds a
// warning saying what was dropped.
HostImage toHostImage(const zunhost::RasterImage& image, const EncodeOptions& options, std::vector<std::string>* warnings);

// Writes `image` as TGA to `stream` through the module. Throws ToolError: kExitBadInput when
// the module refuses the image, kExitOutput when it cannot write.
void encodeTga(const zunhost::PluginModule& module, HostStream* stream, const HostImage& image, const EncodeOptions& options);
// The same to a file path (the caller makes the path atomic).
void encodeTgaFile(const zunhost::PluginModule& module, const std::string& path, const HostImage& image,
                   const EncodeOptions& options);

}  // namespace zuntool
