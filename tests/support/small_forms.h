// Small TGA files of each form the module reads, for tests that cut them at every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/tga_builder.h"

namespace zuntest {

struct Form {
    const char* name;
    std::vector<uint8_t> file;
    uint8_t idLength;
    uint32_t mapBytes;
};

// Palette (uncompressed, RLE, 16-bit map), grey, 15-, 16-, 24- and 32-bit files, 3 x 2 pixels.
std::vector<Form> smallFiles();

// Header fields for a file of `type` and `depth`, `width` x `height`.
TgaFields fields(uint8_t type, uint8_t depth, uint16_t width, uint16_t height);
// A 4 x 2 palette file whose colour map starts at `first` with `length` entries of `bits`.
TgaFields mapped(uint16_t first, uint16_t length, uint8_t bits);
// Bytes of a colour map of `length` entries of `bits`.
size_t mapSize(uint16_t length, uint8_t bits);
TgaFields withId(TgaFields f, uint8_t id);
// With a colour map of 4 entries of 24 bits declared.
TgaFields withMapType(TgaFields f);

}  // namespace zuntest
