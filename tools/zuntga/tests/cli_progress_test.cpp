// The progress bar as a terminal shows it: it moves while files are worked on (a batch counts
// the work inside each file, one large file has a bar of its own) and is gone at the end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/tga_builder.h"
#include "tools/zuntga/tests/cli_runner.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using zuntest::TgaFields;

// A picture of noise, so that PNG has real work to do.
std::vector<uint8_t> noisyTga(uint16_t width, uint16_t height, uint32_t seed) {
    TgaFields f;
    f.width = width;
    f.height = height;
    std::vector<uint8_t> pixels(size_t{width} * height * 3);
    uint32_t x = seed;
    for (uint8_t& b : pixels) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return zuntest::makeTga(f, {}, pixels);
}

// The percentages the bar showed, strictly between 0 and 100.
std::set<int> percentagesBetween(const std::string& terminal) {
    std::set<int> seen;
    for (size_t at = terminal.find('%'); at != std::string::npos; at = terminal.find('%', at + 1)) {
        size_t start = at;
        while (start > 0 && terminal[start - 1] >= '0' && terminal[start - 1] <= '9') --start;
        if (start == at) continue;
        const int p = std::stoi(terminal.substr(start, at - start));
        if (p > 0 && p < 100) seen.insert(p);
    }
    return seen;
}

TEST(CliProgress, TheBarMovesDuringABatchAndDuringOneLargeFile) {
    SKIP_FOR_WINDOWS_TOOL("a pseudo-terminal is no Windows console");
    TempDir dir;
    std::vector<std::string> args = {"convert", "-j", "1", "-o", dir / "png"};
    for (int i = 0; i < 12; ++i) {
        const std::string name = dir / ("f" + std::to_string(i) + ".tga");
        clitest::writeFile(name, noisyTga(700, 700, static_cast<uint32_t>(i)));
        args.push_back(name);
    }
    Result r = clitest::zuntgaOnTerminal(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(percentagesBetween(r.err).size(), 3u) << r.err;
    EXPECT_NE(r.err.find("/12 files"), std::string::npos);
    EXPECT_NE(r.err.find("\r\x1b[K"), std::string::npos) << "the bar is cleared at the end";

    // One file large enough for a bar of its own: reading and writing both move it.
    clitest::writeFile(dir / "big.tga", noisyTga(2600, 2600, 7));
    r = clitest::zuntgaOnTerminal({"decode", dir / "big.tga", dir / "big.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::set<int> seen = percentagesBetween(r.err);
    EXPECT_GE(seen.size(), 2u) << r.err;
    EXPECT_TRUE(!seen.empty() && *seen.rbegin() > 50) << "writing moves the bar too: " << r.err;
    // Off a terminal there is no bar at all.
    r = clitest::zuntga({"decode", dir / "big.tga", dir / "big2.png"});
    EXPECT_EQ(r.err, "");
}

}  // namespace
