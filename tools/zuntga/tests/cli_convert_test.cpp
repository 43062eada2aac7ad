// convert's choice of what to convert: one direction per run, no output onto an input of the
// run, and every name of a file an input of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/tga_builder.h"
#include "zunhost/png_io.h"
#include "tools/zuntga/tests/cli_runner.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zunhost::PixelLayout;
using zunhost::RasterImage;

constexpr uint64_t kNoLimit = UINT64_MAX;

// A 3 x 2 grey TGA (uncompressed) whose every pixel is `value`: outputs tell which input made them.
void makeTga(const std::string& path, uint8_t value) {
    zuntest::TgaFields f;
    f.imageType = 3;
    f.pixelDepth = 8;
    f.width = 3;
    f.height = 2;
    clitest::writeFile(path, zuntest::makeTga(f, {}, std::vector<uint8_t>(6, value)));
}

void makePng(const std::string& path, uint8_t value) {
    RasterImage image;
    image.width = 2;
    image.height = 2;
    image.layout = PixelLayout::Gray;
    image.bitDepth = 8;
    image.pixels.assign(4, value);
    clitest::writeFile(path, zunhost::encodePng(image));
}

// The value of the first pixel of a PNG file (-1 when it is not one).
int pngValue(const std::string& path) {
    try {
        return zunhost::decodePng(clitest::readFile(path), kNoLimit).pixels.at(0);
    } catch (const std::exception&) {
        return -1;
    }
}

nlohmann::json info(const std::string& path) {
    const Result r = zuntga({"info", "--json", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Rule: each run converts into the one type --to names (PNG by default); what already has it is left alone.
TEST(CliConvertChoice, OneDirectionPerRun) {
    TempDir t;
    ::mkdir((t / "sub").c_str(), 0755);
    makeTga(t / "x.tga", 10);
    makePng(t / "x.png", 200);  // unrelated to x.tga
    makeTga(t / "y.tga", 20);
    makePng(t / "z.png", 30);
    clitest::writeText(t / "sub/w.pgm", "P2\n1 1\n255\n40\n");
    const std::vector<uint8_t> xPng = clitest::readFile(t / "x.png"), xTga = clitest::readFile(t / "x.tga");

    // -r: the PNGs are skipped with a note; x.tga's output would be the input x.png, so it is refused.
    Result r = zuntga({"convert", "-r", t.path()});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "zuntga: " + t / "x.png: skipped: already a PNG file\n")) << r.err;
    EXPECT_TRUE(has(r.err, "zuntga: " + t / "z.png: skipped: already a PNG file\n")) << r.err;
    EXPECT_TRUE(has(r.err, "zuntga: " + t / "x.tga: its output " + t / "x.png is another input of this run")) << r.err;
    EXPECT_TRUE(has(r.out, "converted 2 of 5 files, 1 failed, 2 skipped")) << r.out;
    EXPECT_EQ(clitest::readFile(t / "x.png"), xPng);
    EXPECT_EQ(clitest::readFile(t / "x.tga"), xTga);
    EXPECT_EQ(pngValue(t / "y.png"), 20);
    EXPECT_EQ(pngValue(t / "sub/w.png"), 40);
    EXPECT_EQ(t.list(), (std::vector<std::string>{"sub", "x.png", "x.tga", "y.png", "y.tga", "z.png"}));
    // Split by --shard, a run whose share holds x.tga but not x.png still leaves x.png alone.
    for (const char* share : {"1/2", "2/2"}) {
        r = zuntga({"convert", "--shard", share, "-r", t.path()});
        EXPECT_EQ(clitest::readFile(t / "x.png"), xPng) << share;
    }
    // --quiet silences the notes, not the errors.
    r = zuntga({"-q", "convert", "-r", t.path()});
    EXPECT_FALSE(has(r.err, "skipped")) << r.err;
    EXPECT_TRUE(has(r.err, "is another input of this run")) << r.err;

    // Converted once, then the tree again: the PNG made is never turned back into its TGA.
    TempDir u;
    makeTga(u / "x.tga", 50);
    const std::vector<uint8_t> original = clitest::readFile(u / "x.tga");
    ASSERT_EQ(zuntga({"convert", u / "x.tga"}).status, 0);
    const std::vector<uint8_t> made = clitest::readFile(u / "x.png");
    r = zuntga({"convert", "-r", u.path()});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(clitest::readFile(u / "x.tga"), original);
    EXPECT_EQ(clitest::readFile(u / "x.png"), made);
    EXPECT_EQ(u.list(), (std::vector<std::string>{"x.png", "x.tga"}));
    // The message says how to update it, and each way does.
    EXPECT_TRUE(has(r.err, "zuntga: " + u / "x.tga: its output " +
                               u / "x.png is another input of this run; not "
                                   "converted (to update it, name the files to convert, or write the "
                                   "outputs to another folder with -o DIR)\n"))
        << r.err;
    makeTga(u / "x.tga", 51);
    r = zuntga({"convert", u / "x.tga"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngValue(u / "x.png"), 51);
    r = zuntga({"convert", "-r", "-o", u / "out", u.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngValue(u / "out/x.png"), 51);
    // Named twice on the command line, nothing is said of -r.
    r = zuntga({"convert", "--to", "png", u / "x.tga", u / "x.png"});
    EXPECT_FALSE(has(r.err, "to update it")) << r.err;

    // A list with no name in it converts nothing, and says so (not a success).
    TempDir empty;
    clitest::writeText(empty / "list", "");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", "--files-from", empty / "list"},
                                                 std::vector<std::string>{"convert", "-r", empty.path()}}) {
        r = zuntga(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.err, "zuntga: no input files\n") << args[1];
        EXPECT_EQ(r.out, "") << args[1];
    }
    r = clitest::zuntgaWithInput({"convert", "--files-from", "-"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zuntga: no input files\n");

    // Named on the command line, a file of the type is refused (status 2, named); --to tga converts it.
    r = zuntga({"convert", t / "z.png", t / "y.tga"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "zuntga: " + t / "z.png: already a PNG file, the type this run writes (--to png)")) << r.err;
    EXPECT_TRUE(has(r.out, "converted 1 of 2 files, 1 failed, 0 skipped")) << r.out;
    EXPECT_FALSE(clitest::exists(t / "z.tga"));
    r = zuntga({"convert", "--to", "tga", t / "z.png", t / "sub/w.pgm", t / "y.tga"});
    EXPECT_EQ(r.status, 2) << r.err;  // y.tga is a TGA already
    EXPECT_TRUE(has(r.err, t / "y.tga: already a TGA file")) << r.err;
    EXPECT_EQ(info(t / "z.tga")["width"], 2);
    EXPECT_EQ(info(t / "sub/w.tga")["width"], 1);
    // --to ppm takes the PGM: another netpbm type is another type.
    r = zuntga({"convert", "--to", "ppm", t / "sub/w.pgm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(clitest::exists(t / "sub/w.ppm"));

    // --files-from: the PNG is skipped with a note, the TGA converted; the list has no final newline.
    TempDir v;
    makeTga(v / "a.tga", 60);
    makePng(v / "b.png", 70);
    clitest::writeText(v / "list", v / "b.png\n" + v / "a.tga");
    r = zuntga({"convert", "--files-from", v / "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, v / "b.png: skipped: already a PNG file")) << r.err;
    EXPECT_TRUE(has(r.out, "converted 1 of 2 files, 0 failed, 1 skipped")) << r.out;
    EXPECT_EQ(pngValue(v / "a.png"), 60);
    // The same, NUL-separated without a final NUL.
    std::remove((v / "a.png").c_str());
    r = clitest::zuntgaWithInput({"convert", "--files-from", "-", "-0"}, v / "b.png" + '\0' + v / "a.tga");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngValue(v / "a.png"), 60);
}

// The type of an input is its content's, not its name's.
TEST(CliConvertChoice, TheTypeIsTheContents) {
    TempDir t;
    makePng(t / "png-inside.tga", 80);
    const std::vector<uint8_t> pngInside = clitest::readFile(t / "png-inside.tga");
    Result r = zuntga({"convert", t / "png-inside.tga"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, t / "png-inside.tga: already a PNG file")) << r.err;
    EXPECT_EQ(t.list(), (std::vector<std::string>{"png-inside.tga"}));
    // A TGA under a .png name would become its own output: refused, the file kept.
    makeTga(t / "tga-inside.png", 90);
    const std::vector<uint8_t> tgaInside = clitest::readFile(t / "tga-inside.png");
    r = zuntga({"convert", t / "tga-inside.png"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "zuntga: " + t / "tga-inside.png: its output " + t / "tga-inside.png is this input itself"))
        << r.err;
    EXPECT_EQ(clitest::readFile(t / "tga-inside.png"), tgaInside);
    // With --to tga each becomes what the other was.
    r = zuntga({"convert", "--to", "tga", "-o", t / "out", t / "png-inside.tga", t / "tga-inside.png"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, t / "tga-inside.png: already a TGA file")) << r.err;
    EXPECT_EQ(info(t / "out/png-inside.tga")["width"], 2);
    EXPECT_EQ(clitest::readFile(t / "png-inside.tga"), pngInside);
}

// Re-encoding files of the --to type over themselves needs --in-place.
TEST(CliConvertChoice, InPlaceReencodingOnlyWhenAsked) {
    TempDir t;
    makeTga(t / "a.tga", 1);
    makeTga(t / "b.TGA", 2);
    makePng(t / "c.png", 3);
    const std::vector<uint8_t> a = clitest::readFile(t / "a.tga"), b = clitest::readFile(t / "b.TGA");
    Result r = zuntga({"convert", "--to", "tga", "--rle", t / "a.tga", t / "b.TGA"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "--in-place re-encodes it")) << r.err;
    EXPECT_EQ(clitest::readFile(t / "a.tga"), a);
    EXPECT_EQ(clitest::readFile(t / "b.TGA"), b);
    // With -o it would not be in place: a usage error, nothing written.
    r = zuntga({"convert", "--to", "tga", "--rle", "--in-place", "-o", t / "out", t / "a.tga"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(clitest::exists(t / "out"));

    // --in-place: each TGA re-encoded under its own name (b.TGA stays b.TGA), the PNG converted beside.
    r = zuntga({"convert", "--to", "tga", "--rle", "--in-place", t / "a.tga", t / "b.TGA", t / "c.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "converted 3 of 3 files, 0 failed, 0 skipped")) << r.out;
    EXPECT_EQ(t.list(), (std::vector<std::string>{"a.tga", "b.TGA", "c.png", "c.tga"}));
    EXPECT_EQ(info(t / "a.tga")["rle"], true);
    EXPECT_EQ(info(t / "b.TGA")["rle"], true);
    EXPECT_NE(clitest::readFile(t / "a.tga"), a);
    ASSERT_EQ(zuntga({"decode", t / "b.TGA", t / "b.png"}).status, 0);
    EXPECT_EQ(pngValue(t / "b.png"), 2);
}

// An output never lands on an input of the run, by name or through a link; the others go on.
TEST(CliConvertChoice, AnOutputIsNeverAnInput) {
    TempDir t;
    makeTga(t / "a.tga", 1);
    makeTga(t / "b.tga", 2);
    // a.tga's output a.png is, by path, the input a.png named too.
    makePng(t / "a.png", 3);
    const std::vector<uint8_t> aPng = clitest::readFile(t / "a.png");
    Result r = clitest::zuntgaWithInput({"convert", t / "a.tga", t / "b.tga", "--files-from", "-"}, t / "./a.png\n");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "zuntga: " + t / "a.tga: its output " + t / "a.png is another input of this run")) << r.err;
    EXPECT_EQ(clitest::readFile(t / "a.png"), aPng);
    EXPECT_EQ(pngValue(t / "b.png"), 2);
    EXPECT_TRUE(has(r.out, "converted 1 of 3 files, 1 failed, 1 skipped")) << r.out;
    // By path alone, where there is no file to compare: a missing input is still an input of the run.
    makePng(t / "n.png", 4);
    r = zuntga({"convert", "--to", "tga", t / "n.png", t / "n.tga"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "zuntga: " + t / "n.png: its output " + t / "n.tga is another input of this run")) << r.err;
    EXPECT_FALSE(clitest::exists(t / "n.tga"));

    // An output that is another name of an input (a link) is refused, both named.
    TempDir l;
    makeTga(l / "a.tga", 1);
    makeTga(l / "b.tga", 2);
    makeTga(l / "c.tga", 3);
    ASSERT_EQ(::symlink("b.tga", (l / "a.png").c_str()), 0);
    ASSERT_EQ(::link((l / "c.tga").c_str(), (l / "d.png").c_str()), 0);
    makeTga(l / "d.tga", 4);
    const std::vector<uint8_t> b = clitest::readFile(l / "b.tga"), c = clitest::readFile(l / "c.tga");
    r = zuntga({"convert", l / "a.tga", l / "b.tga", l / "c.tga", l / "d.tga"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, l / "a.tga: its output " + l / "a.png is the same file as the input " + l / "b.tga"))
        << r.err;
    EXPECT_TRUE(has(r.err, l / "d.tga: its output " + l / "d.png is the same file as the input " + l / "c.tga"))
        << r.err;
    EXPECT_EQ(clitest::readFile(l / "b.tga"), b);
    EXPECT_EQ(clitest::readFile(l / "c.tga"), c);
    EXPECT_EQ(pngValue(l / "b.png"), 2);
    EXPECT_EQ(pngValue(l / "c.png"), 3);
    EXPECT_TRUE(has(r.out, "converted 2 of 4 files, 2 failed")) << r.out;

    // decode and encode refuse an OUT that is IN through a link.
    const Result viaSymlink = zuntga({"decode", l / "b.tga", l / "a.png"});
    EXPECT_EQ(viaSymlink.status, 1) << viaSymlink.err;
    EXPECT_TRUE(has(viaSymlink.err, "own input")) << viaSymlink.err;
    const Result viaHardLink = zuntga({"encode", l / "d.png", l / "c.tga"});
    EXPECT_EQ(viaHardLink.status, 1) << viaHardLink.err;
    EXPECT_EQ(clitest::readFile(l / "b.tga"), b);
    EXPECT_EQ(clitest::readFile(l / "c.tga"), c);
}

// Only the same path (however it is spelt) is one input; every other name of a file is an input of its own.
TEST(CliConvertChoice, DifferentNamesAreDifferentFiles) {
    TempDir t;
    ::mkdir((t / "d").c_str(), 0755);
    makeTga(t / "a.tga", 7);
    // The same path four ways, from the folder above it: converted once.
    const std::string base = t.path().substr(t.path().find_last_of('/') + 1);
    const std::string above = t.path().substr(0, t.path().find_last_of('/'));
    Result r = clitest::run(ZUNTGA_TOOL_PATH,
                            {"convert", base + "/a.tga", "./" + base + "/a.tga", base + "/d/../a.tga", t / "a.tga"}, {},
                            above);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "converted 1 of 1 files")) << r.out;
    // One tree by a relative and an absolute path: each file once.
    makeTga(t / "d/e.tga", 8);
    TempDir out;
    r = clitest::run(ZUNTGA_TOOL_PATH, {"convert", "-r", "-o", out.path(), base + "/d", t / "d"}, {}, above);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "converted 1 of 1 files")) << r.out;
    EXPECT_EQ(pngValue(out / "e.png"), 8);

    // A hard link and a symbolic link to a.tga: three inputs, three outputs.
    std::remove((t / "a.png").c_str());
    ASSERT_EQ(::link((t / "a.tga").c_str(), (t / "b.tga").c_str()), 0);
    ASSERT_EQ(::symlink("a.tga", (t / "c.tga").c_str()), 0);
    r = zuntga({"convert", t / "a.tga", t / "b.tga", t / "c.tga"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "converted 3 of 3 files")) << r.out;
    for (const char* name : {"a.png", "b.png", "c.png"}) EXPECT_EQ(pngValue(t / name), 7) << name;
}

// A folder reached through a link to it is the same folder: its files are the same paths.
TEST(CliConvertChoice, AFolderThroughALinkIsTheSameFolder) {
    SKIP_FOR_WINDOWS_TOOL("under Wine a link to a folder is a folder of its own to the Windows program");
    TempDir t;
    ::mkdir((t / "d").c_str(), 0755);
    makeTga(t / "d/e.tga", 8);
    ASSERT_EQ(::symlink("d", (t / "link").c_str()), 0);
    const Result r = zuntga({"convert", t / "d/e.tga", t / "link/e.tga", t / "link/../d/e.tga"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "converted 1 of 1 files")) << r.out;
    EXPECT_EQ(pngValue(t / "d/e.png"), 8);
}

}  // namespace
