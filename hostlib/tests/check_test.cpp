// What check reports, from the host library's findings: the attribute bits a file declares as
// each stored depth can hold them, and the RLE packet walk across the edge of its read window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostlib/tests/support/in_memory.h"
#include "tests/support/small_forms.h"
#include "tests/support/tga_builder.h"
#include "zunhost/check_findings.h"
#include "zunhost/rle_packets.h"

namespace {

// The descriptorBits findings of a 2 x 1 file of `depth` that declares `attributeBits`.
std::vector<std::string> attributeFindings(uint8_t type, uint8_t depth, uint8_t attributeBits) {
    zuntest::TgaFields f = zuntest::fields(type, depth, 2, 1);
    f.descriptor = attributeBits;
    std::vector<uint8_t> map;
    if (type == 1) {
        f.colorMapType = 1;
        f.colorMapLength = 2;
        f.colorMapEntryBits = 24;
        map.assign(6, 0x33);
    }
    const uint32_t bytes = depth == 15 ? 2 : depth / 8;
    const zunhost::DecodedTga d = hosttest::decodeBytes(zuntest::makeTga(f, map, std::vector<uint8_t>(2 * bytes, 1)));
    std::vector<std::string> out;
    for (const zunhost::Finding& finding : zunhost::findingsOf(d))
        if (finding.kind == "descriptorBits") out.push_back(finding.message);
    return out;
}

TEST(HostCheck, AttributeBitsAreSaidAsEachStoredDepthHoldsThem) {
    struct Case {
        const char* what;
        uint8_t type, depth, attributeBits;
        const char* says;  // in the one finding; null: none
        const char* never = nullptr;
    };
    const std::vector<Case> cases = {
        {"grey, none declared", 3, 8, 0, nullptr},
        {"grey", 3, 8, 1, "declares 1 attribute bit at 8 bits per pixel, which the module ignores"},
        {"palette", 1, 8, 2, "declares 2 attribute bits at 8 bits per pixel, which the module ignores"},
        // 15-bit pixels have no bit left for alpha: there is no alpha bit to ignore.
        {"15-bit", 2, 15, 1, "declares 1 attribute bit at 15 bits per pixel, which the module ignores", "alpha"},
        {"15-bit, none declared", 2, 15, 0, nullptr},
        {"16-bit", 2, 16, 1, "alpha in bit 15 of each pixel"},
        {"16-bit, none declared", 2, 16, 0, nullptr},
        {"24-bit", 2, 24, 1, "declares 1 attribute bit at 24 bits per pixel, which the module ignores"},
        {"32-bit with 8 bits of alpha", 2, 32, 8, nullptr},
        {"32-bit, none declared", 2, 32, 0, "32-bit pixels that declare no attribute bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> found = attributeFindings(c.type, c.depth, c.attributeBits);
        if (c.says == nullptr) {
            EXPECT_TRUE(found.empty()) << found.front();
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NE(found[0].find(c.says), std::string::npos) << found[0];
        if (c.never != nullptr) {
            EXPECT_EQ(found[0].find(c.never), std::string::npos) << found[0];
        }
    }
}

// Packet headers are read through a window of 64 KiB: a header at exactly its end is read from
// the next window, and the walk still counts every packet.
TEST(HostCheck, TheRlePacketWalkAcrossItsReadWindow) {
    constexpr uint64_t kWindow = uint64_t{1} << 16;
    const uint64_t start = 18;
    std::vector<uint8_t> data(start, 0);
    uint64_t pixels = 0;
    // 508 raw packets of 128 grey pixels (129 bytes each) and two repeat packets of one pixel
    // (2 bytes each): 65536 bytes, so that the next header lies at start + 64 KiB.
    for (int i = 0; i < 508; ++i) {
        data.push_back(0x7F);
        data.insert(data.end(), 128, static_cast<uint8_t>(i));
        pixels += 128;
    }
    for (int i = 0; i < 2; ++i) data.insert(data.end(), {0x80, 0x11});
    pixels += 2;
    ASSERT_EQ(data.size(), start + kWindow);
    // At the window's edge: a repeat packet of 6 pixels, then a raw one of 3.
    data.insert(data.end(), {0x85, 0x22, 0x02, 1, 2, 3});
    pixels += 9;
    const zunhost::ByteReader read = [&data](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
        if (offset >= data.size()) return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, data.size() - offset));
        std::memcpy(buffer, data.data() + offset, n);
        return n;
    };
    zunhost::RleWalk walk = zunhost::walkRlePackets(read, start, data.size(), pixels, 1);
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.pixelsPast, 0u);
    EXPECT_EQ(walk.end, data.size());
    // Two pixels fewer declared: the last packet runs 2 past the image's end.
    walk = zunhost::walkRlePackets(read, start, data.size(), pixels - 2, 1);
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.pixelsPast, 2u);
    EXPECT_EQ(walk.end, data.size());
    // Four fewer: the packet at the edge is the last, and runs 1 past.
    walk = zunhost::walkRlePackets(read, start, data.size(), pixels - 4, 1);
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.pixelsPast, 1u);
    EXPECT_EQ(walk.end, start + kWindow + 2);
    // One more: the packets end before the image does.
    walk = zunhost::walkRlePackets(read, start, data.size(), pixels + 1, 1);
    EXPECT_FALSE(walk.complete);
}

}  // namespace
