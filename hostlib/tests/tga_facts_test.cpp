// What inspect says of a TGA file without reading its pixels: the module's report (size, colour
// type, delivered and stored depth, alpha, row order, palette, RLE, line bytes) and what the
// host library reads of the file itself (image ID, pixel data start).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlib/tests/support/in_memory.h"
#include "tests/support/small_forms.h"

namespace {

// One row per form. storedBits is the depth in the file and bitsPerPixel the depth delivered:
// rgb15 stores 15 and delivers 24, while rgb32_rle stores 32 and, without alpha, delivers 24.
struct Facts {
    const char* form;
    int32_t colorType, bitsPerPixel;
    uint32_t storedBits;
    bool alpha;
    int32_t orientation, paletteEntries;
    bool rle;
    // Bytes of one row as stored, before any RLE: three pixels of 15 or 16 bits take two bytes
    // each, so 6, and three of 32 bits take 12 even where 24 are delivered.
    int32_t lineBytes;
};

TEST(HostInspect, TheFactsOfEachFormTheModuleReads) {
    const int32_t up = OrientationBottomUp, down = OrientationTopDown;
    const std::vector<Facts> expected = {
        {"palette", ColorTypePalette, 8, 8, false, up, 3, false, 3},
        {"palette_rle", ColorTypePalette, 8, 8, false, up, 3, true, 3},
        {"palette_map16", ColorTypePalette, 8, 8, false, up, 3, true, 3},
        {"grey", ColorTypeGray, 8, 8, false, up, 0, false, 3},
        {"grey_rle", ColorTypeGray, 8, 8, false, up, 0, true, 3},
        {"rgb15", ColorTypeRgb, 24, 15, false, up, 0, false, 6},
        {"rgb16_rle", ColorTypeRgb, 24, 16, false, up, 0, true, 6},
        {"rgb24_id_top", ColorTypeRgb, 24, 24, false, down, 0, false, 9},
        {"rgb24_rle", ColorTypeRgb, 24, 24, false, up, 0, true, 9},
        {"rgb32_alpha", ColorTypeRgb, 32, 32, true, up, 0, false, 12},
        {"rgb32_rle", ColorTypeRgb, 24, 32, false, up, 0, true, 12},
    };
    const std::vector<zuntest::Form> forms = zuntest::smallFiles();
    // Forms and rows are paired by position, so a form added to smallFiles needs a row here at the
    // same place; the name check in the loop catches a changed order.
    ASSERT_EQ(forms.size(), expected.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        const zuntest::Form& form = forms[i];
        const Facts& e = expected[i];
        ASSERT_EQ(std::string(form.name), e.form);
        SCOPED_TRACE(form.name);
        const zunhost::TgaFacts f = hosttest::inspectBytes(form.file);
        EXPECT_EQ(f.width, 3u);
        EXPECT_EQ(f.height, 2u);
        EXPECT_EQ(f.colorType, e.colorType);
        EXPECT_EQ(f.bitsPerPixel, e.bitsPerPixel);
        EXPECT_EQ(f.storedBits, e.storedBits);
        EXPECT_EQ(f.alpha, e.alpha);
        EXPECT_EQ(f.orientation, e.orientation);
        EXPECT_EQ(f.paletteEntries, e.paletteEntries);
        EXPECT_EQ(f.rle, e.rle);
        EXPECT_EQ(f.lineBytes, e.lineBytes);
        EXPECT_EQ(f.layout.imageId.size(), form.idLength);
        // The 18-byte TGA header, then the image ID, then the colour map. Three 16-bit map entries
        // take 6 bytes, which with no ID puts the pixels at 24.
        EXPECT_EQ(f.layout.pixelDataStart, 18u + form.idLength + form.mapBytes);
        EXPECT_EQ(f.layout.fileSize, form.file.size());
        EXPECT_FALSE(f.layout.hasFooter);
        // Decoding says the same.
        const zunhost::DecodedTga d = hosttest::decodeBytes(form.file);
        EXPECT_EQ(d.facts.colorType, f.colorType);
        EXPECT_EQ(d.facts.storedBits, f.storedBits);
        // The decoded row follows the delivered depth, not the stored one: at 24 bits 3 * 24 / 8 =
        // 9 bytes, also for rgb15, whose line in the file has 6.
        EXPECT_EQ(d.image.rowBytes(), static_cast<size_t>(3 * f.bitsPerPixel / 8));
    }
}

}  // namespace
