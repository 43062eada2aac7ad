// Decoding through the host library at the boundaries where a slip shows: rows stored right to
// left at every width up to a kernel's step, colour indices at the end of the map and at its
// first entry, and the least pixel data an RLE file must hold for its declared image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostlib/tests/support/in_memory.h"
#include "tests/support/small_forms.h"
#include "tests/support/tga_builder.h"
#include "zunhost/check_findings.h"
#include "zunhost/errors.h"

namespace {

using zuntest::TgaFields;

struct Depth {
    const char* name;
    uint8_t imageType, pixelDepth, descriptor;
};

// The bytes of pixel (x, y), each of them its own.
std::vector<uint8_t> pixelBytes(const Depth& d, uint32_t x, uint32_t y) {
    const uint32_t n = d.pixelDepth == 8 ? 1 : d.pixelDepth <= 16 ? 2 : d.pixelDepth / 8;
    if (d.imageType == 1) return {static_cast<uint8_t>(x)};  // an index into a map of 4
    std::vector<uint8_t> b;
    for (uint32_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(0x10 * (x + 1) + 4 * y + k));
    if (d.pixelDepth == 15) b.back() &= 0x7F;
    return b;
}

std::vector<uint8_t> file(const Depth& d, uint16_t width, bool rightToLeft) {
    const uint16_t height = 2;
    TgaFields f = zuntest::fields(d.imageType, d.pixelDepth, width, height);
    f.descriptor = static_cast<uint8_t>(d.descriptor | (rightToLeft ? 0x10 : 0));
    std::vector<uint8_t> map;
    if (d.imageType == 1) {
        f.colorMapType = 1;
        f.colorMapLength = 4;
        f.colorMapEntryBits = 24;
        map = zuntest::hexBytes("01 02 03 04 05 06 07 08 09 0A 0B 0C");
    }
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < height; ++y)  // bottom row first
        for (uint32_t i = 0; i < width; ++i) {
            const std::vector<uint8_t> p = pixelBytes(d, rightToLeft ? width - 1 - i : i, y);
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
    return zuntest::makeTga(f, map, pixels);
}

TEST(HostDecode, RowsStoredRightToLeftAreMirroredAtEveryWidth) {
    const std::vector<Depth> depths = {
        {"grey", 3, 8, 0},    {"palette", 1, 8, 0}, {"15-bit", 2, 15, 0},
        {"16-bit", 2, 16, 0}, {"24-bit", 2, 24, 0}, {"32-bit", 2, 32, 8},
    };
    for (const Depth& d : depths)
        for (uint16_t width = 1; width <= 4; ++width) {
            SCOPED_TRACE(std::string(d.name) + ", width " + std::to_string(width));
            const zunhost::DecodedTga ltr = hosttest::decodeBytes(file(d, width, false));
            const zunhost::DecodedTga rtl = hosttest::decodeBytes(file(d, width, true));
            EXPECT_EQ(rtl.image.pixels, ltr.image.pixels);
            EXPECT_TRUE(rtl.facts.layout.rightToLeft());
            if (d.imageType == 3) {
                // Left to right from x 0, top row (y 1) first.
                std::vector<uint8_t> expected;
                for (uint32_t y : {1u, 0u})
                    for (uint32_t x = 0; x < width; ++x) expected.push_back(pixelBytes(d, x, y)[0]);
                EXPECT_EQ(rtl.image.pixels, expected);
            }
        }
}

// A map of 4 entries from `first`: an index at first + 4 is past it, first + 3 is not; an
// index below `first` is below it.
TEST(HostDecode, ColourIndicesAtTheEndsOfTheMap) {
    struct Case {
        uint16_t first;
        std::vector<uint8_t> indices;  // 4 x 2
        bool past, below;
    };
    const std::vector<Case> cases = {
        {0, {0, 1, 2, 3, 3, 2, 1, 0}, false, false}, {0, {0, 1, 2, 3, 4, 2, 1, 0}, true, false},
        {1, {1, 2, 3, 4, 4, 1, 1, 1}, false, false}, {1, {1, 2, 3, 4, 5, 1, 1, 1}, true, false},
        {1, {1, 2, 3, 4, 0, 1, 1, 1}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("first " + std::to_string(c.first) + ", highest index " +
                     std::to_string(*std::max_element(c.indices.begin(), c.indices.end())));
        const TgaFields f = zuntest::mapped(c.first, 4, 24);
        const zunhost::DecodedTga d =
            hosttest::decodeBytes(zuntest::makeTga(f, std::vector<uint8_t>(12, 0x40), c.indices));
        EXPECT_EQ(d.indicesBeyondMap, c.past);
        EXPECT_EQ(d.indicesBelowMap, c.below);
        const std::vector<zunhost::Finding> findings = zunhost::findingsOf(d);
        size_t warned = 0;
        for (const zunhost::Warning& w : d.warnings) warned += w.code == zunhost::WarningCode::IndicesOutsideMap;
        const size_t outside = (c.past ? 1u : 0u) + (c.below ? 1u : 0u);
        EXPECT_EQ(warned, outside);
        ASSERT_EQ(findings.size(), outside);
        if (c.past) {
            EXPECT_EQ(findings[0].kind, "paletteIndices");
            const uint32_t entries = static_cast<uint32_t>(d.facts.paletteEntries);
            EXPECT_EQ(findings[0].message, "palette indices up to " + std::to_string(c.first + 4) +
                                               ", beyond the colour map's " + std::to_string(entries) +
                                               " entries (shown black)");
        }
        if (c.below) {
            EXPECT_NE(findings.back().message.find("down to 0, below the colour map's first entry, 1"),
                      std::string::npos)
                << findings.back().message;
        }
    }
}

// An RLE file needs at least one repeat packet per 128 pixels (a header byte and a pixel): for
// fewer pixels than one packet holds, that one packet.
TEST(HostDecode, TheLeastPixelDataAnRleFileNeeds) {
    struct Case {
        const char* what;
        uint8_t depth;
        uint16_t width, height;
        const char* data;
        size_t need;  // 0: decodes
    };
    const std::vector<Case> cases = {
        {"5 grey pixels, one packet", 8, 5, 1, "84 07", 0},
        {"5 grey pixels, a header alone", 8, 5, 1, "84", 2},
        {"5 RGB pixels, one packet", 24, 5, 1, "84 01 02 03", 0},
        {"5 RGB pixels, a byte short", 24, 5, 1, "84 01 02", 4},
        {"128 grey pixels, one packet", 8, 128, 1, "FF 07", 0},
        {"129 grey pixels, one packet", 8, 129, 1, "FF 07", 4},
        {"129 grey pixels, two packets", 8, 129, 1, "FF 07 80 07", 0},
        {"3 x 2 16-bit pixels, one packet", 16, 3, 2, "85 1F 00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = zuntest::makeTga(
            zuntest::fields(c.depth == 8 ? 11 : 10, c.depth, c.width, c.height), {}, zuntest::hexBytes(c.data));
        const size_t held = bytes.size() - 18;
        try {
            const zunhost::DecodedTga d = hosttest::decodeBytes(bytes);
            EXPECT_EQ(c.need, 0u) << "decoded";
            EXPECT_FALSE(d.truncated);
            EXPECT_EQ(d.rowsHeld, c.height);
        } catch (const zunhost::Error& e) {
            EXPECT_NE(c.need, 0u) << e.what();
            EXPECT_EQ(e.code(), zunhost::ErrorCode::Truncated);
            EXPECT_EQ(std::string(e.what()), "file ends early: it declares " + std::to_string(c.width) + " x " +
                                                 std::to_string(c.height) + " pixels, which take at least " +
                                                 std::to_string(c.need) + " bytes, but holds only " +
                                                 std::to_string(held) + " bytes of pixel data");
        }
    }
}

}  // namespace
