/*
 * Judges how the module's reading of a TGA file differs from what the file stores: images taken
 * for another type, and alpha that is lost. The tests compare the header with the facts of what
 * was delivered. misreadingOf comes first in the chain: pixelAlphaDropped relies on it, and
 * alphaLossesOf relies on both drop tests before it looks at the alpha values seen. The functions
 * keep no state.
 */
#include "zunhost/module_reading.h"

namespace zunhost {

namespace {

// The extension area's attributes type: 3 says the pixels hold useful alpha, 4 premultiplied alpha.
constexpr uint8_t kUsefulAlpha = 3;
constexpr uint8_t kPremultipliedAlpha = 4;

bool isFiveBitDepth(uint32_t bits) { return bits == 15 || bits == 16; }

}  // namespace

// Returns "" when the image is read as what it is. Only grey and colour-mapped types at a depth
// other than 8 count: 16-bit grey does, 16-bit true-colour does not.
std::string misreadingOf(const TgaLayout& layout) {
    const zuntga::TgaHeader& h = layout.header;
    const uint32_t depth = h.pixelDepth;
    if (zuntga::isGrayImageType(h.imageType) && depth != 8) {
        if (isFiveBitDepth(depth))
            return "a grey image with alpha (" + std::to_string(depth) +
                   " bits per pixel: a grey byte and an alpha byte), which the module reads as 5-5-5 RGB colour";
        return "a grey image of " + std::to_string(depth) + " bits per pixel, which the module reads as RGB colour";
    }
    if ((h.imageType == zuntga::kTypeColorMapped || h.imageType == zuntga::kTypeRleColorMapped) && depth != 8)
        return "a colour-mapped image with " + std::to_string(depth) +
               "-bit colour indices, which the module reads as " + std::to_string(depth) +
               "-bit RGB colour (its colour map unused)";
    return "";
}

namespace {

std::string rangeOf(const StoredAlpha& a) {
    // One value in all samples reads "0 throughout", otherwise "from 0 to 255".
    return a.lowest == a.highest ? std::to_string(a.lowest) + " throughout"
                                 : "from " + std::to_string(a.lowest) + " to " + std::to_string(a.highest);
}

std::string declared(uint8_t attr) {
    return attr == 0 ? "no attribute bits declared"
                     : std::to_string(attr) + " attribute bit" + (attr == 1 ? "" : "s") + " declared";
}

}  // namespace

StoredAlphaPlace storedAlphaOf(const TgaLayout& layout) {
    const zuntga::TgaHeader& h = layout.header;
    const bool grey = zuntga::isGrayImageType(h.imageType);
    const bool mapped = h.imageType == zuntga::kTypeColorMapped || h.imageType == zuntga::kTypeRleColorMapped;
    // Colour-mapped images are settled by the entry size alone: 32 bits hold 8 of alpha, 16 hold
    // 1, and other sizes none.
    if (zuntga::classifyTgaHeader(h) == zuntga::TgaKind::ColorMapped) {
        if (h.colorMapEntryBits == 32) return {"colorMap", 8};
        if (h.colorMapEntryBits == 16) return {"colorMap", 1};
        return {};
    }
    if (grey && h.pixelDepth == 16) return {"pixels", 8};  // grey and alpha
    // Grey at other depths, and mapped types not classified as colour-mapped, must stop here, or a
    // 32-bit one would pass for true-colour with alpha.
    if (grey || mapped) return {};
    if (h.pixelDepth == 32) return {"pixels", 8};
    if (h.pixelDepth == 16) return {"pixels", 1};
    return {};
}

bool mapAlphaDropped(const TgaLayout& layout, const TgaFacts& facts) {
    return facts.colorType == ColorTypePalette && layout.header.colorMapEntryBits == 32;
}

bool pixelAlphaDropped(const TgaLayout& layout, const TgaFacts& facts) {
    const uint32_t depth = layout.header.pixelDepth;
    // The last test keeps out 16-bit grey images: they arrive as RGB too, but their second byte is
    // not a bit 15, and misreadingOf already reports them.
    return facts.colorType == ColorTypeRgb && !facts.alpha && (depth == 32 || depth == 16) &&
           misreadingOf(layout).empty();
}

// map and pixels are the alpha values found in the colour map and in the pixels. A drop is a loss
// only if those values were not opaque throughout.
std::vector<std::string> alphaLossesOf(const TgaLayout& layout, const TgaFacts& facts, const StoredAlpha& map,
                                       const StoredAlpha& pixels) {
    std::vector<std::string> out;
    const zuntga::TgaHeader& h = layout.header;
    const uint8_t attr = layout.attributeBits();
    if (mapAlphaDropped(layout, facts) && !map.opaque())
        out.push_back("the colour map's entries carry alpha (" + rangeOf(map) + ", " + declared(attr) +
                      "), which the module drops: the output is opaque");
    // The pixel tests below need a real drop; a loss found in the map is still returned.
    if (!pixelAlphaDropped(layout, facts)) return out;
    if (h.pixelDepth == 32 && !pixels.opaque())
        out.push_back("the 32-bit pixels carry alpha in their fourth byte (" + rangeOf(pixels) + ", " + declared(attr) +
                      "), which the module drops: the output is opaque");
    const bool markedAlpha = layout.hasExtension && (layout.extension.attributesType == kUsefulAlpha ||
                                                     layout.extension.attributesType == kPremultipliedAlpha);
    // A single bit proves little when it is the same everywhere. Mixed values count by themselves;
    // a bit that is clear throughout counts only if the extension marks it as alpha; set
    // throughout is opaque and no loss.
    if (h.pixelDepth == 16 && pixels.varies())
        out.push_back(
            "bit 15 of the 16-bit pixels carries alpha (set in some pixels, clear in others), which the "
            "module drops: the output is opaque");
    else if (h.pixelDepth == 16 && markedAlpha && !pixels.opaque())
        out.push_back(
            "the TGA 2.0 extension marks bit 15 of each pixel as alpha, and it is clear, which the module drops: the "
            "output is opaque");
    return out;
}

bool fiveBitPixels(const TgaLayout& layout, const TgaFacts& facts) {
    // Has no misreading test, so 16-bit grey delivered as RGB counts as well: its pixels do go
    // through the 5-5-5 reading.
    return facts.colorType == ColorTypeRgb && isFiveBitDepth(layout.header.pixelDepth);
}

bool fiveBitPalette(const TgaLayout& layout, const TgaFacts& facts) {
    // The module converts the colour map of every 8-bit colour-mapped image, whatever its
    // colour-map type: what it delivered is what counts.
    return facts.colorType == ColorTypePalette && facts.paletteEntries > layout.header.colorMapFirst &&
           isFiveBitDepth(layout.header.colorMapEntryBits);
}

}  // namespace zunhost
