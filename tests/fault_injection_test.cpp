// Allocation failures at every point: each read and write path is run once per
// allocation (and once per lock) it makes, with that one failing, and must give the
// documented result, touch no host memory it was not given, and leave no block behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::module;
using zuntest::TgaFields;

// Arms the stand-in to fail the allocation (or lock) after `n` successful ones, and
// disarms it when the scope ends, whether the failure was used or not.
class FailPoint {
public:
    // A count of 0 fails the very next call, and -1 means no failure at all, which is how the
    // clean runs pass through this same class. The kind is kept in lock_ so that the destructor
    // disarms the counter that was armed.
    FailPoint(bool lock, int32_t n) : lock_(lock) { lock_ ? zunHeapLockFailAfter(n) : zunHeapFailAfter(n); }
    ~FailPoint() { lock_ ? zunHeapLockFailAfter(-1) : zunHeapFailAfter(-1); }
    FailPoint(const FailPoint&) = delete;
    FailPoint& operator=(const FailPoint&) = delete;

private:
    bool lock_;
};

// Fill for the row buffer before a read. A row that was never delivered still holds this byte
// throughout, so a stray write shows.
constexpr uint8_t kFill = 0xA5;

// One TGA file with the size of the rows it should give. The sizes describe what the host
// receives, not what the file stores: a 15-bit pixel takes two bytes in the file and three in the
// host's row.
struct ReadCase {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t rowBytes;  // delivered
    uint32_t rows;
};

// Covers each stored form, with and without run-length packets. All images are 3 by 2, so every
// pixel list must add up to six pixels.
std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases;
    // `delivered` is bytes per pixel in the host's row. It can differ from the depth: 32-bit
    // pixels give 3 with descriptor 0, but 4 when the descriptor declares 8 alpha bits.
    auto add = [&](const char* name, uint8_t type, uint8_t depth, uint8_t descriptor, uint32_t delivered,
                   std::vector<uint8_t> map, uint16_t mapLength, uint8_t mapBits, std::vector<uint8_t> pixels) {
        TgaFields f;
        f.imageType = type;
        f.pixelDepth = depth;
        f.descriptor = descriptor;
        f.width = 3;
        f.height = 2;
        f.colorMapType = mapLength != 0 ? 1 : 0;
        f.colorMapLength = mapLength;
        f.colorMapEntryBits = mapBits;
        cases.push_back({name, zuntest::makeTga(f, map, pixels), 3 * delivered, 2});
    };
    const std::vector<uint8_t> map = zuntest::hexBytes("10 20 30 40 50 60 70 80 90");
    add("palette", 1, 8, 0, 1, map, 3, 24, zuntest::hexBytes("00 01 02 02 01 00"));
    // 0x84 repeats index 1 for five pixels, then 0x00 introduces one raw pixel, index 2. With rows
    // of three pixels the repeat runs over the row boundary, so the reader has to carry a packet
    // from one row to the next.
    add("palette_rle", 9, 8, 0, 1, map, 3, 24, zuntest::hexBytes("84 01 00 02"));
    add("grey", 3, 8, 0, 1, {}, 0, 0, zuntest::hexBytes("01 02 03 04 05 06"));
    add("grey_rle", 11, 8, 0, 1, {}, 0, 0, zuntest::hexBytes("02 01 02 03 82 04"));
    add("rgb15", 2, 15, 0, 3, {}, 0, 0, std::vector<uint8_t>(12, 0x5B));
    add("rgb16_rle", 10, 16, 0, 3, {}, 0, 0, zuntest::hexBytes("85 1F 7C"));
    add("rgb24", 2, 24, 0x20, 3, {}, 0, 0, std::vector<uint8_t>(18, 0x33));
    // 0x81 repeats one colour twice, then 0x03 starts four raw pixels (12 bytes). The raw packet
    // starts on the last pixel of the first row and fills the second, so here a raw packet crosses
    // rows.
    add("rgb24_rle", 10, 24, 0, 3, {}, 0, 0, zuntest::hexBytes("81 01 02 03 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    add("rgb32", 2, 32, 0, 3, {}, 0, 0, std::vector<uint8_t>(24, 0x44));
    add("rgb32_alpha_rle", 10, 32, 8, 4, {}, 0, 0, zuntest::hexBytes("85 01 02 03 04"));
    return cases;
}

struct ReadOutcome {
    bool created = false;
    int32_t header = -1;
    int32_t lines = -1;
    std::vector<uint8_t> rows;
};

// Runs a whole read, from creation to Close, with one failure armed. The calls go on after
// ReadHeader fails, because the test must also see that ReadLines then delivers nothing and that
// Close still frees the instance.
ReadOutcome readWith(const ReadCase& c, bool lock, int32_t failAfter) {
    MemoryStream stream(c.file);
    ReadOutcome out;
    out.rows.assign(static_cast<size_t>(c.rowBytes) * c.rows, kFill);
    // Armed only after the stream and the row buffer are set up, and held until return, so Close
    // also runs under it.
    FailPoint fail(lock, failAfter);
    PlugStruct* p = module().getPlugStruct()(stream.host(), ZunModeRead, ZunTgaFormatId);
    out.created = p != nullptr;
    if (p == nullptr) return out;
    HeaderInfo h;
    std::memset(&h, 0, sizeof h);
    h.size = sizeof h;
    out.header = p->ReadHeader(p, &h);
    ImageInfo info;
    // Expected to succeed even when ReadHeader has just failed, so image information must not
    // depend on the line buffer.
    EXPECT_EQ(p->GetImageInfo(p, &info), 1);
    uint8_t* first = out.rows.data();
    // The stride is positive whatever the file's orientation, so bottom-up images land upside
    // down. That does no harm, since rows are only compared with those of another run made the
    // same way.
    out.lines = p->ReadLines(p, c.rows, &first, static_cast<int32_t>(c.rowBytes));
    p->Close(p);
    return out;
}

// Moves the failure one call later each time until a run no longer meets it. That run must match
// the clean one, which proves that every earlier point was tried.
TEST(FaultInjection, EveryReadAllocationAndLock) {
    for (const ReadCase& c : readCases()) {
        const ReadOutcome clean = readWith(c, false, -1);
        ASSERT_TRUE(clean.created) << c.name;
        ASSERT_EQ(clean.header, 1) << c.name;
        ASSERT_EQ(clean.lines, static_cast<int32_t>(c.rows)) << c.name;
        for (bool lock : {false, true}) {
            int32_t points = 0;
            // Eight is only a ceiling that keeps the loop finite. A correct module leaves at n =
            // 2, after failing at 0 and 1.
            for (int32_t n = 0; n < 8; ++n) {
                // Counted before each run and compared after it, so a leaked block is blamed on
                // the exact failure point that caused it.
                const int32_t before = zuntest::liveBlocks();
                const ReadOutcome got = readWith(c, lock, n);
                const std::string at = std::string(c.name) + (lock ? " lock " : " allocation ") + std::to_string(n);
                EXPECT_EQ(zuntest::liveBlocks(), before) << at;
                if (!got.created) {
                    // The instance itself: no instance, nothing read.
                    EXPECT_EQ(n, 0) << at;
                    ++points;
                } else if (got.header == 0) {
                    // The line buffer: ReadHeader says so and no row is delivered.
                    EXPECT_EQ(n, 1) << at;
                    EXPECT_EQ(got.lines, 0) << at;
                    EXPECT_EQ(got.rows, std::vector<uint8_t>(got.rows.size(), kFill)) << at;
                    ++points;
                } else {
                    // The failure lay beyond the last call of its kind, so nothing may differ from
                    // the clean run.
                    EXPECT_EQ(got.header, 1) << at;
                    EXPECT_EQ(got.lines, clean.lines) << at;
                    EXPECT_EQ(got.rows, clean.rows) << at;
                    break;
                }
            }
            // Catches a changed number of allocations or locks. With one more, n = 2 would fail
            // too and the count would be 3; with one fewer it would be 1.
            EXPECT_EQ(points, 2) << c.name << (lock ? " locks" : " allocations");
        }
    }
}

// `bits` is the host's pixel size and `requested` the depth asked of the file, so rgb16 hands over
// 24-bit rows and asks for 16-bit output.
struct WriteCase {
    const char* name;
    int32_t bits;
    uint32_t hasPalette;
    int32_t requested;
    bool rle;
};

struct WriteOutcome {
    bool created = false;
    int32_t begin = -1;
    int32_t header = -1;
    int32_t lines = -1;
    std::vector<uint8_t> file;
};

// The write counterpart of readWith: it carries on to WriteLines and Close after a failed
// WriteHeader, so the test can check that no row is accepted and no byte written.
WriteOutcome writeWith(const WriteCase& c, bool lock, int32_t failAfter) {
    constexpr int32_t kWidth = 5;
    constexpr int32_t kHeight = 3;
    SaveOptions options{0, c.requested, c.rle ? 1u : 0u};
    ImageDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.colorType = c.bits == 24 ? ColorTypeRgb : (c.hasPalette != 0 ? ColorTypePalette : ColorTypeGray);
    desc.bitsPerPixel = c.bits;
    desc.hasPalette = c.hasPalette;
    desc.paletteCount = c.hasPalette != 0 ? 4 : 0;
    for (size_t i = 0; i < sizeof desc.palette; ++i) desc.palette[i] = static_cast<uint8_t>(i * 3);
    desc.width = kWidth;
    desc.height = kHeight;
    desc.options = &options;
    const size_t rowBytes = static_cast<size_t>(kWidth) * (c.bits / 8);
    std::vector<uint8_t> pixels(rowBytes * kHeight);
    // The first six bytes are equal and the rest change at each step (42, 49, 56 and so on). That
    // gives RLE a run to pack, five pixels of the first row at 8 bits or two pixels at 24, and
    // then pixels that do not repeat.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i < 6 ? 1 : i * 7);

    MemoryStream stream;
    WriteOutcome out;
    {
        FailPoint fail(lock, failAfter);
        PlugStruct* p = module().getPlugStruct()(stream.host(), ZunModeWrite, ZunTgaFormatId);
        out.created = p != nullptr;
        if (p == nullptr) return out;
        WriteSetup setup;
        out.begin = p->BeginWrite(p, &desc, &setup);
        out.header = p->WriteHeader(p);
        uint8_t* first = pixels.data();
        out.lines = p->WriteLines(p, kHeight, &first, static_cast<int32_t>(rowBytes));
        p->Close(p);
    }
    // Taken after Close, so the comparison covers the complete file, including anything written on
    // closing.
    out.file = stream.bytes();
    return out;
}

// Same walk as for reading, but the number of failure points depends on RLE, and the files are
// compared byte for byte.
TEST(FaultInjection, EveryWriteAllocationAndLock) {
    const WriteCase cases[] = {
        {"palette", 8, 1, 24, false},   {"palette_rle", 8, 1, 24, true}, {"grey", 8, 0, 24, false},
        {"grey_rle", 8, 0, 24, true},   {"rgb16", 24, 0, 16, false},     {"rgb16_rle", 24, 0, 16, true},
        {"rgb24", 24, 0, 24, false},    {"rgb24_rle", 24, 0, 24, true},  {"rgb32", 24, 0, 32, false},
        {"rgb32_rle", 24, 0, 32, true},
    };
    for (const WriteCase& c : cases) {
        const WriteOutcome clean = writeWith(c, false, -1);
        ASSERT_TRUE(clean.created) << c.name;
        ASSERT_EQ(clean.header, 1) << c.name;
        ASSERT_EQ(clean.lines, 3) << c.name;
        ASSERT_FALSE(clean.file.empty()) << c.name;
        // The instance, then the encoded-row buffer when RLE is on, then the scratch row.
        const int32_t expected = 1 + (c.rle ? 2 : 1);
        for (bool lock : {false, true}) {
            int32_t points = 0;
            for (int32_t n = 0; n < 8; ++n) {
                const int32_t before = zuntest::liveBlocks();
                const WriteOutcome got = writeWith(c, lock, n);
                const std::string at = std::string(c.name) + (lock ? " lock " : " allocation ") + std::to_string(n);
                EXPECT_EQ(zuntest::liveBlocks(), before) << at;
                if (!got.created) {
                    EXPECT_EQ(n, 0) << at;
                    ++points;
                } else if (got.header == 0) {
                    // A row buffer: WriteHeader says so, and nothing reaches the stream.
                    EXPECT_GE(n, 1) << at;
                    // BeginWrite has already succeeded by then, which places the row buffers'
                    // allocation in WriteHeader.
                    EXPECT_EQ(got.begin, 1) << at;
                    EXPECT_EQ(got.lines, 0) << at;
                    // Requires the buffers to be obtained before the file header is written;
                    // otherwise a failure would leave a header without pixels in the stream.
                    EXPECT_TRUE(got.file.empty()) << at;
                    ++points;
                } else {
                    EXPECT_EQ(got.lines, 3) << at;
                    EXPECT_EQ(got.file, clean.file) << at;
                    break;
                }
            }
            // Without RLE the failures are at n = 0 and 1, and n = 2 is clean; with RLE they are
            // at 0, 1 and 2, and n = 3 is clean.
            EXPECT_EQ(points, expected) << c.name << (lock ? " locks" : " allocations");
        }
    }
}

}  // namespace
