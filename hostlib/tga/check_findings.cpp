/*
 * Turns what is known of a decoded TGA file into findings, each a code and a sentence for the
 * user. findingsOf works from the results and header fields already held in DecodedTga, while
 * packetFindingsOf needs a reader, because it walks the RLE packets again. A code may occur more
 * than once in the list, as descriptorBits can, so it is no unique key. A file with nothing to
 * report gives an empty list.
 */
#include "zunhost/check_findings.h"

#include "zunhost/module_reading.h"
#include "zunhost/rle_packets.h"

namespace zunhost {

std::vector<Finding> findingsOf(const DecodedTga& d) {
    std::vector<Finding> out;
    const TgaLayout& l = d.facts.layout;
    const zuntga::TgaHeader& h = l.header;
    if (d.truncated) {
        out.push_back({"truncated", "file ends early (truncated): it holds " + std::to_string(d.rowsHeld) + " of " +
                                        std::to_string(d.facts.height) + " rows"});
    } else if (d.dataEnd < l.trailerStart) {
        // Tested only for a file that is not truncated. With the data ending at 1000 and the
        // trailer starting at 1026, it reports 26 bytes.
        out.push_back(
            {"trailingBytes", std::to_string(l.trailerStart - d.dataEnd) +
                                  " bytes after the image data that are not a TGA 2.0 footer or extension area"});
    }
    if (d.indicesBeyondMap)
        out.push_back({"paletteIndices", "palette indices up to " + std::to_string(d.highestIndex) +
                                             ", beyond the colour map's " + std::to_string(d.facts.paletteEntries) +
                                             " entries (shown black)"});
    if (d.indicesBelowMap)
        out.push_back({"paletteIndices", "palette indices down to " + std::to_string(d.lowestIndex) +
                                             ", below the colour map's first entry, " +
                                             std::to_string(h.colorMapFirst) + " (shown black)"});
    const uint8_t bits = h.colorMapEntryBits;
    // An empty map is left out: with no entries there is nothing to convert.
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
    // Kept for the attribute test below as well: a misread image gets this finding instead of the
    // one about its fourth byte.
    const std::string misreading = misreadingOf(l);
    if (!misreading.empty()) out.push_back({"misread", misreading});
    for (const std::string& loss : alphaLossesOf(l, d.facts)) out.push_back({"alphaLost", loss});
    const uint8_t attr = l.attributeBits();
    // Says only what the header declares. Whether the dropped bytes held real alpha is for
    // alphaLossesOf, so both findings can appear for one file.
    if (h.pixelDepth == 32 && attr == 0 && misreading.empty())
        out.push_back({"descriptorBits",
                       "32-bit pixels that declare no attribute bits: by the format their fourth byte is not alpha, "
                       "and it is dropped"});
    // 32 bits with 8 attribute bits is alpha as it should be; without bit 3 the loss is reported above.
    if (attr != 0 && !(h.pixelDepth == 32 && (attr == 8 || (attr & 8) == 0))) {
        // Examples at 32 bits: 8 is the normal case and 4 has bit 3 clear, so neither gets here,
        // but 9 does. At other depths a count other than 0 is enough.
        const std::string count = std::to_string(attr) + " attribute bit" + (attr == 1 ? "" : "s");
        std::string what;
        // 15-bit pixels have no bit 15 to hold alpha: only 16-bit ones do.
        if (h.pixelDepth == 16)
            what = "declares " + count + " (alpha in bit 15 of each pixel), which the module ignores";
        else if (h.pixelDepth == 32)
            what = "declares " + count + "; the module reads 8 bits of alpha";
        else
            what = "declares " + count + " at " + std::to_string(h.pixelDepth) +
                   " bits per pixel, which the module ignores";
        out.push_back({"descriptorBits", what});
    }
    return out;
}

std::vector<Finding> packetFindingsOf(const DecodedTga& d, const ByteReader& read) {
    std::vector<Finding> out;
    const TgaLayout& l = d.facts.layout;
    // A truncated file has already been reported as such, and its packets stop before the image
    // does.
    if (!d.facts.rle || d.truncated) return out;
    // The product is widened to 64 bits before multiplying, so large sizes do not wrap. The last
    // argument is the stored bytes per pixel.
    const RleWalk walk = walkRlePackets(read, l.pixelDataStart, l.fileSize, uint64_t{d.facts.width} * d.facts.height,
                                        zuntga::storedBits(l.header.pixelDepth) / 8);
    // pixelsPast counts only when the walk got through the whole image. If 10 pixels are left and
    // the last packet holds 12, it is 2.
    if (walk.complete && walk.pixelsPast != 0)
        out.push_back({"packetPastEnd", "the last RLE packet runs " + std::to_string(walk.pixelsPast) + " pixel" +
                                            (walk.pixelsPast == 1 ? "" : "s") + " past the image's end"});
    return out;
}

}  // namespace zunhost
