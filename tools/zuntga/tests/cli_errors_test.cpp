// Bad input, bad arguments and failed output: each gets one clear line on stderr, its exit
// status, and leaves no output file (nor a temporary one) behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/support/tga_builder.h"
#include "zunhost/png_io.h"
#include "zunhost/pnm_io.h"
#include "tools/zuntga/tests/cli_runner.h"
#include "tests/support/corpus.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zuntest::TgaFields;

using zuntest::corpus;

// The first n bytes of a file. The min matters: resizing beyond the size would pad with zeros, so
// a file shorter than n is returned whole instead.
std::vector<uint8_t> prefixOf(const std::string& path, size_t n) {
    std::vector<uint8_t> b = clitest::readFile(path);
    b.resize(std::min(n, b.size()));
    return b;
}

// One failing call of the tool. The setup is a function because its paths depend on a directory
// that does not exist until the case runs.
struct BadCase {
    const char* what;
    // Prepares the directory and returns the arguments (the output, when there is one, is OUT).
    std::function<std::vector<std::string>(const TempDir& dir)> setup;
    // In the table 1 stands for usage and module errors, 2 for input that cannot be processed, 3
    // for output that cannot be written.
    int status;
    // A fragment that stderr must contain, not the whole line.
    const char* message;
};

// A header for 65535 x 65535 pixels, about 12.9 billion bytes at 3 bytes each, followed by 64
// bytes of data. Read as RLE, 0x81 heads a repeat packet of 2 pixels, so the data is well formed
// but holds just 32 pixels.
std::vector<uint8_t> hugeDeclared(uint8_t type) {
    TgaFields f;
    f.imageType = type;
    f.width = 65535;
    f.height = 65535;
    f.pixelDepth = 24;
    return zuntest::makeTga(f, {}, std::vector<uint8_t>(64, 0x81));
}

TEST(CliBadInput, EachGetsItsStatusAndMessageAndNoOutput) {
    SKIP_WITHOUT_CORPUS();
    const std::vector<BadCase> cases = {
        {"empty file",
         [](const TempDir& d) {
             clitest::writeText(d / "in.tga", "");
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "in.tga: empty file"},
        {"directory",
         [](const TempDir& d) {
             ::mkdir((d / "in.tga").c_str(), 0755);
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "in.tga: is a directory"},
        {"missing file",
         [](const TempDir& d) {
             // Nothing is created here: the message must join the name as given with the system's
             // own error text.
             return std::vector<std::string>{"decode", d / "none.tga", d / "out.png"};
         },
         2, "none.tga: No such file or directory"},
        {"text file",
         [](const TempDir& d) {
             clitest::writeText(d / "in.tga", "hello, this is not an image at all\n");
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "not a TGA file"},
        {"shorter than a header",
         [](const TempDir& d) {
             // Ten bytes, where a TGA header takes 18.
             clitest::writeText(d / "in.tga", "0123456789");
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "shorter than a TGA header"},
        {"unknown image type",
         [](const TempDir& d) {
             TgaFields f;
             // TGA defines types 1 to 3 and 9 to 11 for its plain and RLE images; 5 is none of
             // them.
             f.imageType = 5;
             clitest::writeFile(d / "in.tga", zuntest::makeTga(f, {}, {1, 2, 3}));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "image type 5"},
        {"unsupported depth",
         [](const TempDir& d) {
             TgaFields f;
             f.pixelDepth = 12;
             clitest::writeFile(d / "in.tga", zuntest::makeTga(f, {}, {1, 2, 3}));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "pixel depth 12"},
        {"ends inside its image id",
         [](const TempDir& d) {
             TgaFields f;
             // The ID is declared as 200 bytes, but the file ends right after the header.
             f.idLength = 200;
             clitest::writeFile(d / "in.tga", zuntest::tgaHeaderBytes(f));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "ends early"},
        {"truncated uncompressed",
         [](const TempDir& d) {
             // The whole image needs 49152 bytes of pixels (128 x 128 x 3), so a cut at 30000
             // falls inside them.
             clitest::writeFile(d / "in.tga", prefixOf(corpus("utc24.tga"), 30000));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "file ends early"},
        {"truncated rle",
         [](const TempDir& d) {
             clitest::writeFile(d / "in.tga", prefixOf(corpus("ctc24.tga"), 5000));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "file ends early"},
        {"truncated colour map",
         [](const TempDir& d) {
             // This file's palette has 256 entries, which 200 bytes cannot hold even at one byte
             // an entry, so the cut comes before the first pixel.
             clitest::writeFile(d / "in.tga", prefixOf(corpus("ucm8.tga"), 200));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "ends early"},
        {"huge declared, tiny file",
         [](const TempDir& d) {
             clitest::writeFile(d / "in.tga", hugeDeclared(2));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "declares 65535 x 65535 pixels"},
        {"huge declared rle, tiny file",
         [](const TempDir& d) {
             // The size of RLE data does not follow from the dimensions, but a lower bound does: a
             // 4-byte repeat packet covers at most 128 pixels, so even the tightest packing takes
             // over 134 million bytes.
             clitest::writeFile(d / "in.tga", hugeDeclared(10));
             return std::vector<std::string>{"decode", d / "in.tga", d / "out.png"};
         },
         2, "take at least"},
        {"over --max-memory",
         [](const TempDir& d) {
             // The limit of 1024 bytes is far below the 49152 of the decoded 128 x 128 x 3 image,
             // and the message must state that figure.
             return std::vector<std::string>{"--max-memory", "1K", "decode", corpus("utc24.tga"), d / "out.png"};
         },
         2, "needs 49152 bytes"},
        {"over --max-memory, partial",
         [](const TempDir& d) {
             // With --partial a short file is no error in itself, so here the memory limit has to
             // refuse the declared size. No --max-memory is passed: the tool's default limit must
             // do it.
             clitest::writeFile(d / "in.tga", hugeDeclared(2));
             return std::vector<std::string>{"decode", "--partial", d / "in.tga", d / "out.png"};
         },
         2, "more than the limit"},
        {"png that is not a png",
         [](const TempDir& d) {
             // The content decides, not the name: the file is called .png but begins like a GIF,
             // and the message says so.
             clitest::writeText(d / "in.png", "GIF89a, or so it says");
             return std::vector<std::string>{"encode", d / "in.png", d / "out.tga"};
         },
         2, "in.png: a GIF file, not PNG, PNM/PAM or TGA"},
        {"damaged png",
         [](const TempDir& d) {
             // Keeps the 8-byte PNG signature and fills up to 80 bytes with 0x55. The file is thus
             // recognised as PNG and fails in decoding, not in detection.
             std::vector<uint8_t> b = prefixOf(corpus("color.png"), 8);
             b.resize(80, 0x55);
             clitest::writeFile(d / "in.png", b);
             return std::vector<std::string>{"encode", d / "in.png", d / "out.tga"};
         },
         2, "PNG"},
        {"truncated png",
         [](const TempDir& d) {
             std::vector<uint8_t> b = clitest::readFile(corpus("color.png"));
             b.resize(b.size() / 2);
             clitest::writeFile(d / "in.png", b);
             return std::vector<std::string>{"encode", d / "in.png", d / "out.tga"};
         },
         2, "PNG"},
        {"pnm declaring more than it holds",
         [](const TempDir& d) {
             // The header promises 1000 x 1000 x 3 = 3000000 bytes of samples and 6 follow.
             clitest::writeText(d / "in.ppm", "P6\n1000 1000\n255\nabcdef");
             return std::vector<std::string>{"encode", d / "in.ppm", d / "out.tga"};
         },
         2, "file ends early"},
        {"neither png nor pnm",
         [](const TempDir& d) {
             clitest::writeText(d / "in.bmp", "BM......");
             return std::vector<std::string>{"encode", d / "in.bmp", d / "out.tga"};
         },
         2, "in.bmp: a BMP file, not PNG"},
        {"unknown output type",
         [](const TempDir& d) {
             // The input is good; the output name alone makes this a usage error, so the status is
             // 1 and not 2.
             return std::vector<std::string>{"decode", corpus("utc24.tga"), d / "out.xyz"};
         },
         1, "out.xyz: unknown output type"},
        {"encode to a non-tga name",
         [](const TempDir& d) {
             return std::vector<std::string>{"encode", corpus("color.png"), d / "out.png"};
         },
         1, "must end in .tga"},
        {"output onto its own input",
         [](const TempDir& d) {
             ::symlink(corpus("utc24.tga").c_str(), (d / "out.png").c_str());
             // out.png is a symbolic link to the input. The two names differ, so comparing paths
             // as text would not reveal that writing the output would overwrite the source.
             return std::vector<std::string>{"decode", corpus("utc24.tga"), d / "out.png"};
         },
         1, "own input"},
        {"output directory missing",
         [](const TempDir& d) {
             return std::vector<std::string>{"decode", corpus("utc24.tga"), d / "no/such/dir/out.png"};
         },
         3, "No such file or directory"},
        {"output under a regular file",
         [](const TempDir& d) {
             // A regular file stands where the output path needs a directory, which the system
             // reports differently from a missing one.
             clitest::writeText(d / "file", "x");
             return std::vector<std::string>{"encode", corpus("color.png"), d / "file/out.tga"};
         },
         3, "Not a directory"},
        {"missing arguments", [](const TempDir&) { return std::vector<std::string>{"decode"}; }, 1, "required"},
        {"no command", [](const TempDir&) { return std::vector<std::string>{}; }, 1, "zuntga: "},
        {"unknown option",
         [](const TempDir& d) {
             return std::vector<std::string>{"decode", "--frobnicate", corpus("utc24.tga"), d / "out.png"};
         },
         1, "frobnicate"},
        {"bad depth",
         [](const TempDir& d) {
             return std::vector<std::string>{"encode", "--depth", "12", corpus("color.png"), d / "out.tga"};
         },
         1, "depth"},
        {"module not found",
         [](const TempDir& d) {
             return std::vector<std::string>{"--plugin", d / "nowhere.fll", "decode", corpus("utc24.tga"),
                                             d / "out.png"};
         },
         1, "nowhere.fll: module not found"},
        {"not a module",
         [](const TempDir& d) {
             // The file exists but is no shared object, so the message must speak of loading,
             // unlike the case above where nothing is found.
             clitest::writeText(d / "fake.fll", "not a shared object");
             return std::vector<std::string>{"--plugin", d / "fake.fll", "info", corpus("utc24.tga")};
         },
         1, "fake.fll: cannot load the module"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so files of one case cannot affect the listing of the
        // next.
        TempDir dir;
        const std::vector<std::string> args = c.setup(dir);
        // Taken after the setup and before the run, so the inputs the setup wrote are not mistaken
        // for leftovers of the tool.
        const std::vector<std::string> before = dir.list();
        const Result r = zuntga(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
        // The line must begin with the tool's name, even when the arguments could not be parsed.
        EXPECT_EQ(r.err.rfind("zuntga: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Nothing new in the directory: no output and no temporary file.
        EXPECT_EQ(dir.list(), before);
    }
}

TEST(CliBadInput, ModuleNamedByTheEnvironment) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    clitest::writeText(dir / "fake.fll", "still not a shared object");
    // The / of the directory binds tighter than +, so this joins the path first and then puts the
    // variable name before it.
    Result r = zuntga({"info", corpus("utc24.tga")}, {"ZUNTGA_PLUGIN=" + dir / "fake.fll"});
    EXPECT_EQ(r.status, 1);
    // The message also names the variable, which tells the user where the bad path came from.
    EXPECT_NE(r.err.find(dir / "fake.fll" + ": cannot load the module (ZUNTGA_PLUGIN)"), std::string::npos) << r.err;
    // --plugin wins over the environment.
    r = zuntga({"--plugin", ZUNTGA_MODULE_PATH, "info", corpus("utc24.tga")}, {"ZUNTGA_PLUGIN=" + dir / "fake.fll"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A copy of the tool with no module beside it says where it looked.
    ::mkdir((dir / "a").c_str(), 0755);
    ::mkdir((dir / "a/bin").c_str(), 0755);
    // The tool goes into a/bin so that its relative search path ../lib leads to a/lib, which does
    // not exist.
    const std::string lonely = dir / (clitest::kWindowsTool ? "a/bin/zuntga.exe" : "a/bin/zuntga");
    clitest::writeFile(lonely, clitest::readFile(ZUNTGA_TOOL_PATH));
    ::chmod(lonely.c_str(), 0755);
    // Runs the copy by its own path, since the search starts from where the program lies.
    r = clitest::run(lonely, {"info", corpus("utc24.tga")});
    EXPECT_EQ(r.status, 1);
    // On Windows the one place is beside the program, named as the system names it.
    const std::string looked =
        clitest::kWindowsTool ? "\\a\\bin\\zunTga.fll)" : dir.path() + "/a/lib/zunTga/zunTga.fll";
    EXPECT_NE(r.err.find("cannot find the module zunTga.fll (looked at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(looked), std::string::npos) << r.err;
}

TEST(CliBadInput, PartialWritesWhatATruncatedFileHolds) {
    SKIP_WITHOUT_CORPUS();
    // The corpus files carry a trailer after their pixels: each cut lies inside the pixel data.
    const std::pair<const char*, size_t> cuts[] = {{"utc24.tga", 30000}, {"ctc24.tga", 5000}, {"ucm8.tga", 10000}};
    for (const auto& [name, cut] : cuts) {
        SCOPED_TRACE(name);
        TempDir dir;
        clitest::writeFile(dir / "in.tga", prefixOf(corpus(name), cut));
        // The strict run comes first and must leave no out.png, so the file read below can only
        // come from the partial run.
        const Result strict = zuntga({"decode", dir / "in.tga", dir / "out.png"});
        EXPECT_EQ(strict.status, 2);
        EXPECT_FALSE(clitest::exists(dir / "out.png"));
        const Result partial = zuntga({"decode", "--partial", dir / "in.tga", dir / "out.png"});
        EXPECT_EQ(partial.status, 0) << partial.err;
        EXPECT_NE(partial.err.find("warning: file ends early"), std::string::npos) << partial.err;
        const zunhost::RasterImage image = zunhost::decodePng(clitest::readFile(dir / "out.png"), uint64_t{1} << 30);
        // The picture keeps its declared size however little the file holds.
        EXPECT_EQ(image.width, 128u);
        EXPECT_EQ(image.height, 128u);
        if (std::string(name) == "utc24.tga") {
            // A bottom-up file keeps its bottom rows: 78 whole rows of 384 bytes follow the
            // 44 bytes of header and image ID. The rows past the end stay zero.
            ASSERT_EQ(zuntga({"decode", corpus(name), dir / "whole.png"}).status, 0);
            const zunhost::RasterImage whole =
                zunhost::decodePng(clitest::readFile(dir / "whole.png"), uint64_t{1} << 30);
            const size_t row = 128 * 3;
            for (size_t y = 0; y < 128; ++y) {
                const auto at = image.pixels.begin() + static_cast<long>(y * row);
                // The cut leaves 30000 - 44 = 29956 bytes, which is 78 rows of 384 bytes and 4
                // bytes more. Stored bottom-up, the whole rows are the picture's rows 50 to 127.
                if (y >= 128 - 78) {
                    EXPECT_TRUE(
                        std::equal(at, at + static_cast<long>(row), whole.pixels.begin() + static_cast<long>(y * row)))
                        << "row " << y;
                } else if (y < 128 - 79) {
                    // Rows 0 to 48 got no data. Row 49 received the 4 remaining bytes, so it is
                    // neither whole nor empty and no branch checks it.
                    EXPECT_TRUE(std::all_of(at, at + static_cast<long>(row), [](uint8_t v) { return v == 0; }))
                        << "row " << y;
                }
            }
        }
    }
}

// A partial decode shows the pixels a cut file holds whole and zero from the first one it does
// not: no colour of the module's line buffer or of the last packet read, in RLE and plain files,
// either row order, right to left; and check counts the rows the decode shows.
TEST(CliBadInput, PartialShowsNoPixelTheFileDoesNotHoldAndCheckCountsItsRows) {
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        // The number of bytes kept from the start of the file, header included.
        size_t cut;
    };
    std::vector<Case> cases;
    // Tests for the corpus instead of skipping, so the two files built below are checked without
    // it as well.
    if (zuntest::haveCorpus()) {
        cases.push_back({"ctc24.tga", clitest::readFile(corpus("ctc24.tga")), 51});
        cases.push_back({"ctc16.tga", clitest::readFile(corpus("ctc16.tga")), 2000});
        cases.push_back({"cbw8.tga", clitest::readFile(corpus("cbw8.tga")), 1001});
    }
    TgaFields f;
    f.imageType = 10;
    f.pixelDepth = 16;
    f.width = 4;
    f.height = 3;
    // Three repeat packets of a row each; cut after the first.
    cases.push_back({"rle16", zuntest::makeTga(f, {}, {0x83, 0x1F, 0x00, 0x83, 0xE0, 0x03, 0x83, 0x00, 0x7C}), 21});
    // The file above is cut at 21 = 18 bytes of header + one 3-byte packet, hence one row. The
    // fields are then reused: width 4 and height 3 stay the same for the uncompressed file.
    f.imageType = 2;
    f.pixelDepth = 24;
    f.descriptor = 0x30;  // top row first, right to left
    std::vector<uint8_t> plain;
    // The 4 x 3 x 3 = 36 samples are all different and none is 0, so a pixel that was zeroed or
    // misplaced cannot pass for a stored one.
    for (uint8_t i = 1; i <= 36; ++i) plain.push_back(i);
    // Keeps five whole pixels and 2 of the 3 bytes of the sixth. The sixth must come out zero, not
    // with two stored samples and one invented.
    cases.push_back({"plain24", zuntest::makeTga(f, {}, plain), 18 + 3 * 5 + 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        clitest::writeFile(dir / "whole.tga", c.file);
        clitest::writeFile(dir / "cut.tga", std::vector<uint8_t>(c.file.begin(), c.file.begin() + c.cut));
        // The decode of the uncut file is the reference that the partial one is compared with,
        // pixel by pixel.
        ASSERT_EQ(zuntga({"decode", dir / "whole.tga", dir / "whole.pam"}).status, 0);
        const Result r = zuntga({"decode", "--partial", dir / "cut.tga", dir / "cut.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Result check = zuntga({"check", dir / "cut.tga"});
        EXPECT_EQ(check.status, 2);
        // "it holds " is 9 characters long, so the number starts at from + 9, and stoul stops at
        // the space after it: "it holds 3 of 10 rows" gives 3.
        const size_t from = check.out.find("it holds ");
        ASSERT_NE(from, std::string::npos) << check.out;
        const uint32_t rowsHeld = static_cast<uint32_t>(std::stoul(check.out.substr(from + 9)));
        const zunhost::RasterImage whole = zunhost::decodePnm(clitest::readFile(dir / "whole.pam"), uint64_t{1} << 30);
        const zunhost::RasterImage got = zunhost::decodePnm(clitest::readFile(dir / "cut.pam"), uint64_t{1} << 30);
        ASSERT_EQ(got.pixels.size(), whole.pixels.size());
        // Byte 17 of the header is the descriptor: bit 0x20 means top row first, bit 0x10 columns
        // from right to left.
        const uint8_t descriptor = c.file[17];
        const size_t w = whole.width, h = whole.height, bytes = whole.pixels.size() / (w * h);
        // The pixels in the order the file stores them: each is the file's until the first that
        // is not, and zero from there on.
        bool zeroSince = false;
        // A picture row that is itself all zero equals its zero filling and counts here although
        // the file may not hold it. This number can therefore exceed the rows check reports, and
        // the comparison below is an upper bound.
        size_t wholeRows = 0;
        for (size_t p = 0; p < w * h; ++p) {
            // Turns the place in the file into a place in the picture. In plain24, p = 5 gives k =
            // 1 and x = 1; rows run from the top, so y = 1, and columns from the right, so column
            // = 4 - 1 - 1 = 2.
            const size_t k = p / w, x = p % w;
            const size_t y = (descriptor & 0x20) != 0 ? k : h - 1 - k;
            const size_t column = (descriptor & 0x10) != 0 ? w - 1 - x : x;
            const auto at = static_cast<std::ptrdiff_t>((y * w + column) * bytes);
            const bool same =
                std::equal(got.pixels.begin() + at, got.pixels.begin() + at + bytes, whole.pixels.begin() + at);
            const bool zero =
                std::all_of(got.pixels.begin() + at, got.pixels.begin() + at + bytes, [](uint8_t v) { return v == 0; });
            // Once set, this stays set: after the first pixel that differs, a later one that
            // equals the file's again is accepted only if it is zero. A stored pixel that is zero
            // counts as the same and does not set it.
            if (!same) zeroSince = true;
            ASSERT_TRUE(zeroSince ? zero : same) << "pixel " << p << " of the file's order is made up";
            if (!zeroSince && x == w - 1) wholeRows = k + 1;
        }
        // The rows check counts are whole in the decode.
        EXPECT_LE(rowsHeld, wholeRows) << check.out;
        if (c.name == "rle16") {
            EXPECT_EQ(rowsHeld, 1u);
            // The first row blue (255, 0, 0 as blue, green, red: two zero samples a pixel), the
            // others zero.
            EXPECT_EQ(std::count(got.pixels.begin(), got.pixels.end(), 0), 4 * 2 + 8 * 3);
        }
        if (c.name == "plain24") {
            // Five pixels fill one row of 4; the fifth belongs to a row the file does not hold
            // whole.
            EXPECT_EQ(rowsHeld, 1u);
        }
    }
}

TEST(CliBadInput, PartialDecodeLeavesRowsFarPastTheEndZero) {
    // 1000 x 3000 grey RLE whose file holds 64 rows' worth of repeat packets of 0x41.
    TgaFields f;
    f.imageType = 11;
    f.pixelDepth = 8;
    f.width = 1000;
    f.height = 3000;
    std::vector<uint8_t> packets;
    // 0xFF is a repeat packet of 128 pixels, so 500 of them give 64000 pixels or 64 rows of 1000.
    // As 1000 is no multiple of 128, packets run across row ends.
    for (int i = 0; i < 500; ++i) packets.insert(packets.end(), {0xFF, 0x41});
    TempDir dir;
    clitest::writeFile(dir / "in.tga", zuntest::makeTga(f, {}, packets));
    const Result r = zuntga({"decode", "--partial", dir / "in.tga", dir / "out.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> pgm = clitest::readFile(dir / "out.pgm");
    ASSERT_GE(pgm.size(), size_t{3000000});
    // Counts back from the end of the file, so the length of the PGM header does not matter.
    const uint8_t* pixels = pgm.data() + pgm.size() - 3000000;
    // The file is bottom-up: its first rows are the picture's last ones.
    EXPECT_TRUE(std::all_of(pixels + 2999000, pixels + 3000000, [](uint8_t v) { return v == 0x41; }));
    // The top row is the last one stored, far beyond the 64 rows the packets cover.
    EXPECT_TRUE(std::all_of(pixels, pixels + 1000, [](uint8_t v) { return v == 0; }));
}

TEST(CliBadInput, ReadsAreRefusedForUnreadableFiles) {
    SKIP_WITHOUT_CORPUS();
    SKIP_FOR_WINDOWS_TOOL("POSIX permissions");
    // Run as a user who may not read it (root reads every file).
    TempDir dir("/tmp");
    // The other user must be able to work in this directory, so that reading the input is what
    // fails and not reaching it or creating the output.
    dir.giveToUnprivilegedUser();
    clitest::writeFile(dir / "in.tga", clitest::readFile(corpus("utc24.tga")));
    // The input belongs to the very user who runs the tool, and the mode of 0 set next denies
    // reading even to the owner.
    ASSERT_EQ(::chown((dir / "in.tga").c_str(), clitest::unprivilegedUser(), clitest::unprivilegedUser()), 0);
    ::chmod((dir / "in.tga").c_str(), 0);
    const Result r = clitest::zuntgaUnprivileged({"decode", dir / "in.tga", dir / "out.png"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("in.tga: Permission denied"), std::string::npos) << r.err;
    // The directory is writable for that user, so an output or temporary file left behind would
    // show here.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"in.tga"});
}

TEST(CliAtomicOutput, AFailureLeavesTheExistingFileAndASuccessReplacesIt) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    clitest::writeText(dir / "out.png", "precious");
    // A cut inside the pixel data: the header is valid, so the tool gets past the first checks
    // before it fails.
    clitest::writeFile(dir / "bad.tga", prefixOf(corpus("utc24.tga"), 5000));
    Result r = zuntga({"decode", dir / "bad.tga", dir / "out.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(clitest::readFile(dir / "out.png"), std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    // The exact listing matters as much as the content: a temporary file left by the failed run
    // would appear here.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.tga", "out.png"}));

    // An encode the module refuses (wider than it writes) also leaves the old file.
    zunhost::RasterImage wide;
    // One pixel wider than the 60000 that the message must name, but a single row, so the image
    // stays small. The PNG itself is valid; the refusal comes when writing TGA.
    wide.width = 60001;
    wide.height = 1;
    wide.layout = zunhost::PixelLayout::Gray;
    wide.pixels.assign(60001, 9);
    clitest::writeFile(dir / "wide.png", zunhost::encodePng(wide));
    clitest::writeText(dir / "out.tga", "precious");
    r = zuntga({"encode", dir / "wide.png", dir / "out.tga"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("60000"), std::string::npos) << r.err;
    // 8 is the length of "precious": the old content was not truncated either.
    EXPECT_EQ(clitest::readFile(dir / "out.tga").size(), 8u);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.tga", "out.png", "out.tga", "wide.png"}));

    // The same output path that survived the failure is now replaced by a successful run.
    r = zuntga({"decode", corpus("utc24.tga"), dir / "out.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        zunhost::looksLikePng(clitest::readFile(dir / "out.png").data(), clitest::readFile(dir / "out.png").size()));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.tga", "out.png", "out.tga", "wide.png"}));
    // A new file gets the usual permissions, not those of a private temporary file.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.png").c_str(), &st), 0);
    // The mask can be read only by setting a new one, so it is set to 0 and put back at once. With
    // a mask of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(CliUsage, HelpOnEveryCommandAndVersion) {
    for (const char* cmd : {"info", "decode", "encode", "convert", "demo"}) {
        SCOPED_TRACE(cmd);
        const Result r = zuntga({cmd, "--help"});
        EXPECT_EQ(r.status, 0);
        // The exit statuses must be in each command's own help, not just in the top-level one.
        EXPECT_NE(r.out.find("Exit status: 0 success; 1 usage"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(cmd), std::string::npos);
        // Help that was asked for is regular output: it goes to stdout and leaves stderr empty.
        EXPECT_TRUE(r.err.empty());
    }
    const Result help = zuntga({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("ZUNTGA_PLUGIN"), std::string::npos);
    const Result version = zuntga({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zuntga 1.0.0\n");
}

}  // namespace
