// Row reading through slot 6: uncompressed and RLE rows at every depth, packets
// carried across rows and calls, strides, stream traffic and short streams. The
// worked examples and the whole images run with every kernel set this build carries
// and this CPU runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/instance.h"
#include "plugin/instance_kernels.h"
#include "tests/support/kernel_sets.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::hexBytes;
using zuntest::TgaFields;

// The same value as the "EE" in the expected hex strings, so a row's padding can be compared
// together with its pixels.
constexpr uint8_t kUntouched = 0xEE;

// The descriptor matters here for 32-bit pixels: with 8 the host gets the fourth byte too, while
// with 0 or 7 it gets three bytes a pixel.
TgaFields fields(uint8_t imageType, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor = 0) {
    TgaFields f;
    f.imageType = imageType;
    f.pixelDepth = depth;
    f.width = width;
    f.height = height;
    f.descriptor = descriptor;
    return f;
}

// A reading instance over a file, with ReadHeader done; its rows go through
// `kernels` (the table GetPlugStruct chose when null).
struct OpenFile {
    // Declared before the reader because members are destroyed in reverse order: the reader goes
    // first, while its stream still exists.
    MemoryStream stream;
    zunhost::PluginInstance reader;
    HeaderInfo header{};

    // If the plug-in does not open, the constructor returns early and leaves `reader` empty and
    // `header` zeroed. A constructor cannot use gtest's ASSERT macros, so each test has to check
    // `reader` itself before it reads rows.
    explicit OpenFile(std::vector<uint8_t> file, const zuntga::RowKernels* kernels = nullptr)
        : stream(std::move(file)) {
        reader = zuntest::openReader(stream);
        if (!reader) return;
        zuntga::setInstanceKernels(reader.get(), kernels);
        // The caller fills in the structure's size before ReadHeader gets it; every ReadHeader
        // call in these tests does the same.
        header.size = static_cast<int32_t>(sizeof(HeaderInfo));
        EXPECT_EQ(reader.readHeader(&header), 1);
    }
    // Views the plug-in's handle as its own instance structure, so tests can check the carried
    // packet and the line buffer, which the host interface does not show.
    const zuntga::TgaInstance& state() const { return *reinterpret_cast<const zuntga::TgaInstance*>(reader.get()); }

    // One call of `count` rows into a buffer of `bytes` bytes prefilled with kUntouched,
    // the first row at `firstOffset`.
    std::vector<uint8_t> read(uint32_t count, int32_t stride, size_t bytes, size_t firstOffset = 0) {
        std::vector<uint8_t> out(bytes, kUntouched);
        // The full row count is expected even when the stream runs dry, and 0 for an empty band. A
        // mismatch is recorded but the buffer is still returned, so the caller's comparison shows
        // what arrived.
        EXPECT_EQ(reader.readLines(count, out.data() + firstOffset, stride), static_cast<int32_t>(count));
        return out;
    }
};

// ---- The decoder's worked examples --------------------------------------------------

struct RowCase {
    // Also becomes the test's name, so it must be unique within the table and hold only letters,
    // digits and underscores.
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint8_t descriptor;
    uint16_t width;
    const char* stream;
    // Serves as the image height as well as the number of rows asked for, so each example reads
    // its whole image in one call.
    uint32_t rows;
    int32_t stride;
    // Its length also sets the buffer size. The last row stops at its last pixel with no padding
    // after it: two rows of 3 bytes at stride 5 give 5 + 3 = 8 bytes.
    const char* expected;  // the host's buffer after the call; EE marks bytes left untouched
};

// gtest finds this by argument-dependent lookup and prints the case's name in failure messages
// instead of the raw bytes of the structure.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.what; }

class RowExamples : public ::testing::TestWithParam<RowCase> {};

// Each kernel set gets a freshly opened file, so neither the stream position nor a carried packet
// passes from one set to the next. A carry state of 0 at the end shows that the last packet ended
// with the last row.
TEST_P(RowExamples, OneCall) {
    const RowCase c = GetParam();
    for (const zuntga::RowKernels* k : zuntest::runnableKernelSets()) {
        OpenFile file(
            zuntest::makeTga(fields(c.imageType, c.depth, c.width, static_cast<uint16_t>(c.rows), c.descriptor), {},
                             hexBytes(c.stream)),
            k);
        ASSERT_TRUE(file.reader);
        const std::vector<uint8_t> expected = hexBytes(c.expected);
        EXPECT_EQ(file.read(c.rows, c.stride, expected.size()), expected) << k->name;
        EXPECT_EQ(file.state().carryState, 0u) << k->name;
    }
}

// A packet byte with its top bit set repeats one pixel, otherwise raw pixels follow; the low seven
// bits hold the count less one. "84 41 00 42" is five times 41 and then one raw 42, so rows of 3
// become 41 41 41 and 41 41 42. For 16 bits, "1F 7C" is the little-endian value 7C1F: the low five
// bits are 31, the next five 0, the next five 31, and each times 8 gives F8 00 F8.
const RowCase kRowCases[] = {
    {"rle8_repeat_into_next_row", 9, 8, 0, 3, "84 41 00 42", 2, 3, "41 41 41 41 41 42"},
    {"rle8_raw_into_next_row", 9, 8, 0, 3, "04 01 02 03 04 05 00 06", 2, 3, "01 02 03 04 05 06"},
    {"rle8_gray", 11, 8, 0, 3, "85 41 02 01 02 03", 3, 3, "41 41 41 41 41 41 01 02 03"},
    {"rle16_padded_stride", 10, 16, 0, 2, "82 1F 7C 00 E0 03", 2, 8, "F8 00 F8 F8 00 F8 EE EE F8 00 F8 00 F8 00"},
    {"rle15_same_as_16", 10, 15, 0, 2, "82 1F 7C 00 E0 03", 2, 6, "F8 00 F8 F8 00 F8 F8 00 F8 00 F8 00"},
    {"rle24", 10, 24, 0, 2, "82 01 02 03 00 04 05 06", 2, 6, "01 02 03 01 02 03 01 02 03 04 05 06"},
    {"rle24_padded_stride", 10, 24, 0, 2, "82 01 02 03 00 04 05 06", 2, 8, "01 02 03 01 02 03 EE EE 01 02 03 04 05 06"},
    {"rle32_alpha_stride_12", 10, 32, 8, 2, "82 01 02 03 04 00 05 06 07 08", 2, 12,
     "01 02 03 04 01 02 03 04 EE EE EE EE 01 02 03 04 05 06 07 08"},
    {"rle32_no_alpha", 10, 32, 0, 2, "82 01 02 03 04 00 05 06 07 08", 2, 6, "01 02 03 01 02 03 01 02 03 05 06 07"},
    {"rle8_padded_stride", 9, 8, 0, 3, "84 41 00 42", 2, 5, "41 41 41 EE EE 41 41 42"},
    {"plain32_no_alpha", 2, 32, 0, 2, "01 02 03 04 05 06 07 08", 1, 6, "01 02 03 05 06 07"},
    {"plain32_alpha", 2, 32, 8, 1, "01 02 03 04 05 06 07 08", 2, 4, "01 02 03 04 05 06 07 08"},
    {"plain32_alpha_padded", 2, 32, 8, 1, "01 02 03 04 05 06 07 08", 2, 6, "01 02 03 04 EE EE 05 06 07 08"},
    {"plain16", 2, 16, 0, 3, "FF FF 00 80 1F 00 E0 03 00 7C 21 04", 2, 9,
     "F8 F8 F8 00 00 00 F8 00 00 00 F8 00 00 00 F8 08 08 08"},
    {"plain16_padded", 2, 16, 1, 1, "1F 00 00 7C", 2, 4, "F8 00 00 EE 00 00 F8"},
    {"plain24_padded", 2, 24, 0, 1, "01 02 03 04 05 06", 2, 4, "01 02 03 EE 04 05 06"},
    {"plain8", 3, 8, 0, 2, "01 02 03 04", 2, 2, "01 02 03 04"},
    {"plain8_padded", 1, 8, 0, 2, "01 02 03 04", 2, 3, "01 02 EE 03 04"},
};

// Names each test after its `what` text instead of its index, so adding a row in the middle of the
// table does not rename the others.
INSTANTIATE_TEST_SUITE_P(Decoder, RowExamples, ::testing::ValuesIn(kRowCases),
                         [](const ::testing::TestParamInfo<RowCase>& p) { return std::string(p.param.what); });

// ---- Carried packets, stream traffic --------------------------------------------------

TEST(RleCarry, RepeatPacketCarriedToTheNextCall) {
    OpenFile file(zuntest::makeTga(fields(9, 8, 3, 2), {}, hexBytes("84 41 00 42")));
    ASSERT_TRUE(file.reader);
    EXPECT_EQ(file.read(1, 3, 3), hexBytes("41 41 41"));
    // State 1 stands for a repeat packet cut by the end of the call. Three of its five pixels are
    // used, so two remain, and the pixel value has to be kept because the stream has already moved
    // past it.
    EXPECT_EQ(file.state().carryState, 1u);
    EXPECT_EQ(file.state().carryRemaining, 2u);
    EXPECT_EQ(file.state().carryPixel[0], 0x41);
    // The two carried pixels come first, and only then is the packet "00 42" read to finish the
    // row.
    EXPECT_EQ(file.read(1, 3, 3), hexBytes("41 41 42"));
    EXPECT_EQ(file.state().carryState, 0u);
}

TEST(RleCarry, RawPacketRestStaysInTheStream) {
    OpenFile file(zuntest::makeTga(fields(9, 8, 3, 2), {}, hexBytes("04 01 02 03 04 05 00 06")));
    ASSERT_TRUE(file.reader);
    EXPECT_EQ(file.read(1, 3, 3), hexBytes("01 02 03"));
    // State 2 stands for a raw packet cut by the end of the call. Only its count is carried, five
    // less three, because the pixels 04 and 05 are still to be read from the stream.
    EXPECT_EQ(file.state().carryState, 2u);
    EXPECT_EQ(file.state().carryRemaining, 2u);
    EXPECT_EQ(file.stream.position(), 18u + 4u);  // header, then 01 02 03: nothing read ahead
    EXPECT_EQ(file.read(1, 3, 3), hexBytes("04 05 06"));
}

// 85 repeats a pixel six times, exactly two rows of three, which tests the boundary where the
// packet's rest is as long as a row and must not be carried on.
TEST(RleCarry, LongRepeatFillsWholeRowsWithoutReading) {
    OpenFile file(zuntest::makeTga(fields(9, 8, 3, 3), {}, hexBytes("85 41 02 01 02 03")));
    ASSERT_TRUE(file.reader);
    const uint64_t before = file.stream.readCalls();
    EXPECT_EQ(file.read(2, 3, 6), hexBytes("41 41 41 41 41 41"));
    EXPECT_EQ(file.stream.readCalls() - before, 2u);  // the header and the pixel
    EXPECT_EQ(file.state().carryState, 0u);           // the rest equalled a row and ended there
    EXPECT_EQ(file.read(1, 3, 3), hexBytes("01 02 03"));
    // Two more reads for the raw packet: its packet byte, then its three pixels in one piece.
    EXPECT_EQ(file.stream.readCalls() - before, 4u);
}

// FF 41 gives 128 pixels: twelve rows of 10 and 8 pixels of the thirteenth. The raw packet 01 01
// 02 supplies the last two, 130 pixels in all.
TEST(RleCarry, PacketOfManyRowsGivesTheSameRowsInAnyBands) {
    const std::vector<uint8_t> pixels = hexBytes("FF 41 01 01 02");
    // The twelve full rows, 120 bytes; the lines below add the eight repeated pixels and the two
    // raw ones of the last row.
    std::vector<uint8_t> expected(12 * 10, 0x41);
    expected.push_back(0x41);
    for (int i = 0; i < 7; ++i) expected.push_back(0x41);
    expected.push_back(0x01);
    expected.push_back(0x02);
    OpenFile oneCall(zuntest::makeTga(fields(9, 8, 10, 13), {}, pixels));
    ASSERT_TRUE(oneCall.reader);
    EXPECT_EQ(oneCall.read(13, 10, 130), expected);
    EXPECT_EQ(oneCall.state().carryState, 0u);

    // One row per call makes the same packet survive twelve call boundaries: 118 pixels are left
    // after the first row and 8 after the twelfth.
    OpenFile rowByRow(zuntest::makeTga(fields(9, 8, 10, 13), {}, pixels));
    ASSERT_TRUE(rowByRow.reader);
    std::vector<uint8_t> got;
    for (int r = 0; r < 13; ++r) {
        const std::vector<uint8_t> row = rowByRow.read(1, 10, 10);
        got.insert(got.end(), row.begin(), row.end());
    }
    EXPECT_EQ(got, expected);
}

// The 128-pixel packet would take 256 bytes if it were expanded whole, against 20 for one stored
// row, so the decoder must cut it at every row end before it writes to the line buffer.
TEST(RleCarry, SixteenBitRowsNeverOverrunTheLineBuffer) {
    OpenFile file(zuntest::makeTga(fields(10, 16, 10, 13), {}, hexBytes("FF 1F 00 01 E0 03 00 7C")));
    ASSERT_TRUE(file.reader);
    const std::vector<uint8_t> out = file.read(13, 32, 13 * 32);
    for (int r = 0; r < 13; ++r) {
        std::vector<uint8_t> want;
        for (int p = 0; p < 10; ++p) {
            // Only the last row differs: its first eight pixels end the repeat packet, pixel 8 is
            // the raw 03E0 (00 F8 00) and pixel 9 the raw 7C00 (00 00 F8).
            const char* px = (r < 12 || p < 8) ? "F8 00 00" : (p == 8 ? "00 F8 00" : "00 00 F8");
            const std::vector<uint8_t> b = hexBytes(px);
            want.insert(want.end(), b.begin(), b.end());
        }
        // Ten pixels deliver 30 bytes, so the last two bytes of each 32-byte row must keep the
        // fill value.
        want.resize(32, kUntouched);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + r * 32, out.begin() + (r + 1) * 32), want) << "row " << r;
    }
    // The buffer was cleared when obtained: its bytes past one stored row are still clear.
    const zuntga::TgaInstance& st = file.state();
    // Ten pixels of two stored bytes. This has to hold before the loop, whose start at 20 is the
    // first byte after a stored row.
    ASSERT_EQ(st.lineBytes, 20);
    for (int i = 20; i < 52; ++i) EXPECT_EQ(st.lineBuffer[i], 0) << i;
}

// Reads per call on the uncompressed path: one read per band where the rows need no
// conversion and lie back to back, one per row otherwise, and none for an empty RLE band.
struct TrafficCase {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint8_t descriptor;
    // Padding bytes added to the delivered row length to form the stride; 0 makes the rows lie
    // back to back.
    int32_t strideExtra;
    // Rows asked for in the call. The image is always 4 rows high, so 0 tests an empty band on an
    // image that does have rows.
    uint32_t rows;
    uint64_t reads;
};

void PrintTo(const TrafficCase& c, std::ostream* os) { *os << c.what; }

class StreamTraffic : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(StreamTraffic, ReadsPerCall) {
    const TrafficCase c = GetParam();
    const uint16_t width = 5;
    // 15-bit pixels are stored in two bytes, but 15 / 8 is 1 in integer division, so the depth is
    // raised to 16 first.
    const uint32_t stored = width * ((c.depth == 15 ? 16u : c.depth) / 8u);
    // 8-bit pixels and 32-bit ones with alpha arrive as stored; the rest arrive as three bytes. At
    // width 5 a 16-bit row is 10 bytes in the file and 15 in the host's buffer.
    const uint32_t delivered = (c.depth == 8 || (c.depth == 32 && c.descriptor == 8)) ? stored : 3u * width;
    std::vector<uint8_t> pixels(stored * 4u, 0x10);
    OpenFile file(zuntest::makeTga(fields(c.imageType, c.depth, width, 4, c.descriptor), {}, pixels));
    ASSERT_TRUE(file.reader);
    const int32_t stride = static_cast<int32_t>(delivered) + c.strideExtra;
    const uint64_t before = file.stream.readCalls();
    // The buffer leaves 8 spare bytes per row, more than the largest `strideExtra` in the table,
    // so every padded row fits.
    file.read(c.rows, stride, 4 * (delivered + 8));
    EXPECT_EQ(file.stream.readCalls() - before, c.reads);
    // Padding exists only in the host's buffer: the stream moves on by the stored bytes whatever
    // the stride, and stays just behind the 18-byte header for an empty band.
    EXPECT_EQ(file.stream.position(), 18u + stored * c.rows);
}

// An empty band shows which path ran: where the rows go to the host in one piece, the single read
// is still made, for zero bytes, while the row-by-row path has no row to read and makes none.
const TrafficCase kTrafficCases[] = {
    {"plain8_band", 3, 8, 0, 0, 4, 1},
    {"plain8_padded", 3, 8, 0, 3, 4, 4},
    {"plain24_band", 2, 24, 0, 0, 4, 1},
    {"plain24_padded", 2, 24, 0, 1, 4, 4},
    {"plain32_alpha_band", 2, 32, 8, 0, 4, 1},
    {"plain32_alpha_padded", 2, 32, 8, 4, 4, 4},
    {"plain32_no_alpha", 2, 32, 0, 0, 4, 4},
    {"plain16", 2, 16, 0, 0, 4, 4},
    {"plain8_empty_band", 3, 8, 0, 0, 0, 1},
    {"plain16_empty_band", 2, 16, 0, 0, 0, 0},
    {"plain32_no_alpha_empty", 2, 32, 0, 0, 0, 0},
    {"rle8_empty_band", 11, 8, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Bands, StreamTraffic, ::testing::ValuesIn(kTrafficCases),
                         [](const ::testing::TestParamInfo<TrafficCase>& p) { return std::string(p.param.what); });

// ---- Whole images in bands of any size and any stride ------------------------------

// One image form: its header fields and how a stored pixel becomes the host's pixel.
struct Form {
    const char* what;
    uint8_t depth;
    uint8_t descriptor;
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.what; }

uint32_t storedPixelBytes(const Form& f) { return f.depth == 15 ? 2u : f.depth / 8u; }
// For 32 bits it is bit 3 of the descriptor that decides: 8 keeps all four bytes, while 0 and 7
// both drop the fourth.
uint32_t deliveredPixelBytes(const Form& f) {
    if (f.depth == 15 || f.depth == 16) return 3;
    if (f.depth == 32 && (f.descriptor & 8) == 0) return 3;
    return storedPixelBytes(f);
}

// The host's bytes for one stored pixel, worked out independently of the module.
void deliverPixel(const Form& f, const uint8_t* in, std::vector<uint8_t>& out) {
    if (f.depth == 15 || f.depth == 16) {
        const uint32_t v = in[0] | (in[1] << 8);
        out.push_back(static_cast<uint8_t>((v & 31) * 8));
        out.push_back(static_cast<uint8_t>(((v >> 5) & 31) * 8));
        out.push_back(static_cast<uint8_t>(((v >> 10) & 31) * 8));
        return;
    }
    // Copying only the delivered bytes is what drops the fourth byte of a 32-bit pixel without
    // alpha.
    for (uint32_t b = 0; b < deliveredPixelBytes(f); ++b) out.push_back(in[b]);
}

// A random image and its RLE encoding, packets free to run across row ends.
struct RandomImage {
    std::vector<uint8_t> stored;  // the rows as stored, uncompressed
    std::vector<uint8_t> rle;     // the same rows as packets
    // Counted while encoding, so the test can require an exact number of reads and notice a
    // decoder that reads ahead or splits its reads.
    uint64_t rleReads = 0;        // reads the decoder needs for all rows
};

// Appends packets until width * height pixels exist and writes each one to both forms, so `stored`
// is by construction the decoded content of `rle`.
RandomImage randomImage(const Form& f, uint32_t width, uint32_t height, std::mt19937& rng) {
    RandomImage img;
    const uint32_t s = storedPixelBytes(f);
    const uint32_t total = width * height;
    auto randomPixel = [&](std::vector<uint8_t>& out) {
        for (uint32_t b = 0; b < s; ++b) out.push_back(static_cast<uint8_t>(rng()));
    };
    uint32_t at = 0;
    while (at < total) {
        const uint32_t left = total - at;
        // Half the packets short, as photographs give them; the rest up to the limit.
        uint32_t n = rng() % 2 == 0 ? 1 + rng() % 8 : 1 + rng() % 128;
        // Cuts the last packet at the end of the image. The test relies on this when it expects an
        // empty carry and a fully read stream after the last row.
        if (n > left) n = left;
        const bool repeat = rng() % 2 == 0;
        // First and last row the packet touches. At width 10, a packet of 5 starting at pixel 8
        // covers pixels 8 to 12, so rows 0 and 1.
        const uint32_t firstRow = at / width, lastRow = (at + n - 1) / width;
        if (repeat) {
            // Count less one in the low seven bits, so 1 becomes 80 and the largest packet, 128,
            // becomes FF.
            img.rle.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
            std::vector<uint8_t> px;
            randomPixel(px);
            img.rle.insert(img.rle.end(), px.begin(), px.end());
            for (uint32_t i = 0; i < n; ++i) img.stored.insert(img.stored.end(), px.begin(), px.end());
            // One read for the packet byte and one for the pixel, however many rows the run fills,
            // since a carried pixel is not read again.
            img.rleReads += 2;
        } else {
            img.rle.push_back(static_cast<uint8_t>(n - 1));
            std::vector<uint8_t> px;
            for (uint32_t i = 0; i < n; ++i) randomPixel(px);
            img.rle.insert(img.rle.end(), px.begin(), px.end());
            img.stored.insert(img.stored.end(), px.begin(), px.end());
            // The packet byte, then one read for the packet's part of each row it touches: a
            // packet over two rows costs three reads.
            img.rleReads += 1 + (lastRow - firstRow + 1);
        }
        at += n;
    }
    return img;
}

class WholeImage : public ::testing::TestWithParam<Form> {};

// Decodes the same image in both encodings, with and without padding, top-down and bottom-up, and
// cut into three kinds of bands. Every combination must give the same rows.
TEST_P(WholeImage, AnyBandsAndStridesGiveTheSameRows) {
    const Form f = GetParam();
    // Seeded from the form alone, so a failure comes back on the next run with the same kernel
    // sets. All sets draw from this one generator, so each set gets images of its own.
    std::mt19937 rng(f.depth * 131u + f.descriptor);
    for (const zuntga::RowKernels* k : zuntest::runnableKernelSets()) {
        for (int trial = 0; trial < 4; ++trial) {
            const uint32_t width = 1 + rng() % 40, height = 1 + rng() % 24;
            const RandomImage img = randomImage(f, width, height, rng);
            const uint32_t rowOut = width * deliveredPixelBytes(f);
            const uint32_t rowStored = width * storedPixelBytes(f);

            for (const bool rle : {false, true}) {
                for (const int32_t extra : {0, 5}) {
                    for (const bool bottomUp : {false, true}) {
                        // Band sizes: the whole image, one row per call, and random cuts.
                        std::vector<std::vector<uint32_t>> cuts = {{height}, std::vector<uint32_t>(height, 1u)};
                        std::vector<uint32_t> random;
                        // Each cut takes between 1 and all of the remaining rows, so no band is
                        // empty and the bands add up to the height.
                        for (uint32_t left = height; left != 0;) {
                            const uint32_t n = 1 + rng() % left;
                            random.push_back(n);
                            left -= n;
                        }
                        cuts.push_back(random);
                        for (const std::vector<uint32_t>& bands : cuts) {
                            const int32_t pitch = static_cast<int32_t>(rowOut) + extra;
                            // A negative stride makes each row land below the one before it in
                            // memory, as in bottom-up bitmaps.
                            const int32_t stride = bottomUp ? -pitch : pitch;
                            // Where an image row starts in the buffer. Bottom-up with height 3 and
                            // pitch 10, rows 0, 1 and 2 start at 20, 10 and 0, so the first call
                            // gets a pointer to the last row of the buffer.
                            auto offsetOf = [&](uint32_t row) {
                                return static_cast<size_t>(bottomUp ? height - 1 - row : row) * pitch;
                            };
                            // Starts out filled with the untouched value and then gets only pixel
                            // bytes, so a write into the padding makes the comparison fail.
                            std::vector<uint8_t> want(static_cast<size_t>(height) * pitch, kUntouched);
                            for (uint32_t r = 0; r < height; ++r) {
                                std::vector<uint8_t> row;
                                for (uint32_t x = 0; x < width; ++x)
                                    deliverPixel(f, img.stored.data() + r * rowStored + x * storedPixelBytes(f), row);
                                std::copy(row.begin(), row.end(), want.begin() + offsetOf(r));
                            }

                            TgaFields fl = fields(rle ? 10 : 2, f.depth, static_cast<uint16_t>(width),
                                                  static_cast<uint16_t>(height), f.descriptor);
                            // 8-bit images use the grayscale types 3 and 11 instead of the
                            // true-colour types 2 and 10.
                            if (f.depth == 8) fl.imageType = rle ? 11 : 3;
                            OpenFile file(zuntest::makeTga(fl, {}, rle ? img.rle : img.stored), k);
                            ASSERT_TRUE(file.reader);
                            std::vector<uint8_t> got(want.size(), kUntouched);
                            const uint64_t before = file.stream.readCalls();
                            uint32_t row = 0;
                            for (uint32_t n : bands) {
                                // Each call gets the address of its own first row; inside the band
                                // the module steps by the stride, in either direction.
                                EXPECT_EQ(file.reader.readLines(n, got.data() + offsetOf(row), stride),
                                          static_cast<int32_t>(n));
                                row += n;
                            }
                            const std::string where = std::string(k->name) + ", " + (rle ? "rle" : "uncompressed") +
                                                      " width " + std::to_string(width) + " height " +
                                                      std::to_string(height) + " stride " + std::to_string(stride) +
                                                      " bands " + std::to_string(bands.size());
                            // Fatal, so a wrong image ends the test at its first combination
                            // instead of repeating the failure for all that follow.
                            ASSERT_EQ(got, want) << where;
                            EXPECT_EQ(file.stream.position(), file.stream.size()) << where;
                            if (rle) {
                                // The total does not depend on the bands: carrying a packet over a
                                // call boundary must not cost an extra read.
                                EXPECT_EQ(file.stream.readCalls() - before, img.rleReads) << where;
                                EXPECT_EQ(file.state().carryState, 0u) << where;
                            }
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, WholeImage,
                         ::testing::Values(Form{"gray8", 8, 0}, Form{"rgb15", 15, 0}, Form{"rgb16", 16, 1},
                                           Form{"rgb24", 24, 0}, Form{"rgb32_alpha", 32, 8}, Form{"rgb32", 32, 0},
                                           Form{"rgb32_attr7", 32, 7}),
                         [](const ::testing::TestParamInfo<Form>& p) { return std::string(p.param.what); });

// ---- Short streams, missing line buffer, memory -------------------------------------

TEST(ShortStream, RowsAreFilledAndNothingUninitialisedArrives) {
    // 8-bit rows go straight to the host: past the end of the stream they keep what
    // the host had there.
    OpenFile gray(zuntest::makeTga(fields(11, 8, 4, 2), {}, hexBytes("81 41")));
    ASSERT_TRUE(gray.reader);
    EXPECT_EQ(gray.read(2, 4, 8), hexBytes("41 41 EE EE EE EE EE EE"));

    // Converted rows come out of the line buffer. Hand the stand-in heap a dirty block
    // of the line buffer's size first, so an uncleared buffer would show.
    for (const uint8_t imageType : {2, 10}) {
        // Must match the size the module asks for with this 2-pixel, 16-bit image. With another
        // size the heap might hand out a different block, and the dirty bytes would prove nothing.
        const uint32_t bufferBytes = 4 * 2 + 32;
        uint32_t handle = zunHeapAlloc(0, bufferBytes, 0);
        ASSERT_NE(handle, 0u);
        std::memset(zunHeapLock(0, handle, 0), 0xAB, bufferBytes);
        zunHeapUnlock(0, handle, 0);
        zunHeapFree(0, handle);
        OpenFile rgb(zuntest::makeTga(fields(imageType, 16, 2, 2), {}, {}));
        ASSERT_TRUE(rgb.reader);
        // There is no pixel data at all, so both rows are converted from the cleared line buffer:
        // two rows of two pixels at three bytes each, all zero.
        EXPECT_EQ(rgb.read(2, 6, 12), std::vector<uint8_t>(12, 0)) << int(imageType);
    }
}

// 24-bit rows back to back could go straight to the host, yet without a line buffer ReadLines must
// return 0 for them too and leave the host's memory as it was.
TEST(MissingLineBuffer, ReadLinesDeliversNothing) {
    std::vector<uint8_t> file = zuntest::makeTga(fields(2, 24, 2, 2), {}, std::vector<uint8_t>(12, 0x33));
    {
        MemoryStream stream(file);
        zunhost::PluginInstance reader = zuntest::openReader(stream);
        ASSERT_TRUE(reader);
        const uint64_t reads = stream.readCalls();
        std::vector<uint8_t> out(12, kUntouched);
        EXPECT_EQ(reader.readLines(2, out.data(), 6), 0);  // no ReadHeader yet
        EXPECT_EQ(stream.readCalls(), reads);
        EXPECT_EQ(out, std::vector<uint8_t>(12, kUntouched));
    }
    for (const bool failLock : {false, true}) {
        MemoryStream stream(file);
        zunhost::PluginInstance reader = zuntest::openReader(stream);
        ASSERT_TRUE(reader);
        // Taken after opening, so a difference later can only come from the failed ReadHeader.
        const int32_t blocks = zuntest::liveBlocks();
        HeaderInfo header{};
        header.size = static_cast<int32_t>(sizeof(HeaderInfo));
        // Covers both ways to end up without the buffer: the block is refused, or it is granted
        // but cannot be locked. In the second case it has to be given back, which the block count
        // below checks.
        if (failLock) {
            zunHeapLockFailAfter(0);
        } else {
            zunHeapFailAfter(0);
        }
        EXPECT_EQ(reader.readHeader(&header), 0) << failLock;
        // Both failures are switched off before the rows are read, so the 0 from ReadLines comes
        // from the missing buffer and not from a heap that still fails, and later tests start with
        // a working one.
        zunHeapLockFailAfter(-1);
        zunHeapFailAfter(-1);
        EXPECT_EQ(zuntest::liveBlocks(), blocks) << failLock;
        std::vector<uint8_t> out(12, kUntouched);
        EXPECT_EQ(reader.readLines(2, out.data(), 6), 0) << failLock;
        EXPECT_EQ(out, std::vector<uint8_t>(12, kUntouched)) << failLock;
    }
}

// 83 01 02 repeats one 16-bit pixel four times, one row of the 4 x 8 image, so eight packets fill
// it. The uncompressed form is 64 bytes: 4 pixels * 2 bytes * 8 rows.
TEST(ReadLinesMemory, NothingIsObtainedPerCall) {
    for (const uint8_t imageType : {2, 10}) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 8; ++i) {
            const std::vector<uint8_t> packet = hexBytes("83 01 02");
            pixels.insert(pixels.end(), packet.begin(), packet.end());
        }
        OpenFile file(
            zuntest::makeTga(fields(imageType, 16, 4, 8), {}, imageType == 10 ? pixels : std::vector<uint8_t>(64, 1)));
        ASSERT_TRUE(file.reader);
        const int32_t blocks = zuntest::liveBlocks();
        // Reset after ReadHeader, so the line buffer already counts as live. The block count would
        // miss memory that is obtained and freed within one call; the peak would not.
        zunHeapResetPeak();
        const int64_t live = zunHeapLiveBytes();
        for (int r = 0; r < 8; ++r) file.read(1, 12, 12);
        EXPECT_EQ(zuntest::liveBlocks(), blocks);
        EXPECT_EQ(zunHeapPeakBytes(), live);
    }
}

// A stream that takes note of the counts asked for and hands out nothing, standing in
// for a file too large to hold in a test.
struct CountingStream {
    // Must stay the first member: the callbacks get a pointer to it and cast that back to the
    // whole structure.
    HostStream base;
    std::vector<uint8_t> head;  // served first, then nothing
    size_t position = 0;
    std::vector<uint32_t> counts;
    // Kept as integers because they are only compared, and most of them lie far outside any real
    // object.
    std::vector<uintptr_t> destinations;  // where each read was to land

    static CountingStream* self(HostStream* s) { return reinterpret_cast<CountingStream*>(s); }
    // Notes the request before serving it, then copies what is left of `head` and returns that
    // smaller count, 0 once the header is used up.
    static int32_t read(HostStream* s, void* buffer, uint32_t count) {
        CountingStream* c = self(s);
        c->counts.push_back(count);
        c->destinations.push_back(reinterpret_cast<uintptr_t>(buffer));
        uint32_t n = 0;
        while (n < count && c->position < c->head.size()) static_cast<uint8_t*>(buffer)[n++] = c->head[c->position++];
        return static_cast<int32_t>(n);
    }
    static int32_t write(HostStream*, const void*, uint32_t) { return 0; }
    static int32_t seek(HostStream* s, int32_t offset, int32_t origin) {
        CountingStream* c = self(s);
        // Works in 64 bits so that position plus offset cannot overflow. Any origin other than the
        // current position counts from the start, and the result is held between 0 and the size of
        // `head`.
        const int64_t target = (origin == SeekFromCurrent ? static_cast<int64_t>(c->position) : 0) + offset;
        c->position =
            static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(target, 0), static_cast<int64_t>(c->head.size())));
        return static_cast<int32_t>(c->position);
    }
};

TEST(LargeBand, ByteCountBeyondThirtyTwoBitsIsSplitAcrossReads) {
    // 65535 pixels of 32 bits with alpha: 262140 bytes a row. 20000 rows ask for
    // 5,242,800,000 bytes, more than one 32-bit count can carry. The stream
    // delivers nothing, so the host's memory is never touched.
    CountingStream stream{{&CountingStream::read, &CountingStream::write, &CountingStream::seek},
                          zuntest::tgaHeaderBytes(fields(2, 32, 65535, 20000, 8)),
                          0,
                          {},
                          {}};
    zunhost::PluginInstance reader(zuntest::module().getPlugStruct()(&stream.base, ZunModeRead, ZunTgaFormatId));
    ASSERT_TRUE(reader);
    HeaderInfo header{};
    header.size = static_cast<int32_t>(sizeof(HeaderInfo));
    ASSERT_EQ(reader.readHeader(&header), 1);
    // Forgets the reads made for the header, so that only those of the large band are counted.
    stream.counts.clear();
    stream.destinations.clear();
    uint8_t sentinel = 0;
    // One byte is enough as the target because nothing is written. The stride equals the row
    // length of 65535 * 4 = 262140, so the rows lie back to back and the whole band can be asked
    // for in large pieces.
    EXPECT_EQ(reader.readLines(20000, &sentinel, 262140), 20000);
    // The pieces follow one another: each lands where the one before it ended (as an
    // address, which wraps past 4 GiB in a 32-bit process).
    uint64_t total = 0;
    for (size_t i = 0; i < stream.counts.size(); ++i) {
        EXPECT_EQ(stream.destinations[i], reinterpret_cast<uintptr_t>(&sentinel) + static_cast<uintptr_t>(total))
            << "piece " << i;
        total += stream.counts[i];
    }
    // Adding the counts in 64 bits gives the true total; a count cut to 32 bits would have come
    // out 4,294,967,296 lower.
    EXPECT_EQ(total, 5242800000u);
    EXPECT_GT(stream.counts.size(), 1u);
    // The upper bound rules out a fallback to one read per row, which would make 20000 of them.
    EXPECT_LE(stream.counts.size(), 8u);
}

}  // namespace
