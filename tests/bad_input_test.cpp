// Bad input for the module: an empty stream,
// every truncation point of a small file of each form, header fields at their
// extremes, RLE data that ends inside a packet, streams whose seek fails. Each has its
// expected result, and no block outlives Close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/small_forms.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::fields;
using zuntest::Form;
using zuntest::hexBytes;
using zuntest::makeTga;
using zuntest::mapped;
using zuntest::mapSize;
using zuntest::module;
using zuntest::smallFiles;
using zuntest::TgaFields;
using zuntest::withId;
using zuntest::withMapType;

// Row buffers are filled with this beforehand, so a write past a row's end shows as a changed
// guard byte.
constexpr uint8_t kFill = 0xA5;

// What the module reports and delivers for one stream.
struct Reading {
    bool accepted = false;
    // Stays -1 when the stream is refused, because readHeader is then not called.
    int32_t headerResult = -1;
    HeaderInfo header{};
    ImageInfo info{};
    std::vector<std::vector<uint8_t>> rows;  // read one per call
    size_t cleanRows = 0;                    // rows read before the stream first came up short
};

// Opens the stream, reads the header and the image info, then asks for one row per call. maxRows
// keeps a declared height of 65535 from being read in full. The extraRows calls after that must
// also return 1 and keep within the buffer, but their rows are not stored.
Reading readAll(MemoryStream& stream, uint32_t maxRows = 64, uint32_t extraRows = 1) {
    Reading r;
    const int32_t before = zuntest::liveBlocks();
    {
        // The inner scope closes the instance before the blocks are counted again; counted inside
        // it, the instance's own blocks would look like leaks.
        zunhost::PluginInstance p = module().openReader(stream.host());
        r.accepted = static_cast<bool>(p);
        if (p) {
            r.header.size = sizeof r.header;
            r.headerResult = p.readHeader(&r.header);
            EXPECT_EQ(p.imageInfo(&r.info), 1);
            // Whole bytes per delivered pixel: 24 bits give 3, so a width of 65535 makes a row of
            // 196605 bytes.
            const uint32_t pixel = static_cast<uint32_t>(r.header.bitsPerPixel / 8);
            const size_t rowBytes = static_cast<size_t>(r.header.width) * pixel;
            uint32_t rows = static_cast<uint32_t>(r.header.height);
            if (rows > maxRows) rows = maxRows;
            bool clean = true;
            for (uint32_t i = 0; i < rows + extraRows; ++i) {
                // One byte longer than the row. readLines is told only rowBytes, so the last byte
                // must still be kFill; pop_back then leaves the row alone, which is empty for a
                // width of 0.
                std::vector<uint8_t> row(rowBytes + 1, kFill);
                EXPECT_EQ(p.readLines(1, row.data(), static_cast<int32_t>(rowBytes)), 1) << "row " << i;
                EXPECT_EQ(row.back(), kFill) << "row " << i << " ran past its end";
                row.pop_back();
                // Once false, clean stays false. The row during which the stream came up short is
                // not counted, nor is one whose shortage began earlier, for instance in the colour
                // map.
                clean = clean && !stream.shortRead();
                if (clean && i < rows) ++r.cleanRows;
                if (i < rows) r.rows.push_back(std::move(row));
            }
        }
    }
    EXPECT_EQ(zuntest::liveBlocks(), before) << "blocks outlived Close";
    return r;
}

// Covers a default-constructed stream and a view of a null pointer with length 0. Both must be
// refused on opening, and the refusals must leave no block behind.
TEST(BadInput, EmptyStream) {
    const int32_t before = zuntest::liveBlocks();
    MemoryStream empty;
    EXPECT_FALSE(module().openReader(empty.host()));
    MemoryStream view = MemoryStream::view(nullptr, 0);
    EXPECT_FALSE(module().openReader(view.host()));
    EXPECT_EQ(zuntest::liveBlocks(), before);
}

// Every prefix of each small file: refused while the header and image ID are not all
// there; otherwise the same facts as the whole file, palette entries as far as the map
// is there, and every row that was read before the stream came up short equal to the
// whole file's row.
TEST(BadInput, EveryTruncationPoint) {
    for (const Form& form : smallFiles()) {
        MemoryStream whole(form.file);
        const Reading full = readAll(whole);
        ASSERT_TRUE(full.accepted) << form.name;
        // The whole file is the reference for the cuts, so it must itself read without coming up
        // short.
        ASSERT_EQ(full.cleanRows, full.rows.size()) << form.name;
        // Stops one byte before the full length, so a prefix always lacks something. That is what
        // lets the last check demand fewer clean rows than the image has.
        for (size_t length = 0; length < form.file.size(); ++length) {
            const std::string at = std::string(form.name) + " cut at " + std::to_string(length);
            std::vector<uint8_t> bytes(form.file.begin(), form.file.begin() + static_cast<std::ptrdiff_t>(length));
            MemoryStream cut(bytes);
            const Reading got = readAll(cut);
            // 18 is the size of the fixed TGA header. For rgb24_id_top, with its four ID bytes,
            // lengths up to 21 are refused and 22 is the first accepted.
            EXPECT_EQ(got.accepted, length >= 18u + form.idLength) << at;
            if (!got.accepted) continue;
            EXPECT_EQ(got.headerResult, 1) << at;
            EXPECT_EQ(got.header.width, full.header.width) << at;
            EXPECT_EQ(got.header.height, full.header.height) << at;
            EXPECT_EQ(got.header.colorType, full.header.colorType) << at;
            EXPECT_EQ(got.header.bitsPerPixel, full.header.bitsPerPixel) << at;
            EXPECT_EQ(got.header.paletteCount, full.header.paletteCount) << at;
            // Map entries wholly inside the prefix are converted as in the whole file.
            const size_t mapStart = 18u + form.idLength;
            // The mapped forms have three entries, so 9 map bytes give 3 per entry and 6 give 2.
            // An entry counts as present only when its last byte is there: with 3-byte entries
            // starting at 18, entry 1 needs a length of 24.
            const size_t entryBytes = form.mapBytes == 0 ? 1 : form.mapBytes / 3;
            for (int32_t e = 0; e < full.header.paletteCount; ++e) {
                const bool present = length >= mapStart + (static_cast<size_t>(e) + 1) * entryBytes;
                if (present) {
                    // The delivered palette takes four bytes per entry, whatever the entry width
                    // in the file.
                    EXPECT_EQ(std::memcmp(got.header.palette + 4 * e, full.header.palette + 4 * e, 4), 0) << at;
                }
            }
            // The row count follows the header, so a cut file still delivers as many rows. Only
            // the clean ones are compared, since the content of the others depends on where the
            // cut fell.
            ASSERT_EQ(got.rows.size(), full.rows.size()) << at;
            for (size_t i = 0; i < got.cleanRows; ++i) EXPECT_EQ(got.rows[i], full.rows[i]) << at << " row " << i;
            EXPECT_LT(got.cleanRows, full.rows.size()) << at << ": a cut file read as whole";
        }
    }
}

// One header and what the module must make of it. mapBytes is given apart from the fields because
// it says how much map the built file really contains.
struct Extreme {
    const char* name;
    TgaFields fields;
    size_t mapBytes;  // colour-map bytes in the file
    bool accepted;
    int32_t colorType;
    int32_t paletteCount;
    int32_t lineBytes;
    int firstPixel;  // the first row's first byte, or -1 not to check
};

// GoogleTest finds this by argument-dependent lookup and shows the name for a failing case instead
// of the object's raw bytes.
void PrintTo(const Extreme& e, std::ostream* os) { *os << e.name; }

class HeaderExtremes : public ::testing::TestWithParam<Extreme> {};

// The pixel data that follows the map starts with 0x77 everywhere: the first pixel read
// shows where the reader took the rows from.
TEST_P(HeaderExtremes, ExpectedResult) {
    const Extreme& e = GetParam();
    std::vector<uint8_t> map(e.mapBytes);
    // Map bytes run from 0x10 to 0x4F and so never equal the pixel value 0x77. A reader that stops
    // too early in the map would deliver one of them as the first pixel.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(0x10 + i % 0x40);
    // In the run-length cases the first 0x77 is a packet byte: its top bit is clear, so it starts
    // a raw packet of 120 pixels, and the first pixel byte after it is 0x77 again.
    std::vector<uint8_t> pixels(64, 0x77);
    MemoryStream stream(makeTga(e.fields, map, pixels));
    // Four rows are enough here and keep the cases with a height of 65535 short.
    const Reading r = readAll(stream, 4);
    ASSERT_EQ(r.accepted, e.accepted);
    if (!e.accepted) return;
    EXPECT_EQ(r.headerResult, 1);
    EXPECT_EQ(r.header.width, e.fields.width);
    EXPECT_EQ(r.header.height, e.fields.height);
    EXPECT_EQ(r.header.colorType, e.colorType);
    EXPECT_EQ(r.header.paletteCount, e.paletteCount);
    // The image info gives a palette count only for palette images, where it must agree with the
    // header's.
    EXPECT_EQ(r.info.paletteCount, e.colorType == ColorTypePalette ? e.paletteCount : 0);
    EXPECT_EQ(r.info.lineBytes, e.lineBytes);
    // The images with a width of 0 pass -1, because their rows are empty and have no first byte to
    // look at.
    if (e.firstPixel >= 0) {
        ASSERT_FALSE(r.rows.empty());
        ASSERT_FALSE(r.rows[0].empty());
        EXPECT_EQ(r.rows[0][0], e.firstPixel);
    }
}

// The expected palette count is first + length, held to 256: 5 + 0 gives 5, 250 + 10 gives 256 and
// 0 + 257 also 256. A first entry of 256 or more is refused, even with a length of 0. Entry widths
// of 0, 8 and 255 give an empty palette, yet the map is still stepped over by its size, so the
// first pixel is 0x77. Names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BadInput, HeaderExtremes,
    ::testing::Values(
        Extreme{"size_0x0", fields(2, 24, 0, 0), 0, true, ColorTypeRgb, 0, 0, -1},
        Extreme{"width_0", fields(10, 24, 0, 7), 0, true, ColorTypeRgb, 0, 0, -1},
        Extreme{"width_65535_short_file", fields(2, 24, 65535, 1), 0, true, ColorTypeRgb, 0, 196605, 0x77},
        Extreme{"height_65535_rle", fields(11, 8, 1, 65535), 0, true, ColorTypeGray, 0, 1, 0x77},
        Extreme{"size_65535_square_32bit_rle", fields(10, 32, 65535, 65535), 0, true, ColorTypeRgb, 0, 262140, 0x77},
        Extreme{"first_255", mapped(255, 1, 24), 3, true, ColorTypePalette, 256, 4, 0x77},
        Extreme{"first_256_refused", mapped(256, 1, 24), 3, false, 0, 0, 0, -1},
        Extreme{"first_65535_refused", mapped(65535, 0, 24), 0, false, 0, 0, 0, -1},
        Extreme{"length_256", mapped(0, 256, 24), 768, true, ColorTypePalette, 256, 4, 0x77},
        Extreme{"length_257_consumed_whole", mapped(0, 257, 24), 771, true, ColorTypePalette, 256, 4, 0x77},
        Extreme{"first_250_length_10", mapped(250, 10, 24), 30, true, ColorTypePalette, 256, 4, 0x77},
        Extreme{"length_65535_32bit_past_buffer", mapped(0, 65535, 32), mapSize(65535, 32), true, ColorTypePalette, 256,
                4, 0x77},
        Extreme{"length_0", mapped(5, 0, 24), 0, true, ColorTypePalette, 5, 4, 0x77},
        Extreme{"entry_bits_0", mapped(0, 10, 0), 0, true, ColorTypePalette, 0, 4, 0x77},
        Extreme{"entry_bits_8", mapped(0, 10, 8), 10, true, ColorTypePalette, 0, 4, 0x77},
        Extreme{"entry_bits_15", mapped(0, 10, 15), 20, true, ColorTypePalette, 10, 4, 0x77},
        Extreme{"entry_bits_16", mapped(0, 10, 16), 20, true, ColorTypePalette, 10, 4, 0x77},
        Extreme{"entry_bits_24", mapped(0, 10, 24), 30, true, ColorTypePalette, 10, 4, 0x77},
        Extreme{"entry_bits_32", mapped(0, 10, 32), 40, true, ColorTypePalette, 10, 4, 0x77},
        Extreme{"entry_bits_255", mapped(0, 10, 255), mapSize(10, 255), true, ColorTypePalette, 0, 4, 0x77},
        Extreme{"map_in_truecolour_file_skipped", withMapType(fields(2, 24, 4, 2)), 12, true, ColorTypeRgb, 0, 12,
                0x77},
        Extreme{"map_in_grey_file_skipped", withMapType(fields(3, 8, 4, 2)), 12, true, ColorTypeGray, 0, 4, 0x77},
        Extreme{"id_255", withId(fields(3, 8, 4, 2), 255), 0, true, ColorTypeGray, 0, 4, 0x77}),
    [](const ::testing::TestParamInfo<Extreme>& param) { return std::string(param.param.name); });

TEST(BadInput, IdLongerThanTheStream) {
    TgaFields f = fields(2, 24, 1, 1);
    f.idLength = 255;
    // Built from the header alone, so that the ID's 255 bytes can be made exactly one short.
    std::vector<uint8_t> bytes = zuntest::tgaHeaderBytes(f);
    bytes.resize(18 + 254, 0x41);  // one byte of the ID missing
    MemoryStream stream(bytes);
    EXPECT_FALSE(readAll(stream).accepted);
}

// RLE data that ends inside a packet: a repeat packet without its pixel, and a raw
// packet with half of its pixels. The rows are all delivered; the bytes that were there
// come first.
TEST(BadInput, RleEndsInsidePacket) {
    struct Case {
        const char* name;
        uint8_t depth;
        std::vector<uint8_t> data;
        std::vector<uint8_t> prefix;  // the first bytes of the first row
    };
    // The image is 4 by 3. In the first case 01 41 42 is a raw packet of two pixels and 83
    // announces four repeats of a pixel that is not there; in the second, 03 announces four raw
    // pixels and two follow. In raw_pixel_cut_24 the lone byte 04 of the second pixel must be
    // delivered too. An empty prefix means that only the row count and the bounds are checked.
    const Case cases[] = {
        {"repeat_without_pixel", 8, hexBytes("01 41 42 83"), hexBytes("41 42")},
        {"raw_half_there", 8, hexBytes("03 41 42"), hexBytes("41 42")},
        {"repeat_header_only_24", 24, hexBytes("80"), {}},
        {"raw_pixel_cut_24", 24, hexBytes("01 01 02 03 04"), hexBytes("01 02 03 04")},
        {"repeat_pixel_cut_32", 32, hexBytes("81 01 02"), {}},
        {"only_header", 8, {}, {}},
    };
    for (const Case& c : cases) {
        TgaFields f = fields(c.depth == 8 ? 11 : 10, c.depth, 4, 3);
        MemoryStream stream(makeTga(f, {}, c.data));
        // The limit of 16 is above the height, so the three rows are kept; three more are asked
        // for after the image's end.
        const Reading r = readAll(stream, 16, 3);
        ASSERT_TRUE(r.accepted) << c.name;
        ASSERT_EQ(r.rows.size(), 3u) << c.name;
        // The data runs out within the first row in each case, so not even that row is clean.
        EXPECT_EQ(r.cleanRows, 0u) << c.name;
        ASSERT_GE(r.rows[0].size(), c.prefix.size());
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), r.rows[0].begin())) << c.name;
    }
}

// A stream whose seek fails: refused by the probe. One whose seek fails only after the
// probe accepted it: ReadHeader reads whatever is next, and the results stay within
// their bounds.
TEST(BadInput, FailingSeek) {
    TgaFields f = mapped(0, 4, 24);
    const std::vector<uint8_t> file = makeTga(f, std::vector<uint8_t>(12, 0x20), std::vector<uint8_t>(8, 1));
    const int32_t before = zuntest::liveBlocks();
    {
        MemoryStream stream(file);
        stream.setFailSeeks(true);
        EXPECT_FALSE(module().openReader(stream.host()));
    }
    // After the probe: the header is read again from where the probe left the stream.
    const std::vector<uint8_t> tricky = [&] {
        std::vector<uint8_t> t = file;
        const std::vector<uint8_t> second = zuntest::tgaHeaderBytes(mapped(300, 65535, 32));
        t.insert(t.begin() + 18, second.begin(), second.end());
        return t;
    }();
    for (const std::vector<uint8_t>* bytes : {&file, &tricky}) {
        MemoryStream stream(*bytes);
        zunhost::PluginInstance p = module().openReader(stream.host());
        ASSERT_TRUE(p);
        stream.setFailSeeks(true);
        HeaderInfo h;
        std::memset(&h, 0, sizeof h);
        h.size = sizeof h;
        EXPECT_EQ(p.readHeader(&h), 1);
        EXPECT_GE(h.paletteCount, 0);
        EXPECT_LE(h.paletteCount, 256);
        ImageInfo info;
        EXPECT_EQ(p.imageInfo(&info), 1);
        EXPECT_LE(info.paletteCount, 256);
        std::vector<uint8_t> rows(4 * 4 * 2 + 1, kFill);
        EXPECT_EQ(p.readLines(2, rows.data(), 16), 2);
        EXPECT_EQ(rows.back(), kFill);
    }
    EXPECT_EQ(zuntest::liveBlocks(), before);
}

}  // namespace
