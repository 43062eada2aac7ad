/*
 * Makes a host image from samples that lie in the caller's memory, at whatever strides the view
 * describes. Size, memory needs and palette indices are checked before any pixel is converted. If
 * the type asked for differs from the view's own, the whole image is copied in host order and
 * converted; otherwise the image gets a function that makes rows when they are asked for. Both
 * ways use the same row code.
 */
#include "zunhost/sample_view.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zunhost/large_pages.h"
#include "zunhost/memory_limits.h"
#include "zunhost/pixel_conversions.h"

namespace zunhost {

namespace {

// The module's rows are made a band of about this many bytes at a time.
constexpr uint64_t kBandBytes = uint64_t{1} << 20;

// Two-byte samples are read in the machine's own byte order, unlike those in reduceTo8Bits, which
// have the high byte first. The memcpy allows an address that is not aligned for 16 bits.
uint8_t sampleAt(const uint8_t* p, uint32_t bytesPerSample) {
    if (bytesPerSample == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<uint8_t>((uint32_t{v} * 255u + 32767u) / 65535u);
}

// Rows top .. top + count - 1 of `v` in host order: one byte a pixel (grey, indices: the first
// sample) or blue, green, red.
void hostRows(const SampleView& v, bool rgb, uint32_t top, uint32_t count, uint8_t* out) {
    const size_t w = v.width;
    for (uint32_t y = top; y < top + count; ++y) {
        // Widening the row number first keeps the product from being formed in 32 bits where
        // pointers have 64.
        const uint8_t* row = v.data + static_cast<std::ptrdiff_t>(y) * v.rowStride;
        // Packed 8-bit pixels are handled a row at a time. The row stride is not part of the test,
        // as each row's start is worked out separately, so padded rows qualify too.
        if (v.bytesPerSample == 1 && v.sampleStride == 1 && v.pixelStride == (rgb ? 3 : 1)) {
            if (rgb)
                copySwappingRedBlue(out, row, w, 3);
            else
                std::memcpy(out, row, w);
        } else if (rgb) {
            // The strides count bytes, so interleaved and planar samples take the same path. For
            // interleaved 16-bit RGBA they are 2 and 8, and the blue of pixel 1 is at byte 8 + 2 *
            // 2 = 12.
            const std::ptrdiff_t s = v.sampleStride;
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * v.pixelStride;
                out[3 * x] = sampleAt(p + 2 * s, v.bytesPerSample);
                out[3 * x + 1] = sampleAt(p + s, v.bytesPerSample);
                out[3 * x + 2] = sampleAt(p, v.bytesPerSample);
            }
        } else {
            for (size_t x = 0; x < w; ++x)
                out[x] = sampleAt(row + static_cast<std::ptrdiff_t>(x) * v.pixelStride, v.bytesPerSample);
        }
        // Output rows follow each other without padding, whatever the view's row stride.
        out += rgb ? 3 * w : w;
    }
}

int32_t colorTypeOf(const std::string& type, int32_t own) {
    return type == "rgb" ? ColorTypeRgb : type == "grey" ? ColorTypeGray : type == "palette" ? ColorTypePalette : own;
}

}  // namespace

HostImage hostImageOfView(const SampleView& view, const EncodeOptions& options, uint64_t maxMemory, bool outputInMemory,
                          Warnings* warnings) {
    // A palette alone makes the view indexed; without one, three or more channels mean RGB and
    // fewer mean grey.
    const bool indexed = !view.palette.empty();
    const bool rgb = !indexed && view.channels >= 3;
    HostImage host;
    host.width = view.width;
    host.height = view.height;
    host.colorType = indexed ? ColorTypePalette : rgb ? ColorTypeRgb : ColorTypeGray;
    host.bitsPerPixel = rgb ? 24 : 8;
    // The size check needs the type the file will have, not the view's, as the depth option counts
    // only for RGB.
    const int32_t wanted = colorTypeOf(options.type, host.colorType);
    checkWriteSize(view.width, view.height, wanted == ColorTypeRgb ? options.depth : 8);

    // The whole image is copied only for a conversion of it (to grey, to a palette ...).
    const bool converted = wanted != host.colorType;
    const uint64_t pixels = uint64_t{view.width} * view.height;
    const uint64_t hostBytes = pixels * static_cast<uint64_t>(host.bitsPerPixel / 8);
    const uint64_t rowBytes = hostBytes / view.height;
    // A conversion holds the host copy and its result together: 1000 x 1000 RGB to grey counts
    // 3,000,000 + 1,000,000 bytes. Without one only a band is held, here 1,048,576 bytes, or a
    // single row if that is larger.
    const uint64_t working =
        converted ? hostBytes + pixels * (wanted == ColorTypeRgb ? 3 : 1) : std::max(rowBytes, kBandBytes);
    // Four bytes a pixel is an allowance for RGB at whatever depth, so the sum can be more than a
    // 24-bit file takes.
    const uint64_t encoded = outputInMemory ? pixels * static_cast<uint64_t>(wanted == ColorTypeRgb ? 4 : 1) : 0;
    const uint64_t limit = usableMemory(maxMemory);
    if (working + encoded > limit)
        throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                    "writing this " + std::to_string(view.width) + " x " + std::to_string(view.height) +
                        " image takes up to " + std::to_string(working + encoded) + " bytes (" +
                        std::to_string(working) + (converted ? " for its converted copy" : " for its rows") +
                        (outputInMemory ? ", " + std::to_string(encoded) + " for the file in memory" : "") +
                        "), more than the limit of " + std::to_string(limit) + " bytes");

    if (indexed) {
        // Indices past the palette would read colours that are not there.
        const size_t n = view.palette.size();
        // The whole image is scanned now because the rows may be made later, by code that does not
        // check indices.
        uint32_t highest = 0;
        for (uint32_t y = 0; y < view.height; ++y) {
            const uint8_t* row = view.data + static_cast<std::ptrdiff_t>(y) * view.rowStride;
            for (uint32_t x = 0; x < view.width; ++x)
                highest = std::max<uint32_t>(highest, row[static_cast<std::ptrdiff_t>(x) * view.pixelStride]);
        }
        if (highest >= n)
            throw Error(ErrorKind::Usage, ErrorCode::BadArgument,
                        "palette index " + std::to_string(highest) + " is past the palette's " + std::to_string(n) +
                            " colours");
        host.palette = view.palette;
        if (std::any_of(host.palette.begin(), host.palette.end(), [](const PaletteColor& c) { return c.alpha != 255; }))
            warnings->push_back({WarningCode::TransparencyDropped, "palette transparency dropped"});
    }
    if (view.bytesPerSample == 2)
        warnings->push_back({WarningCode::ReducedTo8Bits, "16-bit channels reduced to 8 bits"});
    if (view.channels == 2)
        warnings->push_back({WarningCode::AlphaDropped, "alpha channel dropped (grey with alpha is stored as grey)"});
    if (view.channels == 4)
        warnings->push_back({WarningCode::AlphaDropped, options.depth == 32
                                                            ? "alpha channel dropped (the 32-bit file's alpha is "
                                                              "255 throughout)"
                                                            : "alpha channel dropped"});
    if (converted) {
        sizeBuffer(&host.pixels, static_cast<size_t>(hostBytes));
        hostRows(view, rgb, 0, view.height, host.pixels.data());
        convertHostImage(&host, options.type, warnings);
    } else {
        // The function keeps its own copy of the view, as it runs after this call has returned.
        // The copy still points at the caller's samples, which must stay in place until the last
        // row is made.
        const SampleView v = view;
        host.rows = [v, rgb](uint32_t top, uint32_t count, uint8_t* out) { hostRows(v, rgb, top, count, out); };
    }
    warnIfDepthIgnored(host, options, warnings);
    return host;
}

}  // namespace zunhost
