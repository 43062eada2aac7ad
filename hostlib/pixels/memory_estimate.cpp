#include "zunhost/memory_estimate.h"

namespace zunhost {

uint64_t copyBytes(uint64_t pixels, zunhost::PixelLayout layout, uint32_t bitDepth, FileKind kind,
                   const std::string& type, bool dropAlpha) {
    using zunhost::PixelLayout;
    if (kind == FileKind::Tga) {
        const bool rgbSource = layout == PixelLayout::Rgb || layout == PixelLayout::Rgba;
        uint64_t host = pixels * (rgbSource ? 3 : 1);
        if (!type.empty() && type != (rgbSource ? "rgb" : layout == PixelLayout::Palette ? "palette" : "grey"))
            host += pixels * 3;  // the blue, green, red form the conversion goes through
        return host + (bitDepth == 16 ? pixels * zunhost::samplesPerPixel(layout) : 0);
    }
    uint64_t copy = bitDepth == 16 ? pixels * zunhost::samplesPerPixel(layout) : dropAlpha ? pixels * 3 : 0;
    // A grey copy of a colour image for PGM (and PNM of a grey image with alpha), made from the
    // palette applied first.
    if ((kind == FileKind::Pgm && layout != PixelLayout::Gray) ||
        (kind == FileKind::Pnm && layout == PixelLayout::GrayAlpha))
        copy += pixels + (layout == PixelLayout::Palette ? pixels * 4 : 0);
    return copy;
}

}  // namespace zunhost
