// The TGA layout rules both sides share.
#include <gtest/gtest.h>

#include "tga/format/tga_format.h"
#include "tga/format/tga_header.h"
#include "tests/support/tga_builder.h"

namespace {

using namespace zuntga;

// Multi-byte fields are little-endian, so 34 12 reads as 0x1234. Nearly all the bytes differ, so a
// swapped or shifted field shows up in decoding, and encoding must give back the same 18 bytes.
TEST(Format, HeaderRoundTripsThroughBytes) {
    const std::vector<uint8_t> bytes = zuntest::hexBytes("05 01 09 34 12 78 56 18 01 02 03 04 64 00 32 00 20 28");
    const TgaHeader h = decodeTgaHeader(bytes.data());
    EXPECT_EQ(h.idLength, 5);
    EXPECT_EQ(h.colorMapType, 1);
    EXPECT_EQ(h.imageType, 9);
    EXPECT_EQ(h.colorMapFirst, 0x1234);
    EXPECT_EQ(h.colorMapLength, 0x5678);
    EXPECT_EQ(h.colorMapEntryBits, 24);
    EXPECT_EQ(h.xOrigin, 0x0201);
    EXPECT_EQ(h.yOrigin, 0x0403);
    EXPECT_EQ(h.width, 100);
    EXPECT_EQ(h.height, 50);
    EXPECT_EQ(h.pixelDepth, 32);
    EXPECT_EQ(h.descriptor, 0x28);
    uint8_t out[kTgaHeaderBytes];
    encodeTgaHeader(h, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kTgaHeaderBytes), bytes);
}

// A 15-bit pixel occupies 16 bits in rows and in colour maps alike: 16 entries take 32 bytes, not
// the 30 that 240 bits would fill.
TEST(Format, SizeRules) {
    EXPECT_EQ(storedBits(15), 16u);
    EXPECT_EQ(rowBytes(storedBits(15), 3), 6u);
    EXPECT_EQ(rowBytes(24, 3), 9u);
    EXPECT_EQ(rowBytes(8, 5), 5u);
    EXPECT_EQ(rowBytes(32, 65535), 262140u);
    EXPECT_EQ(colorMapBytes(15, 16), 32u);
    EXPECT_EQ(colorMapBytes(24, 16), 48u);
    EXPECT_EQ(colorMapBytes(32, 16), 64u);
    // Odd entry sizes round up to whole bytes: 16711425 bits become 2088929 bytes, the largest map
    // the header fields can describe.
    EXPECT_EQ(colorMapBytes(255, 65535), (255u * 65535u + 7u) / 8u);
}

// The top bit marks a repeat and the low seven bits hold the count less one, so 0x80 is one pixel
// and 0xFF is 128. A packet can never be empty.
TEST(Format, PacketHeaders) {
    EXPECT_TRUE(packetIsRepeat(0x80));
    EXPECT_EQ(packetPixels(0x80), 1u);
    EXPECT_FALSE(packetIsRepeat(0x7F));
    EXPECT_EQ(packetPixels(0x7F), 128u);
    EXPECT_EQ(packetPixels(0xFF), 128u);
    EXPECT_EQ(repeatPacketHeader(128), 0xFF);
    EXPECT_EQ(rawPacketHeader(1), 0x00);
}

// Depth outweighs image type. Type 2 at 8 bits counts as colour-mapped, and types 1 and 3 at 24
// and 16 bits count as true colour; the type only separates grey from palette at 8 bits.
TEST(Format, Classification) {
    TgaHeader h{};
    h.pixelDepth = 8;
    h.imageType = 2;
    EXPECT_EQ(classifyTgaHeader(h), TgaKind::ColorMapped);
    h.imageType = 11;
    EXPECT_EQ(classifyTgaHeader(h), TgaKind::Gray);
    h.imageType = 1;
    h.pixelDepth = 24;
    EXPECT_EQ(classifyTgaHeader(h), TgaKind::TrueColor);
    h.pixelDepth = 16;
    h.imageType = 3;
    EXPECT_EQ(classifyTgaHeader(h), TgaKind::TrueColor);
}

}  // namespace
