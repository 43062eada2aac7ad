// Header reading (slot 0) and the image information query (slots 4 and 5): how a
// file is classified, the colour map and palette, the record copies, and the
// colour maps that lie beyond the palette's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/instance.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::hexBytes;
using zuntest::TgaFields;

// Views the module's private state behind the public instance pointer. The reference is valid only
// while the reader lives.
const zuntga::TgaInstance& stateOf(const zunhost::PluginInstance& r) {
    return *reinterpret_cast<const zuntga::TgaInstance*>(r.get());
}

// The size must be set before the call, because readHeader copies no more than the host states; a
// size of 0 would leave the record untouched.
HeaderInfo emptyHeader() {
    HeaderInfo h{};
    h.size = static_cast<int32_t>(sizeof(HeaderInfo));
    return h;
}

// ---- Classification ------------------------------------------------------------------

struct KindCase {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint8_t descriptor;
    int32_t colorType;
    int32_t bitsPerPixel;
    // Set only for 32-bit pixels whose descriptor has bit 8: 0x0F and 0x28 give 1, while 0x07
    // gives 0. A 16-bit file with that bit still reports 0.
    int32_t hasAlpha;
    int32_t hasPalette;
    // Bits per pixel as stored, with 15 rounded up to 16. It can differ from bitsPerPixel, which
    // describes the rows the host receives: a 16-bit file is delivered as 24.
    int32_t fileBits;
    // 1 when the descriptor has bit 0x20 set, otherwise 2. Bit 0x10 alone does not change it.
    int32_t orientation;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class Classification : public ::testing::TestWithParam<KindCase> {};

// Checks both the record the host gets and the private row state set up along with it. The 84 zero
// bytes of pixel data are enough for the widest case, 3 x 7 pixels of 4 bytes.
TEST_P(Classification, HeaderInfoAndRowState) {
    const KindCase c = GetParam();
    TgaFields f;
    f.imageType = c.imageType;
    f.pixelDepth = c.depth;
    f.descriptor = c.descriptor;
    f.width = 3;
    f.height = 7;
    MemoryStream stream(zuntest::makeTga(f, {}, std::vector<uint8_t>(3 * 4 * 7, 0)));
    zunhost::PluginInstance reader = zuntest::openReader(stream);
    ASSERT_TRUE(reader);
    HeaderInfo h = emptyHeader();
    ASSERT_EQ(reader.readHeader(&h), 1);
    EXPECT_EQ(h.size, 1088);
    EXPECT_EQ(h.formatId, 7);
    EXPECT_EQ(h.colorType, c.colorType);
    EXPECT_EQ(h.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(h.hasAlpha, c.hasAlpha);
    EXPECT_EQ(h.hasPalette, c.hasPalette);
    EXPECT_EQ(h.paletteCount, 0);
    EXPECT_EQ(h.orientation, c.orientation);
    EXPECT_EQ(h.width, 3);
    EXPECT_EQ(h.height, 7);
    EXPECT_EQ(h.reservedA, 0);
    EXPECT_EQ(h.reservedB, 0);
    EXPECT_EQ(h.paletteReserved, 0u);
    const zuntga::TgaInstance& st = stateOf(reader);
    EXPECT_EQ(st.fileBits, c.fileBits);
    // A stored row of three 15-bit pixels takes 3 * 16 / 8 = 6 bytes.
    EXPECT_EQ(st.lineBytes, 3 * c.fileBits / 8);
    EXPECT_EQ(st.hasAlpha, static_cast<uint32_t>(c.hasAlpha));
    EXPECT_NE(st.lineBuffer, nullptr);
    EXPECT_EQ(stream.position(), 18u);  // no colour map: the pixel data is next
}

// Depth decides before type does: types 1 and 9 count as colour-mapped only at depth 8, and type 2
// at depth 8 is treated as colour-mapped. Types 3 and 11 at depth 8 are grey.
INSTANTIATE_TEST_SUITE_P(Files, Classification,
                         ::testing::Values(KindCase{"rgb24", 2, 24, 0, 2, 24, 0, 0, 24, 2},
                                           KindCase{"rgb15", 2, 15, 0, 2, 24, 0, 0, 16, 2},
                                           KindCase{"rgb16_alpha_bit_ignored", 10, 16, 8, 2, 24, 0, 0, 16, 2},
                                           KindCase{"rgb32_no_alpha", 2, 32, 0, 2, 24, 0, 0, 32, 2},
                                           KindCase{"rgb32_alpha_top_down", 10, 32, 0x28, 2, 32, 1, 0, 32, 1},
                                           KindCase{"rgb32_descriptor_7", 2, 32, 0x07, 2, 24, 0, 0, 32, 2},
                                           KindCase{"rgb32_descriptor_15", 2, 32, 0x0F, 2, 32, 1, 0, 32, 2},
                                           KindCase{"type1_depth24_is_truecolor", 1, 24, 0, 2, 24, 0, 0, 24, 2},
                                           KindCase{"type9_depth16_is_truecolor", 9, 16, 0x10, 2, 24, 0, 0, 16, 2},
                                           KindCase{"gray", 3, 8, 0x20, 16, 8, 0, 0, 8, 1},
                                           KindCase{"rle_gray", 11, 8, 0, 16, 8, 0, 0, 8, 2},
                                           KindCase{"type2_depth8_is_colormapped", 2, 8, 0, 8, 8, 0, 1, 8, 2},
                                           KindCase{"rle_colormapped", 9, 8, 0, 8, 8, 0, 1, 8, 2}),
                         [](const ::testing::TestParamInfo<KindCase>& p) { return std::string(p.param.what); });

TEST(ReadHeader, WidthZeroGivesAnEmptyRowAndTheSmallestBuffer) {
    TgaFields f;
    f.width = 0;
    MemoryStream stream(zuntest::makeTga(f, {}, {}));
    zunhost::PluginInstance reader = zuntest::openReader(stream);
    ASSERT_TRUE(reader);
    // Measured after the reader is open, so the 32 bytes below are what readHeader itself keeps,
    // the line buffer included.
    const int64_t before = zunHeapLiveBytes();
    HeaderInfo h = emptyHeader();
    ASSERT_EQ(reader.readHeader(&h), 1);
    EXPECT_EQ(stateOf(reader).lineBytes, 0);
    EXPECT_EQ(zunHeapLiveBytes() - before, 32);
    uint8_t row = 0xEE;
    // A row of no pixels still counts as one row read, and the host's byte must stay as it was.
    EXPECT_EQ(reader.readLines(1, &row, 0), 1);
    EXPECT_EQ(row, 0xEE);
}

// ---- Colour maps --------------------------------------------------------------------

struct MapCase {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint8_t colorMapType;
    uint16_t first;
    uint16_t length;
    uint8_t entryBits;
    // The smaller of first + length and 256, for example 3 + 16 = 19, while 200 + 100 is capped at
    // 256. It is 0 when the entry size is not converted or the image is not colour-mapped.
    int32_t paletteCount;
    // palette entries that must hold (index, blue, green, red); every entry not listed
    // below paletteCount is checked against the generated map, every entry from
    // paletteCount on must be zero.
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.what; }

// Map bytes the file holds for a case, entry i being bytes i*k, i*k+1, ... of a simple pattern.
std::vector<uint8_t> mapBytesOf(const MapCase& c) {
    // Entries of 15 bits occupy two whole bytes in the file, so they are sized as 16.
    const uint32_t bits = c.entryBits == 15 ? 16u : c.entryBits;
    std::vector<uint8_t> map((bits * c.length + 7) / 8);
    // Neighbouring bytes differ, so an entry taken from the wrong offset would not match.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 7 + 3);
    return map;
}

// The palette entry that entry i of the generated map becomes.
std::vector<uint8_t> expectedEntry(const MapCase& c, const std::vector<uint8_t>& map, uint32_t i) {
    // Each 5-bit field is multiplied by 8, so 31 becomes 248 and the low three bits stay zero. The
    // lowest field is blue, and the top bit of the word is ignored.
    if (c.entryBits == 15 || c.entryBits == 16) {
        const uint32_t w = map[2 * i] | (map[2 * i + 1] << 8);
        return {static_cast<uint8_t>((w & 31) * 8), static_cast<uint8_t>(((w >> 5) & 31) * 8),
                static_cast<uint8_t>(((w >> 10) & 31) * 8), 0};
    }
    // Three or four bytes per entry; the fourth byte of a 32-bit entry is dropped and the
    // palette's fourth byte is 0.
    const uint32_t k = c.entryBits / 8;
    return {map[k * i], map[k * i + 1], map[k * i + 2], 0};
}

class ColorMaps : public ::testing::TestWithParam<MapCase> {};

// Checks the palette first, then the stream position, then one row, so that a map of the wrong
// length is caught even when its palette entries look right.
TEST_P(ColorMaps, PaletteAndWhereThePixelsStart) {
    const MapCase c = GetParam();
    TgaFields f;
    f.idLength = 5;
    f.imageType = c.imageType;
    f.pixelDepth = c.depth;
    f.colorMapType = c.colorMapType;
    f.colorMapFirst = c.first;
    f.colorMapLength = c.length;
    f.colorMapEntryBits = c.entryBits;
    f.width = 2;
    f.height = 1;
    const std::vector<uint8_t> map = mapBytesOf(c);
    const bool rle = c.imageType >= 9;
    // The packed form is one raw packet: 01 announces two pixels, 5A and 5B. The plain form holds
    // 8 bytes, more than the two pixels of the widest case here need.
    const std::vector<uint8_t> pixels = hexBytes(rle ? "01 5A 5B" : "5A 5B 5C 5D 5E 5F 60 61");
    MemoryStream stream(zuntest::makeTga(f, map, pixels));
    zunhost::PluginInstance reader = zuntest::openReader(stream);
    ASSERT_TRUE(reader);
    HeaderInfo h = emptyHeader();
    ASSERT_EQ(reader.readHeader(&h), 1);

    const bool colorMapped = c.depth == 8 && c.imageType != 3 && c.imageType != 11;
    EXPECT_EQ(h.hasPalette, colorMapped ? 1 : 0);
    EXPECT_EQ(h.paletteCount, c.paletteCount);
    EXPECT_EQ(h.width, 2);  // nothing was written past the palette
    EXPECT_EQ(h.height, 1);
    // Entries of other sizes, such as 8 bits, are still read past, but they leave the palette
    // empty.
    const bool converted =
        colorMapped && (c.entryBits == 15 || c.entryBits == 16 || c.entryBits == 24 || c.entryBits == 32);
    for (uint32_t e = 0; e < 256; ++e) {
        std::vector<uint8_t> want(4, 0);
        // Entries below the first index stay zero although paletteCount includes them. With first
        // 5 and length 0, the count is 5 and all the entries are zero.
        if (converted && e >= c.first && static_cast<int32_t>(e) < c.paletteCount)
            want = expectedEntry(c, map, e - c.first);
        EXPECT_EQ(std::vector<uint8_t>(h.palette + 4 * e, h.palette + 4 * e + 4), want) << "entry " << e;
    }
    // The rows start right after the image ID and whatever colour map the file carries.
    const bool mapInFile = colorMapped || c.colorMapType == 1;
    // For truecolor_map_skipped this is 18 + 5 + 5 * 3 = 38. With map type 0 the same map is not
    // skipped, and the position stays at 23.
    EXPECT_EQ(stream.position(), 18u + 5u + (mapInFile ? map.size() : 0u));
    std::vector<uint8_t> row(6, 0xEE);
    reader.readLines(1, row.data(), 6);
    const size_t rowBytes = static_cast<size_t>(2 * (c.depth == 15 ? 16 : c.depth) / 8);
    // When the map is not consumed, its bytes are what the module reads as pixels, so the row of
    // truecolor_map_type_0 is 03 0A 11 18 1F 26.
    const std::vector<uint8_t> stored =
        mapInFile ? hexBytes("5A 5B 5C 5D 5E 5F 60 61") : std::vector<uint8_t>(map.begin(), map.end());
    if (c.depth == 8) {
        std::vector<uint8_t> want(stored.begin(), stored.begin() + rowBytes);
        EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + rowBytes), want);
    } else if (c.depth == 24) {
        EXPECT_EQ(row, std::vector<uint8_t>(stored.begin(), stored.begin() + rowBytes));
    }
}

// The cases vary the entry size, the first index and the length around the limit of 256 entries,
// and include images that do not use their map.
INSTANTIATE_TEST_SUITE_P(
    Maps, ColorMaps,
    ::testing::Values(
        MapCase{"entries24_from_16", 1, 8, 1, 16, 16, 24, 32}, MapCase{"entries15", 1, 8, 1, 3, 16, 15, 19},
        MapCase{"entries16", 9, 8, 1, 0, 256, 16, 256}, MapCase{"entries32_alpha_dropped", 1, 8, 1, 0, 16, 32, 16},
        MapCase{"entries8_not_converted", 1, 8, 1, 0, 10, 8, 0}, MapCase{"length0_first5", 1, 8, 1, 5, 0, 24, 5},
        MapCase{"map_type_0_still_read", 2, 8, 0, 0, 4, 24, 4},
        // Beyond the palette's limits: the whole map is consumed, only entries at
        // index 255 or below are converted.
        MapCase{"past_entry_255", 1, 8, 1, 0, 300, 24, 256}, MapCase{"first200_of_100", 1, 8, 1, 200, 100, 32, 256},
        MapCase{"first255_of_2", 9, 8, 1, 255, 2, 16, 256}, MapCase{"map_of_4000_bytes", 1, 8, 1, 0, 1000, 32, 256},
        MapCase{"entries16_1030_bytes", 1, 8, 1, 0, 515, 16, 256},
        MapCase{"unconverted_2000_bytes", 1, 8, 1, 0, 2000, 8, 0},
        // A colour map in a true-colour or grey file is skipped when the file says it is there.
        MapCase{"truecolor_map_skipped", 2, 24, 1, 0, 5, 24, 0}, MapCase{"gray_map_skipped", 3, 8, 1, 0, 7, 16, 0},
        MapCase{"truecolor_map_type_0", 2, 24, 0, 0, 5, 24, 0}),
    [](const ::testing::TestParamInfo<MapCase>& p) { return std::string(p.param.what); });

// The four words are 7FFF, 8000, 001F and 0421. They show full white, the ignored top bit, blue as
// the lowest field, and a 1 in each field becoming 08.
TEST(ColorMapWords, WideningTable) {
    TgaFields f;
    f.imageType = 1;
    f.pixelDepth = 8;
    f.colorMapType = 1;
    f.colorMapLength = 4;
    f.colorMapEntryBits = 16;
    MemoryStream stream(zuntest::makeTga(f, hexBytes("FF 7F 00 80 1F 00 21 04"), {0}));
    zunhost::PluginInstance reader = zuntest::openReader(stream);
    ASSERT_TRUE(reader);
    HeaderInfo h = emptyHeader();
    ASSERT_EQ(reader.readHeader(&h), 1);
    EXPECT_EQ(std::vector<uint8_t>(h.palette, h.palette + 16),
              hexBytes("F8 F8 F8 00 00 00 00 00 F8 00 00 00 08 08 08 00"));
}

// ---- The copy to the host, second calls ----------------------------------------------

TEST(ReadHeader, CopiesAsMuchAsTheHostStates) {
    // Runs the call with stated sizes below, at and above the record's 1088 bytes. Zero and
    // negative sizes copy nothing, 2 cuts through the size field itself, and 2000 is capped at
    // 1088.
    TgaFields f;
    f.width = 9;
    std::vector<uint8_t> file = zuntest::makeTga(f, {}, std::vector<uint8_t>(27, 0));
    for (const int32_t stated : {-1, -2000, 0, 2, 4, 100, 1088, 2000}) {
        MemoryStream stream(file);
        zunhost::PluginInstance reader = zuntest::openReader(stream);
        ASSERT_TRUE(reader);
        // The buffer is longer than the largest stated size, so a copy that trusted the 2000 would
        // show in the filler bytes.
        std::vector<uint8_t> host(2100, 0xCD);
        std::memcpy(host.data(), &stated, 4);
        ASSERT_EQ(reader.readHeader(reinterpret_cast<HeaderInfo*>(host.data())), 1);
        const HeaderInfo& own = stateOf(reader).headerInfo;
        const size_t copied = stated <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(stated), 1088);
        EXPECT_EQ(std::memcmp(host.data(), &own, copied), 0) << stated;
        if (copied == 0) {
            EXPECT_EQ(std::memcmp(host.data(), &stated, 4), 0) << stated;
        }
        // Starts at 4 at the earliest, because the first four bytes held the stated size and not
        // the filler. Everything beyond the copied part must be untouched.
        for (size_t i = std::max<size_t>(copied, 4); i < host.size(); ++i)
            ASSERT_EQ(host[i], 0xCD) << stated << " @" << i;
    }
}

// The image is one repeat packet, 84 41, for five pixels and one raw packet, 00 42, for the sixth.
// The repeat thus crosses from the first 3-pixel row into the second.
TEST(ReadHeader, SecondCallStartsAgainAndReleasesTheFirstBuffer) {
    TgaFields f;
    f.imageType = 9;
    f.pixelDepth = 8;
    f.colorMapType = 1;
    f.colorMapLength = 2;
    f.colorMapEntryBits = 24;
    f.width = 3;
    f.height = 2;
    MemoryStream stream(zuntest::makeTga(f, hexBytes("01 02 03 04 05 06"), hexBytes("84 41 00 42")));
    zunhost::PluginInstance reader = zuntest::openReader(stream);
    ASSERT_TRUE(reader);
    HeaderInfo first = emptyHeader();
    ASSERT_EQ(reader.readHeader(&first), 1);
    // Taken after the first call, when its line buffer is already counted. An equal count after
    // the second call means that no extra buffer was left behind.
    const int32_t blocks = zuntest::liveBlocks();
    uint8_t row[3];
    reader.readLines(1, row, 3);  // leaves a repeat packet carried
    HeaderInfo second = emptyHeader();
    ASSERT_EQ(reader.readHeader(&second), 1);
    EXPECT_EQ(zuntest::liveBlocks(), blocks);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof(HeaderInfo)), 0);
    // After one row, two pixels of the repeat were still pending. Had they survived the second
    // call, the rows below would begin with leftovers and not with the file's first packet.
    EXPECT_EQ(stateOf(reader).carryState, 0u);
    std::vector<uint8_t> rows(6);
    reader.readLines(2, rows.data(), 3);
    EXPECT_EQ(rows, hexBytes("41 41 41 41 41 42"));
}

// ---- Image information -----------------------------------------------------------------

struct InfoCase {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint8_t descriptor;
    int32_t hasAlpha;
    // This query reports 1 for a grey image, although the header record reports 0 for the same
    // kind of file; paletteCount is 0 in both.
    int32_t hasPalette;
    int32_t paletteCount;
    // Bytes in a stored row, not in the row handed to the host: ten 32-bit pixels without alpha
    // give 40 here, while the host gets 30.
    int32_t lineBytes;
    int32_t orientation;
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.what; }

class ImageInfoQuery : public ::testing::TestWithParam<InfoCase> {};

// All the cases carry a map of 30 entries starting at index 2, so the colour-mapped case reports
// 32 entries and the others, which skip the map, report 0.
TEST_P(ImageInfoQuery, FillsTheWholeRecord) {
    const InfoCase c = GetParam();
    TgaFields f;
    f.imageType = c.imageType;
    f.pixelDepth = c.depth;
    f.descriptor = c.descriptor;
    f.width = 10;
    f.height = 4;
    f.colorMapType = 1;
    f.colorMapFirst = 2;
    f.colorMapLength = 30;
    f.colorMapEntryBits = 24;
    std::vector<uint8_t> map(90);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i + 1);
    MemoryStream stream(zuntest::makeTga(f, map, std::vector<uint8_t>(160, 0)));
    zunhost::PluginInstance reader = zuntest::openReader(stream);
    ASSERT_TRUE(reader);
    HeaderInfo h = emptyHeader();
    ASSERT_EQ(reader.readHeader(&h), 1);
    // Recorded after readHeader. The check at the end shows that the query is answered from the
    // instance's state, without a read or a seek on the stream.
    const uint64_t traffic = stream.readCalls() + stream.seekCalls();

    // Both slots must give the same full record, so each is called on a freshly filled buffer.
    for (const bool secondSlot : {false, true}) {
        // The 16 extra bytes act as a guard that must keep its filler, and the filler inside the
        // record shows up any field the query leaves unset.
        std::vector<uint8_t> bytes(sizeof(ImageInfo) + 16, 0xCD);
        ImageInfo* info = reinterpret_cast<ImageInfo*>(bytes.data());
        info->size = 12;  // not consulted
        GetImageInfoFn slot = secondSlot ? reader.get()->GetImageInfo2 : reader.get()->GetImageInfo;
        ASSERT_EQ(slot(reader.get(), info), 1);
        EXPECT_EQ(info->size, 1604);
        EXPECT_EQ(info->fixedA, 1);
        EXPECT_EQ(info->fixedB, 1);
        EXPECT_EQ(info->fixedC, 1);
        EXPECT_EQ(info->fixedD, 255);
        EXPECT_EQ(info->fixedE, 0);
        EXPECT_EQ(info->hasAlpha, c.hasAlpha);
        EXPECT_EQ(info->hasPalette, c.hasPalette);
        EXPECT_EQ(info->paletteCount, c.paletteCount);
        EXPECT_EQ(info->paletteReserved, 0u);
        EXPECT_EQ(info->reservedA, 0);
        EXPECT_EQ(info->reservedB, 0);
        EXPECT_EQ(info->width, 10);
        EXPECT_EQ(info->height, 4);
        EXPECT_EQ(info->lineBytes, c.lineBytes);
        EXPECT_EQ(info->orientation, c.orientation);
        // For the colour-mapped case the first 128 bytes must equal the header's palette, and the
        // remaining bytes up to 1024 must be zero.
        EXPECT_EQ(std::memcmp(info->palette, h.palette, static_cast<size_t>(c.paletteCount) * 4), 0);
        for (size_t i = static_cast<size_t>(c.paletteCount) * 4; i < 1024; ++i) ASSERT_EQ(info->palette[i], 0) << i;
        for (uint8_t b : info->reservedTail) ASSERT_EQ(b, 0);
        for (size_t i = sizeof(ImageInfo); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xCD);
    }
    EXPECT_EQ(stream.readCalls() + stream.seekCalls(), traffic);
}

// The lineBytes column follows the file's depth for ten pixels: 10, 20, 30 and 40 bytes for 8, 16,
// 24 and 32 bits.
INSTANTIATE_TEST_SUITE_P(Files, ImageInfoQuery,
                         ::testing::Values(InfoCase{"colormapped", 1, 8, 0x20, 0, 1, 32, 10, 1},
                                           InfoCase{"gray", 3, 8, 0, 0, 1, 0, 10, 2},
                                           InfoCase{"rgb16", 2, 16, 0, 0, 0, 0, 20, 2},
                                           InfoCase{"rgb24", 10, 24, 0, 0, 0, 0, 30, 2},
                                           InfoCase{"rgb32_alpha", 2, 32, 8, 1, 0, 0, 40, 2},
                                           InfoCase{"rgb32_no_alpha", 2, 32, 0, 0, 0, 0, 40, 2}),
                         [](const ::testing::TestParamInfo<InfoCase>& p) { return std::string(p.param.what); });

}  // namespace
