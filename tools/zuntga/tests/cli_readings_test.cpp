// What zuntga writes where the module's reading and other readers part ways: 5-bit channels at
// the full range, files the module would read as something else refused, declared alpha that
// is lost named. Tiny files, so that a wrong value shows in one pixel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/tga_builder.h"
#include "zunhost/image_ops.h"
#include "zunhost/pnm_io.h"
#include "tools/zuntga/tests/cli_runner.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zuntest::TgaFields;

constexpr uint64_t kNoLimit = uint64_t{1} << 40;

// The samples of a decoded PAM, the palette expanded.
std::vector<uint8_t> pamSamples(const std::string& path) {
    return zunhost::expandPalette(zunhost::decodePnm(clitest::readFile(path), kNoLimit)).pixels;
}

// A 16-bit pixel word of 5-bit channels.
std::vector<uint8_t> word(uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t v = (r << 10) | (g << 5) | b;
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Appends a TGA 2.0 extension area whose attributes type is `attributesType`, and the footer.
void addExtension(std::vector<uint8_t>* file, uint8_t attributesType) {
    const uint32_t at = static_cast<uint32_t>(file->size());
    std::vector<uint8_t> ext(495, 0);
    ext[0] = 495 & 0xFF;
    ext[1] = 495 >> 8;
    ext[494] = attributesType;
    file->insert(file->end(), ext.begin(), ext.end());
    std::vector<uint8_t> footer(26, 0);
    for (int i = 0; i < 4; ++i) footer[static_cast<size_t>(i)] = static_cast<uint8_t>(at >> (8 * i));
    const std::string signature = "TRUEVISION-XFILE.";
    std::copy(signature.begin(), signature.end(), footer.begin() + 8);
    file->insert(file->end(), footer.begin(), footer.end());
}

// 5-bit channels 31, 16, 1 and 0 become 255, 132, 8 and 0, as other readers show them
// ((c << 3) | (c >> 2)); --module-values gives the module's c x 8. Pixels and colour maps alike.
TEST(CliFiveBit, ChannelsAreScaledToTheFullRangeAndComeBackAt16Bits) {
    TempDir dir;
    TgaFields rgb;
    rgb.width = 2;
    rgb.pixelDepth = 16;
    clitest::writeFile(dir / "rgb.tga", zuntest::makeTga(rgb, {}, concat({word(31, 16, 1), word(0, 31, 16)})));
    TgaFields mapped;
    mapped.imageType = 1;
    mapped.colorMapType = 1;
    mapped.colorMapLength = 2;
    mapped.colorMapEntryBits = 15;
    mapped.width = 2;
    mapped.pixelDepth = 8;
    clitest::writeFile(dir / "map.tga", zuntest::makeTga(mapped, concat({word(31, 16, 1), word(0, 31, 16)}), {1, 0}));
    struct Case {
        const char* file;
        std::vector<uint8_t> full, module;
    } cases[] = {
        {"rgb.tga", {255, 132, 8, 0, 255, 132}, {248, 128, 8, 0, 248, 128}},
        {"map.tga", {0, 255, 132, 255, 132, 8}, {0, 248, 128, 248, 128, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result r = zuntga({"decode", dir / c.file, dir / "full.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pamSamples(dir / "full.pam"), c.full);
        r = zuntga({"decode", "--module-values", dir / c.file, dir / "module.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pamSamples(dir / "module.pam"), c.module);
        // Narrowed back to 16 bits, the full-range output gives the file's own channels.
        r = zuntga({"encode", "--depth", "16", dir / "full.pam", dir / "back.tga"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = zuntga({"decode", "--module-values", dir / "back.tga", dir / "back.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pamSamples(dir / "back.pam"), c.module);
    }
    // convert scales too.
    const Result r = zuntga({"convert", "--to", "pam", "-o", dir / "out", dir / "rgb.tga"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pamSamples(dir / "out/rgb.pam"), cases[0].full);
}

// A file the module reads as something else is refused, not shown in made-up colours; info and
// check say how the module reads it; --module-values writes that reading with a warning.
TEST(CliMisread, FilesTheModuleReadsAsSomethingElseAreRefused) {
    TempDir dir;
    TgaFields greyAlpha;  // grey 142, alpha 255
    greyAlpha.imageType = 3;
    greyAlpha.pixelDepth = 16;
    clitest::writeFile(dir / "la.tga", zuntest::makeTga(greyAlpha, {}, {142, 255}));
    TgaFields index16;  // 16-bit indices into a 24-bit colour map
    index16.imageType = 9;
    index16.colorMapType = 1;
    index16.colorMapLength = 1;
    index16.colorMapEntryBits = 24;
    index16.pixelDepth = 16;
    clitest::writeFile(dir / "i16.tga", zuntest::makeTga(index16, {1, 2, 3}, {0x80, 0, 0}));
    struct Case {
        const char* file;
        const char* what;
    } cases[] = {
        {"la.tga",
         "a grey image with alpha (16 bits per pixel: a grey byte and an alpha byte), which the module "
         "reads as 5-5-5 RGB colour"},
        {"i16.tga", "a colour-mapped image with 16-bit colour indices, which the module reads as 16-bit RGB colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* command : {"decode", "convert"}) {
            const std::string out = dir / "out.pam";
            const Result r = command == std::string("decode")
                                 ? zuntga({"decode", dir / c.file, out})
                                 : zuntga({"convert", "--to", "pam", "-o", dir / "conv", dir / c.file});
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_NE(r.err.find(dir / c.file + ": " + c.what), std::string::npos) << r.err;
            EXPECT_FALSE(clitest::exists(out));
            EXPECT_TRUE(!clitest::exists(dir / "conv") || clitest::listDirectory(dir / "conv").empty());
        }
        const Result anyway = zuntga({"decode", "--module-values", dir / c.file, dir / "anyway.pam"});
        EXPECT_EQ(anyway.status, 0) << anyway.err;
        EXPECT_NE(anyway.err.find("warning: written as the module reads it: " + std::string(c.what)), std::string::npos)
            << anyway.err;
        EXPECT_NE(zuntga({"info", dir / c.file}).out.find(c.what), std::string::npos);
        const nlohmann::json j = nlohmann::json::parse(zuntga({"info", "--json", dir / c.file}).out);
        EXPECT_NE(j["misread"].get<std::string>().find(c.what), std::string::npos);
        const Result check = zuntga({"check", "--json", dir / c.file});
        EXPECT_EQ(check.status, 2);
        EXPECT_NE(check.out.find("\"kind\":\"misread\""), std::string::npos) << check.out;
    }
    // The module's reading of grey 142 with alpha 255: the word 0xff8e as 5-5-5 colour.
    EXPECT_EQ(pamSamples(dir / "anyway.pam").size(), 3u);
}

// Declared alpha that the output will not hold is named, with the input; check reports it, and a
// 32-bit file without attribute bits, whose fourth byte is by the format no alpha.
TEST(CliAlphaLost, DeclaredAlphaThatIsDroppedIsNamed) {
    TempDir dir;
    TgaFields map32;  // colour-map entries of blue, green, red, alpha, with 8 attribute bits
    map32.imageType = 1;
    map32.colorMapType = 1;
    map32.colorMapLength = 1;
    map32.colorMapEntryBits = 32;
    map32.pixelDepth = 8;
    map32.descriptor = 8;
    clitest::writeFile(dir / "map32.tga", zuntest::makeTga(map32, {1, 2, 3, 128}, {0}));
    TgaFields rgb16;
    rgb16.pixelDepth = 16;
    rgb16.descriptor = 1;
    std::vector<uint8_t> marked = zuntest::makeTga(rgb16, {}, word(1, 2, 3));
    addExtension(&marked, 3);  // bit 15 holds useful alpha
    clitest::writeFile(dir / "rgb16.tga", marked);
    std::vector<uint8_t> unmarked = zuntest::makeTga(rgb16, {}, word(1, 2, 3));
    addExtension(&unmarked, 0);
    clitest::writeFile(dir / "rgb16-plain.tga", unmarked);
    TgaFields rgb32;
    rgb32.pixelDepth = 32;
    rgb32.descriptor = 7;  // attribute bits declared, but not the 8 the module takes as alpha
    clitest::writeFile(dir / "rgb32-7.tga", zuntest::makeTga(rgb32, {}, {1, 2, 3, 4}));
    rgb32.descriptor = 0;
    clitest::writeFile(dir / "rgb32-0.tga", zuntest::makeTga(rgb32, {}, {1, 2, 3, 4}));
    struct Case {
        const char* file;
        const char* warning;  // "" when none
        const char* finding;  // what check says
    } cases[] = {
        {"map32.tga", "the colour map's entries carry alpha", "the colour map's entries carry alpha"},
        {"rgb16.tga", "the TGA 2.0 extension marks bit 15 of each pixel as alpha", "marks bit 15"},
        {"rgb16-plain.tga", "", "declares 1 attribute bit (alpha in bit 15"},
        {"rgb32-7.tga", "the file declares 7 attribute bits of alpha, which the module does not deliver",
         "declares 7 attribute bits of alpha"},
        {"rgb32-0.tga", "", "declare no attribute bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = zuntga({"decode", dir / c.file, dir / "out.png"});
        EXPECT_EQ(r.status, 0) << r.err;
        if (*c.warning != 0) {
            EXPECT_NE(r.err.find(dir / c.file + ": warning: " + c.warning), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("alpha"), std::string::npos) << r.err;
        }
        const Result check = zuntga({"check", dir / c.file});
        EXPECT_EQ(check.status, 2);
        EXPECT_NE(check.out.find(c.finding), std::string::npos) << check.out;
    }
}

// A last RLE packet that covers more pixels than the image has is reported by check, whatever
// the packet; packets that end exactly at the image's end are clean.
TEST(CliCheckFindings, ALastPacketThatRunsPastTheImageIsReported) {
    TempDir dir;
    TgaFields f;
    f.imageType = 10;
    f.width = 2;
    f.height = 1;
    f.pixelDepth = 24;
    struct Case {
        const char* what;
        std::vector<uint8_t> packets;
        const char* finding;  // "" when clean
    } cases[] = {
        {"repeat of 2", {0x81, 1, 2, 3}, ""},
        {"raw of 2", {0x01, 1, 2, 3, 4, 5, 6}, ""},
        {"repeat of 4", {0x83, 1, 2, 3}, "the last RLE packet runs 2 pixels past the image's end"},
        {"raw of 1, raw of 2",
         {0x00, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         "the last RLE packet runs 1 pixel past the image's end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clitest::writeFile(dir / "x.tga", zuntest::makeTga(f, {}, c.packets));
        const Result r = zuntga({"check", dir / "x.tga"});
        if (*c.finding == 0) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, dir / "x.tga: ok\n");
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.out.find(dir / "x.tga: " + c.finding), std::string::npos) << r.out;
        }
    }
}

// A colour map that starts at entry 2: pixels of index 0 or 1 have no colour and come out black,
// with a warning; check reports them. Indices at the first entry and above are clean.
TEST(CliCheckFindings, IndicesBelowTheColourMapsFirstEntryAreNamed) {
    TempDir dir;
    TgaFields f;
    f.imageType = 1;
    f.colorMapType = 1;
    f.colorMapFirst = 2;
    f.colorMapLength = 2;
    f.colorMapEntryBits = 24;
    f.width = 3;
    f.pixelDepth = 8;
    const std::vector<uint8_t> map = {10, 20, 30, 40, 50, 60};  // blue, green, red of entries 2 and 3
    clitest::writeFile(dir / "below.tga", zuntest::makeTga(f, map, {1, 2, 3}));
    clitest::writeFile(dir / "inside.tga", zuntest::makeTga(f, map, {2, 3, 2}));
    Result r = zuntga({"decode", dir / "below.tga", dir / "below.pam"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("palette entries below the colour map's first entry, 2; they are shown black"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(pamSamples(dir / "below.pam"), (std::vector<uint8_t>{0, 0, 0, 30, 20, 10, 60, 50, 40}));
    r = zuntga({"check", dir / "below.tga"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("palette indices down to 1, below the colour map's first entry, 2 (shown black)"),
              std::string::npos)
        << r.out;
    r = zuntga({"check", dir / "inside.tga"});
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
