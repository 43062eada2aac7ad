#include "tools/zuntga/check_findings.h"

namespace zuntool {

std::vector<Finding> findingsOf(const DecodedTga& d) {
    std::vector<Finding> out;
    const TgaLayout& l = d.facts.layout;
    const zuntga::TgaHeader& h = l.header;
    if (d.truncated) {
        out.push_back({"truncated", "file ends early (truncated): it holds " + std::to_string(d.rowsHeld) + " of " +
                                        std::to_string(d.facts.height) + " rows"});
    } else if (d.dataEnd < l.trailerStart) {
        out.push_back(
            {"trailingBytes", std::to_string(l.trailerStart - d.dataEnd) +
                                  " bytes after the image data that are not a TGA 2.0 footer or extension area"});
    }
    if (d.indicesBeyondMap)
        out.push_back({"paletteIndices", "palette indices up to " + std::to_string(d.highestIndex) +
                                             ", beyond the colour map's " + std::to_string(d.facts.paletteEntries) +
                                             " entries (shown black)"});
    const uint8_t bits = h.colorMapEntryBits;
    if (h.colorMapType == 1 && h.colorMapLength != 0 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        out.push_back({"colorMapEntries", "colour map of " + std::to_string(h.colorMapLength) + " entries of " +
                                              std::to_string(bits) + " bits, which the module does not convert"});
    if (d.alphaAllZero) out.push_back({"alphaAllZero", "32-bit file whose alpha is 0 throughout (fully transparent)"});
    if (l.rightToLeft())
        out.push_back({"descriptorBits",
                       "rows stored right to left (descriptor bit 4): the module delivers them as stored; zuntga "
                       "decode mirrors them"});
    if (l.interleave() != 0)
        out.push_back({"descriptorBits",
                       "interleaving bits 6-7 set (" + std::to_string(l.interleave()) + "), which the module ignores"});
    const uint8_t attr = l.attributeBits();
    if (attr != 0 && !(h.pixelDepth == 32 && attr == 8)) {
        const std::string count = std::to_string(attr) + " attribute bit" + (attr == 1 ? "" : "s");
        std::string what;
        if (h.pixelDepth == 16 || h.pixelDepth == 15)
            what = "declares " + count + " (alpha in bit 15 of each pixel), which the module ignores";
        else if (h.pixelDepth == 32)
            what = "declares " + count + "; the module reads " + ((attr & 8) != 0 ? "8 bits of alpha" : "no alpha");
        else
            what = "declares " + count + " at " + std::to_string(h.pixelDepth) +
                   " bits per pixel, which the module ignores";
        out.push_back({"descriptorBits", what});
    }
    return out;
}

}  // namespace zuntool
