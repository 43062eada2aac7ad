// The RLE encoders of every kernel set this build carries and this CPU runs: packet
// structure for known rows, and output that decodes back to the row for random and
// run-heavy rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_sets.h"
#include "tests/support/tga_builder.h"
#include "tga/kernels/row_kernels.h"

namespace {

using zuntest::hexBytes;
using Bytes = std::vector<uint8_t>;
using zuntga::RowKernels;

// Encodes `row` with the set's encoder for its pixel size.
Bytes encode(const RowKernels* set, uint32_t pixelBytes, const Bytes& row) {
    const uint32_t count = static_cast<uint32_t>(row.size() / pixelBytes);
    // Worst case is a header byte for each pixel, since no packet holds less than one pixel. Four
    // 3-byte pixels give 4 * (3 + 1) = 16 bytes.
    const uint32_t room = count * (pixelBytes + 1);
    // The 16 extra bytes catch an encoder that writes beyond its room, because the filler there
    // must still read 0xEE afterwards.
    Bytes out(room + 16, 0xEE);
    // The encoder takes its length in pixels but returns the number of bytes it stored.
    const uint32_t n = zuntga::encodeRleFor(set, pixelBytes)(out.data(), row.data(), count);
    EXPECT_LE(n, room) << set->name;
    // Nothing is stored past the reported length: by the plain loop anywhere, by a
    // fast one outside the room the caller gives (it may keep scratch inside it).
    const size_t untouchedFrom = set == zuntga::kernelTable(zuntga::kSetPlain) ? n : room;
    for (size_t i = untouchedFrom; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << set->name << " byte " << i;
    // Dropping the filler leaves just the packets, so callers can compare the result with an
    // expected stream.
    out.resize(n);
    return out;
}

// Decodes packets by the file format's rules; fails the test on a malformed stream.
Bytes decode(const Bytes& packets, uint32_t pixelBytes) {
    Bytes row;
    size_t at = 0;
    while (at < packets.size()) {
        const uint8_t header = packets[at++];
        // The low seven bits hold the pixel count less one, so a packet covers 1 to 128 pixels:
        // 0x00 means 1, 0x81 means 2 and 0xFF means 128.
        const uint32_t n = (header & 0x7Fu) + 1;
        if (header & 0x80u) {
            EXPECT_LE(at + pixelBytes, packets.size());
            // EXPECT_LE records a failure but carries on, so this return is what keeps the insert
            // below from reading past the end of the packets.
            if (at + pixelBytes > packets.size()) return row;
            // A run packet stores its pixel once. The position stays put while the copies are made
            // and moves on by a single pixel afterwards.
            for (uint32_t k = 0; k < n; ++k)
                row.insert(row.end(), packets.begin() + at, packets.begin() + at + pixelBytes);
            at += pixelBytes;
        } else {
            EXPECT_LE(at + n * pixelBytes, packets.size());
            if (at + n * pixelBytes > packets.size()) return row;
            row.insert(row.end(), packets.begin() + at, packets.begin() + at + n * pixelBytes);
            // A raw packet stores all of its n pixels, so the next header lies n * pixelBytes
            // further on.
            at += n * pixelBytes;
        }
    }
    return row;
}

Bytes repeat(uint8_t value, size_t n) { return Bytes(n, value); }
// Neighbouring bytes always differ, even where the value wraps from 255 to 0, so a ramp of
// one-byte pixels holds no run.
Bytes ramp(uint8_t from, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}
// The first argument is taken by value, so the caller's bytes stay as they were and calls can be
// nested.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pixels are one byte wide here, so the length of the source is also its pixel count. The expected
// bytes are the whole packet stream.
struct Rle8Case {
    const char* what;
    Bytes source;
    Bytes expected;
};

// The exact split into packets is checked, not just that the stream decodes. A pair gets a run
// packet even between lone pixels: 41 42 42 43 becomes 00 41 81 42 00 43, six bytes where one raw
// packet would take five. What is left of a run after 128 pixels counts as fresh input, so the
// last 41 of a run of 129 joins the 42 43 behind it in one raw packet, 02 41 42 43.
TEST(EncodeRle8, PacketTable) {
    const Rle8Case cases[] = {
        {"one pixel", hexBytes("41"), hexBytes("00 41")},
        {"pair", hexBytes("41 41"), hexBytes("81 41")},
        {"two distinct", hexBytes("41 42"), hexBytes("01 41 42")},
        {"run then lone", hexBytes("41 41 41 42"), hexBytes("82 41 00 42")},
        {"all distinct", hexBytes("41 42 43 44"), hexBytes("03 41 42 43 44")},
        {"lone then pair", hexBytes("41 42 42"), hexBytes("00 41 81 42")},
        {"pair in the middle", hexBytes("41 42 42 43"), hexBytes("00 41 81 42 00 43")},
        {"equal but not neighbours", hexBytes("41 42 41"), hexBytes("02 41 42 41")},
        {"pair then distinct", hexBytes("41 41 42 41"), hexBytes("81 41 01 42 41")},
        {"alternating pairs", hexBytes("41 41 42 42 41 41 42 42"), hexBytes("81 41 81 42 81 41 81 42")},
        {"run 128", repeat(0x41, 128), hexBytes("FF 41")},
        {"run 129", repeat(0x41, 129), hexBytes("FF 41 00 41")},
        {"run 130", repeat(0x41, 130), hexBytes("FF 41 81 41")},
        {"run 256", repeat(0x41, 256), hexBytes("FF 41 FF 41")},
        {"run 257", repeat(0x41, 257), hexBytes("FF 41 FF 41 00 41")},
        {"run 129 then distinct", cat(repeat(0x41, 129), hexBytes("42 43")), hexBytes("FF 41 02 41 42 43")},
        {"lone then run 128", cat(hexBytes("41"), repeat(0x42, 128)), hexBytes("00 41 FF 42")},
        {"two then run 128", cat(hexBytes("41 42"), repeat(0x43, 128)), hexBytes("01 41 42 FF 43")},
        {"raw 128", ramp(0, 128), cat(hexBytes("7F"), ramp(0, 128))},
        {"raw 129", ramp(0, 129), cat(cat(hexBytes("7F"), ramp(0, 128)), hexBytes("00 80"))},
        {"raw 130", ramp(0, 130), cat(cat(hexBytes("7F"), ramp(0, 128)), hexBytes("01 80 81"))},
        {"raw 127 then pair", cat(ramp(0, 127), hexBytes("C8 C8")),
         cat(cat(hexBytes("7E"), ramp(0, 127)), hexBytes("81 C8"))},
        {"raw 128 then pair", cat(ramp(0, 128), hexBytes("C8 C8")),
         cat(cat(hexBytes("7F"), ramp(0, 128)), hexBytes("81 C8"))},
    };
    for (const RowKernels* set : zuntest::runnableKernelSets()) {
        for (const Rle8Case& c : cases) {
            EXPECT_EQ(encode(set, 1, c.source), c.expected) << set->name << ": " << c.what;
        }
    }
}

TEST(EncodeRle, WiderPixels) {
    // Equality is judged on whole pixels. In the second row each 2-byte pixel is made of two equal
    // bytes, yet the four pixels differ from one another and so form a single raw packet.
    const struct {
        uint32_t pixelBytes;
        const char* source;
        const char* expected;
    } cases[] = {
        {2, "34 12 34 12 34 12 78 56", "82 34 12 00 78 56"},
        {2, "11 11 22 22 33 33 44 44", "03 11 11 22 22 33 33 44 44"},
        {3, "01 02 03 01 02 03 01 02 03 04 05 06", "82 01 02 03 00 04 05 06"},
        // Pixels equal but for one byte are different pixels.
        {3, "03 02 01 03 02 11 03 02 11", "00 03 02 01 81 03 02 11"},
        {4, "01 02 03 FF 01 02 03 00 01 02 03 00", "00 01 02 03 FF 81 01 02 03 00"},
        {2, "34 12", "00 34 12"},
        {4, "01 02 03 04", "00 01 02 03 04"},
    };
    for (const RowKernels* set : zuntest::runnableKernelSets()) {
        for (const auto& c : cases) {
            EXPECT_EQ(encode(set, c.pixelBytes, hexBytes(c.source)), hexBytes(c.expected))
                << set->name << ", " << c.pixelBytes << " bytes: " << c.source;
        }
        // Runs and raw stretches past the packet limit, at every pixel size.
        for (uint32_t pixelBytes = 2; pixelBytes <= 4; ++pixelBytes) {
            Bytes pixel(pixelBytes);
            for (uint32_t k = 0; k < pixelBytes; ++k) pixel[k] = static_cast<uint8_t>(0x41 + k);
            Bytes run, raw;
            // The run has to be built before the next loop, which overwrites the last byte of the
            // same pixel buffer.
            for (int i = 0; i < 130; ++i) run.insert(run.end(), pixel.begin(), pixel.end());
            for (int i = 0; i < 129; ++i) {
                // Neighbours differ in their last byte alone, so an encoder that compared only the
                // leading bytes would wrongly see a run. The values 0 to 128 are all distinct in a
                // byte.
                pixel[pixelBytes - 1] = static_cast<uint8_t>(i);
                raw.insert(raw.end(), pixel.begin(), pixel.end());
            }
            // A run of 130 splits into 128 and 2, giving header FF and then 81, each followed by
            // the same pixel.
            const Bytes runPacket = cat(hexBytes("FF"), Bytes(run.begin(), run.begin() + pixelBytes));
            EXPECT_EQ(encode(set, pixelBytes, run),
                      cat(runPacket, cat(hexBytes("81"), Bytes(run.begin(), run.begin() + pixelBytes))))
                << set->name << ", run of 130 " << pixelBytes << "-byte pixels";
            // The 129 raw pixels split into 128 under header 7F and a last one under header 00,
            // hence the cut one pixel before the end.
            EXPECT_EQ(encode(set, pixelBytes, raw), cat(cat(hexBytes("7F"), Bytes(raw.begin(), raw.end() - pixelBytes)),
                                                        cat(hexBytes("00"), Bytes(raw.end() - pixelBytes, raw.end()))))
                << set->name << ", 129 distinct " << pixelBytes << "-byte pixels";
        }
    }
}

// With a count of zero the encoder must report zero bytes and leave the first output byte alone.
// Both pointers are valid, so only the count says that there is nothing to do.
TEST(EncodeRle, ZeroPixelsStoreNothing) {
    for (const RowKernels* set : zuntest::runnableKernelSets()) {
        for (uint32_t pixelBytes = 1; pixelBytes <= 4; ++pixelBytes) {
            uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            const uint8_t in[4] = {1, 2, 3, 4};
            EXPECT_EQ(zuntga::encodeRleFor(set, pixelBytes)(out, in, 0), 0u)
                << set->name << ", " << pixelBytes << " bytes";
            EXPECT_EQ(out[0], 0xEE) << set->name << ", " << pixelBytes << " bytes";
        }
    }
}

// Rows whose pixels come from a small alphabet in runs of random length, so that
// every packet boundary (127, 128, 129 pixels, lone pixels between runs) occurs.
Bytes runHeavyRow(std::mt19937& rng, uint32_t pixels, uint32_t pixelBytes, uint32_t alphabet, uint32_t maxRun) {
    std::vector<Bytes> symbols(alphabet);
    // Symbols are drawn independently, so two of them may turn out equal, above all with one-byte
    // pixels.
    for (Bytes& s : symbols) {
        s.resize(pixelBytes);
        for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
    }
    Bytes row;
    while (row.size() < pixels * pixelBytes) {
        const Bytes& s = symbols[rng() % alphabet];
        // The limit holds for one draw, not for the finished row. The same symbol can be drawn
        // again straight away, so an alphabet of one yields a single run over the whole row, even
        // when maxRun is 1.
        const uint32_t run = 1 + rng() % maxRun;
        // The second condition cuts the last run short, so the row ends at exactly the requested
        // number of pixels.
        for (uint32_t k = 0; k < run && row.size() < pixels * pixelBytes; ++k)
            row.insert(row.end(), s.begin(), s.end());
    }
    return row;
}

TEST(EncodeRle, OutputDecodesBackToTheRow) {
    // The fixed seed makes a failure repeatable. All kernel sets draw from this one generator in
    // turn, so each set gets rows of its own, and the rows a set sees depend on which sets run
    // before it.
    std::mt19937 rng(20261222);
    for (const RowKernels* set : zuntest::runnableKernelSets()) {
        for (uint32_t pixelBytes = 1; pixelBytes <= 4; ++pixelBytes) {
            for (uint32_t pixels : {1u, 2u, 3u, 127u, 128u, 129u, 255u, 256u, 257u, 300u, 1000u}) {
                for (uint32_t maxRun : {1u, 2u, 3u, 130u, 300u}) {
                    for (uint32_t alphabet : {1u, 2u, 5u}) {
                        const Bytes row = runHeavyRow(rng, pixels, pixelBytes, alphabet, maxRun);
                        // Comparing the decoded row accepts any valid split into packets; the
                        // tables above pin down the split itself. ASSERT_EQ ends the test at the
                        // first mismatch.
                        ASSERT_EQ(decode(encode(set, pixelBytes, row), pixelBytes), row)
                            << set->name << ", " << pixelBytes << " bytes, " << pixels << " pixels, runs to " << maxRun;
                    }
                }
                // Pixels differing only in their last byte are told apart.
                Bytes row(pixels * pixelBytes, 0x5A);
                // With one-byte pixels the last byte is the whole pixel, so the row then holds
                // only zeros and ones and none of the 0x5A filling.
                for (uint32_t i = 0; i < pixels; ++i)
                    row[i * pixelBytes + pixelBytes - 1] = static_cast<uint8_t>(rng() % 2);
                ASSERT_EQ(decode(encode(set, pixelBytes, row), pixelBytes), row)
                    << set->name << ", " << pixelBytes << " bytes";
            }
        }
    }
}

}  // namespace
