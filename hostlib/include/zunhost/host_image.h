// The image the module takes (8-bit palette, 8-bit grey, 24-bit RGB, host pixel order), made
// from any image as the caller asks, each loss on the way named by a warning.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zunTga.h"
#include "zunhost/errors.h"
#include "zunhost/raster_image.h"

namespace zunhost {

// Progress of one long operation: units done of total.
using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

struct EncodeOptions {
    int32_t depth = 24;       // for RGB images: 16, 24 or 32
    bool depthGiven = false;  // the user chose the depth (to warn when it does not apply)
    bool rle = false;
    std::string type;     // "rgb", "grey", "palette"; empty: the input's kind
    ProgressFn progress;  // rows written of the height
    // Called with every warning of the write (those of its input too, for a conversion) once
    // the output's data is complete and before it is put in place; false stops the write
    // there (Error Stopped), an existing output staying as it was (an output written as it
    // is, standard output or a device, has had its data by then).
    std::function<bool(const Warnings&)> beforeCommit;
};

// An image in one of the forms the module takes (8-bit palette, 8-bit grey, 24-bit RGB),
// rows top first, host pixel order (blue, green, red).
struct HostImage {
    uint32_t width = 0, height = 0;
    int32_t colorType = ColorTypeRgb;
    int32_t bitsPerPixel = 24;
    std::vector<uint8_t> pixels;
    std::vector<zunhost::PaletteColor> palette;
    // Set instead of `pixels` for an image made as the module asks for its rows: writes rows
    // top .. top + count - 1 (top row first, rowBytes() each) to `out`.
    std::function<void(uint32_t top, uint32_t count, uint8_t* out)> rows;
    size_t rowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8); }
};

// Converts any image to what the module takes, as options.type asks (grey by Rec. 601 luma,
// palette only for at most 256 colours: else Error TooManyColours with the count); every
// conversion that loses something adds a warning saying what was dropped.
HostImage toHostImage(const zunhost::RasterImage& image, const EncodeOptions& options, Warnings* warnings);

// Converts a host image to `type` ("rgb", "grey", "palette"; empty: as it is), as
// toHostImage does; `image` holds its pixels (not rows).
void convertHostImage(HostImage* image, const std::string& type, Warnings* warnings);

// What reducing a 16-bit image (or one of another netpbm maximum value) to 8 bits says.
std::string reductionWarning(const zunhost::RasterImage& source);

// The warning of a depth asked for that does not apply to the image the module takes (a palette
// or grey image is stored at 8 bits).
void warnIfDepthIgnored(const HostImage& host, const EncodeOptions& options, Warnings* warnings);

}  // namespace zunhost
