// A partial decode of a cut file shows the pixels the file holds whole and nothing else: every
// pixel from the first one the file does not hold completely on is zero, whatever the module's
// line buffer and last packet held, and check counts the rows the decode shows. Every cut of
// every RLE file of the corpus, and of files the module wrote in each form (both row orders,
// right to left too).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/support/module.h"
#include "zunhost/memory_stream.h"
#include "zunhost/tga_codec.h"

namespace {

using zunhost::MemoryStream;

zunhost::DecodedTga decodeBytes(const std::vector<uint8_t>& bytes, const zunhost::DecodeOptions& options) {
    MemoryStream stream = MemoryStream::view(bytes.data(), bytes.size());
    zunhost::TgaSource source;
    source.stream = stream.host();
    source.size = bytes.size();
    source.shortRead = [&stream] { return stream.shortRead(); };
    return zunhost::decodeTga(zuntest::module(), source, options);
}

uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }

// The pixels a cut file holds whole, counted here from the bytes alone: where the pixel data
// starts (after an 8-bit colour-mapped file's colour map, which the module reads whatever the
// colour-map type, or one of type 1 that it skips), then pixel by pixel, or packet by packet
// (a repeat packet once its pixel is there, a raw one pixel by pixel).
uint64_t wholePixels(const std::vector<uint8_t>& cut) {
    const uint8_t type = cut[2], depth = cut[16];
    const uint32_t entryBits = cut[7] == 15 ? 16 : cut[7];
    const bool mapRead = depth <= 8 && type != 3 && type != 11;
    const size_t map = mapRead || cut[1] == 1 ? (entryBits * le16(cut, 5) + 7) / 8 : 0;
    const uint64_t pixels = uint64_t{le16(cut, 12)} * le16(cut, 14);
    const size_t s = depth == 15 ? 2 : depth / 8;
    size_t at = 18 + cut[0] + map;
    if (at >= cut.size()) return 0;
    if (type < 9) return std::min<uint64_t>(pixels, (cut.size() - at) / s);
    uint64_t held = 0;
    while (held < pixels && at < cut.size()) {
        const uint8_t header = cut[at++];
        const uint64_t n = (header & 127u) + 1;
        if ((header & 128) != 0) {
            if (at + s > cut.size()) break;
            held += n;
            at += s;
        } else {
            const uint64_t there = std::min<uint64_t>(n, (cut.size() - at) / s);
            held += there;
            at += n * s;
            if (there < n) break;
        }
    }
    return std::min(held, pixels);
}

// Whether the pixel `p` of the file's order, in `image` as decoded (top row first, left to
// right), equals the same pixel of `whole` (or is zero, with `whole` null).
bool pixelIs(const zunhost::DecodedTga& got, const zunhost::RasterImage* whole, uint64_t p) {
    const zunhost::RasterImage& image = got.image;
    const uint32_t w = image.width, h = image.height;
    const uint64_t k = p / w, x = p % w;
    const uint64_t y = got.facts.orientation == OrientationTopDown ? k : h - 1 - k;
    const uint64_t column = got.facts.layout.rightToLeft() ? w - 1 - x : x;
    const size_t bytes = image.byteSize() / (size_t{w} * h);
    const size_t at = static_cast<size_t>((y * w + column) * bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t want = whole != nullptr ? whole->pixels[at + i] : 0;
        if (image.pixels[at + i] != want) return false;
    }
    return true;
}

// Every cut of `file` from the end of its image ID to the end of its pixels.
void expectEveryCutShowsOnlyWhatItHolds(const std::string& name, const std::vector<uint8_t>& file) {
    zunhost::DecodeOptions options;
    options.partial = true;
    options.maxMemory = 64u << 20;
    zunhost::DecodeOptions check = options;
    check.holdImage = false;
    check.rowByRow = true;
    const zunhost::DecodedTga whole = decodeBytes(file, options);
    ASSERT_FALSE(whole.truncated) << name;
    const uint64_t pixels = uint64_t{whole.image.width} * whole.image.height;
    ASSERT_EQ(whole.pixelsHeld, pixels) << name;
    int failures = 0;
    for (size_t length = 18u + file[0]; length < file.size() && failures < 5; ++length) {
        const std::string at = name + " cut at " + std::to_string(length);
        const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        const uint64_t held = wholePixels(cut);
        if (held == pixels) break;  // what follows is the TGA 2.0 trailer
        const zunhost::DecodedTga got = decodeBytes(cut, options);
        ASSERT_EQ(got.image.pixels.size(), whole.image.pixels.size()) << at;
        EXPECT_TRUE(got.truncated) << at;
        EXPECT_EQ(got.pixelsHeld, held) << at;
        uint64_t wrong = pixels;
        for (uint64_t p = 0; p < pixels && wrong == pixels; ++p)
            if (!pixelIs(got, p < held ? &whole.image : nullptr, p)) wrong = p;
        EXPECT_EQ(wrong, pixels) << at << ": pixel " << wrong << " of the file's order (it holds " << held
                                 << " whole) is neither the file's nor zero";
        const zunhost::DecodedTga counted = decodeBytes(cut, check);
        EXPECT_EQ(got.rowsHeld, held / whole.image.width) << at;
        EXPECT_EQ(counted.rowsHeld, got.rowsHeld) << at;
        EXPECT_EQ(counted.pixelsHeld, got.pixelsHeld) << at;
        EXPECT_EQ(counted.warnings, got.warnings) << at;
        EXPECT_EQ(counted.alphaLosses, got.alphaLosses) << at;
        if (::testing::Test::HasFailure()) ++failures;
    }
}

TEST(PartialPixels, EveryCutOfEveryCorpusRleFile) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"cbw8.tga", "ccm8.tga", "ctc16.tga", "ctc24.tga", "ctc32.tga"}) {
        std::ifstream in(zuntest::corpus(name), std::ios::binary);
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(file.empty()) << name;
        expectEveryCutShowsOnlyWhatItHolds(name, file);
    }
}

// An image of runs and noise, so that RLE files get repeat and raw packets across row ends.
zunhost::HostImage testImage(int32_t colorType) {
    zunhost::HostImage image;
    image.width = 37;
    image.height = 5;
    image.colorType = colorType;
    image.bitsPerPixel = colorType == ColorTypeRgb ? 24 : 8;
    const size_t bytes = image.rowBytes() * image.height;
    uint32_t seed = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        const bool run = (i / 23) % 2 == 0;
        image.pixels.push_back(static_cast<uint8_t>(run ? 0x5A + i / 23 : (seed >> 16) | 1));
    }
    if (colorType == ColorTypePalette) {
        for (uint32_t c = 0; c < 256; ++c)
            image.palette.push_back(zunhost::PaletteColor{static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                                          static_cast<uint8_t>(c ^ 0x55), 255});
    }
    return image;
}

TEST(PartialPixels, EveryCutOfWrittenFilesOfEachForm) {
    struct Written {
        const char* name;
        int32_t colorType;
        int32_t depth;
    } forms[] = {{"palette", ColorTypePalette, 8},
                 {"grey", ColorTypeGray, 8},
                 {"rgb16", ColorTypeRgb, 16},
                 {"rgb24", ColorTypeRgb, 24},
                 {"rgb32", ColorTypeRgb, 32}};
    for (const Written& form : forms) {
        for (bool rle : {false, true}) {
            MemoryStream out;
            zunhost::EncodeOptions options;
            options.depth = form.depth;
            options.rle = rle;
            zunhost::encodeTga(zuntest::module(), out.host(), testImage(form.colorType), options);
            const std::vector<uint8_t> written = out.bytes();
            // As written (bottom row first), top row first, and right to left as well.
            for (uint8_t order : {0x00, 0x20, 0x30, 0x10}) {
                std::vector<uint8_t> file = written;
                file[17] = static_cast<uint8_t>((file[17] & 0x0F) | order);
                expectEveryCutShowsOnlyWhatItHolds(
                    std::string(form.name) + (rle ? " rle" : "") + " descriptor " + std::to_string(file[17]), file);
            }
        }
    }
}

}  // namespace
