// Names and options as a user types them: sizes with decimals and units, names that start with
// -, --to against OUT's name, inputs of no kind encode reads, and help that says what applies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/support/tga_builder.h"
#include "tools/zuntga/tests/cli_runner.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zuntest::corpus;
using zuntest::TgaFields;

// utc24.tga decodes to 128 x 128 x 3 = 49152 bytes, the whole peak of a decode to PAM.
TEST(CliOptions, MaxMemoryTakesSizesAsUsersWriteThem) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    struct Case {
        const char* given;
        const char* bytes;
    } refused[] = {{"1.5K", "1536"}, {"2k", "2048"}, {"0.5KiB", "512"}, {"1000", "1000"}, {"49151", "49151"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.given);
        const Result r = zuntga({"--max-memory", c.given, "decode", corpus("utc24.tga"), dir / "x.pam"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("more than the limit of " + std::string(c.bytes) + " bytes"), std::string::npos) << r.err;
    }
    // Exactly the need is enough.
    for (const char* enough : {"48K", "49152", "0.046875M"}) {
        SCOPED_TRACE(enough);
        const Result r = zuntga({"--max-memory", enough, "decode", corpus("utc24.tga"), dir / "x.pam"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    for (const char* bad : {"-5", "0", "1.5", "12Q", "K", "1.5GG", "99999999999T"}) {
        SCOPED_TRACE(bad);
        const Result r = zuntga({"--max-memory", bad, "info", corpus("utc24.tga")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("--max-memory takes a size"), std::string::npos) << r.err;
    }
}

TEST(CliOptions, NamesThatStartWithADashAndNamesThatContradictAnOption) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    const std::string input = clitest::kWindowsTool ? corpus("utc24.tga") : dir / "-x.tga";
    if (!clitest::kWindowsTool) clitest::writeFile(input, clitest::readFile(corpus("utc24.tga")));
    Result r = zuntga({"info", "-x.tga"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown option -x.tga (put -- before file names that start with -)"), std::string::npos)
        << r.err;
    if (!clitest::kWindowsTool) {
        r = clitest::run(ZUNTGA_TOOL_PATH, {"--plugin", ZUNTGA_MODULE_PATH, "info", "--", "-x.tga"}, {}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Flags run together and options with their values are still options.
    r = zuntga({"-qn", "convert", "-j2", "--to=pam", "-o", dir / "out", corpus("utc24.tga")});
    EXPECT_EQ(r.status, 0) << r.err;
    // --to must agree with OUT's name; it names the type where the name does not.
    r = zuntga({"decode", corpus("utc24.tga"), dir / "o.png", "--to", "pam"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("its name says png but --to says pam"), std::string::npos) << r.err;
    EXPECT_FALSE(clitest::exists(dir / "o.png"));
    EXPECT_EQ(zuntga({"decode", corpus("utc24.tga"), dir / "o.PAM", "--to", "pam"}).status, 0);
    EXPECT_EQ(zuntga({"decode", corpus("utc24.tga"), dir / "o.image", "--to", "pam"}).status, 0);
}

TEST(CliOptions, EncodeSaysWhenAnInputIsNoneOfTheKindsItReads) {
    TempDir dir;
    clitest::writeText(dir / "notes.txt", "hello, this is text and no image\n");
    clitest::writeText(dir / "short.bin", "abc");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"notes.txt", "not a PNG, PNM/PAM or TGA file (as TGA: image type 108)"},
        {"short.bin", "not a PNG, PNM/PAM or TGA file (as TGA: 3 bytes, shorter than a TGA header)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = zuntga({"encode", dir / c.file, dir / "o.tga"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const Result piped = clitest::zuntgaWithInput({"encode", "-", dir / "o.tga"}, "hello, this is text\n");
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("standard input: not a PNG, PNM/PAM or TGA file"), std::string::npos) << piped.err;
}

TEST(CliOptions, HelpSaysWhatEachCommandDoes) {
    // zuntga help is the tool's own help, not that of the help command.
    const Result help = zuntga({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, zuntga({"--help"}).out);
    // Commands that write nothing say nothing of outputs.
    for (const char* command : {"info", "check"}) {
        SCOPED_TRACE(command);
        const Result r = zuntga({command, "--help"});
        EXPECT_NE(r.out.find("- as FILE reads standard input"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("as OUT"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("renamed into place"), std::string::npos) << r.out;
    }
    EXPECT_NE(zuntga({"decode", "--help"}).out.find("- as OUT writes standard output"), std::string::npos);
}

// .pnm is PGM for grey and PPM for colour, as netpbm has it; a colour image becomes a PGM by
// Rec. 601 luma, rounded half up: (0, 0, 250) is 28.5, so 29.
TEST(CliOptions, PnmAndPgmOutputsFollowTheImage) {
    TempDir dir;
    TgaFields rgb;
    rgb.width = 3;
    rgb.pixelDepth = 24;  // blue, green, red
    clitest::writeFile(dir / "rgb.tga", zuntest::makeTga(rgb, {}, {250, 0, 0, 0, 0, 255, 7, 7, 7}));
    TgaFields grey;
    grey.imageType = 3;
    grey.width = 2;
    grey.pixelDepth = 8;
    clitest::writeFile(dir / "grey.tga", zuntest::makeTga(grey, {}, {3, 200}));
    struct Case {
        const char* in;
        const char* out;
        const char* magic;
        std::vector<uint8_t> samples;
        const char* warning;
    } cases[] = {
        {"rgb.tga", "a.pgm", "P5", {29, 76, 7}, "rgb.tga: warning: colours converted to grey (Rec. 601 luma)"},
        {"rgb.tga", "a.pnm", "P6", {0, 0, 250, 255, 0, 0, 7, 7, 7}, ""},
        {"grey.tga", "b.pnm", "P5", {3, 200}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Result r = zuntga({"decode", dir / c.in, dir / c.out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> bytes = clitest::readFile(dir / c.out);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<long>(c.samples.size()), bytes.end()), c.samples);
        if (*c.warning != 0) {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
    }
    // convert --to pnm leaves PGM and PPM inputs alone as of that type.
    Result r = zuntga({"convert", "--to", "pnm", "-o", dir / "out", dir / "rgb.tga", dir / "grey.tga"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::listDirectory(dir / "out"), (std::vector<std::string>{"grey.pnm", "rgb.pnm"}));
    r = zuntga({"convert", "--to", "pnm", dir / "a.pgm"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already a PNM file"), std::string::npos) << r.err;
}

}  // namespace
