/*
 * Lays out a TGA file in memory by appending to a byte vector in file order: header fields,
 * generated image ID, colour map, pixels. No field is checked against the data, so a header that
 * disagrees with its map or pixels comes out as given.
 */
#include "tests/support/tga_builder.h"

#include <cstdlib>
#include <cstring>

namespace zuntest {

namespace {
// Low byte first, as TGA stores its words: 640 (0x0280) goes out as 80 02.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

std::vector<uint8_t> tgaHeaderBytes(const TgaFields& f) {
    std::vector<uint8_t> out;
    out.push_back(f.idLength);
    out.push_back(f.colorMapType);
    out.push_back(f.imageType);
    put16(out, f.colorMapFirst);
    put16(out, f.colorMapLength);
    out.push_back(f.colorMapEntryBits);
    put16(out, f.xOrigin);
    put16(out, f.yOrigin);
    put16(out, f.width);
    put16(out, f.height);
    out.push_back(f.pixelDepth);
    out.push_back(f.descriptor);
    return out;
}

std::vector<uint8_t> makeTga(const TgaFields& f, const std::vector<uint8_t>& colorMap,
                             const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out = tgaHeaderBytes(f);
    for (uint32_t i = 0; i < f.idLength; ++i) out.push_back(static_cast<uint8_t>('A' + i % 26));
    out.insert(out.end(), colorMap.begin(), colorMap.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<uint8_t> hexBytes(const char* text) {
    std::vector<uint8_t> out;
    const char* p = text;
    while (*p != '\0') {
        while (*p == ' ') ++p;
        // Spaces may end the text, and parsing at the terminator would append a stray 0.
        if (*p == '\0') break;
        char* end = nullptr;
        out.push_back(static_cast<uint8_t>(std::strtoul(p, &end, 16)));
        p = end;
    }
    return out;
}

}  // namespace zuntest
