// The Windows tool against the Linux one, for the same inputs: TGA, PAM and PNM outputs equal
// byte for byte, PNG outputs decode to the same pixels, palette and colour type. Runs where the
// tool under test is zuntga.exe (the windows-i686 leg), with this build's own zuntga as the
// reference. PNG inputs of every colour type and depth are made here, so that the Windows
// Imaging Component's reading is held to libspng's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "zunhost/png_io.h"
#include "tools/zuntga/tests/cli_runner.h"

#if defined(ZUNTGA_REFERENCE_TOOL_PATH)

namespace {

using clitest::Result;
using clitest::TempDir;

using zuntest::corpus;

Result reference(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--plugin", ZUNTGA_REFERENCE_MODULE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return clitest::run(ZUNTGA_REFERENCE_TOOL_PATH, all);
}

void putBigEndian(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian(png, static_cast<uint32_t>(data.size()));
    const size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    putBigEndian(png, static_cast<uint32_t>(crc32(0, png->data() + start, static_cast<uInt>(png->size() - start))));
}

struct PngSpec {
    const char* name;
    uint8_t colorType, bitDepth;
    bool trns;
};

// A PNG of the given kind, 13 x 7 pixels (rows that end inside a byte at low depths), its
// samples a pattern that covers every value the depth holds.
std::vector<uint8_t> makePng(const PngSpec& s) {
    constexpr uint32_t kWidth = 13, kHeight = 7;
    const uint32_t channels = s.colorType == 0   ? 1
                              : s.colorType == 2 ? 3
                              : s.colorType == 3 ? 1
                              : s.colorType == 4 ? 2
                                                 : 4;
    const uint32_t maxValue = (1u << s.bitDepth) - 1u;
    const uint32_t paletteSize = s.colorType == 3 ? std::min(maxValue + 1, 200u) : 0;
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < kHeight; ++y) {
        rows.push_back(0);  // filter: none
        std::vector<uint32_t> samples;
        for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t v = (x * 2654435761u + y * 40503u + c * 977u) >> 7;
                samples.push_back(s.colorType == 3 ? v % paletteSize : v & maxValue);
            }
        if (s.bitDepth < 8) {
            std::vector<uint8_t> packed((samples.size() * s.bitDepth + 7) / 8, 0);
            for (size_t i = 0; i < samples.size(); ++i)
                packed[i * s.bitDepth / 8] |=
                    static_cast<uint8_t>(samples[i] << (8 - s.bitDepth - (i * s.bitDepth) % 8));
            rows.insert(rows.end(), packed.begin(), packed.end());
        } else {
            for (uint32_t v : samples) {
                if (s.bitDepth == 16) rows.push_back(static_cast<uint8_t>(v >> 8));
                rows.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    putBigEndian(&ihdr, kWidth);
    putBigEndian(&ihdr, kHeight);
    ihdr.insert(ihdr.end(), {s.bitDepth, s.colorType, 0, 0, 0});
    chunk(&png, "IHDR", ihdr);
    if (s.colorType == 3) {
        std::vector<uint8_t> plte;
        for (uint32_t i = 0; i < paletteSize; ++i)
            plte.insert(plte.end(),
                        {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 5)});
        chunk(&png, "PLTE", plte);
    }
    if (s.trns) {
        std::vector<uint8_t> trns;
        if (s.colorType == 3) {
            for (uint32_t i = 0; i < paletteSize && i < 5; ++i) trns.push_back(static_cast<uint8_t>(i * 60));
        } else {
            for (uint32_t c = 0; c < (s.colorType == 0 ? 1u : 3u); ++c)
                trns.insert(trns.end(), {0, 1});  // the colour key
        }
        chunk(&png, "tRNS", trns);
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> idat(size);
    compress(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
    idat.resize(size);
    chunk(&png, "IDAT", idat);
    chunk(&png, "IEND", {});
    return png;
}

const PngSpec kPngs[] = {
    {"grey1", 0, 1, false},   {"grey2", 0, 2, false},    {"grey4", 0, 4, false},      {"grey8", 0, 8, false},
    {"grey16", 0, 16, false}, {"grey8key", 0, 8, true},  {"rgb8", 2, 8, false},       {"rgb16", 2, 16, false},
    {"rgb8key", 2, 8, true},  {"pal1", 3, 1, false},     {"pal2", 3, 2, false},       {"pal4", 3, 4, false},
    {"pal8", 3, 8, false},    {"pal8alpha", 3, 8, true}, {"greyalpha8", 4, 8, false}, {"greyalpha16", 4, 16, false},
    {"rgba8", 6, 8, false},   {"rgba16", 6, 16, false},
};

// Grey with alpha as red, green, blue and alpha: the form the Windows codec writes it in
// (it has no grey-with-alpha format of its own).
zunhost::RasterImage greyAlphaAsRgba(const zunhost::RasterImage& image) {
    zunhost::RasterImage out = image;
    out.layout = zunhost::PixelLayout::Rgba;
    out.pixels.clear();
    for (size_t i = 0; i < image.pixels.size(); i += 2)
        out.pixels.insert(out.pixels.end(), {image.pixels[i], image.pixels[i], image.pixels[i], image.pixels[i + 1]});
    return out;
}

// `a` written by the Windows tool, `b` by the Linux one.
void expectSameImage(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const zunhost::RasterImage x = zunhost::decodePng(a, uint64_t{1} << 30);
    zunhost::RasterImage y = zunhost::decodePng(b, uint64_t{1} << 30);
    if (y.layout == zunhost::PixelLayout::GrayAlpha) y = greyAlphaAsRgba(y);
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.height, y.height);
    EXPECT_EQ(std::string(zunhost::layoutName(x.layout)), zunhost::layoutName(y.layout));
    EXPECT_EQ(x.bitDepth, y.bitDepth);
    EXPECT_TRUE(x.pixels == y.pixels);
    ASSERT_EQ(x.palette.size(), y.palette.size());
    for (size_t i = 0; i < x.palette.size(); ++i) {
        EXPECT_EQ(x.palette[i].red, y.palette[i].red) << i;
        EXPECT_EQ(x.palette[i].green, y.palette[i].green) << i;
        EXPECT_EQ(x.palette[i].blue, y.palette[i].blue) << i;
        EXPECT_EQ(x.palette[i].alpha, y.palette[i].alpha) << i;
    }
}

}  // namespace

// Runs one command with both tools, each writing into its own folder, and compares what they
// wrote (and their statuses and messages, names of folders aside).
class SameAsLinux : public ::testing::Test {
protected:
    void both(const std::vector<std::string>& args, const std::vector<std::string>& outputs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        std::vector<std::string> forWindows, forLinux;
        for (const std::string& a : args) {
            forWindows.push_back(a.rfind("OUT/", 0) == 0 ? windows_ / a.substr(4) : a);
            forLinux.push_back(a.rfind("OUT/", 0) == 0 ? linux_ / a.substr(4) : a);
        }
        const Result w = clitest::zuntga(forWindows), l = reference(forLinux);
        EXPECT_EQ(w.status, l.status) << w.err << "\n" << l.err;
        EXPECT_EQ(replaceAll(w.err, windows_.path(), "OUT"), replaceAll(l.err, linux_.path(), "OUT"));
        for (const std::string& name : outputs) {
            SCOPED_TRACE(name);
            const std::vector<uint8_t> a = clitest::readFile(windows_ / name), b = clitest::readFile(linux_ / name);
            ASSERT_EQ(a.empty(), b.empty());
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                expectSameImage(a, b);
            else
                EXPECT_TRUE(a == b) << "the files differ (" << a.size() << " and " << b.size() << " bytes)";
        }
    }
    static std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
            s.replace(at, from.size(), to);
        return s;
    }
    TempDir windows_, linux_, inputs_;
};

TEST_F(SameAsLinux, CorpusDecodedToEveryForm) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"cbw8", "ccm8", "ctc16", "ctc24", "ctc32", "ubw8", "ucm8", "utc16", "utc24", "utc32"}) {
        const std::string in = corpus(std::string(name) + ".tga");
        const bool grey = name[1] == 'b';
        for (const char* ext : {"png", "pam", "ppm", "pgm"}) {
            if (std::string(ext) == "pgm" && !grey) continue;
            const std::string out = std::string(name) + "." + ext;
            both({"decode", in, "OUT/" + out}, {out});
        }
        both({"decode", "--alpha", "drop", in, "OUT/" + std::string(name) + "-opaque.png"},
             {std::string(name) + "-opaque.png"});
        for (const char* depth : {"16", "24", "32"}) {
            const std::string out = std::string(name) + "-" + depth + ".tga";
            both({"encode", "--rle", "--depth", depth, in, "OUT/" + out}, {out});
        }
    }
    both({"encode", corpus("color.png"), "OUT/color.tga"}, {"color.tga"});
    both({"encode", "--type", "palette", corpus("bw.png"), "OUT/bw.tga"}, {"bw.tga"});
}

TEST_F(SameAsLinux, PngInputsOfEveryColourTypeAndDepth) {
    for (const PngSpec& s : kPngs) {
        const std::string in = inputs_ / (std::string(s.name) + ".png");
        clitest::writeFile(in, makePng(s));
        const std::string stem = s.name;
        both({"encode", in, "OUT/" + stem + ".tga"}, {stem + ".tga"});
        both({"encode", "--depth", "32", "--rle", in, "OUT/" + stem + "-32.tga"}, {stem + "-32.tga"});
        both({"convert", "--to", "pam", "-o", "OUT/pam", in}, {"pam/" + stem + ".pam"});
        // PNG to PNG is a re-encoding, done in place: each side on a copy of its own.
        for (const TempDir* side : {&windows_, &linux_}) {
            ::mkdir((*side / "png").c_str(), 0755);
            clitest::writeFile(*side / ("png/" + stem + ".png"), clitest::readFile(in));
        }
        both({"convert", "--to", "png", "--in-place", "OUT/png/" + stem + ".png"}, {"png/" + stem + ".png"});
    }
}

TEST_F(SameAsLinux, TheDemoChart) {
    both({"demo", "OUT/demo"}, {"demo/chart.png"});
    for (const char* form : {"palette8", "palette8-rle", "grey8", "grey8-rle", "rgb16", "rgb16-rle", "rgb24",
                             "rgb24-rle", "rgb32", "rgb32-rle"}) {
        SCOPED_TRACE(form);
        const std::string stem = std::string("demo/chart-") + form;
        const std::vector<uint8_t> a = clitest::readFile(windows_ / (stem + ".tga")),
                                   b = clitest::readFile(linux_ / (stem + ".tga"));
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
        expectSameImage(clitest::readFile(windows_ / (stem + ".png")), clitest::readFile(linux_ / (stem + ".png")));
    }
}

// The command prompt passes *.tga as typed: the tool expands it as a shell would, in order,
// leaving out what does not match; a pattern that matches nothing is a missing file.
TEST(WindowsWildcards, APatternBecomesTheFilesItMatches) {
    TempDir dir;
    clitest::writeFile(dir / "b.tga", clitest::readFile(corpus("utc24.tga")));
    clitest::writeFile(dir / "a.tga", clitest::readFile(corpus("ucm8.tga")));
    clitest::writeText(dir / "c.txt", "not an image");
    const Result r = clitest::zuntga({"check", dir / "*.tga"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "a.tga: ok\n" + dir / "b.tga: ok\n");
    const Result c = clitest::zuntga({"convert", "-o", dir / "png", dir / "?.tga"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(clitest::listDirectory(dir / "png"), (std::vector<std::string>{"a.png", "b.png"}));
    const Result none = clitest::zuntga({"check", dir / "*.pgm"});
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.err.find("*.pgm"), std::string::npos) << none.err;
}

#else

TEST(SameAsLinux, NeedsTheWindowsTool) { GTEST_SKIP() << "the Windows tool is compared in the windows-i686 leg"; }

#endif
