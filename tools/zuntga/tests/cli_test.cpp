// The zuntga commands end to end through the built binary: the corpus, generated images,
// row order, every bad input with its exit status, atomic output, convert, demo, and the
// installed tree with its example host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "tests/support/tga_builder.h"
#include "zunhost/png_io.h"
#include "zunhost/image_ops.h"
#include "zunhost/pnm_io.h"
#include "tools/zuntga/tests/cli_runner.h"
#include "tests/support/corpus.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zunhost::PaletteColor;
using zunhost::PixelLayout;
using zunhost::RasterImage;
using zuntest::TgaFields;

// The limit given to both decoders: 2^40, far beyond what the small pictures here need.
constexpr uint64_t kNoLimit = uint64_t{1} << 40;

using zuntest::corpus;

RasterImage loadPng(const std::string& path) { return zunhost::decodePng(clitest::readFile(path), kNoLimit); }
RasterImage loadPnm(const std::string& path) { return zunhost::decodePnm(clitest::readFile(path), kNoLimit); }

void savePng(const std::string& path, const RasterImage& image) { clitest::writeFile(path, zunhost::encodePng(image)); }

// The generator is seeded explicitly and its sequence is fixed by the C++ standard, so a given set
// of arguments makes the same picture on every run and a failure can be repeated.
RasterImage randomImage(PixelLayout layout, uint32_t w, uint32_t h, uint32_t seed, uint32_t bitDepth = 8) {
    std::mt19937 rng(seed);
    RasterImage image;
    image.width = w;
    image.height = h;
    image.layout = layout;
    image.bitDepth = bitDepth;
    // `byteSize` is asked only after the size, layout and depth are set.
    image.pixels.resize(image.byteSize());
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(rng());
    if (layout == PixelLayout::Palette) {
        // Six opaque entries. Braced initialisers are evaluated left to right, so the order of the
        // three draws, and with it each colour, is fixed as well.
        for (int i = 0; i < 6; ++i)
            image.palette.push_back(PaletteColor{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                                 static_cast<uint8_t>(rng()), 255});
        // Brings each index into 0 to 5, so that no pixel refers to an entry beyond the palette.
        for (uint8_t& b : image.pixels) b %= 6;
    }
    return image;
}

// Expects rather than asserts, because gtest's fatal assertions need a function returning void.
// After a failed run the output is not parsed, and a null value comes back.
nlohmann::json info(const std::string& path) {
    const Result r = zuntga({"info", "--json", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

// ---- The corpus ------------------------------------------------------------------------

struct CorpusFile {
    const char* name;
    const char* colorType;
    // Bits per pixel of the decoded picture, against those in the file below: the 16-bit samples
    // are stored in 16 and reported as 24.
    int bits;
    int stored;
    bool alpha;
    bool rle;
    int paletteEntries;
    PixelLayout decoded;
};

// The rows come in pairs, an uncompressed file and then its RLE counterpart, which differ only in
// name and `rle`. Both tests that walk the table take their expectations from it, so a new row is
// checked for what `info` reports as well as for its pixels.
const CorpusFile kCorpusFiles[] = {
    {"ubw8.tga", "grey", 8, 8, false, false, 0, PixelLayout::Gray},
    {"cbw8.tga", "grey", 8, 8, false, true, 0, PixelLayout::Gray},
    {"ucm8.tga", "palette", 8, 8, false, false, 256, PixelLayout::Palette},
    {"ccm8.tga", "palette", 8, 8, false, true, 256, PixelLayout::Palette},
    {"utc16.tga", "rgb", 24, 16, false, false, 0, PixelLayout::Rgb},
    {"ctc16.tga", "rgb", 24, 16, false, true, 0, PixelLayout::Rgb},
    {"utc24.tga", "rgb", 24, 24, false, false, 0, PixelLayout::Rgb},
    {"ctc24.tga", "rgb", 24, 24, false, true, 0, PixelLayout::Rgb},
    {"utc32.tga", "rgb", 32, 32, true, false, 0, PixelLayout::Rgba},
    {"ctc32.tga", "rgb", 32, 32, true, true, 0, PixelLayout::Rgba},
};

TEST(CliCorpus, InfoReportsWhatEachFileHolds) {
    SKIP_WITHOUT_CORPUS();
    for (const CorpusFile& c : kCorpusFiles) {
        SCOPED_TRACE(c.name);
        // These are the fields of the JSON form; the text form is checked on two files after the
        // loop.
        const nlohmann::json j = info(corpus(c.name));
        EXPECT_EQ(j["width"], 128);
        EXPECT_EQ(j["height"], 128);
        EXPECT_EQ(j["colorType"], c.colorType);
        EXPECT_EQ(j["bitsPerPixel"], c.bits);
        EXPECT_EQ(j["storedBitsPerPixel"], c.stored);
        EXPECT_EQ(j["alpha"], c.alpha);
        EXPECT_EQ(j["rle"], c.rle);
        EXPECT_EQ(j["paletteEntries"], c.paletteEntries);
        EXPECT_EQ(j["rowOrder"], "bottom-up");
    }
    // Text form: a summary line per file, in the order given, each followed by indented details.
    const Result r = zuntga({"info", corpus("ucm8.tga"), corpus("ctc16.tga")});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    // `summaries` gathers the lines that do not begin with two spaces. Comparing it as a whole
    // checks the wording, the order of the files and that no other unindented line was printed.
    std::string line, summaries;
    while (std::getline(lines, line))
        if (line.rfind("  ", 0) != 0) summaries += line + "\n";
    EXPECT_EQ(summaries, corpus("ucm8.tga") +
                             ": 128 x 128, palette, 8 bits per pixel (8 stored), no alpha, bottom-up, "
                             "256 palette entries, uncompressed\n" +
                             corpus("ctc16.tga") +
                             ": 128 x 128, RGB, 24 bits per pixel (16 stored), no alpha, bottom-up, "
                             "no palette, RLE\n");
    // The leading newline ties the match to the start of a line, and the two detail lines are
    // searched for as one string so that they must follow each other.
    EXPECT_NE(r.out.find("\n  image type 1 (colour-mapped), origin 0, 0, attribute bits 0, colour map: first entry 0, "
                         "256 entries of 16 bits\n  image ID: \"Truevision(R) Sample Image\"\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n  author: Ricky True\n"), std::string::npos) << r.out;
}

TEST(CliCorpus, DecodeGivesTheReferencePictures) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    // The references are expanded to direct colours, as the decoded pictures are below, so that
    // colours are compared and not palette indices, which could differ for equal pictures.
    const RasterImage color = zunhost::expandPalette(loadPng(corpus("color.png")));
    const RasterImage bw = zunhost::expandPalette(loadPng(corpus("bw.png")));
    for (const CorpusFile& c : kCorpusFiles) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / (std::string(c.name) + ".png");
        const Result r = zuntga({"decode", corpus(c.name), out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        const RasterImage png = loadPng(out);
        // Checked before the expansion, which would hide whether a colour-mapped file really came
        // out as a palette PNG.
        EXPECT_EQ(png.layout, c.decoded);
        const RasterImage got = zunhost::expandPalette(png);
        // The table holds a plain character pointer; building a string makes this compare the text
        // and not two addresses.
        const RasterImage& ref = c.colorType == std::string("grey") ? bw : color;
        // 5-bit channels (16-bit pixels and 16-bit colour maps) come out at the full range, as the
        // reference pictures hold them: every pixel exact.
        const int tolerance = 0;
        // Keeps only the largest difference, so a wrong picture gives one failure with its size
        // instead of up to 49152 (128 x 128 x 3).
        int worst = 0;
        // The two pictures may have different sample counts, so each is walked with its own
        // stride. A one-sample grey picture answers for all three channels, and a fourth sample,
        // alpha, is stepped over.
        const size_t gotSpp = got.samplesPerPixel(), refSpp = ref.samplesPerPixel();
        for (size_t i = 0; i < size_t{128} * 128; ++i)
            for (size_t ch = 0; ch < 3; ++ch) {
                const int a = got.pixels[i * gotSpp + (gotSpp == 1 ? 0 : ch)];
                const int b = ref.pixels[i * refSpp + (refSpp == 1 ? 0 : ch)];
                worst = std::max(worst, std::abs(a - b));
            }
        EXPECT_LE(worst, tolerance);
        // The 32-bit samples hold alpha 0 throughout, and the tool says so.
        if (c.alpha) {
            EXPECT_NE(r.err.find("fully transparent"), std::string::npos) << r.err;
        }
    }
}

TEST(CliCorpus, DecodeWritesEveryOutputType) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    const std::string in = corpus("utc24.tga");
    ASSERT_EQ(zuntga({"decode", in, dir / "a.png"}).status, 0);
    ASSERT_EQ(zuntga({"decode", in, dir / "a.pam"}).status, 0);
    ASSERT_EQ(zuntga({"decode", in, dir / "a.ppm"}).status, 0);
    const RasterImage png = loadPng(dir / "a.png");
    // The PNG written from the same input serves as the reference, so this shows that the three
    // writers agree; whether the PNG itself is right is the matter of the test above.
    EXPECT_EQ(loadPnm(dir / "a.pam").pixels, png.pixels);
    EXPECT_EQ(loadPnm(dir / "a.ppm").pixels, png.pixels);
    ASSERT_EQ(zuntga({"decode", corpus("ubw8.tga"), dir / "g.pgm"}).status, 0);
    EXPECT_EQ(loadPnm(dir / "g.pgm").layout, PixelLayout::Gray);
    // Palette and grey images are expanded where the output type has no palette or grey form.
    ASSERT_EQ(zuntga({"decode", corpus("ucm8.tga"), dir / "p.png"}).status, 0);
    ASSERT_EQ(zuntga({"decode", corpus("ucm8.tga"), dir / "p.pam"}).status, 0);
    EXPECT_EQ(loadPnm(dir / "p.pam").pixels, zunhost::expandPalette(loadPng(dir / "p.png")).pixels);
    ASSERT_EQ(zuntga({"decode", corpus("ubw8.tga"), dir / "g.ppm"}).status, 0);
    const RasterImage greyAsRgb = loadPnm(dir / "g.ppm");
    const RasterImage grey = loadPnm(dir / "g.pgm");
    // The size is asserted first because the loop indexes both pictures from the grey one's
    // length.
    ASSERT_EQ(greyAsRgb.pixels.size(), grey.pixels.size() * 3);
    // Looks at the middle sample of each triple, the green one: grey pixel 10 is compared with
    // byte 31.
    for (size_t i = 0; i < grey.pixels.size(); ++i) ASSERT_EQ(greyAsRgb.pixels[3 * i + 1], grey.pixels[i]);
    // A colour image becomes a PGM by luma, with a warning.
    const Result c = zuntga({"decode", in, dir / "c.pgm"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("colours converted to grey"), std::string::npos) << c.err;
    EXPECT_EQ(loadPnm(dir / "c.pgm").layout, PixelLayout::Gray);
}

// ---- Row order -------------------------------------------------------------------------

struct StoredForm {
    // Names the form in the failure trace.
    const char* what;
    uint8_t type;  // uncompressed image type (RLE adds 8)
    uint8_t depth;
    // The descriptor byte without the row order bit, which `buildTga` adds. Its low four bits
    // count the alpha bits, hence the 8 in the form with alpha.
    uint8_t descriptor;
};

// The stored bytes of pixel (x, y) of the test picture, and what a PAM of it must hold.
struct Picture {
    // Small, yet with a width that 7 does not divide, so the packets made in `buildTga` cross row
    // ends.
    uint32_t w = 5, h = 4;
    // The value depends on column, row and byte, so that a flipped picture or swapped channels
    // show up. At depth 24, pixel (1, 2) has 37 + 182 + 24 = 243 as its byte 0. For the palette
    // form the remainder by 3 keeps the index within the three-entry map: pixel (2, 0) gives 82 %
    // 3 = 1.
    uint8_t stored(const StoredForm& f, uint32_t x, uint32_t y, uint32_t byte) const {
        return static_cast<uint8_t>((x * 37 + y * 91 + byte * 53 + f.depth) % (f.type == 1 ? 3 : 256));
    }
};

std::vector<uint8_t> storedRow(const StoredForm& f, const Picture& p, uint32_t y) {
    std::vector<uint8_t> row;
    // A 15-bit pixel takes two bytes, where dividing by 8 would give one.
    const uint32_t bytes = f.depth == 15 ? 2 : f.depth / 8;
    for (uint32_t x = 0; x < p.w; ++x)
        for (uint32_t b = 0; b < bytes; ++b) row.push_back(f.type == 1 && b > 0 ? 0 : p.stored(f, x, y, b));
    return row;
}

// Builds one picture in either row order. The descriptor bit and the order in which rows are
// stored must change together, otherwise the two files would show different pictures.
std::vector<uint8_t> buildTga(const StoredForm& f, const Picture& p, bool topDown, bool rle) {
    TgaFields fields;
    // Adding 8 turns an uncompressed type into its RLE one: 2 becomes 10, 3 becomes 11.
    fields.imageType = static_cast<uint8_t>(f.type + (rle ? 8 : 0));
    fields.pixelDepth = f.depth;
    fields.width = static_cast<uint16_t>(p.w);
    fields.height = static_cast<uint16_t>(p.h);
    // Bit 0x20 says that the first stored row is the top one.
    fields.descriptor = static_cast<uint8_t>(f.descriptor | (topDown ? 0x20 : 0));
    // A non-empty image ID makes the reader skip past it to find the map or the pixels.
    fields.idLength = 3;
    std::vector<uint8_t> map;
    if (f.type == 1) {
        fields.colorMapType = 1;
        fields.colorMapLength = 3;
        fields.colorMapEntryBits = 24;
        // Three entries of three bytes in the order blue, green, red: entry 0 has red 30, entry 1
        // red 60 and entry 2 red 90, the 30 * index + 30 that the test expects.
        map = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    }
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < p.h; ++i) {
        // Bottom-up storage starts with the last row: for a height of 4 the rows go in as 3, 2, 1,
        // 0.
        const std::vector<uint8_t> row = storedRow(f, p, topDown ? i : p.h - 1 - i);
        data.insert(data.end(), row.begin(), row.end());
    }
    if (rle) {
        // Raw packets of 7 pixels, so that packets run across row ends.
        const size_t pixelBytes = f.depth == 15 ? 2 : f.depth / 8;
        std::vector<uint8_t> packed;
        for (size_t at = 0; at < data.size(); at += 7 * pixelBytes) {
            // The last packet takes what is left: 20 pixels make packets of 7, 7 and 6.
            const size_t n = std::min<size_t>(7, (data.size() - at) / pixelBytes);
            // The low seven bits hold the count less one and the clear top bit marks a raw packet,
            // so those three packets start with 6, 6 and 5.
            packed.push_back(static_cast<uint8_t>(n - 1));
            packed.insert(packed.end(), data.begin() + static_cast<long>(at),
                          data.begin() + static_cast<long>(at + n * pixelBytes));
        }
        data = packed;
    }
    return zuntest::makeTga(fields, map, data);
}

TEST(CliRowOrder, BottomUpAndTopDownFilesGiveTheSamePicture) {
    // The 32-bit form appears twice, with and without alpha bits in the descriptor, since these
    // bits tell whether the fourth byte means alpha.
    const StoredForm forms[] = {
        {"grey 8", 3, 8, 0},  {"palette 8", 1, 8, 0},     {"rgb 15", 2, 15, 0},          {"rgb 16", 2, 16, 0},
        {"rgb 24", 2, 24, 0}, {"rgb 32 alpha", 2, 32, 8}, {"rgb 32 no alpha", 2, 32, 0},
    };
    TempDir dir;
    const Picture p;
    for (const StoredForm& f : forms)
        for (bool rle : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (rle ? " RLE" : ""));
            clitest::writeFile(dir / "up.tga", buildTga(f, p, false, rle));
            clitest::writeFile(dir / "down.tga", buildTga(f, p, true, rle));
            // Makes sure the tool saw a top-down file; otherwise the comparison below could pass
            // without testing the second row order at all.
            ASSERT_EQ(info(dir / "down.tga")["rowOrder"], "top-down");
            Result r = zuntga({"decode", dir / "up.tga", dir / "up.pam"});
            ASSERT_EQ(r.status, 0) << r.err;
            r = zuntga({"decode", dir / "down.tga", dir / "down.pam"});
            ASSERT_EQ(r.status, 0) << r.err;
            const RasterImage up = loadPnm(dir / "up.pam");
            // Equal files alone would also result if both came out upside down, which is why the
            // samples are then checked against the source picture.
            EXPECT_EQ(clitest::readFile(dir / "up.pam"), clitest::readFile(dir / "down.pam"));
            // Row 0 of the output is the picture's top row: check it sample by sample.
            const size_t spp = up.samplesPerPixel();
            for (uint32_t y = 0; y < p.h; ++y)
                for (uint32_t x = 0; x < p.w; ++x) {
                    const uint8_t* got = up.pixels.data() + (static_cast<size_t>(y) * p.w + x) * spp;
                    if (f.type == 3) {
                        EXPECT_EQ(got[0], p.stored(f, x, y, 0));
                    } else if (f.type == 1) {
                        const uint8_t index = p.stored(f, x, y, 0);
                        EXPECT_EQ(got[0], 30 * index + 30) << "red of entry " << int(index);
                    } else if (f.depth == 15 || f.depth == 16) {
                        // The two bytes are stored low byte first. Red is in bits 10 to 14 and
                        // blue in bits 0 to 4, and bit 15 is not looked at.
                        const uint32_t v = p.stored(f, x, y, 0) | (p.stored(f, x, y, 1) << 8);
                        // Widens five bits to eight by repeating the top bits at the low end, so
                        // that 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
                        auto full = [](uint32_t c) { return (c << 3) | (c >> 2); };
                        EXPECT_EQ(got[0], full((v >> 10) & 31));
                        EXPECT_EQ(got[2], full(v & 31));
                    } else {
                        // TGA stores blue first, so the red sample comes from byte 2 and the blue
                        // one from byte 0.
                        EXPECT_EQ(got[0], p.stored(f, x, y, 2));
                        EXPECT_EQ(got[2], p.stored(f, x, y, 0));
                        if (spp == 4) {
                            EXPECT_EQ(got[3], p.stored(f, x, y, 3));
                        }
                    }
                }
        }
}

// ---- Encode --------------------------------------------------------------------------------

struct EncodeCase {
    const char* what;
    // A function object and not a plain pointer, since the cases capture a layout, a text or a
    // picture.
    std::function<void(const std::string& path)> make;  // writes the input file
    const char* input;                                  // its name
    // Put after the two paths on the command line; the expected RLE state is read from here as
    // well.
    std::vector<std::string> options;
    const char* colorType;
    // Bits per pixel the TGA must report. It also tells `expectSamePicture` whether colours lose
    // their low bits.
    int stored;
    const char* warning;  // "" when none is expected
};

// The picture the module must give back for `source` stored as `stored` bits.
void expectSamePicture(const RasterImage& source, const RasterImage& back, int stored) {
    // The source is brought to 8-bit direct colours first, so that wide samples and palettes
    // compare with what the TGA can hold.
    RasterImage src = zunhost::expandPalette(zunhost::reduceTo8Bits(source));
    RasterImage got = zunhost::expandPalette(back);
    // A fatal failure here leaves only this helper; the calling test goes on with its next check.
    ASSERT_EQ(got.width, src.width);
    ASSERT_EQ(got.height, src.height);
    const size_t n = size_t{src.width} * src.height;
    // Separate strides, because a source with alpha has a sample that the picture read back may
    // lack.
    const size_t sSpp = src.samplesPerPixel(), gSpp = got.samplesPerPixel();
    // Grey sources are compared on one channel and the others on three. Alpha is left out of the
    // comparison.
    const bool srcGrey = src.layout == PixelLayout::Gray || src.layout == PixelLayout::GrayAlpha;
    // 16 bits keep each channel's top five bits, which read back at the full range.
    auto expected = [stored](uint8_t v) { return stored == 16 ? static_cast<uint8_t>((v & 0xF8) | (v >> 5)) : v; };
    // With 16 stored bits a source sample of 200 must read back as 206: its top five bits stay
    // 200, and its top three, 6, fill the low end.
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < (srcGrey ? 1u : 3u); ++c)
            ASSERT_EQ(got.pixels[i * gSpp + c], expected(src.pixels[i * sSpp + c]))
                << "pixel " << i << " channel " << c;
}

TEST(CliEncode, EveryInputFormBecomesTheTgaItShould) {
    // The layout is captured by value, because the returned function runs later, when the case is
    // reached, and the parameter is gone by then.
    auto png = [](PixelLayout layout) {
        return [layout](const std::string& path) { savePng(path, randomImage(layout, 37, 11, 7)); };
    };
    auto text = [](const std::string& contents) {
        return [contents](const std::string& path) { clitest::writeText(path, contents); };
    };
    // Six pixels of three samples need the 18 bytes added below; the largest, 17 * 13 = 221, stays
    // under the maximum of 255.
    std::string p6 = "P6\n3 2\n255\n";
    for (int i = 0; i < 18; ++i) p6.push_back(static_cast<char>(i * 13));
    // A maximum above 255 makes each sample two bytes, high byte first: 512 is written as 2, 0.
    // Two pixels take the six values below.
    std::string p6wide = "P6\n2 1\n1023\n";
    for (int v : {1023, 0, 512, 100, 200, 300}) {
        p6wide.push_back(static_cast<char>(v >> 8));
        p6wide.push_back(static_cast<char>(v & 0xFF));
    }
    // Four pixels of four samples are the 16 bytes that follow the header.
    std::string pam = "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int i = 0; i < 16; ++i) pam.push_back(static_cast<char>(i * 15));
    RasterImage transparentPalette = randomImage(PixelLayout::Palette, 9, 9, 3);
    // A single clear entry has to be enough to bring the warning about palette transparency. The
    // case below captures this picture by reference, so it must outlive the list.
    transparentPalette.palette[2].alpha = 0;

    const std::vector<EncodeCase> cases = {
        {"palette png", png(PixelLayout::Palette), "in.png", {}, "palette", 8, ""},
        {"palette png rle", png(PixelLayout::Palette), "in.png", {"--rle"}, "palette", 8, ""},
        {"grey png", png(PixelLayout::Gray), "in.png", {}, "grey", 8, ""},
        {"grey png depth ignored",
         png(PixelLayout::Gray),
         "in.png",
         {"--depth", "16"},
         "grey",
         8,
         "--depth applies to RGB"},
        {"rgb png", png(PixelLayout::Rgb), "in.png", {}, "rgb", 24, ""},
        {"rgb png 16 rle", png(PixelLayout::Rgb), "in.png", {"--depth", "16", "--rle"}, "rgb", 16, ""},
        {"rgb png 32", png(PixelLayout::Rgb), "in.png", {"--depth", "32"}, "rgb", 32, ""},
        {"rgba png", png(PixelLayout::Rgba), "in.png", {}, "rgb", 24, "in.png: warning: alpha channel dropped"},
        {"grey alpha png", png(PixelLayout::GrayAlpha), "in.png", {"--rle"}, "grey", 8, "alpha channel dropped"},
        {"palette with transparency",
         [&](const std::string& path) { savePng(path, transparentPalette); },
         "in.png",
         {},
         "palette",
         8,
         "palette transparency dropped"},
        {"ppm", text(p6), "in.ppm", {"--rle"}, "rgb", 24, ""},
        {"ppm 10-bit",
         text(p6wide),
         "in.ppm",
         {},
         "rgb",
         24,
         "in.ppm: warning: samples of maximum value 1023 (10 bits) reduced to 8 bits"},
        {"pgm plain", text("P2\n3 1\n15\n0 7 15\n"), "in.pgm", {}, "grey", 8, ""},
        {"pam rgba", text(pam), "in.pam", {"--depth", "32", "--rle"}, "rgb", 32, "alpha channel dropped"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, which lets many of them use the same input name.
        TempDir dir;
        const std::string in = dir / c.input;
        c.make(in);
        std::vector<std::string> args = {"encode", in, dir / "out.tga"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = zuntga(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        if (*c.warning != '\0') {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
        } else {
            // Without an expected warning standard error must be wholly empty, so an unforeseen
            // message fails the case too.
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
        const nlohmann::json j = info(dir / "out.tga");
        EXPECT_EQ(j["colorType"], c.colorType);
        EXPECT_EQ(j["storedBitsPerPixel"], c.stored);
        // The expectation follows from the options, so a case cannot state one thing and ask for
        // another.
        const bool rle = std::find(c.options.begin(), c.options.end(), "--rle") != c.options.end();
        EXPECT_EQ(j["rle"], rle);
        EXPECT_EQ(j["rowOrder"], "bottom-up");

        // Decoded by the tool itself; the comparison below is therefore of the whole way there and
        // back, against the input file.
        ASSERT_EQ(zuntga({"decode", dir / "out.tga", dir / "back.png"}).status, 0);
        const std::vector<uint8_t> inBytes = clitest::readFile(in);
        // Chooses the reader by the content of the file and not by its name.
        const RasterImage source = zunhost::looksLikePng(inBytes.data(), inBytes.size()) ? loadPng(in) : loadPnm(in);
        expectSamePicture(source, loadPng(dir / "back.png"), c.stored);

        // --quiet silences the warnings and nothing else.
        if (*c.warning != '\0') {
            std::vector<std::string> quietArgs = {"--quiet", "encode", in, dir / "quiet.tga"};
            quietArgs.insert(quietArgs.end(), c.options.begin(), c.options.end());
            const Result quiet = zuntga(quietArgs);
            EXPECT_EQ(quiet.status, 0);
            EXPECT_TRUE(quiet.err.empty()) << quiet.err;
            // Equal bytes show that the option left the picture alone.
            EXPECT_EQ(clitest::readFile(dir / "quiet.tga"), clitest::readFile(dir / "out.tga"));
        }
    }
}

// (16-bit inputs come as PPM: the host library writes 8-bit PNGs only.)

// ---- Convert -----------------------------------------------------------------------------

TEST(CliConvert, ManyFilesOnThreadsWithOneBadFile) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    TempDir out;
    // -o names a directory that does not exist yet: convert makes it. TGA files become PNG...
    std::vector<std::string> args = {"convert", "-j", "3", "-o", out / "new"};
    for (const char* name : {"ubw8.tga", "ccm8.tga", "ctc16.tga", "utc32.tga"}) args.push_back(corpus(name));
    clitest::writeText(dir / "broken.png", "this is not a picture");
    args.push_back(dir / "broken.png");
    Result r = zuntga(args);
    // One unreadable input decides the exit status although the other four were converted.
    EXPECT_EQ(r.status, 2) << r.err;
    // The slash binds tighter than the plus, so the full path is built first and the message
    // appended to it.
    EXPECT_NE(r.err.find(dir / "broken.png" + ": not a PNG file"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("converted 4 of 5 files, 1 failed, 0 skipped"), std::string::npos) << r.out;
    // ... and with --to tga, PNG files become TGA.
    args = {"convert", "-j", "3", "-o", out / "new", "--to", "tga", "--rle"};
    for (int i = 0; i < 3; ++i) {
        const std::string p = dir / ("gen" + std::to_string(i) + ".png");
        // The index serves as seed and also changes the width, so the three pictures differ; only
        // the first has a palette.
        savePng(p, randomImage(i == 0 ? PixelLayout::Palette : PixelLayout::Rgb, 40 + i, 30, i));
        args.push_back(p);
    }
    r = zuntga(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("converted 3 of 3 files, 0 failed, 0 skipped"), std::string::npos) << r.out;
    // The directory holds the four PNG files of the first run and the three TGA files of the
    // second. An exact list also proves that the broken input left nothing behind.
    EXPECT_EQ(clitest::listDirectory(out / "new"),
              (std::vector<std::string>{"ccm8.png", "ctc16.png", "gen0.tga", "gen1.tga", "gen2.tga", "ubw8.png",
                                        "utc32.png"}));
    EXPECT_EQ(info(out / "new/gen0.tga")["colorType"], "palette");
    EXPECT_EQ(info(out / "new/gen1.tga")["rle"], true);
    // Each output is what decode alone gives.
    ASSERT_EQ(zuntga({"decode", corpus("ccm8.tga"), dir / "single.png"}).status, 0);
    // Compares bytes and not only pixels, so running on threads must not change the encoding.
    EXPECT_EQ(clitest::readFile(out / "new/ccm8.png"), clitest::readFile(dir / "single.png"));

    // --to tga --in-place re-encodes TGA files through the module (here 16-bit RLE to 24-bit uncompressed).
    clitest::writeFile(dir / "ctc24.tga", clitest::readFile(corpus("ctc24.tga")));
    const Result again = zuntga({"convert", "--to", "tga", "--in-place", dir / "ctc24.tga"});
    EXPECT_EQ(again.status, 0) << again.err;
    // The copy was RLE, and no `--rle` was given: the change shows that the file was really
    // written again.
    EXPECT_EQ(info(dir / "ctc24.tga")["rle"], false);
    ASSERT_EQ(zuntga({"decode", dir / "ctc24.tga", dir / "reencoded.png"}).status, 0);
    ASSERT_EQ(zuntga({"decode", corpus("utc24.tga"), dir / "uncompressed.png"}).status, 0);
    // The uncompressed corpus file holds the same picture, so it serves as the reference for the
    // rewritten one.
    EXPECT_EQ(clitest::readFile(dir / "reencoded.png"), clitest::readFile(dir / "uncompressed.png"));
    // Two inputs with one output name: the second is skipped, the first still converted.
    TempDir twins;
    savePng(twins / "a.png", randomImage(PixelLayout::Gray, 4, 4, 1));
    clitest::writeText(twins / "a.pgm", "P2\n1 1\n255\n7\n");
    // Both names lose their extension and become a.tga beside the inputs, since no output
    // directory is given.
    const Result clash = zuntga({"convert", "--to", "tga", twins / "a.png", twins / "a.pgm"});
    // A name clash gives status 1, unlike the 2 for an unreadable picture above.
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("a.pgm: its output " + twins / "a.tga" + " is also the output of another input"),
              std::string::npos)
        << clash.err;
    EXPECT_NE(clash.out.find("converted 1 of 2 files, 1 failed"), std::string::npos) << clash.out;
    EXPECT_EQ(info(twins / "a.tga")["colorType"], "grey");
}

// ---- Demo --------------------------------------------------------------------------------

TEST(CliDemo, WritesEveryFormAndEveryRoundTripMatches) {
    TempDir dir;
    // The directory does not exist yet; the tool has to make it.
    const Result r = zuntga({"demo", dir / "demo"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int matched = 0;
    // Counts lines ending in "match". The length test keeps the subtraction from wrapping on short
    // lines, and the capitals of "MISMATCH" do not compare equal, so a failed round trip is not
    // counted.
    while (std::getline(lines, line))
        if (line.size() > 5 && line.compare(line.size() - 5, 5, "match") == 0) ++matched;
    // The exact number also catches a form that was silently left out, which the search for
    // "MISMATCH" would not.
    EXPECT_EQ(matched, 10) << r.out;
    EXPECT_EQ(r.out.find("MISMATCH"), std::string::npos);
    const nlohmann::json j = info(dir / "demo/chart-rgb16-rle.tga");
    EXPECT_EQ(j["storedBitsPerPixel"], 16);
    EXPECT_EQ(j["rle"], true);
    // A sample of the names written; each form must leave both a TGA and a PNG.
    for (const char* stem : {"chart-palette8", "chart-grey8-rle", "chart-rgb24", "chart-rgb32-rle"}) {
        EXPECT_TRUE(clitest::exists(dir / ("demo/" + std::string(stem) + ".tga"))) << stem;
        EXPECT_TRUE(clitest::exists(dir / ("demo/" + std::string(stem) + ".png"))) << stem;
    }
}

}  // namespace
