/*
 * Builds small TGA files in memory, along with the header records for tests that need a header of
 * their own. smallFiles adjusts one set of header fields step by step and stores a finished file
 * at each stop, so a field keeps its value until it is changed or reset. The helpers after it take
 * and return their records by value, so calls can be nested.
 */
#include "tests/support/small_forms.h"

#include "tests/support/tga_builder.h"

namespace zuntest {

std::vector<Form> smallFiles() {
    std::vector<Form> forms;
    auto add = [&](const char* name, TgaFields f, std::vector<uint8_t> map, std::vector<uint8_t> pixels) {
        // The ID length and map size let a test find the pixels at 18 + idLength + mapBytes: 27
        // for "palette", 22 for "rgb24_id_top".
        forms.push_back({name, makeTga(f, map, pixels), f.idLength, static_cast<uint32_t>(map.size())});
    };
    TgaFields f;
    f.width = 3;
    f.height = 2;
    f.imageType = 1;
    f.pixelDepth = 8;
    f.colorMapType = 1;
    f.colorMapLength = 3;
    f.colorMapEntryBits = 24;
    add("palette", f, hexBytes("01 02 03 04 05 06 07 08 09"), hexBytes("00 01 02 02 01 00"));
    f.imageType = 9;
    add("palette_rle", f, hexBytes("01 02 03 04 05 06 07 08 09"), hexBytes("81 01 01 02 00 82 01"));
    f.colorMapEntryBits = 16;
    add("palette_map16", f, hexBytes("1F 00 E0 03 00 7C"), hexBytes("02 00 01 02 82 01"));
    // Drops the colour map fields, which the forms below must not declare.
    f = TgaFields{};
    f.width = 3;
    f.height = 2;
    f.imageType = 3;
    f.pixelDepth = 8;
    add("grey", f, {}, hexBytes("10 20 30 40 50 60"));
    f.imageType = 11;
    // 83 10 repeats one pixel four times, so this run crosses the end of the 3-pixel first row; 01
    // 20 30 gives the last two.
    add("grey_rle", f, {}, hexBytes("83 10 01 20 30"));
    f.imageType = 2;
    f.pixelDepth = 15;
    add("rgb15", f, {}, hexBytes("1F 00 E0 03 00 7C FF 7F 21 04 00 00"));
    f.imageType = 10;
    f.pixelDepth = 16;
    add("rgb16_rle", f, {}, hexBytes("84 1F 7C 00 21 04"));
    f.imageType = 2;
    f.pixelDepth = 24;
    f.idLength = 4;
    f.descriptor = 0x20;
    add("rgb24_id_top", f, {}, hexBytes("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12"));
    // Without these two resets the ID and the top-down origin would carry over into the RLE form.
    f.idLength = 0;
    f.descriptor = 0;
    f.imageType = 10;
    add("rgb24_rle", f, {}, hexBytes("02 01 02 03 04 05 06 07 08 09 82 0A 0B 0C"));
    f.imageType = 2;
    f.pixelDepth = 32;
    f.descriptor = 8;
    add("rgb32_alpha", f, {}, std::vector<uint8_t>(24, 0x3C));
    f.imageType = 10;
    f.descriptor = 0;
    add("rgb32_rle", f, {}, hexBytes("01 01 02 03 04 05 06 07 08 83 09 0A 0B 0C"));
    return forms;
}

TgaFields fields(uint8_t type, uint8_t depth, uint16_t width, uint16_t height) {
    TgaFields f;
    f.imageType = type;
    f.pixelDepth = depth;
    f.width = width;
    f.height = height;
    return f;
}

TgaFields mapped(uint16_t first, uint16_t length, uint8_t bits) {
    TgaFields f = fields(1, 8, 4, 2);
    f.colorMapType = 1;
    f.colorMapFirst = first;
    f.colorMapLength = length;
    f.colorMapEntryBits = bits;
    return f;
}

// A 15-bit entry occupies 16 bits, so 3 entries take 6 bytes.
size_t mapSize(uint16_t length, uint8_t bits) { return (static_cast<size_t>(bits == 15 ? 16 : bits) * length + 7) / 8; }

TgaFields withId(TgaFields f, uint8_t id) {
    f.idLength = id;
    return f;
}

// Leaves the image type alone, so a true-colour or grey header can declare a map too.
TgaFields withMapType(TgaFields f) {
    f.colorMapType = 1;
    f.colorMapLength = 4;
    f.colorMapEntryBits = 24;
    return f;
}

}  // namespace zuntest
