// Every kernel variant this build carries and this CPU runs, against the plain
// reference loops: the same bytes for every row, on random and run-heavy content and
// at every width around the block sizes. Buffers are sized exactly, so a sanitizer
// build catches any read or write past a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tga/kernels/row_kernels.h"

namespace {

using zuntga::RowKernels;

// The variant sets to check: every one but the plain set that this build carries and
// this CPU runs.
std::vector<const RowKernels*> variantSets() {
    std::vector<const RowKernels*> sets;
    for (uint32_t s = zuntga::kSetPlain + 1; s < zuntga::kKernelSetCount; ++s) {
        const auto set = static_cast<zuntga::KernelSet>(s);
        const RowKernels* table = zuntga::kernelTable(set);
        if (table != nullptr && zuntga::cpuRunsKernelSet(set)) sets.push_back(table);
    }
    return sets;
}

const RowKernels& plain() { return *zuntga::kernelTable(zuntga::kSetPlain); }

std::vector<uint32_t> widths() {
    std::vector<uint32_t> w;
    for (uint32_t i = 1; i <= 300; ++i) w.push_back(i);
    for (uint32_t i : {383u, 384u, 385u, 1000u, 4095u, 4096u, 4097u}) w.push_back(i);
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
    for (const RowKernels* k : variantSets()) {
        for (uint32_t pixelBytes = 1; pixelBytes <= 4; ++pixelBytes) {
            const zuntga::EncodeRleFn fast = k->encodeRle[pixelBytes - 1];
            const zuntga::EncodeRleFn reference = plain().encodeRle[pixelBytes - 1];
            for (uint32_t w : widths()) {
                for (int kind = 0; kind < 3; ++kind) {
                    const std::vector<uint8_t> row = makeRow(rng, w, pixelBytes, kind);
                    std::vector<uint8_t> expected(size_t(w) * (pixelBytes + 1)), got(expected.size());
                    const uint32_t n = reference(expected.data(), row.data(), w);
                    ASSERT_EQ(fast(got.data(), row.data(), w), n)
                        << k->name << ", " << pixelBytes << " bytes, width " << w << ", kind " << kind;
                    // Only the bytes the encoder returns are its output; a fast one may
                    // leave scratch past them, inside the buffer.
                    expected.resize(n);
                    got.resize(n);
                    ASSERT_EQ(got, expected) << k->name << ", " << pixelBytes << " bytes, width " << w << ", kind " << kind;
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
    for (const RowKernels* k : variantSets()) {
        for (const Conversion& c : conversions) {
            for (uint32_t w : widths()) {
                const std::vector<uint8_t> row = makeRow(rng, w, c.in, 0);
                std::vector<uint8_t> expected(size_t(w) * c.out, 0xAA), got(expected.size(), 0x55);
                (plain().*c.slot)(expected.data(), row.data(), w);
                (k->*c.slot)(got.data(), row.data(), w);
                ASSERT_EQ(got, expected) << k->name << ", " << c.name << ", width " << w;
            }
        }
    }
}

TEST(FastVsPlain, RepeatFillGivesThePlainBytes) {
    const uint8_t pixel[4] = {0x11, 0x22, 0x33, 0x44};
    for (const RowKernels* k : variantSets()) {
        for (uint32_t s = 1; s <= 4; ++s) {
            for (uint32_t copies = 0; copies <= 300; ++copies) {
                std::vector<uint8_t> expected(size_t(copies) * s), got(expected.size());
                plain().fillRepeat(expected.data(), pixel, s, copies);
                k->fillRepeat(got.data(), pixel, s, copies);
                ASSERT_EQ(got, expected) << k->name << ", " << s << " bytes, " << copies << " copies";
            }
        }
    }
}

}  // namespace
