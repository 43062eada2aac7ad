// Every kernel variant this build carries and this CPU runs, against the plain
// reference loops: the same bytes for every row, on random and run-heavy content, at
// every width up to 300, around the block sizes and at the writer's limits. Sources
// and destinations are sized exactly and touch an inaccessible page at one end, so a
// loop that reads or writes one byte past its row (or before it) faults in any build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/guarded_bytes.h"
#include "tests/support/kernel_sets.h"
#include "tga/kernels/row_kernels.h"

namespace {

using zuntest::GuardedBytes;
using zuntga::RowKernels;

const RowKernels& plain() { return *zuntga::kernelTable(zuntga::kSetPlain); }

constexpr GuardedBytes::Edge kEdges[] = {GuardedBytes::Edge::End, GuardedBytes::Edge::Start};
const char* edgeName(GuardedBytes::Edge e) { return e == GuardedBytes::Edge::End ? "ending at" : "starting after"; }

// Every width to 300, around the block sizes, and the widest row the writer takes.
std::vector<uint32_t> widths() {
    std::vector<uint32_t> w;
    for (uint32_t i = 1; i <= 300; ++i) w.push_back(i);
    for (uint32_t i : {383u, 384u, 385u, 1000u, 4095u, 4096u, 4097u, 60000u}) w.push_back(i);
    return w;
}

// The encoders also past 65536 pixels, where the fast ones hand the row to the plain one.
std::vector<uint32_t> encoderWidths() {
    std::vector<uint32_t> w = widths();
    for (uint32_t i : {65535u, 65536u, 65537u, 70000u}) w.push_back(i);
    return w;
}

// Random pixels: from the whole byte range, from a two-value alphabet (short runs
// everywhere), or as runs of random length around the 128-pixel packet limit.
std::vector<uint8_t> makeRow(std::mt19937& rng, uint32_t pixels, uint32_t pixelBytes, int kind) {
    std::vector<uint8_t> row(size_t(pixels) * pixelBytes);
    std::uniform_int_distribution<int> byte(0, 255);
    if (kind == 0) {
        for (uint8_t& b : row) b = static_cast<uint8_t>(byte(rng));
        return row;
    }
    const uint32_t runLengths[] = {1, 2, 3, 127, 128, 129, 130, 255, 256, 257};
    std::vector<uint8_t> pixel(pixelBytes);
    for (uint32_t p = 0; p < pixels;) {
        uint32_t n = kind == 1 ? 1 + rng() % 3 : runLengths[rng() % 10];
        // Pixels that differ in one byte only, so every byte of the comparison counts.
        for (auto& b : pixel) b = static_cast<uint8_t>(kind == 1 ? rng() % 2 : 0x41);
        pixel[rng() % pixelBytes] = static_cast<uint8_t>(byte(rng));
        for (; n != 0 && p < pixels; --n, ++p)
            for (uint32_t k = 0; k < pixelBytes; ++k) row[size_t(p) * pixelBytes + k] = pixel[k];
    }
    return row;
}

TEST(FastVsPlain, RleEncodersGiveThePlainPackets) {
    std::mt19937 rng(8);
    const std::vector<const RowKernels*> sets = zuntest::fastKernelSets();
    if (sets.empty()) GTEST_SKIP() << "this build carries only the plain loops, or this CPU runs no other set";
    for (uint32_t pixelBytes = 1; pixelBytes <= 4; ++pixelBytes) {
        const zuntga::EncodeRleFn reference = zuntga::encodeRleFor(&plain(), pixelBytes);
        for (uint32_t w : encoderWidths()) {
            for (int kind = 0; kind < 3; ++kind) {
                const std::vector<uint8_t> row = makeRow(rng, w, pixelBytes, kind);
                const size_t room = size_t(w) * (pixelBytes + 1);
                for (GuardedBytes::Edge edge : kEdges) {
                    const GuardedBytes src(row, edge);
                    GuardedBytes expected(room, 0xAA, edge);
                    const uint32_t n = reference(expected.data(), src.data(), w);
                    ASSERT_LE(n, room);
                    for (const RowKernels* k : sets) {
                        GuardedBytes got(room, 0x55, edge);
                        ASSERT_EQ(zuntga::encodeRleFor(k, pixelBytes)(got.data(), src.data(), w), n)
                            << k->name << ", " << pixelBytes << " bytes, width " << w << ", kind " << kind;
                        // Only the bytes the encoder returns are its output; a fast one may
                        // leave scratch past them, inside the room.
                        ASSERT_EQ(std::memcmp(got.data(), expected.data(), n), 0)
                            << k->name << ", " << pixelBytes << " bytes, width " << w << ", kind " << kind << ", "
                            << edgeName(edge) << " a guard page";
                    }
                }
            }
        }
    }
}

TEST(FastVsPlain, RowConversionsGiveThePlainBytes) {
    struct Conversion {
        zuntga::RowConvertFn RowKernels::*slot;
        uint32_t in, out;
        const char* name;
    };
    const Conversion conversions[] = {{&RowKernels::packRow16, 3, 2, "pack 16"},
                                      {&RowKernels::expandRow32, 3, 4, "expand 32"},
                                      {&RowKernels::widen16Row, 2, 3, "widen 16"},
                                      {&RowKernels::dropFourthByteRow, 4, 3, "drop fourth byte"}};
    std::mt19937 rng(16);
    const std::vector<const RowKernels*> sets = zuntest::fastKernelSets();
    if (sets.empty()) GTEST_SKIP() << "this build carries only the plain loops, or this CPU runs no other set";
    for (const Conversion& c : conversions) {
        for (uint32_t w : widths()) {
            const std::vector<uint8_t> row = makeRow(rng, w, c.in, 0);
            for (GuardedBytes::Edge edge : kEdges) {
                const GuardedBytes src(row, edge);
                GuardedBytes expected(size_t(w) * c.out, 0xAA, edge);
                (plain().*c.slot)(expected.data(), src.data(), w);
                for (const RowKernels* k : sets) {
                    GuardedBytes got(size_t(w) * c.out, 0x55, edge);
                    (k->*c.slot)(got.data(), src.data(), w);
                    ASSERT_EQ(got.bytes(), expected.bytes())
                        << k->name << ", " << c.name << ", width " << w << ", " << edgeName(edge) << " a guard page";
                }
            }
        }
    }
}

TEST(FastVsPlain, RepeatFillGivesThePlainBytes) {
    const std::vector<uint8_t> pixelBytes = {0x11, 0x22, 0x33, 0x44};
    const std::vector<const RowKernels*> sets = zuntest::fastKernelSets();
    if (sets.empty()) GTEST_SKIP() << "this build carries only the plain loops, or this CPU runs no other set";
    std::vector<uint32_t> counts;
    for (uint32_t copies = 0; copies <= 300; ++copies) counts.push_back(copies);
    for (uint32_t copies : {1000u, 4096u, 4097u, 60000u}) counts.push_back(copies);
    for (uint32_t s = 1; s <= 4; ++s) {
        // The pixel itself is exactly s bytes against a guard page: only those are read.
        const GuardedBytes pixel(std::vector<uint8_t>(pixelBytes.begin(), pixelBytes.begin() + s));
        for (uint32_t copies : counts) {
            for (GuardedBytes::Edge edge : kEdges) {
                GuardedBytes expected(size_t(copies) * s, 0xAA, edge);
                plain().fillRepeat(expected.data(), pixel.data(), s, copies);
                for (const RowKernels* k : sets) {
                    GuardedBytes got(size_t(copies) * s, 0x55, edge);
                    k->fillRepeat(got.data(), pixel.data(), s, copies);
                    ASSERT_EQ(got.bytes(), expected.bytes()) << k->name << ", " << s << " bytes, " << copies
                                                             << " copies, " << edgeName(edge) << " a guard page";
                }
            }
        }
    }
}

}  // namespace
