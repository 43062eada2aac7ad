// Builds TGA files byte by byte for tests.
#pragma once

#include <cstdint>
#include <vector>

namespace zuntest {

struct TgaFields {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 2;
    uint16_t colorMapFirst = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapEntryBits = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t pixelDepth = 24;
    uint8_t descriptor = 0;
};

// The 18 header bytes of `f`.
std::vector<uint8_t> tgaHeaderBytes(const TgaFields& f);

// Header, then an image ID of f.idLength bytes, then `colorMap`, then `pixels`.
std::vector<uint8_t> makeTga(const TgaFields& f, const std::vector<uint8_t>& colorMap,
                             const std::vector<uint8_t>& pixels);

// Parses "84 41 00 42" into bytes.
std::vector<uint8_t> hexBytes(const char* text);

}  // namespace zuntest
