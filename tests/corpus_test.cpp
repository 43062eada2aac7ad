// Every sample file of the corpus read through the module and compared, pixel by
// pixel, with the reference picture of what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/support/module.h"
#include "tests/support/png_reference.h"

namespace {

using zunhost::MemoryStream;

// colorType and bitsPerPixel are what readHeader must report, which can differ from what the file
// stores: utc16.tga is listed with 24 bits because its rows are delivered with three bytes per
// pixel.
struct CorpusFile {
    const char* name;
    const char* reference;
    int32_t colorType;
    int32_t bitsPerPixel;
    // The largest 5-bit value, 31, widens to 31 * 8 = 248, which is 7 below the reference's 255;
    // entries without such channels use 0 and must match exactly.
    int tolerance;  // per channel: 5-bit channels widen to c * 8, the references hold 255
};

// GoogleTest finds this overload by argument type and prints the sample's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const CorpusFile& c, std::ostream* os) { *os << c.name; }

// A file that cannot be opened gives an empty vector and no error, so both tests check for
// emptiness themselves.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the top byte needs the cast: promoted to int, a value of 0x80 or more shifted by 24 would
// not fit a signed int. Bytes 10 02 00 00 (hex) give 0x210 = 528.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Where the pixel data ends: at the first of the areas that the file's footer and its
// extension area point to (colour-correction table, postage stamp, scan-line table,
// the extension area itself, the developer directory).
size_t pixelDataEnd(const std::vector<uint8_t>& file) {
    constexpr size_t kFooterBytes = 26;
    constexpr size_t kExtensionBytes = 495;
    constexpr size_t kExtensionOffsets = 482;  // three 32-bit offsets from here
    const std::string signature = "TRUEVISION-XFILE.";
    // The signature is 17 characters followed by one last byte that is not compared, hence the
    // range from end - 18 to end - 1. The size test comes first so that this range cannot start
    // before the file. Without a footer, the pixel data is taken to run to the end of the file.
    if (file.size() < kFooterBytes || std::string(file.end() - 18, file.end() - 1) != signature) return file.size();
    const uint8_t* footer = file.data() + file.size() - kFooterBytes;
    std::vector<uint32_t> offsets = {le32(footer), le32(footer + 4)};
    const uint32_t ext = offsets[0];
    // Offset 0 means the area is absent. The three further offsets are read only if the whole
    // extension area fits in the file, which keeps le32 inside the buffer.
    if (ext != 0 && ext + kExtensionBytes <= file.size())
        for (size_t k = 0; k < 3; ++k) offsets.push_back(le32(file.data() + ext + kExtensionOffsets + 4 * k));
    // The footer's own start is the upper limit, and the smallest non-zero offset below it wins.
    // In a 1000-byte file the search starts at 974; an extension area at 500 lowers it to 500, and
    // a scan-line table at 480 lowers it to 480.
    size_t end = file.size() - kFooterBytes;
    for (const uint32_t offset : offsets)
        if (offset != 0 && offset < end) end = offset;
    return end;
}

class Corpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(Corpus, MatchesItsReferencePicture) {
    SKIP_WITHOUT_CORPUS();
    const CorpusFile c = GetParam();
    const std::string dir = zuntest::corpusDir();
    zuntest::BgrPicture reference;
    std::string error;
    ASSERT_TRUE(zuntest::decodePngBgr(dir + "/" + c.reference, &reference, &error)) << error;
    const std::vector<uint8_t> bytes = fileBytes(dir + "/" + c.name);
    ASSERT_FALSE(bytes.empty()) << c.name;

    // Once as one band, once in bands of 5 rows turned top row first through a
    // negative stride, as a host that keeps its pictures top-down does.
    for (const bool flipWhileReading : {false, true}) {
        // Each pass has its own stream and reader, so the position checked below is the result of
        // that pass alone.
        MemoryStream stream(bytes);
        zunhost::PluginInstance reader = zuntest::openReader(stream);
        ASSERT_TRUE(reader) << c.name;
        HeaderInfo header{};
        header.size = static_cast<int32_t>(sizeof(HeaderInfo));
        ASSERT_EQ(reader.readHeader(&header), 1);
        // Width and height are fatal checks because the buffer and the comparison loops below are
        // sized from the reference, while the reader works from the file.
        ASSERT_EQ(header.width, static_cast<int32_t>(reference.width));
        ASSERT_EQ(header.height, static_cast<int32_t>(reference.height));
        EXPECT_EQ(header.colorType, c.colorType);
        EXPECT_EQ(header.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(header.orientation, OrientationBottomUp);

        const uint32_t width = reference.width, height = reference.height;
        const uint32_t pixelBytes = static_cast<uint32_t>(header.bitsPerPixel) / 8;
        // Signed, because the flipped pass hands over -rowBytes as its stride.
        const int32_t rowBytes = static_cast<int32_t>(width * pixelBytes);
        // The 0xEE fill makes bytes that readLines never wrote stand out, in particular in the
        // fourth byte, which must be 0.
        std::vector<uint8_t> rows(static_cast<size_t>(height) * rowBytes, 0xEE);
        // fileRow(r): where file row r (bottom row first) lands in `rows`.
        auto fileRow = [&](uint32_t r) {
            return rows.data() + static_cast<size_t>(flipWhileReading ? height - 1 - r : r) * rowBytes;
        };
        if (flipWhileReading) {
            // For a height of 12 the bands hold 5, 5 and 2 rows and start at buffer rows 11, 6 and
            // 1, each stepping back towards row 0.
            for (uint32_t r = 0; r < height; r += 5) {
                const uint32_t n = std::min(5u, height - r);
                ASSERT_EQ(reader.readLines(n, fileRow(r), -rowBytes), static_cast<int32_t>(n));
            }
        } else {
            ASSERT_EQ(reader.readLines(height, rows.data(), rowBytes), static_cast<int32_t>(height));
        }
        // Equality catches both a reader that stops early and one that consumes bytes of the areas
        // behind the pixels.
        EXPECT_EQ(stream.position(), pixelDataEnd(bytes)) << c.name << ": the rows end where the pixel data ends";
        EXPECT_FALSE(stream.shortRead());

        // Differences are gathered over the whole picture and reported once, instead of one
        // failure per pixel. mismatches counts channels, not pixels; worst also records
        // differences within the tolerance.
        int worst = 0;
        uint32_t mismatches = 0;
        for (uint32_t y = 0; y < height; ++y) {
            // The file stores the bottom row first; the reference the top row first.
            const uint8_t* row = fileRow(height - 1 - y);
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* px = row + x * pixelBytes;
                uint8_t bgr[3];
                if (c.colorType == ColorTypePalette) {
                    // Palette entries are 4 bytes apart with the colour in the first three: index
                    // 3 reads bytes 12 to 14.
                    for (int k = 0; k < 3; ++k) bgr[k] = header.palette[4 * px[0] + k];
                } else if (c.colorType == ColorTypeGray) {
                    bgr[0] = bgr[1] = bgr[2] = px[0];
                } else {
                    for (int k = 0; k < 3; ++k) bgr[k] = px[k];
                    if (pixelBytes == 4) {
                        EXPECT_EQ(px[3], 0) << "alpha at " << x << "," << y;
                    }
                }
                const uint8_t* want = reference.pixel(x, y);
                for (int k = 0; k < 3; ++k) {
                    const int d = std::abs(static_cast<int>(bgr[k]) - static_cast<int>(want[k]));
                    if (d > worst) worst = d;
                    if (d > c.tolerance) ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << c.name << ": worst channel difference " << worst;
    }
}

INSTANTIATE_TEST_SUITE_P(Truevision, Corpus,
                         ::testing::Values(CorpusFile{"ubw8.tga", "bw.png", ColorTypeGray, 8, 0},
                                           CorpusFile{"cbw8.tga", "bw.png", ColorTypeGray, 8, 0},
                                           CorpusFile{"ucm8.tga", "color.png", ColorTypePalette, 8, 7},
                                           CorpusFile{"ccm8.tga", "color.png", ColorTypePalette, 8, 7},
                                           CorpusFile{"utc16.tga", "color.png", ColorTypeRgb, 24, 7},
                                           CorpusFile{"ctc16.tga", "color.png", ColorTypeRgb, 24, 7},
                                           CorpusFile{"utc24.tga", "color.png", ColorTypeRgb, 24, 0},
                                           CorpusFile{"ctc24.tga", "color.png", ColorTypeRgb, 24, 0},
                                           CorpusFile{"utc32.tga", "color.png", ColorTypeRgb, 32, 0},
                                           CorpusFile{"ctc32.tga", "color.png", ColorTypeRgb, 32, 0}),
                         [](const ::testing::TestParamInfo<CorpusFile>& p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the extension is cut off: ubw8.tga becomes ubw8.
                             std::string n = p.param.name;
                             return n.substr(0, n.find('.'));
                         });

// The RLE file of each pair shows the same picture as its uncompressed twin: the
// rows delivered must be the same bytes (palette files: the same colours).
TEST(CorpusPairs, CompressedFilesGiveTheRowsOfTheirUncompressedTwins) {
    SKIP_WITHOUT_CORPUS();
    // EXPECT is used in here because ASSERT returns without a value, which a lambda returning a
    // vector cannot do; a reader that fails to open therefore gives empty rows.
    auto readAll = [](const std::string& name, HeaderInfo* header) {
        MemoryStream stream(fileBytes(zuntest::corpus(name)));
        zunhost::PluginInstance reader = zuntest::openReader(stream);
        std::vector<uint8_t> rows;
        EXPECT_TRUE(reader) << name;
        if (!reader) return rows;
        header->size = static_cast<int32_t>(sizeof(HeaderInfo));
        EXPECT_EQ(reader.readHeader(header), 1);
        const int32_t rowBytes = header->width * header->bitsPerPixel / 8;
        rows.resize(static_cast<size_t>(header->height) * rowBytes);
        reader.readLines(static_cast<uint32_t>(header->height), rows.data(), rowBytes);
        // Two files may number the same colours differently, so each index is replaced by its
        // three colour bytes before the comparison.
        if (header->colorType == ColorTypePalette) {
            std::vector<uint8_t> colours;
            for (uint8_t index : rows)
                colours.insert(colours.end(), header->palette + 4 * index, header->palette + 4 * index + 3);
            rows = colours;
        }
        return rows;
    };
    for (const char* stem : {"bw8", "cm8", "tc16", "tc24", "tc32"}) {
        HeaderInfo plainHeader{}, rleHeader{};
        const std::vector<uint8_t> plain = readAll(std::string("u") + stem + ".tga", &plainHeader);
        const std::vector<uint8_t> rle = readAll(std::string("c") + stem + ".tga", &rleHeader);
        // Two failed reads would both be empty and compare equal, so the plain rows must hold
        // something.
        EXPECT_FALSE(plain.empty()) << stem;
        EXPECT_TRUE(plain == rle) << stem;
    }
}

}  // namespace
