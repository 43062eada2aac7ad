#include "zunhost/module_reading.h"

namespace zunhost {

namespace {

// The extension area's attributes type: 3 says the pixels hold useful alpha, 4 premultiplied alpha.
constexpr uint8_t kUsefulAlpha = 3;
constexpr uint8_t kPremultipliedAlpha = 4;

bool isFiveBitDepth(uint32_t bits) { return bits == 15 || bits == 16; }

}  // namespace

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

std::vector<std::string> alphaLossesOf(const TgaLayout& layout, const TgaFacts& facts) {
    std::vector<std::string> out;
    const zuntga::TgaHeader& h = layout.header;
    const uint8_t attr = layout.attributeBits();
    if (facts.colorType == ColorTypePalette && h.colorMapEntryBits == 32 && attr != 0)
        out.push_back("the colour map's entries carry alpha (" + std::to_string(attr) +
                      " attribute bits declared), which the module drops: the output is opaque");
    if (isFiveBitDepth(h.pixelDepth) && facts.colorType == ColorTypeRgb && layout.hasExtension &&
        (layout.extension.attributesType == kUsefulAlpha || layout.extension.attributesType == kPremultipliedAlpha))
        out.push_back(
            "the TGA 2.0 extension marks bit 15 of each pixel as alpha, which the module drops: the output "
            "is opaque");
    if (h.pixelDepth == 32 && facts.colorType == ColorTypeRgb && attr != 0 && !facts.alpha)
        out.push_back("the file declares " + std::to_string(attr) +
                      " attribute bits of alpha, which the module does not deliver: the output is opaque");
    return out;
}

bool fiveBitPixels(const TgaLayout& layout, const TgaFacts& facts) {
    return facts.colorType == ColorTypeRgb && isFiveBitDepth(layout.header.pixelDepth);
}

bool fiveBitPalette(const TgaLayout& layout, const TgaFacts& facts) {
    return facts.colorType == ColorTypePalette && layout.header.colorMapType == zuntga::kColorMapPresent &&
           isFiveBitDepth(layout.header.colorMapEntryBits);
}

}  // namespace zunhost
