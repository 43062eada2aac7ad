// How inputs are read: a regular file mapped into memory, read in one piece, or read where it
// lies, and a pipe or a FIFO read into memory, all give the same outputs and the same errors; a mapped
// file cut short by another process while it is mapped reads as truncated instead of ending
// the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/tga_builder.h"
#include "zunhost/mapped_file.h"
#include "tools/zuntga/tests/cli_runner.h"

namespace {

using clitest::Result;
using clitest::TempDir;

// A PPM of smooth runs and noise, which the tool encodes into each form.
std::vector<uint8_t> picture(int width, int height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const bool flat = (x / 16 + y / 8) % 2 == 0;
            bytes.push_back(static_cast<uint8_t>(flat ? 200 : x * 3 + (noise >> 28)));
            bytes.push_back(static_cast<uint8_t>(flat ? 40 : y * 5));
            bytes.push_back(static_cast<uint8_t>(flat ? 90 : (noise >> 20)));
        }
    return bytes;
}

TEST(CliInputs, EveryWayOfReadingAFileGivesTheSameResult) {
    TempDir dir;
    clitest::writeFile(dir / "in.ppm", picture(300, 70));
    struct Form {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Form> forms = {{"rle24", {"--rle"}},
                                     {"raw24", {}},
                                     {"rle16", {"--rle", "--depth", "16"}},
                                     {"rlegrey", {"--rle", "--type", "grey"}}};
    std::vector<std::string> inputs;
    for (const Form& f : forms) {
        std::vector<std::string> args = {"-q", "encode", dir / "in.ppm", dir / (std::string(f.name) + ".tga")};
        args.insert(args.end(), f.args.begin(), f.args.end());
        ASSERT_EQ(clitest::zuntga(args).status, 0) << f.name;
        inputs.push_back(std::string(f.name) + ".tga");
    }
    // Cut short inside its pixels, and empty.
    std::vector<uint8_t> cut = clitest::readFile(dir / "rle24.tga");
    cut.resize(cut.size() / 2);
    clitest::writeFile(dir / "cut.tga", cut);
    clitest::writeFile(dir / "empty.tga", {});
    inputs.push_back("cut.tga");
    inputs.push_back("empty.tga");

    for (const std::string& input : inputs) {
        const Result mapped = clitest::zuntga({"decode", dir / input, dir / "mapped.pam"});
        const std::vector<uint8_t> expected =
            mapped.status == 0 ? clitest::readFile(dir / "mapped.pam") : std::vector<uint8_t>{};
        if (input == "cut.tga" || input == "empty.tga") {
            EXPECT_EQ(mapped.status, 2) << input;
        } else {
            EXPECT_EQ(mapped.status, 0) << input << ": " << mapped.err;
        }
        for (const char* access : {"whole", "streamed"}) {
            const std::string what = input + " read " + access;
            const Result r = clitest::zuntga({"decode", dir / input, dir / "other.pam"},
                                             {std::string("ZUNTGA_INPUT_ACCESS=") + access});
            EXPECT_EQ(r.status, mapped.status) << what;
            EXPECT_EQ(r.err, mapped.err) << what;
            if (r.status == 0) {
                EXPECT_EQ(clitest::readFile(dir / "other.pam"), expected) << what;
            }
        }
        // Standard input is read into memory first (the module seeks).
        const std::vector<uint8_t> bytes = clitest::readFile(dir / input);
        const Result piped =
            clitest::zuntgaWithInput({"decode", "-", dir / "piped.pam"}, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(piped.status, mapped.status) << input << " through a pipe";
        if (piped.status == 0) {
            EXPECT_EQ(clitest::readFile(dir / "piped.pam"), expected) << input << " through a pipe";
        }
    }
    // A FIFO named as the input is read into memory as standard input is.
    if (clitest::kWindowsTool) return;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const Result fifo =
        clitest::shell("cat '" + dir / "rle24.tga" + "' > '" + dir / "fifo" + "' & " + clitest::toolCommand() +
                       " decode '" + dir / "fifo" + "' '" + dir / "fifo.pam" + "'; wait");
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    const Result mapped = clitest::zuntga({"decode", dir / "rle24.tga", dir / "mapped.pam"});
    ASSERT_EQ(mapped.status, 0);
    EXPECT_EQ(clitest::readFile(dir / "fifo.pam"), clitest::readFile(dir / "mapped.pam"));
}

TEST(CliInputs, AMappedFileCutShortReadsAsZerosAndSaysSo) {
    TempDir dir;
    const std::string path = dir / "file";
    std::vector<uint8_t> bytes(64 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    clitest::writeFile(path, bytes);
    zunhost::MappedFile other;
    ASSERT_TRUE(other.open(path));
    zunhost::MappedFile mapped;
    ASSERT_TRUE(mapped.open(path));
    ASSERT_EQ(mapped.size(), bytes.size());
    EXPECT_EQ(mapped.data()[100], bytes[100]);
    EXPECT_FALSE(mapped.lostPages());

    // Another process cuts the file short: the pages past its new end are gone.
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    const volatile uint8_t* data = mapped.data();
    EXPECT_EQ(data[50], bytes[50]);
    EXPECT_EQ(data[40000], 0);  // read again after the handler put zeros there
    EXPECT_EQ(data[bytes.size() - 1], 0);
    EXPECT_TRUE(mapped.lostPages());
    EXPECT_FALSE(other.lostPages());  // each mapping is told apart

    // A file that cannot be mapped (empty) is refused, for the caller to read otherwise.
    clitest::writeFile(dir / "empty", {});
    zunhost::MappedFile empty;
    EXPECT_FALSE(empty.open(dir / "empty"));
    EXPECT_FALSE(empty.error().empty());
}

}  // namespace
