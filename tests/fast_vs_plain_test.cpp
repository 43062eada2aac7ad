// The fast row loops against the plain reference loops: the same bytes for every row,
// on random and run-heavy content and at every width around the block sizes. Buffers
// are sized exactly, so a sanitizer build catches any read or write past a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tga/read/row_convert.h"
#include "tga/read/row_convert_fast.h"
#include "tga/write/rle_encode.h"
#include "tga/write/rle_encode_fast.h"
#include "tga/write/row_pack.h"
#include "tga/write/row_pack_fast.h"

namespace {

using Encoder = uint32_t (*)(uint8_t*, const uint8_t*, uint32_t);
using Converter = void (*)(uint8_t*, const uint8_t*, uint32_t);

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
    struct Pair {
        Encoder plain, fast;
        uint32_t pixelBytes;
    };
    const Pair pairs[] = {{zuntga::EncodeRle8, zuntga::EncodeRle8Fast, 1},
                          {zuntga::EncodeRle16, zuntga::EncodeRle16Fast, 2},
                          {zuntga::EncodeRle24, zuntga::EncodeRle24Fast, 3},
                          {zuntga::EncodeRle32, zuntga::EncodeRle32Fast, 4}};
    std::mt19937 rng(8);
    for (const Pair& e : pairs) {
        for (uint32_t w : widths()) {
            for (int kind = 0; kind < 3; ++kind) {
                const std::vector<uint8_t> row = makeRow(rng, w, e.pixelBytes, kind);
                std::vector<uint8_t> plain(size_t(w) * (e.pixelBytes + 1)), fast(plain.size());
                const uint32_t n = e.plain(plain.data(), row.data(), w);
                ASSERT_EQ(e.fast(fast.data(), row.data(), w), n) << e.pixelBytes << " bytes, width " << w << ", kind " << kind;
                // Only the bytes the encoder returns are its output; the fast one may
                // leave scratch past them, inside the buffer.
                plain.resize(n);
                fast.resize(n);
                ASSERT_EQ(fast, plain) << e.pixelBytes << " bytes, width " << w << ", kind " << kind;
            }
        }
    }
}

TEST(FastVsPlain, RowConversionsGiveThePlainBytes) {
    struct Pair {
        Converter plain, fast;
        uint32_t in, out;
        const char* name;
    };
    // The reading side's loops take (source, destination); wrap them to one shape.
    static auto widenPlain = [](uint8_t* d, const uint8_t* s, uint32_t n) { zuntga::widen16RowPlain(s, d, n); };
    static auto widenFast = [](uint8_t* d, const uint8_t* s, uint32_t n) { zuntga::widen16RowFast(s, d, n); };
    static auto dropPlain = [](uint8_t* d, const uint8_t* s, uint32_t n) { zuntga::dropFourthByteRowPlain(s, d, n); };
    static auto dropFast = [](uint8_t* d, const uint8_t* s, uint32_t n) { zuntga::dropFourthByteRowFast(s, d, n); };
    const Pair pairs[] = {{zuntga::PackRow16, zuntga::PackRow16Fast, 3, 2, "pack 16"},
                          {zuntga::ExpandRow32, zuntga::ExpandRow32Fast, 3, 4, "expand 32"},
                          {widenPlain, widenFast, 2, 3, "widen 16"},
                          {dropPlain, dropFast, 4, 3, "drop fourth byte"}};
    std::mt19937 rng(16);
    for (const Pair& c : pairs) {
        for (uint32_t w : widths()) {
            const std::vector<uint8_t> row = makeRow(rng, w, c.in, 0);
            std::vector<uint8_t> plain(size_t(w) * c.out, 0xAA), fast(plain.size(), 0x55);
            c.plain(plain.data(), row.data(), w);
            c.fast(fast.data(), row.data(), w);
            ASSERT_EQ(fast, plain) << c.name << ", width " << w;
        }
    }
}

TEST(FastVsPlain, RepeatFillGivesThePlainBytes) {
    const uint8_t pixel[4] = {0x11, 0x22, 0x33, 0x44};
    for (uint32_t s = 1; s <= 4; ++s) {
        for (uint32_t copies = 0; copies <= 300; ++copies) {
            std::vector<uint8_t> plain(size_t(copies) * s), fast(plain.size());
            zuntga::fillRepeatPlain(plain.data(), pixel, s, copies);
            zuntga::fillRepeatFast(fast.data(), pixel, s, copies);
            ASSERT_EQ(fast, plain) << s << " bytes, " << copies << " copies";
        }
    }
}

}  // namespace
