// The probe that decides whether a reading instance is created.
#include <gtest/gtest.h>

#include "plugin/instance.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::TgaFields;

// One header and the expected verdict. The rle value is compared only when the header is accepted,
// so refused cases just carry 0.
struct ProbeCase {
    const char* what;
    uint8_t imageType;
    uint8_t depth;
    uint16_t first;
    bool accepted;
    uint32_t rle;
};

// GoogleTest finds this function by name and prints the case's label instead of its raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.what; }

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, AcceptsOrRefuses) {
    const ProbeCase c = GetParam();
    TgaFields f;
    f.imageType = c.imageType;
    f.pixelDepth = c.depth;
    f.colorMapFirst = c.first;
    MemoryStream stream(zuntest::makeTga(f, {}, std::vector<uint8_t>(8, 0)));
    const int32_t before = zuntest::liveBlocks();
    {
        zunhost::PluginInstance r = zuntest::openReader(stream);
        EXPECT_EQ(static_cast<bool>(r), c.accepted);
        if (r) {
            // The cast relies on the instance pointer being the start of the module's own
            // TgaInstance record.
            EXPECT_EQ(reinterpret_cast<const zuntga::TgaInstance*>(r.get())->rleEnabled, c.rle);
        }
    }
    EXPECT_EQ(zuntest::liveBlocks(), before);
}

// Types 1 to 3 and 9 to 11 pass, with rle set for the upper three. The limit of 255 on the first
// colour map index holds for true-colour files too, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Headers, ProbeTable,
    ::testing::Values(ProbeCase{"rle truecolor", 10, 24, 0, true, 1}, ProbeCase{"truecolor", 2, 24, 0, true, 0},
                      ProbeCase{"colormapped", 1, 8, 0, true, 0}, ProbeCase{"gray", 3, 8, 0, true, 0},
                      ProbeCase{"rle colormapped", 9, 8, 0, true, 1}, ProbeCase{"rle gray", 11, 8, 0, true, 1},
                      ProbeCase{"type 0", 0, 24, 0, false, 0}, ProbeCase{"type 4", 4, 24, 0, false, 0},
                      ProbeCase{"type 8", 8, 24, 0, false, 0}, ProbeCase{"type 12", 12, 24, 0, false, 0},
                      ProbeCase{"type 255", 255, 24, 0, false, 0}, ProbeCase{"depth 15", 2, 15, 0, true, 0},
                      ProbeCase{"depth 16", 2, 16, 0, true, 0}, ProbeCase{"depth 32", 10, 32, 0, true, 1},
                      ProbeCase{"depth 0", 2, 0, 0, false, 0}, ProbeCase{"depth 1", 2, 1, 0, false, 0},
                      ProbeCase{"depth 12", 2, 12, 0, false, 0}, ProbeCase{"depth 48", 2, 48, 0, false, 0},
                      ProbeCase{"first 255", 1, 8, 255, true, 0}, ProbeCase{"first 256", 1, 8, 256, false, 0},
                      ProbeCase{"first 65535", 2, 24, 65535, false, 0}),
    [](const ::testing::TestParamInfo<ProbeCase>& param) {
        // GoogleTest allows only letters, digits and underscores here, so "rle truecolor" becomes
        // "rle_truecolor".
        std::string n = param.param.what;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// The probe needs 18 header bytes plus the stated ID length: with an ID of 5, a stream of 18 bytes
// is refused and one of 23 is accepted.
TEST(Probe, StreamMustReachPastTheImageId) {
    TgaFields f;
    MemoryStream exact(zuntest::tgaHeaderBytes(f));  // 18 bytes, no ID: reaches position 18
    EXPECT_TRUE(zuntest::openReader(exact));
    f.idLength = 5;
    MemoryStream shortId(zuntest::tgaHeaderBytes(f));  // cannot reach 23
    EXPECT_FALSE(zuntest::openReader(shortId));
    std::vector<uint8_t> withId = zuntest::tgaHeaderBytes(f);
    withId.resize(23, 'x');
    MemoryStream fullId(withId);
    EXPECT_TRUE(zuntest::openReader(fullId));
}

// The colour map fields hold absurd values and the stream ends after the header, yet the probe
// accepts it. Such a file has to be dealt with when the header is read.
TEST(Probe, ColorMapFieldsAreNotExamined) {
    TgaFields f;
    f.imageType = 1;
    f.pixelDepth = 8;
    f.colorMapType = 0;
    f.colorMapLength = 60000;
    f.colorMapEntryBits = 255;
    MemoryStream stream(zuntest::tgaHeaderBytes(f));
    EXPECT_TRUE(zuntest::openReader(stream));
}

TEST(Probe, ShortAndEmptyStreamsAndFailingSeeks) {
    MemoryStream empty;
    EXPECT_FALSE(zuntest::openReader(empty));
    std::vector<uint8_t> partial = zuntest::tgaHeaderBytes(TgaFields{});
    partial.resize(10);
    MemoryStream truncated(partial);
    EXPECT_FALSE(zuntest::openReader(truncated));
    // The file itself is complete, so a refusal can come only from the failing seeks.
    MemoryStream failing(zuntest::makeTga(TgaFields{}, {}, {1, 2, 3}));
    failing.setFailSeeks(true);
    EXPECT_FALSE(zuntest::openReader(failing));
}

TEST(Probe, RecordsBasePositionFromTheStream) {
    MemoryStream stream(zuntest::makeTga(TgaFields{}, {}, {1, 2, 3}));
    zunhost::PluginInstance r = zuntest::openReader(stream);
    ASSERT_TRUE(r);
    EXPECT_EQ(reinterpret_cast<const zuntga::TgaInstance*>(r.get())->basePosition, 0);
    // With no image ID, the probe leaves the stream just behind the 18-byte header.
    EXPECT_EQ(stream.position(), 18u);
}

}  // namespace
