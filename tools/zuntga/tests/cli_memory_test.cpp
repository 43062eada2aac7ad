// Bad input never corrupts memory or exhausts it, on every build: files of a few bytes that
// declare images of 2^31 to 2^34 bytes each get one line naming them and status 2, the rest
// of the batch goes on, nothing is left behind, and the tool stays small while it runs. A
// native tool runs under an address-space limit, so that an allocation of the declared image
// fails visibly ("not enough memory") instead of quietly succeeding on a large machine.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/tga_builder.h"
#include "tools/zuntga/tests/cli_runner.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using zuntest::TgaFields;

// The address space a native tool gets: enough for the tool, its module, its libraries and a
// few threads, far less than any declared image here.
constexpr uint64_t kAddressSpace = uint64_t{768} << 20;
// The most a run may hold at once. The declared images take 2^31 bytes and more; the tool
// under Wine holds Wine's own libraries besides.
constexpr long kSmallKiB = 320 * 1024;

// Sanitizers reserve terabytes of address space for their shadow memory: such a tool cannot
// run under an address-space limit.
const bool kSanitized = std::string(ZUNTGA_SANITIZE_FLAGS).find("address") != std::string::npos;

clitest::RunOptions limited() {
    clitest::RunOptions o;
    if (!kSanitized) o.addressSpace = kAddressSpace;
    return o;
}

// A header declaring width x height pixels of `depth` bits, and a few bytes of pixel data.
std::vector<uint8_t> declaring(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor) {
    TgaFields f;
    f.imageType = type;
    f.pixelDepth = depth;
    f.width = width;
    f.height = height;
    f.descriptor = descriptor;
    return zuntest::makeTga(f, {}, std::vector<uint8_t>(3, 0));
}

std::vector<uint8_t> smallImage() {
    TgaFields f;
    f.width = 4;
    f.height = 2;
    std::vector<uint8_t> pixels(4 * 2 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    return zuntest::makeTga(f, {}, pixels);
}

struct Huge {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t rows;
};

// 21 bytes for 65535 x 65535 grey (4294836225 bytes, just below 2^32); 32768 x 32768 x 4
// (exactly 2^32); 65535 x 21846 x 3 (2^32 + 65534, which a 32-bit size_t cuts to 65534);
// 46341 x 46341 grey (just past 2^31, where a 32-bit vector gives up).
std::vector<Huge> hugeFiles() {
    return {{"grey.tga", declaring(3, 8, 65535, 65535, 0), 65535},
            {"rgba.tga", declaring(2, 32, 32768, 32768, 8), 32768},
            {"wraps.tga", declaring(2, 24, 65535, 21846, 0x20), 21846},
            {"past2g.tga", declaring(3, 8, 46341, 46341, 0x20), 46341}};
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(CliMemory, CheckCountsTheRowsOfHugeDeclaredImagesWithoutHoldingThem) {
    TempDir dir;
    std::vector<std::string> names;
    for (const Huge& h : hugeFiles()) {
        clitest::writeFile(dir / h.name, h.file);
        names.push_back(dir / h.name);
    }
    clitest::writeFile(dir / "good.tga", smallImage());
    names.insert(names.begin() + 2, dir / "good.tga");
    for (const char* jobs : {"1", "2"}) {
        std::vector<std::string> args = {"check", "-j", jobs};
        args.insert(args.end(), names.begin(), names.end());
        const Result r = clitest::zuntgaWith(limited(), args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "") << "-j " << jobs;
        for (const Huge& h : hugeFiles())
            EXPECT_EQ(count(r.out, dir / h.name + ": file ends early (truncated): it holds 0 of " +
                                       std::to_string(h.rows) + " rows\n"),
                      1u)
                << "-j " << jobs << "\n"
                << r.out;
        EXPECT_EQ(count(r.out, dir / "good.tga: ok\n"), 1u) << r.out;
        EXPECT_LT(r.peakKiB, kSmallKiB) << "-j " << jobs;
    }
}

TEST(CliMemory, PartialDecodesOfHugeDeclaredImagesAreOneLineEachAndTheBatchGoesOn) {
    if (kSanitized) GTEST_SKIP() << "a sanitized tool cannot run under an address-space limit";
    TempDir dir;
    std::vector<std::string> inputs;
    for (const Huge& h : hugeFiles()) {
        clitest::writeFile(dir / h.name, h.file);
        inputs.push_back(dir / h.name);
    }
    clitest::writeFile(dir / "good.tga", smallImage());
    inputs.push_back(dir / "good.tga");
    // 65535 x 65535 x 4 is past the default limit on every build.
    clitest::writeFile(dir / "over.tga", declaring(2, 32, 65535, 65535, 8));
    inputs.push_back(dir / "over.tga");
    const std::vector<std::string> before = dir.list();

    // Under a limit the declared images fit, so that only what the build addresses, or what
    // memory gives, can refuse them.
    for (const std::string& limit : {std::string("8G"), std::string("16G")}) {
        std::vector<std::string> args = {"--max-memory", limit, "convert", "-j", "2", "--partial", "-o", dir / "out"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const Result r = clitest::zuntgaWith(limited(), args);
        EXPECT_EQ(r.status, 2) << r.err;
        for (const Huge& h : hugeFiles()) EXPECT_EQ(count(r.err, "zuntga: " + dir / h.name + ": "), 1u) << r.err;
        EXPECT_EQ(count(r.err, "zuntga: " + dir / "over.tga: "), 1u) << r.err;
        // One line each, and the warnings of the file converted.
        EXPECT_EQ(lines(r.err), hugeFiles().size() + 1 + count(r.err, "good.tga: warning")) << r.err;
        EXPECT_NE(r.out.find("converted 1 of 6 files, 5 failed"), std::string::npos) << r.out;
        EXPECT_EQ(clitest::listDirectory(dir / "out"), std::vector<std::string>{"good.png"});
        EXPECT_EQ(dir.list().size(), before.size() + 1);
        EXPECT_LT(r.peakKiB, kSmallKiB) << limit;
    }
    // decode --partial at the default limit: refused before any memory is obtained.
    const Result r = clitest::zuntgaWith(limited(), {"decode", "--partial", dir / "over.tga", dir / "over.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zuntga: " + dir / "over.tga" +
                         ": image of 65535 x 65535 pixels needs 17179344900 bytes, more than the limit of " +
                         (clitest::kWindowsTool || sizeof(void*) < 8 ? "1610612736" : "4294967296") +
                         " bytes (--max-memory)\n");
    EXPECT_FALSE(clitest::exists(dir / "over.png"));
    EXPECT_EQ(dir.list().size(), before.size() + 1);
}

TEST(CliMemory, TheLimitIsExactForDecodeEncodeAndCheck) {
    TempDir dir;
    // 4 x 2 RGB: 24 bytes decoded, 24 more for the copy a TGA output is written from; check
    // holds one row of 12 bytes. A mapped input holds nothing of its own; one read whole
    // (where it cannot be mapped) holds its bytes.
    const std::vector<uint8_t> input = smallImage();
    clitest::writeFile(dir / "in.tga", input);
    struct Case {
        std::vector<std::string> args;
        uint64_t need;
        std::string env;
    };
    const std::vector<Case> cases = {
        {{"decode", dir / "in.tga", dir / "out.png"}, 24, ""},
        {{"encode", dir / "in.tga", dir / "out.tga"}, 48, ""},
        {{"check", dir / "in.tga"}, 12, ""},
        {{"decode", dir / "in.tga", dir / "out.png"}, 24 + input.size(), "ZUNTGA_INPUT_ACCESS=whole"},
    };
    for (const Case& c : cases) {
        for (uint64_t limit : {c.need, c.need - 1}) {
            std::vector<std::string> args = {"--max-memory", std::to_string(limit)};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Result r =
                clitest::zuntga(args, c.env.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.env});
            const std::string what = c.args[0] + " under " + std::to_string(limit) + " " + c.env;
            if (limit == c.need) {
                EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            } else {
                EXPECT_EQ(r.status, 2) << what;
                EXPECT_NE(r.err.find("needs " + std::to_string(c.need) + " bytes"), std::string::npos)
                    << what << ": " << r.err;
            }
        }
    }
}

TEST(CliMemory, AFullDiskIsNoSpaceLeftOnDevice) {
    // A file system too small for the output: a tmpfs of 64 KiB, where the caller may mount
    // one (root in CI).
    TempDir dir;
    struct Mounted {
        std::string path;
        bool ok = false;
        explicit Mounted(const std::string& p) : path(p) {
            ok = ::mkdir(path.c_str(), 0755) == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
        }
        ~Mounted() {
            if (ok) ::umount(path.c_str());
        }
    } mounted(dir / "full");
    if (!mounted.ok) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string full = mounted.path;
    TgaFields f;
    f.width = 256;
    f.height = 256;
    std::vector<uint8_t> noise(256 * 256 * 3);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    clitest::writeFile(dir / "big.tga", zuntest::makeTga(f, {}, noise));
    Result r = clitest::zuntga({"decode", dir / "big.tga", full + "/out.ppm"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::listDirectory(full), std::vector<std::string>{});
    r = clitest::zuntga({"convert", "--to", "pam", "-o", full, dir / "big.tga"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::listDirectory(full), std::vector<std::string>{});

    // Standard output on the file system once it is full.
    clitest::writeFile(full + "/filler", std::vector<uint8_t>(256 * 1024, 1));
    clitest::writeFile(dir / "in.tga", smallImage());
    clitest::RunOptions toFull;
    toFull.stdoutPath = full + "/stdout.ppm";
    r = clitest::zuntgaWith(toFull, {"decode", dir / "in.tga", "-", "--to", "ppm"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

}  // namespace
