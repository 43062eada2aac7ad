/*
 * Turns a decoded image into the form the host hands on: 8-bit grey, 8-bit palette indices, or
 * blue, green, red bytes. Samples of 16 bits are reduced first, then alpha is left out and the
 * channels reordered, and last the result is converted to the type the options ask for. Losses
 * along the way are added to the caller's warnings, while an image with too many colours for a
 * palette throws. The type conversion can also be called alone on an image already in host form.
 */
#include "zunhost/host_image.h"

#include <algorithm>
#include <cstring>

#include "zunhost/image_ops.h"
#include "zunhost/large_pages.h"
#include "zunhost/pixel_conversions.h"

namespace zunhost {

namespace {

// A host image (blue, green, red order) as the type asked for.
void convertHostType(HostImage* host, const std::string& type, Warnings* warnings) {
    const size_t n = static_cast<size_t>(host->width) * host->height;
    // A type other than these three gives 0, and the image keeps the type it has.
    const int32_t want = type == "rgb"       ? ColorTypeRgb
                         : type == "grey"    ? ColorTypeGray
                         : type == "palette" ? ColorTypePalette
                                             : 0;
    if (want == 0 || want == host->colorType) return;
    // Each conversion passes through this form, so a new source or target type needs one step, not
    // one for each pairing. It costs three bytes a pixel while it lives.
    std::vector<uint8_t> bgr;  // the pixels as blue, green, red
    if (host->colorType == ColorTypeRgb) {
        bgr = std::move(host->pixels);
    } else {
        bgr.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t v = host->pixels[i];
            if (host->colorType == ColorTypeGray) {
                bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = v;
            } else {
                // An index past the palette becomes black, so a short palette is not read beyond
                // its end.
                const PaletteColor c = v < host->palette.size() ? host->palette[v] : PaletteColor{0, 0, 0, 255};
                bgr[3 * i] = c.blue;
                bgr[3 * i + 1] = c.green;
                bgr[3 * i + 2] = c.red;
            }
        }
    }
    // The pixels may have been moved from, and clearing puts the vector back in a known state. The
    // palette can go only now, as the loop above reads it.
    host->pixels.clear();
    host->palette.clear();
    if (want == ColorTypeRgb) {
        host->colorType = ColorTypeRgb;
        host->bitsPerPixel = 24;
        host->pixels = std::move(bgr);
        return;
    }
    host->bitsPerPixel = 8;
    host->pixels.resize(n);
    if (want == ColorTypeGray) {
        bool allGrey = true;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
            // The test is on the pixels, not on the type: an RGB image whose pixels all have equal
            // channels turns grey with no warning.
            allGrey = allGrey && r == g && g == b;
            host->pixels[i] = lumaOf(r, g, b);
        }
        host->colorType = ColorTypeGray;
        if (!allGrey) warnings->push_back({WarningCode::ConvertedToGrey, "colours converted to grey (Rec. 601 luma)"});
        return;
    }
    // Palette: exactly the colours the image has, in order of first appearance.
    std::vector<uint64_t> seen((size_t{1} << 24) / 64, 0);
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c =
            (static_cast<uint32_t>(bgr[3 * i + 2]) << 16) | (static_cast<uint32_t>(bgr[3 * i + 1]) << 8) | bgr[3 * i];
        // One bit for each of the 2^24 colours, 2 MiB in all: the upper bits of the colour choose
        // the word and the low six the bit. Colour 65 is bit 1 of word 1.
        uint64_t& word = seen[c >> 6];
        if ((word >> (c & 63) & 1u) == 0) {
            word |= uint64_t{1} << (c & 63);
            colours.push_back(c);
        }
    }
    // Counting does not stop at 257, so the message can give the image's exact number of colours.
    if (colours.size() > 256)
        throw Error(ErrorKind::Input, ErrorCode::TooManyColours,
                    "the image has " + std::to_string(colours.size()) + " colours; a palette holds at most 256");
    // The sorted copy allows a binary search, and indexOf leads from a sorted position back to the
    // order of first appearance. Colours met as 30, 10, 20 sort to 10, 20, 30, and indexOf holds
    // 1, 2, 0.
    std::vector<uint32_t> sorted = colours;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint8_t> indexOf(sorted.size());
    for (size_t i = 0; i < colours.size(); ++i)
        indexOf[static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), colours[i]) - sorted.begin())] =
            static_cast<uint8_t>(i);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c =
            (static_cast<uint32_t>(bgr[3 * i + 2]) << 16) | (static_cast<uint32_t>(bgr[3 * i + 1]) << 8) | bgr[3 * i];
        // Each pixel's colour was collected above, so lower_bound lands on an exact match and
        // never on the end.
        host->pixels[i] =
            indexOf[static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), c) - sorted.begin())];
    }
    for (uint32_t c : colours)
        host->palette.push_back(
            PaletteColor{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255});
    host->colorType = ColorTypePalette;
}

}  // namespace

// Looks at the image's final type, so it has to run after any conversion. A depth of 8 gives no
// warning, as that is how grey and palette images are stored.
void warnIfDepthIgnored(const HostImage& host, const EncodeOptions& options, Warnings* warnings) {
    if (host.colorType != ColorTypeRgb && options.depthGiven && options.depth != 8)
        warnings->push_back({WarningCode::OptionIgnored,
                             std::string("depth applies to RGB images; this ") +
                                 (host.colorType == ColorTypePalette ? "palette" : "grey") +
                                 " image is stored at 8 bits",
                             "depth"});
}

std::string reductionWarning(const RasterImage& source) {
    const uint32_t m = source.sourceMaxValue;
    if (m != 0 && m != 65535) {
        // Finds the fewest bits that hold the maximum: 4095 gives 12, and 1000 gives 10, as 2^9 -
        // 1 = 511 is too small and 1023 is enough.
        int bits = 0;
        while ((uint32_t{1} << bits) - 1 < m) ++bits;
        return "samples of maximum value " + std::to_string(m) + " (" + std::to_string(bits) +
               " bits) reduced to 8 bits (maximum value 255)";
    }
    return "16-bit channels reduced to 8 bits";
}

void convertHostImage(HostImage* image, const std::string& type, Warnings* warnings) {
    convertHostType(image, type, warnings);
}

HostImage toHostImage(const RasterImage& source, const EncodeOptions& options, Warnings* warnings) {
    // 16-bit images are reduced first; 8-bit ones are read in place.
    RasterImage reduced;
    // Pointing at one image or the other spares a copy of an 8-bit source. The reduced image is
    // declared outside the branch because it is read until the end of the function.
    const RasterImage* sourceImage = &source;
    if (source.bitDepth == 16) {
        reduced = zunhost::reduceTo8Bits(source);
        sourceImage = &reduced;
        // The text is made from the source, as reduceTo8Bits does not carry sourceMaxValue over.
        warnings->push_back({WarningCode::ReducedTo8Bits, reductionWarning(source)});
    }
    const RasterImage& image = *sourceImage;
    if (image.hasColorKey) warnings->push_back({WarningCode::TransparencyDropped, "transparent colour key dropped"});
    HostImage host;
    host.width = image.width;
    host.height = image.height;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    switch (image.layout) {
        case PixelLayout::Palette:
            host.colorType = ColorTypePalette;
            host.bitsPerPixel = 8;
            host.pixels = image.pixels;
            host.palette = image.palette;
            if (image.paletteHasAlpha())
                warnings->push_back({WarningCode::TransparencyDropped, "palette transparency dropped"});
            break;
        case PixelLayout::Gray:
        case PixelLayout::GrayAlpha:
            host.colorType = ColorTypeGray;
            host.bitsPerPixel = 8;
            zunhost::sizeBuffer(&host.pixels, n);
            if (image.layout == PixelLayout::Gray) {
                std::memcpy(host.pixels.data(), image.pixels.data(), n);
            } else {
                // Grey comes first in each pair of bytes: pixel 5 is read from byte 10, and its
                // alpha in byte 11 is skipped.
                for (size_t i = 0; i < n; ++i) host.pixels[i] = image.pixels[2 * i];
            }
            if (image.layout == PixelLayout::GrayAlpha)
                warnings->push_back(
                    {WarningCode::AlphaDropped, "alpha channel dropped (grey with alpha is stored as grey)"});
            break;
        case PixelLayout::Rgb:
        case PixelLayout::Rgba: {
            host.colorType = ColorTypeRgb;
            host.bitsPerPixel = 24;
            zunhost::sizeBuffer(&host.pixels, n * 3);
            const size_t spp = image.samplesPerPixel();
            if (spp == 3) {
                zunhost::copySwappingRedBlue(host.pixels.data(), image.pixels.data(), n, 3);
            } else {
                // Through plain pointers: a store through the vector's would make the compiler
                // load its data pointer again for every byte.
                const uint8_t* p = image.pixels.data();
                uint8_t* q = host.pixels.data();
                for (size_t i = 0; i < n; ++i, p += spp, q += 3) {
                    q[0] = p[2];
                    q[1] = p[1];
                    q[2] = p[0];
                }
            }
            if (image.layout == PixelLayout::Rgba)
                warnings->push_back({WarningCode::AlphaDropped,
                                     options.depth == 32
                                         ? "alpha channel dropped (the 32-bit file's alpha is 255 throughout)"
                                         : "alpha channel dropped"});
            break;
        }
    }
    convertHostType(&host, options.type, warnings);
    // Comes after the conversion: an RGB source turned to grey has its depth ignored, and a grey
    // one turned to RGB does not.
    warnIfDepthIgnored(host, options, warnings);
    return host;
}

}  // namespace zunhost
