// Row writing through slot 14: 16-bit packing, 32-bit expansion, rows taken as
// they are, strides in both directions, RLE rows and the stream traffic, each with
// every kernel set this build carries and this CPU runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "plugin/instance.h"
#include "plugin/instance_kernels.h"
#include "tests/support/kernel_sets.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"
#include "tga/kernels/row_kernels.h"

namespace {

using zunhost::MemoryStream;
using zuntest::hexBytes;
using Bytes = std::vector<uint8_t>;
using zuntga::RowKernels;

constexpr size_t kHeaderBytes = 18;

// A writing instance past WriteHeader for an image of `width` pixels per row.
// bits: 8 (grey), or the file depth of an RGB image (16, 24, 32). The rows go
// through `kernels` (the table GetPlugStruct chose when null).
struct Writer {
    MemoryStream stream;
    zunhost::PluginInstance plug = zuntest::openWriter(stream);
    size_t bodyStart = 0;

    Writer(int32_t bits, int32_t width, int32_t height, bool rle, const RowKernels* kernels = nullptr) {
        zuntga::setInstanceKernels(plug.get(), kernels);
        SaveOptions options{0, bits, rle ? 1u : 0u};
        ImageDesc desc{};
        desc.colorType = bits == 8 ? ColorTypeGray : ColorTypeRgb;
        desc.bitsPerPixel = bits == 8 ? 8 : 24;
        desc.width = width;
        desc.height = height;
        desc.options = &options;
        WriteSetup setup{};
        EXPECT_EQ(plug.beginWrite(&desc, &setup), 1);
        EXPECT_EQ(plug.writeHeader(), 1);
        bodyStart = stream.bytes().size();
        EXPECT_EQ(bodyStart, kHeaderBytes);
    }
    Bytes body() const {
        return Bytes(stream.bytes().begin() + static_cast<std::ptrdiff_t>(bodyStart), stream.bytes().end());
    }
};

// The file's form of one host row, worked out independently of the module.
Bytes storedRow(int32_t bits, const uint8_t* row, int32_t width) {
    Bytes out;
    for (int32_t i = 0; i < width; ++i) {
        if (bits == 8) {
            out.push_back(row[i]);
            continue;
        }
        const uint8_t b = row[3 * i], g = row[3 * i + 1], r = row[3 * i + 2];
        if (bits == 16) {
            const unsigned word = (unsigned(r >> 3) << 10) | (unsigned(g >> 3) << 5) | unsigned(b >> 3);
            out.push_back(static_cast<uint8_t>(word));
            out.push_back(static_cast<uint8_t>(word >> 8));
        } else {
            out.insert(out.end(), {b, g, r});
            if (bits == 32) out.push_back(0xFF);
        }
    }
    return out;
}

Bytes encodedRow(int32_t bits, const Bytes& stored) {
    Bytes out(stored.size() * 2 + 8);
    const uint32_t pixelBytes = static_cast<uint32_t>(bits / 8);
    const uint32_t n = static_cast<uint32_t>(stored.size() / pixelBytes);
    uint32_t used = 0;
    switch (bits) {
        case 8: used = zuntga::EncodeRle8_C(out.data(), stored.data(), n); break;
        case 16: used = zuntga::EncodeRle16_C(out.data(), stored.data(), n); break;
        case 24: used = zuntga::EncodeRle24_C(out.data(), stored.data(), n); break;
        default: used = zuntga::EncodeRle32_C(out.data(), stored.data(), n); break;
    }
    out.resize(used);
    return out;
}

// A row's worked example, repeated so that the vector loops take it too: `times`
// copies of the host row give `times` copies of the stored row.
Bytes times(const char* hex, int n) {
    const Bytes one = hexBytes(hex);
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

TEST(WriteLines, PacksTo16Bits) {
    // (blue, green, red) per pixel; each channel keeps its top five bits.
    const char* host = "FF FF FF  FF 00 00  00 FF 00  00 00 FF  07 07 07  12 34 56";
    const char* file = "FF 7F 1F 00 E0 03 00 7C 00 00 C2 28";
    for (const RowKernels* k : zuntest::runnableKernelSets()) {
        for (int n : {1, 2, 3, 5, 11}) {
            const Bytes row = times(host, n);
            Writer w(16, 6 * n, 1, false, k);
            EXPECT_EQ(w.plug.writeLines(1, row.data(), static_cast<int32_t>(row.size())), 1);
            EXPECT_EQ(w.body(), times(file, n)) << k->name << ", " << 6 * n << " pixels";
        }
    }
}

TEST(WriteLines, ExpandsTo32BitsOpaque) {
    for (const RowKernels* k : zuntest::runnableKernelSets()) {
        for (int n : {1, 2, 3, 5, 11}) {
            const Bytes row = times("01 02 03 04 05 06", n);
            Writer w(32, 2 * n, 1, false, k);
            EXPECT_EQ(w.plug.writeLines(1, row.data(), static_cast<int32_t>(row.size())), 1);
            EXPECT_EQ(w.body(), times("01 02 03 FF 04 05 06 FF", n)) << k->name << ", " << 2 * n << " pixels";
        }
    }
}

// Rows are taken from their starts, one stride apart in either direction, and only
// a row's own bytes reach the file; each row is one stream write.
TEST(WriteLines, StridesAndRowSizes) {
    constexpr int32_t kWidth = 7;
    constexpr int32_t kRows = 4;
    constexpr int32_t kPitch = 40;  // more than a 24-bit row of 7 pixels (21 bytes)
    std::mt19937 rng(7);
    Bytes host(kPitch * kRows);
    for (uint8_t& b : host) b = static_cast<uint8_t>(rng());
    struct Expect {
        int32_t bits;
        size_t rowBytes;
    };
    for (const RowKernels* k : zuntest::runnableKernelSets()) {
        for (const Expect e : {Expect{8, 7}, Expect{16, 14}, Expect{24, 21}, Expect{32, 28}}) {
            for (bool rle : {false, true}) {
                for (int32_t direction : {1, -1}) {
                    Writer w(e.bits, kWidth, kRows, rle, k);
                    const uint8_t* first = direction > 0 ? host.data() : host.data() + kPitch * (kRows - 1);
                    EXPECT_EQ(w.plug.writeLines(kRows, first, direction * kPitch), kRows);
                    Bytes expected;
                    for (int32_t r = 0; r < kRows; ++r) {
                        const uint8_t* row = first + direction * kPitch * r;
                        const Bytes stored = storedRow(e.bits, row, kWidth);
                        ASSERT_EQ(stored.size(), e.rowBytes);
                        const Bytes file = rle ? encodedRow(e.bits, stored) : stored;
                        // Grown and then copied into: GCC 12 at -O3 takes an insert at the end
                        // here for a free of a pointer past its block (-Wfree-nonheap-object).
                        const size_t at = expected.size();
                        expected.resize(at + file.size());
                        std::copy(file.begin(), file.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
                    }
                    EXPECT_EQ(w.body(), expected)
                        << k->name << ", " << e.bits << (rle ? " RLE" : "") << " stride " << direction * kPitch;
                    EXPECT_EQ(w.stream.writeCalls(), 1u + kRows);
                }
            }
        }
    }
}

// With RLE every row is encoded by itself, so the file is the same whatever bands
// the rows come in, and nothing is obtained per row or per call.
TEST(WriteLines, RleRowsAndBands) {
    constexpr int32_t kWidth = 300;
    constexpr int32_t kRows = 6;
    std::mt19937 rng(99);
    for (int32_t bits : {8, 16, 24, 32}) {
        const int32_t hostPixel = bits == 8 ? 1 : 3;
        const int32_t pitch = kWidth * hostPixel;
        // Runs of up to 200 pixels over a few colours, so packets end exactly at
        // row ends and runs cross row boundaries in the host's memory.
        Bytes host;
        while (host.size() < static_cast<size_t>(pitch * kRows)) {
            uint8_t pixel[3] = {static_cast<uint8_t>(rng() % 3 * 70), 0x10, static_cast<uint8_t>(rng() % 2)};
            for (uint32_t k = 1 + rng() % 200; k > 0; --k) host.insert(host.end(), pixel, pixel + hostPixel);
        }
        host.resize(pitch * kRows);

        Bytes expected;
        for (int32_t r = 0; r < kRows; ++r) {
            const Bytes file = encodedRow(bits, storedRow(bits, host.data() + r * pitch, kWidth));
            expected.insert(expected.end(), file.begin(), file.end());
        }
        for (const RowKernels* k : zuntest::runnableKernelSets()) {
            for (const std::vector<uint32_t>& bands :
                 {std::vector<uint32_t>{6}, {1, 1, 1, 1, 1, 1}, {3, 2, 1}, {0, 4, 0, 2}}) {
                Writer w(bits, kWidth, kRows, true, k);
                const int32_t blocks = zuntest::liveBlocks();
                const int64_t bytes = zunHeapLiveBytes();
                zunHeapResetPeak();
                uint32_t done = 0;
                for (uint32_t band : bands) {
                    EXPECT_EQ(w.plug.writeLines(band, host.data() + done * pitch, pitch), static_cast<int32_t>(band));
                    done += band;
                }
                EXPECT_EQ(w.body(), expected) << k->name << ", " << bits;
                EXPECT_EQ(w.stream.writeCalls(), 1u + kRows);
                EXPECT_EQ(zuntest::liveBlocks(), blocks);
                EXPECT_EQ(zunHeapPeakBytes(), bytes);
            }
        }
    }
}

TEST(WriteLines, ZeroRowsWriteNothing) {
    Writer w(24, 3, 1, true);
    const uint8_t row[9] = {};
    EXPECT_EQ(w.plug.writeLines(0, row, 9), 0);
    EXPECT_EQ(w.stream.writeCalls(), 1u);
}

TEST(WriteLines, NeedsTheBuffersOfWriteHeader) {
    MemoryStream stream;
    zunhost::PluginInstance plug = zuntest::openWriter(stream);
    const uint8_t row[9] = {};
    EXPECT_EQ(plug.writeLines(1, row, 9), 0);
    SaveOptions options{0, 24, 1};
    ImageDesc desc{};
    desc.bitsPerPixel = 24;
    desc.width = 3;
    desc.height = 1;
    desc.options = &options;
    WriteSetup setup{};
    ASSERT_EQ(plug.beginWrite(&desc, &setup), 1);
    EXPECT_EQ(plug.writeLines(1, row, 9), 0);
    EXPECT_EQ(stream.writeCalls(), 0u);
}

}  // namespace
