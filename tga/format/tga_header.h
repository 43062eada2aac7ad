// The 18-byte TGA file header, decoded from and encoded into little-endian bytes.
#pragma once

#include <cstdint>

#include "tga/format/tga_format.h"

namespace zuntga {

struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t colorMapFirst;
    uint16_t colorMapLength;
    uint8_t colorMapEntryBits;
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;
    uint16_t height;
    uint8_t pixelDepth;
    uint8_t descriptor;
};

TgaHeader decodeTgaHeader(const uint8_t bytes[kTgaHeaderBytes]);
void encodeTgaHeader(const TgaHeader& header, uint8_t bytes[kTgaHeaderBytes]);

// What the reading side makes of a header: the one place a header is judged.
enum class TgaKind { TrueColor, Gray, ColorMapped };

// True when the probe accepts the header (type, depth and first colour-map index).
bool isReadableTgaHeader(const TgaHeader& header);

// Kind of image by depth first, type second; colorMapType plays no part.
TgaKind classifyTgaHeader(const TgaHeader& header);

}  // namespace zuntga
