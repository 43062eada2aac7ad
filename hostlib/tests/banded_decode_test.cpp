// A file decoded in bands side by side, each band by its own module instance, must give the
// bytes one instance gives: every form, row order and band count, RLE packets that cross rows
// and bands, files cut short (read by one instance, with and without a partial decode) and
// RLE that runs past the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/tga_builder.h"
#include "hostlib/tga/packet_scan.h"
#include "zunhost/band_plan.h"
#include "zunhost/errors.h"
#include "zunhost/memory_stream.h"
#include "zunhost/tga_codec.h"

namespace {

using zunhost::MemoryStream;
using zuntest::makeTga;
using zuntest::module;
using zuntest::TgaFields;

struct Outcome {
    bool decoded = false;
    std::string error;
    zunhost::DecodedTga result;
};

Outcome decode(const std::vector<uint8_t>& file, unsigned threads, bool partial, unsigned bandsPerThread = 1) {
    MemoryStream stream = MemoryStream::view(file.data(), file.size());
    zunhost::TgaSource source;
    source.stream = stream.host();
    source.size = file.size();
    source.bytes = file.data();
    source.shortRead = [&stream] { return stream.shortRead(); };
    zunhost::DecodeOptions options;
    options.partial = partial;
    options.maxMemory = 64u << 20;
    options.threads = threads;
    options.bandedFrom = 0;
    options.bandsPerThread = bandsPerThread;
    Outcome out;
    const int32_t before = zuntest::liveBlocks();
    try {
        out.result = zunhost::decodeTga(module(), source, options);
        out.decoded = true;
    } catch (const zunhost::Error& e) {
        out.error = e.what();
    }
    EXPECT_EQ(zuntest::liveBlocks(), before);
    return out;
}

// Pixel values with runs of every length, so that RLE gives repeat and raw packets of all sizes.
std::vector<uint8_t> pixelsOf(size_t count, uint32_t s, std::mt19937* random) {
    std::vector<uint8_t> out;
    while (out.size() < count * s) {
        const uint32_t run = (*random)() % 3 == 0 ? 1 + (*random)() % 200 : 1;
        uint8_t value[4];
        for (uint8_t& b : value) b = static_cast<uint8_t>((*random)());
        for (uint32_t i = 0; i < run && out.size() < count * s; ++i) out.insert(out.end(), value, value + s);
    }
    return out;
}

// RLE over the whole pixel stream with packets of random lengths: most of them cross row ends,
// and so band starts. `extra` pixels are encoded past the image's end.
std::vector<uint8_t> rleOf(const std::vector<uint8_t>& pixels, uint32_t s, std::mt19937* random) {
    std::vector<uint8_t> out;
    const size_t count = pixels.size() / s;
    for (size_t i = 0; i < count;) {
        size_t same = 1;
        while (i + same < count && same < 128 &&
               std::equal(&pixels[i * s], &pixels[i * s] + s, &pixels[(i + same) * s]))
            ++same;
        if (same > 1 && (*random)() % 4 != 0) {
            out.push_back(static_cast<uint8_t>(0x80 | (same - 1)));
            out.insert(out.end(), &pixels[i * s], &pixels[i * s] + s);
            i += same;
        } else {
            const size_t n = std::min<size_t>({count - i, 1 + (*random)() % 128});
            out.push_back(static_cast<uint8_t>(n - 1));
            out.insert(out.end(), &pixels[i * s], &pixels[(i + n) * s]);
            i += n;
        }
    }
    return out;
}

struct Case {
    const char* name;
    uint8_t type, depth, descriptor;
    uint8_t mapBits;  // entry bits of a colour map, 0 for none
};

std::vector<uint8_t> fileOf(const Case& c, uint16_t width, uint16_t height, uint8_t idLength, std::mt19937* random) {
    TgaFields f;
    f.idLength = idLength;
    f.imageType = c.type;
    f.pixelDepth = c.depth;
    f.descriptor = c.descriptor;
    f.width = width;
    f.height = height;
    std::vector<uint8_t> map;
    if (c.mapBits != 0) {
        f.colorMapType = 1;
        f.colorMapFirst = 3;
        f.colorMapLength = 200;
        f.colorMapEntryBits = c.mapBits;
        map.resize((size_t{200} * (c.mapBits == 15 ? 16 : c.mapBits) + 7) / 8);
        for (uint8_t& b : map) b = static_cast<uint8_t>((*random)());
    }
    const uint32_t s = (c.depth == 15 ? 16u : c.depth) / 8;
    const std::vector<uint8_t> pixels = pixelsOf(size_t{width} * height, s, random);
    const bool rle = c.type >= 9;
    return makeTga(f, map, rle ? rleOf(pixels, s, random) : pixels);
}

const Case kCases[] = {
    {"grey", 3, 8, 0, 0},
    {"palette", 1, 8, 0, 24},
    {"palette 16-bit map", 1, 8, 0, 16},
    {"palette 32-bit map", 1, 8, 0, 32},
    {"15-bit", 2, 15, 0, 0},
    {"16-bit", 2, 16, 0, 0},
    {"24-bit", 2, 24, 0, 0},
    {"32-bit alpha", 2, 32, 8, 0},
    {"32-bit", 2, 32, 0, 0},
    {"24-bit with a map", 2, 24, 0, 24},
};

// Bottom row first, top row first, and each of them right to left.
const uint8_t kOrders[] = {0x00, 0x20, 0x10, 0x30};

// `bands` bands on `threads` threads give what one instance gives.
void expectSame(const std::vector<uint8_t>& file, unsigned bands, bool partial, bool banded, const std::string& at,
                unsigned threads = 0) {
    if (threads == 0) threads = bands;
    const Outcome one = decode(file, 1, partial);
    const Outcome many = decode(file, threads, partial, (bands + threads - 1) / threads);
    ASSERT_EQ(one.decoded, many.decoded) << at << ": " << one.error << " / " << many.error;
    if (!one.decoded) {
        EXPECT_EQ(one.error, many.error) << at;
        return;
    }
    const zunhost::DecodedTga& a = one.result;
    const zunhost::DecodedTga& b = many.result;
    const unsigned planned = threads * ((bands + threads - 1) / threads);
    EXPECT_EQ(b.bands, banded ? std::min<uint32_t>(planned, a.facts.height) : 1u) << at;
    EXPECT_EQ(a.image.pixels, b.image.pixels) << at;
    EXPECT_EQ(a.image.palette.size(), b.image.palette.size()) << at;
    EXPECT_EQ(a.truncated, b.truncated) << at;
    EXPECT_EQ(a.rowsHeld, b.rowsHeld) << at;
    EXPECT_EQ(a.dataEnd, b.dataEnd) << at;
    EXPECT_EQ(a.highestIndex, b.highestIndex) << at;
    EXPECT_EQ(a.lowestIndex, b.lowestIndex) << at;
    EXPECT_EQ(a.alphaAllZero, b.alphaAllZero) << at;
    EXPECT_EQ(a.warnings, b.warnings) << at;
    EXPECT_EQ(a.alphaLosses, b.alphaLosses) << at;
}

TEST(BandedDecode, EveryFormOrderAndBandCountGivesWhatOneInstanceGives) {
    std::mt19937 random(27);
    for (const Case& c : kCases) {
        for (const bool rle : {false, true}) {
            for (const uint8_t order : kOrders) {
                Case k = c;
                k.type = static_cast<uint8_t>(c.type + (rle ? 8 : 0));
                k.descriptor = static_cast<uint8_t>(c.descriptor | order);
                // A width of 1 puts a band start inside nearly every long packet.
                for (const uint16_t width : {1, 37}) {
                    const std::vector<uint8_t> file = fileOf(k, width, 23, 5, &random);
                    for (const unsigned bands : {2u, 3u, 8u, 23u, 40u}) {
                        const std::string at = std::string(c.name) + (rle ? " RLE" : "") + " descriptor " +
                                               std::to_string(k.descriptor) + " width " + std::to_string(width) + ", " +
                                               std::to_string(bands) + " bands";
                        expectSame(file, bands, false, true, at);
                        expectSame(file, bands, false, true, at + " on 2 threads", 2);
                    }
                }
            }
        }
    }
}

// A file cut short is read by one instance, whatever is asked: the same bytes, the same error.
TEST(BandedDecode, FilesCutShortAreReadAsOneInstanceReadsThem) {
    std::mt19937 random(6);
    for (const Case& c : kCases) {
        for (const bool rle : {false, true}) {
            Case k = c;
            k.type = static_cast<uint8_t>(c.type + (rle ? 8 : 0));
            const std::vector<uint8_t> file = fileOf(k, 9, 6, 0, &random);
            const size_t dataStart =
                18 + (c.mapBits == 0 ? 0 : (size_t{200} * (c.mapBits == 15 ? 16 : c.mapBits) + 7) / 8);
            for (size_t length = dataStart; length < file.size(); length += 1 + (file.size() - dataStart) / 13) {
                const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
                for (const bool partial : {false, true})
                    expectSame(cut, 4, partial, false,
                               std::string(c.name) + (rle ? " RLE" : "") + " cut at " + std::to_string(length) +
                                   (partial ? " partial" : ""));
            }
        }
    }
}

// RLE whose last packet runs past the image: a repeat packet longer than the pixels left, and
// a raw packet whose pixels past the image are missing from the file or present.
TEST(BandedDecode, RlePastTheImage) {
    TgaFields f;
    f.imageType = 11;
    f.pixelDepth = 8;
    f.width = 5;
    f.height = 4;
    std::vector<uint8_t> body;
    for (int i = 0; i < 3; ++i) body.insert(body.end(), {0x84, static_cast<uint8_t>(0x10 * i)});
    const std::vector<uint8_t> lead = body;
    body.insert(body.end(), {0xFF, 0x77});  // 128 pixels for the last 5
    expectSame(makeTga(f, {}, body), 3, false, true, "repeat past the end");
    std::vector<uint8_t> raw = lead;
    raw.insert(raw.end(), {0x7F, 1, 2, 3, 4, 5});  // 128 pixels declared, 5 present
    expectSame(makeTga(f, {}, raw), 3, false, true, "raw past the end, cut");
    raw.resize(raw.size() + 123, 9);
    raw.insert(raw.end(), 40, 0xAB);  // and bytes after the data
    expectSame(makeTga(f, {}, raw), 4, false, true, "raw past the end, whole");
}

// The alpha the module drops is looked for in every band's bytes, split packets' leads included:
// a run of three pixels whose alpha is not 255, at every place in turn, is named as one instance
// names it.
TEST(BandedDecode, DroppedAlphaIsFoundInWhicheverBandHoldsIt) {
    std::mt19937 random(15);
    for (const uint8_t depth : {16, 32}) {
        for (const bool rle : {false, true}) {
            TgaFields f;
            f.imageType = rle ? 10 : 2;
            f.pixelDepth = depth;
            f.width = 3;
            f.height = 7;
            const uint32_t s = depth / 8;
            const uint8_t opaque[4] = {0x11, 0xA2, 0x33, 0xFF}, clear[4] = {0x11, 0x22, 0x33, 0x40};
            for (size_t odd = 0; odd + 3 <= size_t{f.width} * f.height; ++odd) {
                std::vector<uint8_t> pixels;
                for (size_t i = 0; i < size_t{f.width} * f.height; ++i) {
                    const uint8_t* p = i >= odd && i < odd + 3 ? clear : opaque;
                    pixels.insert(pixels.end(), p, p + s);
                }
                const std::vector<uint8_t> file = makeTga(f, {}, rle ? rleOf(pixels, s, &random) : pixels);
                const std::string at =
                    std::to_string(depth) + (rle ? "-bit RLE" : "-bit") + ", pixels from " + std::to_string(odd);
                for (const unsigned bands : {2u, 4u, 7u}) {
                    ASSERT_FALSE(decode(file, 1, false).result.alphaLosses.empty()) << at;
                    expectSame(file, bands, false, true, at + ", " + std::to_string(bands) + " bands");
                }
            }
        }
    }
}

// Where the bands begin: a repeat packet split at a band's first row gives the band a repeat
// packet of its remaining count; a raw packet, a raw packet of its remaining pixels.
TEST(BandedDecode, SplitPacketsAtBandStarts) {
    TgaFields f;
    f.imageType = 10;
    f.pixelDepth = 24;
    f.width = 2;
    f.height = 4;
    const std::vector<uint8_t> file =
        makeTga(f, {}, zuntest::hexBytes("82 01 02 03 04 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12"));
    zuntga::TgaHeader h = zuntga::decodeTgaHeader(file.data());
    zunhost::BandPlan plan;
    ASSERT_TRUE(zunhost::planBands(file.data(), file.size(), h, 18, 4, 2, &plan));
    ASSERT_EQ(plan.bands.size(), 4u);
    EXPECT_EQ(plan.dataEnd, file.size());
    // Row 1 begins at the repeat packet's third pixel: one is left.
    EXPECT_EQ(plan.bands[1].leadBytes, 4);
    EXPECT_EQ(std::vector<uint8_t>(plan.bands[1].lead, plan.bands[1].lead + 4), zuntest::hexBytes("80 01 02 03"));
    EXPECT_EQ(plan.bands[1].offset, 22u);
    // Rows 2 and 3 begin at the raw packet's second and fourth pixel: 4 and 2 left.
    EXPECT_EQ(plan.bands[2].lead[0], 3);
    EXPECT_EQ(plan.bands[2].offset, 23u + 3);
    EXPECT_EQ(plan.bands[3].lead[0], 1);
    EXPECT_EQ(plan.bands[3].offset, 23u + 9);
    // Cut inside the raw packet: the data ends before the image.
    EXPECT_FALSE(zunhost::planBands(file.data(), file.size() - 1, h, 18, 4, 2, &plan));
}

}  // namespace

namespace {

// Every point of a scan in pieces lies on the chain one scan from the first header follows.
void expectOnTheChain(const std::vector<uint8_t>& data, uint32_t s, unsigned pieces, const std::string& at) {
    const std::vector<zunhost::PacketPoint> points = zunhost::scanPackets(data.data(), data.size(), 0, s, pieces, 3, 1);
    ASSERT_FALSE(points.empty()) << at;
    zunhost::PacketPoint p{0, 0, 0};
    for (size_t i = 0; i < points.size(); ++i) {
        while (p.at < points[i].at && p.at < data.size()) p = zunhost::nextPacket(data.data(), p, s);
        ASSERT_EQ(p.at, points[i].at) << at << " point " << i;
        ASSERT_EQ(p.pixel, points[i].pixel) << at << " point " << i;
        ASSERT_EQ(p.packets, points[i].packets) << at << " point " << i;
    }
    EXPECT_GE(points.back().at, data.size()) << at;
}

TEST(PacketScan, PiecesStartedAtAGuessJoinTheTrueChain) {
    std::mt19937 random(11);
    for (uint32_t s = 1; s <= 4; ++s) {
        const std::vector<uint8_t> data = rleOf(pixelsOf(200000, s, &random), s, &random);
        for (unsigned pieces : {2u, 3u, 7u, 16u}) expectOnTheChain(data, s, pieces, "s " + std::to_string(s));
        // Pieces long enough that groups of them are followed side by side in one loop, beside
        // pieces followed alone.
        const std::vector<uint8_t> longer = rleOf(pixelsOf(1500000, s, &random), s, &random);
        for (unsigned pieces : {4u, 9u}) expectOnTheChain(longer, s, pieces, "longer, s " + std::to_string(s));
    }
    // Raw packets of 128 pixels whose every byte reads as such a header: a chain guessed inside
    // one never meets the true one, and each piece is scanned again from where the true one enters.
    expectOnTheChain(std::vector<uint8_t>(129 * 1000, 0x7F), 1, 5, "never meeting");
}

}  // namespace
