// Bad input, for the module and for the zuntga tool's decode path: an empty stream,
// every truncation point of a small file of each form, header fields at their
// extremes, RLE data that ends inside a packet, streams whose seek fails. Each has its
// expected result, and no block outlives Close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

#ifdef ZUNTGA_FUZZ_TOOL_TARGET
#  include "tools/zuntga/tga_codec.h"
#  include "tools/zuntga/tool_error.h"
#endif

namespace {

using zunhost::MemoryStream;
using zuntest::hexBytes;
using zuntest::makeTga;
using zuntest::module;
using zuntest::TgaFields;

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

struct Form {
    const char* name;
    std::vector<uint8_t> file;
    // Kept with mapBytes so that the tests can work out where the parts end: pixels start at 18 +
    // idLength + mapBytes.
    uint8_t idLength;
    uint32_t mapBytes;
};

// Builds 3 by 2 images, so a row of three pixels and a second one. The same f is changed from one
// add to the next, and a field keeps its value until it is set again or f is reset, so moving an
// add changes the file it makes.
std::vector<Form> smallFiles() {
    std::vector<Form> forms;
    auto add = [&](const char* name, TgaFields f, std::vector<uint8_t> map, std::vector<uint8_t> pixels) {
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
    // In a packet byte the top bit marks a repeat and the low seven bits hold the count less one.
    // So 02 is a raw packet of three, indices 0, 1 and 2, and 82 01 is index 1 three times: six
    // pixels. The three map entries take two bytes each.
    add("palette_map16", f, hexBytes("1F 00 E0 03 00 7C"), hexBytes("02 00 01 02 82 01"));
    f = TgaFields{};
    f.width = 3;
    f.height = 2;
    f.imageType = 3;
    f.pixelDepth = 8;
    add("grey", f, {}, hexBytes("10 20 30 40 50 60"));
    f.imageType = 11;
    // 83 10 is the value 10 four times and 01 20 30 two raw pixels. The first packet runs one
    // pixel into the second row, so the reader has to carry an unfinished packet from one row to
    // the next.
    add("grey_rle", f, {}, hexBytes("83 10 01 20 30"));
    f.imageType = 2;
    f.pixelDepth = 15;
    // A 15-bit pixel takes two bytes, hence 12 bytes for six pixels.
    add("rgb15", f, {}, hexBytes("1F 00 E0 03 00 7C FF 7F 21 04 00 00"));
    f.imageType = 10;
    f.pixelDepth = 16;
    add("rgb16_rle", f, {}, hexBytes("84 1F 7C 00 21 04"));
    f.imageType = 2;
    f.pixelDepth = 24;
    f.idLength = 4;
    // Bit 5 of the descriptor says that the top row is stored first. With the four ID bytes the
    // pixels of this form start at 22 instead of 18.
    f.descriptor = 0x20;
    add("rgb24_id_top", f, {}, hexBytes("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12"));
    f.idLength = 0;
    f.descriptor = 0;
    f.imageType = 10;
    add("rgb24_rle", f, {}, hexBytes("02 01 02 03 04 05 06 07 08 09 82 0A 0B 0C"));
    f.imageType = 2;
    f.pixelDepth = 32;
    // The low four descriptor bits declare eight alpha bits; the 24 bytes are six pixels of four.
    f.descriptor = 8;
    add("rgb32_alpha", f, {}, std::vector<uint8_t>(24, 0x3C));
    f.imageType = 10;
    f.descriptor = 0;
    add("rgb32_rle", f, {}, hexBytes("01 01 02 03 04 05 06 07 08 83 09 0A 0B 0C"));
    return forms;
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

TgaFields fields(uint8_t type, uint8_t depth, uint16_t width, uint16_t height) {
    TgaFields f;
    f.imageType = type;
    f.pixelDepth = depth;
    f.width = width;
    f.height = height;
    return f;
}

// A 4 by 2 image of 8-bit indices, so lineBytes is 4 in the cases built on it. first is the
// palette index that the map's first entry goes to.
TgaFields mapped(uint16_t first, uint16_t length, uint8_t bits) {
    TgaFields f = fields(1, 8, 4, 2);
    f.colorMapType = 1;
    f.colorMapFirst = first;
    f.colorMapLength = length;
    f.colorMapEntryBits = bits;
    return f;
}

// The map's size in the file, rounded up to whole bytes, with a 15-bit entry stored as 16. Ten
// entries of 15 bits give 20 bytes; ten of 255 give (2550 + 7) / 8 = 319.
size_t mapSize(uint16_t length, uint8_t bits) { return (static_cast<size_t>(bits == 15 ? 16 : bits) * length + 7) / 8; }

// Sets only the declared length; the tests that need a short ID cut the bytes themselves.
TgaFields withId(TgaFields f, uint8_t id) {
    f.idLength = id;
    return f;
}

// Declares a map of four 3-byte entries, 12 bytes, in a file whose type does not use one. The
// reader has to step over it to reach the pixels.
TgaFields withMapType(TgaFields f) {
    f.colorMapType = 1;
    f.colorMapLength = 4;
    f.colorMapEntryBits = 24;
    return f;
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
        // Set before opening, so the probe itself meets the failure and must refuse the stream.
        stream.setFailSeeks(true);
        EXPECT_FALSE(module().openReader(stream.host()));
    }
    // After the probe: the header is read again from where the probe left the stream.
    const std::vector<uint8_t> tricky = [&] {
        // The second header goes in at 18, right behind the first. A ReadHeader that cannot seek
        // back meets it next, and it claims a first entry of 300 and 65535 entries, both beyond a
        // palette of 256. In the plain file the bytes at that place are the map's, 0x20 repeated.
        std::vector<uint8_t> t = file;
        const std::vector<uint8_t> second = zuntest::tgaHeaderBytes(mapped(300, 65535, 32));
        t.insert(t.begin() + 18, second.begin(), second.end());
        return t;
    }();
    for (const std::vector<uint8_t>* bytes : {&file, &tricky}) {
        MemoryStream stream(*bytes);
        // Declared after stream, so it is closed first, while the stream it reads from still
        // exists.
        zunhost::PluginInstance p = module().openReader(stream.host());
        ASSERT_TRUE(p);
        stream.setFailSeeks(true);
        HeaderInfo h;
        std::memset(&h, 0, sizeof h);
        // The size has to be set before the call; clearing the rest first means that the checks
        // below never read leftover memory.
        h.size = sizeof h;
        EXPECT_EQ(p.readHeader(&h), 1);
        // What the header says is unpredictable here, so only the bounds are checked, not a
        // particular count.
        EXPECT_GE(h.paletteCount, 0);
        EXPECT_LE(h.paletteCount, 256);
        ImageInfo info;
        EXPECT_EQ(p.imageInfo(&info), 1);
        EXPECT_LE(info.paletteCount, 256);
        // Room for two rows of four pixels at up to four bytes each, 32 bytes, plus the guard. The
        // 16 given to readLines is the size of one row.
        std::vector<uint8_t> rows(4 * 4 * 2 + 1, kFill);
        EXPECT_EQ(p.readLines(2, rows.data(), 16), 2);
        EXPECT_EQ(rows.back(), kFill);
    }
    EXPECT_EQ(zuntest::liveBlocks(), before);
}

#ifdef ZUNTGA_FUZZ_TOOL_TARGET
// The same inputs through the zuntga tool's decode path: it refuses with its bad-input
// status and a reason, or, asked for a partial decode, gives what the file holds.
struct ToolOutcome {
    bool decoded = false;
    int status = 0;
    std::string message;
    bool truncated = false;
};

// Turns a ToolError into a status and message; another exception type escapes and fails the test.
// A successful decode leaves status 0 and an empty message. The default limit is 64 MiB. The
// decoded image ends with the try block, so the block count afterwards covers success and refusal
// alike.
ToolOutcome toolDecode(const std::vector<uint8_t>& bytes, bool partial, uint64_t maxMemory = 64u << 20,
                       bool failSeeks = false) {
    MemoryStream stream = MemoryStream::view(bytes.data(), bytes.size());
    stream.setFailSeeks(failSeeks);
    zuntool::TgaSource source;
    source.stream = stream.host();
    source.size = bytes.size();
    // Refers to the local stream, which outlives the decodeTga call that uses it.
    source.shortRead = [&stream] { return stream.shortRead(); };
    zuntool::DecodeOptions options;
    options.partial = partial;
    options.maxMemory = maxMemory;
    ToolOutcome out;
    const int32_t before = zuntest::liveBlocks();
    try {
        const zuntool::DecodedTga d = zuntool::decodeTga(module(), source, options);
        out.decoded = true;
        out.truncated = d.truncated;
    } catch (const zuntool::ToolError& e) {
        out.status = e.status();
        out.message = e.what();
    }
    EXPECT_EQ(zuntest::liveBlocks(), before);
    return out;
}

TEST(BadInputTool, EmptyTruncatedAndFailingSeek) {
    EXPECT_EQ(toolDecode({}, false).status, zuntool::kExitBadInput);
    EXPECT_EQ(toolDecode({}, false).message, "empty file");
    for (const Form& form : smallFiles()) {
        const ToolOutcome whole = toolDecode(form.file, false);
        ASSERT_TRUE(whole.decoded) << form.name << ": " << whole.message;
        EXPECT_FALSE(whole.truncated) << form.name;
        for (size_t length = 0; length < form.file.size(); ++length) {
            const std::string at = std::string(form.name) + " cut at " + std::to_string(length);
            const std::vector<uint8_t> cut(form.file.begin(), form.file.begin() + static_cast<std::ptrdiff_t>(length));
            const ToolOutcome strict = toolDecode(cut, false);
            EXPECT_FALSE(strict.decoded) << at;
            EXPECT_EQ(strict.status, zuntool::kExitBadInput) << at;
            EXPECT_FALSE(strict.message.empty()) << at;
            const ToolOutcome partial = toolDecode(cut, true);
            // The bound is the module's own: the header and the ID must be complete. A partial
            // decode therefore also succeeds for a cut inside the colour map, and for a grey file
            // of exactly 18 bytes, which holds no pixel at all.
            if (length >= 18u + form.idLength) {
                EXPECT_TRUE(partial.decoded) << at << ": " << partial.message;
            } else {
                EXPECT_EQ(partial.status, zuntool::kExitBadInput) << at;
            }
        }
        // The usual limit is spelt out only to reach the last argument, which makes the seeks
        // fail. Even a complete file is then refused.
        EXPECT_EQ(toolDecode(form.file, false, 64u << 20, true).status, zuntool::kExitBadInput) << form.name;
    }
}

// Unlike toolDecode it returns the whole result and lets a ToolError through, so it suits inputs
// that are expected to decode.
zuntool::DecodedTga toolDecodeWith(const std::vector<uint8_t>& bytes, const zuntool::DecodeOptions& options) {
    MemoryStream stream = MemoryStream::view(bytes.data(), bytes.size());
    zuntool::TgaSource source;
    source.stream = stream.host();
    source.size = bytes.size();
    source.shortRead = [&stream] { return stream.shortRead(); };
    return zuntool::decodeTga(module(), source, options);
}

// A partial decode grows its image as rows arrive (in the order the file stores them) and
// turns it top row first at the end; check holds no image at all. Every row a cut file holds
// must land where the whole file puts it, the rows past the cut must be zero, and check must
// find what the decode finds.
TEST(BadInputTool, PartialDecodesPutEveryRowHeldInPlaceAndCheckAgrees) {
    zuntool::DecodeOptions options;
    options.partial = true;
    options.rowByRow = true;
    options.maxMemory = 1u << 20;
    zuntool::DecodeOptions check = options;
    // The same options apart from this one, so a difference between the two results can come only
    // from not holding the image.
    check.holdImage = false;
    for (const Form& form : smallFiles()) {
        const zuntool::DecodedTga whole = toolDecodeWith(form.file, options);
        const zunhost::RasterImage& ref = whole.image;
        const size_t rowBytes = ref.byteSize() / ref.height;
        // An orientation other than top-down is taken as stored bottom row first.
        const bool bottomUp = whole.facts.orientation != OrientationTopDown;
        for (size_t length = 18u + form.idLength; length < form.file.size(); ++length) {
            const std::string at = std::string(form.name) + " cut at " + std::to_string(length);
            const std::vector<uint8_t> cut(form.file.begin(), form.file.begin() + static_cast<std::ptrdiff_t>(length));
            const zuntool::DecodedTga got = toolDecodeWith(cut, options);
            ASSERT_EQ(got.image.byteSize(), ref.byteSize()) << at;
            ASSERT_EQ(got.image.pixels.size(), ref.pixels.size()) << at;
            EXPECT_TRUE(got.truncated) << at;
            for (uint32_t k = 0; k < ref.height; ++k) {
                // For a bottom-up image of height 2, the first stored row, k = 0, is y = 1 in the
                // finished image. The cut removes rows from the end in stored order, so held and
                // missing rows are told apart by k, not by y.
                const size_t y = bottomUp ? ref.height - 1 - k : k;  // the k-th row the file stores
                const uint8_t* row = got.image.pixels.data() + y * rowBytes;
                // Row k == rowsHeld is left unchecked, because the cut may fall inside it and
                // leave it partly filled. Those before it must match the whole file, and those
                // after it must be zero.
                if (k < got.rowsHeld) {
                    EXPECT_TRUE(std::equal(row, row + rowBytes, ref.pixels.data() + y * rowBytes))
                        << at << " row " << k;
                } else if (k > got.rowsHeld) {
                    EXPECT_TRUE(std::all_of(row, row + rowBytes, [](uint8_t b) { return b == 0; }))
                        << at << " row " << k;
                }
            }
            // Decodes the same cut without an image; what is reported about the file must not
            // depend on holding one.
            const zuntool::DecodedTga counted = toolDecodeWith(cut, check);
            EXPECT_TRUE(counted.image.pixels.empty()) << at;
            EXPECT_EQ(counted.rowsHeld, got.rowsHeld) << at;
            EXPECT_EQ(counted.truncated, got.truncated) << at;
            EXPECT_EQ(counted.highestIndex, got.highestIndex) << at;
            EXPECT_EQ(counted.alphaAllZero, got.alphaAllZero) << at;
            EXPECT_EQ(counted.warnings, got.warnings) << at;
        }
    }
}

TEST(BadInputTool, HeaderExtremes) {
    const std::vector<uint8_t> pixels(64, 0x77);
    // No pixels at all.
    EXPECT_EQ(toolDecode(makeTga(fields(2, 24, 0, 0), {}, {}), false).status, zuntool::kExitBadInput);
    // A partial decode is asked for here, but an image without pixels is refused all the same.
    EXPECT_EQ(toolDecode(makeTga(fields(2, 24, 0, 5), {}, pixels), true).status, zuntool::kExitBadInput);
    // A declared size the file cannot hold, and one the memory limit refuses before any
    // memory is obtained.
    const std::vector<uint8_t> huge = makeTga(fields(10, 32, 65535, 65535), {}, hexBytes("FF 01 02 03 04"));
    // The data is a single packet, FF, which repeats one pixel 128 times, while the declared image
    // needs 65535 * 65535 * 4 bytes, about 17 thousand million.
    EXPECT_EQ(toolDecode(huge, false).status, zuntool::kExitBadInput);
    // Asking for a partial decode does not lift the memory limit, here 1 MiB.
    EXPECT_EQ(toolDecode(huge, true, 1u << 20).status, zuntool::kExitBadInput);
    // One row needs 196605 bytes and the file has 64.
    EXPECT_EQ(toolDecode(makeTga(fields(2, 24, 65535, 1), {}, pixels), false).status, zuntool::kExitBadInput);
    // Colour maps at and past the limits decode; the refused first entry is reported.
    EXPECT_TRUE(toolDecode(makeTga(mapped(0, 257, 24), std::vector<uint8_t>(771, 9), pixels), false).decoded);
    EXPECT_TRUE(toolDecode(makeTga(mapped(250, 10, 24), std::vector<uint8_t>(30, 9), pixels), false).decoded);
    EXPECT_TRUE(
        toolDecode(makeTga(mapped(0, 10, 255), std::vector<uint8_t>(mapSize(10, 255), 9), pixels), false).decoded);
    // The pixels are index 0x77, which is 119 and lies beyond the ten entries. The decode must
    // succeed nevertheless, also for widths that yield no palette.
    for (uint8_t bits : {0, 8, 15, 16, 24, 32, 255}) {
        const std::vector<uint8_t> file =
            makeTga(mapped(0, 10, bits), std::vector<uint8_t>(mapSize(10, bits), 9), pixels);
        EXPECT_TRUE(toolDecode(file, false).decoded) << "entry bits " << int(bits);
    }
    EXPECT_TRUE(toolDecode(makeTga(mapped(255, 1, 24), std::vector<uint8_t>(3, 9), pixels), false).decoded);
    EXPECT_TRUE(
        toolDecode(makeTga(withMapType(fields(2, 24, 4, 2)), std::vector<uint8_t>(12, 9), pixels), false).decoded);
    EXPECT_TRUE(
        toolDecode(makeTga(withMapType(fields(3, 8, 4, 2)), std::vector<uint8_t>(12, 9), pixels), false).decoded);
    const std::vector<uint8_t> longId = makeTga(withId(fields(3, 8, 4, 2), 255), {}, pixels);
    EXPECT_TRUE(toolDecode(longId, false).decoded);
    // One byte of the ID is missing, which a partial decode does not forgive.
    EXPECT_EQ(toolDecode(std::vector<uint8_t>(longId.begin(), longId.begin() + 18 + 254), true).status,
              zuntool::kExitBadInput);
    const ToolOutcome first256 = toolDecode(makeTga(mapped(256, 1, 24), std::vector<uint8_t>(3, 9), pixels), false);
    EXPECT_EQ(first256.status, zuntool::kExitBadInput);
    // The message has to name the first entry that was refused.
    EXPECT_NE(first256.message.find("256"), std::string::npos) << first256.message;
    // RLE that ends inside a packet is a truncated file.
    const std::vector<uint8_t> cutRle = makeTga(fields(11, 8, 4, 3), {}, hexBytes("01 41 42 83"));
    EXPECT_EQ(toolDecode(cutRle, false).status, zuntool::kExitBadInput);
    // Two of the twelve pixels are there; a partial decode gives the image and marks it truncated.
    const ToolOutcome partialRle = toolDecode(cutRle, true);
    EXPECT_TRUE(partialRle.decoded);
    EXPECT_TRUE(partialRle.truncated);
}
#endif

}  // namespace
