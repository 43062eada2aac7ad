// Row reading through slot 6: uncompressed and RLE rows at every depth, packets
// carried across rows and calls, strides, stream traffic and short streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/instance.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::hexBytes;
using zuntest::TgaFields;

constexpr uint8_t kUntouched = 0xEE;

TgaFields fields(uint8_t imageType, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor = 0) {
    TgaFields f;
    f.imageType = imageType;
    f.pixelDepth = depth;
    f.width = width;
    f.height = height;
    f.descriptor = descriptor;
    return f;
}

// A reading instance over a file, with ReadHeader done.
struct OpenFile {
    MemoryStream stream;
    zunhost::PluginInstance reader;
    HeaderInfo header{};

    explicit OpenFile(std::vector<uint8_t> file) : stream(std::move(file)) {
        reader = zuntest::openReader(stream);
        if (!reader) return;
        header.size = static_cast<int32_t>(sizeof(HeaderInfo));
        EXPECT_EQ(reader.readHeader(&header), 1);
    }
    const zuntga::TgaInstance& state() const { return *reinterpret_cast<const zuntga::TgaInstance*>(reader.get()); }

    // One call of `count` rows into a buffer of `bytes` bytes prefilled with kUntouched,
    // the first row at `firstOffset`.
    std::vector<uint8_t> read(uint32_t count, int32_t stride, size_t bytes, size_t firstOffset = 0) {
        std::vector<uint8_t> out(bytes, kUntouched);
        EXPECT_EQ(reader.readLines(count, out.data() + firstOffset, stride), static_cast<int32_t>(count));
        return out;
    }
};

// ---- The decoder's worked examples --------------------------------------------------

struct RowCase {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint8_t descriptor;
    uint16_t width;
    const char* stream;
    uint32_t rows;
    int32_t stride;
    const char* expected;  // the host's buffer after the call; EE marks bytes left untouched
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.what; }

class RowExamples : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowExamples, OneCall) {
    const RowCase c = GetParam();
    OpenFile file(zuntest::makeTga(fields(c.imageType, c.depth, c.width, static_cast<uint16_t>(c.rows), c.descriptor),
                                   {}, hexBytes(c.stream)));
    ASSERT_TRUE(file.reader);
    const std::vector<uint8_t> expected = hexBytes(c.expected);
    EXPECT_EQ(file.read(c.rows, c.stride, expected.size()), expected);
    EXPECT_EQ(file.state().carryState, 0u);
}

const RowCase kRowCases[] = {
    {"rle8_repeat_into_next_row", 9, 8, 0, 3, "84 41 00 42", 2, 3, "41 41 41 41 41 42"},
    {"rle8_raw_into_next_row", 9, 8, 0, 3, "04 01 02 03 04 05 00 06", 2, 3, "01 02 03 04 05 06"},
    {"rle8_gray", 11, 8, 0, 3, "85 41 02 01 02 03", 3, 3, "41 41 41 41 41 41 01 02 03"},
    {"rle16_padded_stride", 10, 16, 0, 2, "82 1F 7C 00 E0 03", 2, 8,
     "F8 00 F8 F8 00 F8 EE EE F8 00 F8 00 F8 00"},
    {"rle15_same_as_16", 10, 15, 0, 2, "82 1F 7C 00 E0 03", 2, 6, "F8 00 F8 F8 00 F8 F8 00 F8 00 F8 00"},
    {"rle24", 10, 24, 0, 2, "82 01 02 03 00 04 05 06", 2, 6, "01 02 03 01 02 03 01 02 03 04 05 06"},
    {"rle24_padded_stride", 10, 24, 0, 2, "82 01 02 03 00 04 05 06", 2, 8,
     "01 02 03 01 02 03 EE EE 01 02 03 04 05 06"},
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

INSTANTIATE_TEST_SUITE_P(Decoder, RowExamples, ::testing::ValuesIn(kRowCases),
                         [](const ::testing::TestParamInfo<RowCase>& p) { return std::string(p.param.what); });

}  // namespace
