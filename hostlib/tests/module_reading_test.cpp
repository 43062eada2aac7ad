// Where the module's reading and the file part ways, in process: alpha the file stores that the
// module drops (named from the values themselves, whatever the attribute bits say, and only over
// the pixels a cut file holds), where the file stores alpha, the colour map the module reads
// whatever the colour-map type says, and check's findings sorted into damage and readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/tga_builder.h"
#include "zunhost/check_findings.h"
#include "zunhost/memory_stream.h"
#include "zunhost/module_reading.h"
#include "zunhost/tga_codec.h"

namespace {

using zunhost::MemoryStream;
using zuntest::hexBytes;
using zuntest::makeTga;
using zuntest::TgaFields;

zunhost::DecodedTga decodeBytes(const std::vector<uint8_t>& bytes, bool partial = false) {
    MemoryStream stream = MemoryStream::view(bytes.data(), bytes.size());
    zunhost::TgaSource source;
    source.stream = stream.host();
    source.size = bytes.size();
    source.shortRead = [&stream] { return stream.shortRead(); };
    zunhost::DecodeOptions options;
    options.partial = partial;
    options.maxMemory = 1u << 20;
    return zunhost::decodeTga(zuntest::module(), source, options);
}

TgaFields fieldsOf(uint8_t type, uint8_t depth, uint16_t width, uint8_t descriptor = 0) {
    TgaFields f;
    f.imageType = type;
    f.pixelDepth = depth;
    f.width = width;
    f.descriptor = descriptor;
    return f;
}

TgaFields map32(uint8_t type, uint8_t mapType) {
    TgaFields f = fieldsOf(type, 8, 2);
    f.colorMapType = mapType;
    f.colorMapLength = 2;
    f.colorMapEntryBits = 32;
    return f;
}

TEST(DroppedAlpha, NamedWhenTheStoredValuesAreNot255ThroughoutWhateverTheAttributeBitsSay) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* loss;  // the start of the one sentence, or "" for none
    } cases[] = {
        {"32-bit map, alphas 0 and 255, RLE, no attribute bits",
         makeTga(map32(9, 1), hexBytes("01 02 03 00 04 05 06 FF"), hexBytes("01 00 01")),
         "the colour map's entries carry alpha (from 0 to 255, no attribute bits declared)"},
        {"32-bit map, colour-map type 0", makeTga(map32(1, 0), hexBytes("01 02 03 07 04 05 06 07"), {0, 1}),
         "the colour map's entries carry alpha (7 throughout"},
        {"32-bit map, opaque", makeTga(map32(1, 1), hexBytes("01 02 03 FF 04 05 06 FF"), {0, 1}), ""},
        {"32-bit pixels, 8 attribute bits: delivered", makeTga(fieldsOf(2, 32, 1, 8), {}, {1, 2, 3, 4}), ""},
        {"32-bit pixels, none declared", makeTga(fieldsOf(2, 32, 2), {}, hexBytes("01 02 03 FF 01 02 03 00")),
         "the 32-bit pixels carry alpha in their fourth byte (from 0 to 255, no attribute bits declared)"},
        {"32-bit RLE pixels, opaque", makeTga(fieldsOf(10, 32, 3), {}, hexBytes("82 01 02 03 FF")), ""},
        {"16-bit pixels, bit 15 varies", makeTga(fieldsOf(2, 16, 2), {}, hexBytes("1F 80 1F 00")),
         "bit 15 of the 16-bit pixels carries alpha (set in some pixels, clear in others)"},
        {"16-bit RLE pixels, bit 15 varies", makeTga(fieldsOf(10, 16, 3, 1), {}, hexBytes("81 1F 80 00 1F 00")),
         "bit 15 of the 16-bit pixels carries alpha"},
        {"16-bit pixels, bit 15 clear throughout", makeTga(fieldsOf(2, 16, 2, 1), {}, hexBytes("1F 00 1F 00")), ""},
        {"15-bit pixels, bit 15 varies (no alpha there)", makeTga(fieldsOf(2, 15, 2), {}, hexBytes("1F 80 1F 00")), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zunhost::DecodedTga d = decodeBytes(c.file);
        if (*c.loss == 0) {
            EXPECT_TRUE(d.alphaLosses.empty()) << d.alphaLosses.front();
            continue;
        }
        ASSERT_EQ(d.alphaLosses.size(), 1u);
        EXPECT_EQ(d.alphaLosses[0].rfind(c.loss, 0), 0u) << d.alphaLosses[0];
        EXPECT_NE(d.alphaLosses[0].find("which the module drops: the output is opaque"), std::string::npos);
        // check reports the same sentence.
        bool reported = false;
        for (const zunhost::Finding& f : zunhost::findingsOf(d))
            reported = reported || (f.kind == "alphaLost" && f.message == d.alphaLosses[0] && !f.damage);
        EXPECT_TRUE(reported);
    }
    // A cut file: only the pixels it holds whole count (the clear bit lies past the cut).
    std::vector<uint8_t> cut = makeTga(fieldsOf(2, 16, 3), {}, hexBytes("1F 80 1F 80 1F 00"));
    cut.resize(cut.size() - 1);
    const zunhost::DecodedTga d = decodeBytes(cut, true);
    EXPECT_TRUE(d.truncated);
    EXPECT_EQ(d.pixelsHeld, 2u);
    EXPECT_TRUE(d.alphaLosses.empty()) << d.alphaLosses.front();
}

TEST(DroppedAlpha, WhereTheFileStoresAlpha) {
    struct Case {
        TgaFields fields;
        const char* in;
        int bits;
    } cases[] = {
        {map32(1, 1), "colorMap", 8},       {map32(9, 0), "colorMap", 8},      {fieldsOf(2, 32, 1), "pixels", 8},
        {fieldsOf(10, 16, 1), "pixels", 1}, {fieldsOf(3, 16, 1), "pixels", 8},  // grey and alpha
        {fieldsOf(2, 24, 1), "", 0},        {fieldsOf(2, 15, 1), "", 0},       {fieldsOf(3, 8, 1), "", 0},
    };
    TgaFields map16 = map32(1, 1);
    map16.colorMapEntryBits = 16;
    for (const Case& c : cases) {
        zunhost::TgaLayout layout;
        layout.header = zuntga::decodeTgaHeader(zuntest::tgaHeaderBytes(c.fields).data());
        const zunhost::StoredAlphaPlace place = zunhost::storedAlphaOf(layout);
        EXPECT_EQ(place.in, c.in) << int(c.fields.imageType) << "/" << int(c.fields.pixelDepth);
        EXPECT_EQ(place.bits, c.bits) << int(c.fields.imageType) << "/" << int(c.fields.pixelDepth);
    }
    zunhost::TgaLayout layout;
    layout.header = zuntga::decodeTgaHeader(zuntest::tgaHeaderBytes(map16).data());
    EXPECT_EQ(zunhost::storedAlphaOf(layout).bits, 1);
}

// The module reads an 8-bit colour-mapped image's colour map whatever the colour-map type says:
// its 5-bit entries are widened, and the pixels start after it.
TEST(ModuleReading, TheColourMapTheModuleReadsWhateverItsType) {
    for (uint8_t mapType : {0, 1, 2}) {
        SCOPED_TRACE(int(mapType));
        TgaFields f = fieldsOf(1, 8, 2);
        f.colorMapType = mapType;
        f.colorMapLength = 2;
        f.colorMapEntryBits = 16;
        const zunhost::DecodedTga d = decodeBytes(makeTga(f, hexBytes("1F 00 E0 03"), {1, 0}));
        EXPECT_EQ(d.facts.layout.pixelDataStart, 18u + 4u);
        EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{1, 0}));
        EXPECT_TRUE(zunhost::fiveBitPalette(d.facts.layout, d.facts));
        EXPECT_EQ(d.warnings.size(), 0u);
    }
    // A true-colour file skips a colour map only of type 1.
    TgaFields rgb = fieldsOf(2, 24, 1);
    rgb.colorMapType = 0;
    rgb.colorMapLength = 1;
    rgb.colorMapEntryBits = 24;
    EXPECT_EQ(decodeBytes(makeTga(rgb, {}, {1, 2, 3})).facts.layout.pixelDataStart, 18u);
}

// Damage (the file is not what its header says) and what the module only shows otherwise.
TEST(CheckFindings, DamageIsToldFromWhatTheModuleOnlyShowsOtherwise) {
    for (const char* kind : {"truncated", "trailingBytes", "paletteIndices", "colorMapEntries", "packetPastEnd"})
        EXPECT_TRUE(zunhost::isDamage(kind)) << kind;
    for (const char* kind : {"alphaAllZero", "descriptorBits", "misread", "alphaLost"})
        EXPECT_FALSE(zunhost::isDamage(kind)) << kind;
    // 16-bit pixels cannot hold 8 attribute bits; grey and alpha pixels hold them as a byte.
    const auto message = [](const TgaFields& f) {
        for (const zunhost::Finding& x : zunhost::findingsOf(decodeBytes(makeTga(f, {}, {1, 0x80}))))
            if (x.kind == "descriptorBits") return x.message;
        return std::string();
    };
    EXPECT_EQ(message(fieldsOf(2, 16, 1, 8)),
              "declares 8 attribute bits, which 16-bit pixels cannot hold (they have one, bit 15); the module "
              "ignores them");
    EXPECT_EQ(message(fieldsOf(3, 16, 1, 8)),
              "declares 8 attribute bits: the alpha byte of grey-and-alpha pixels, which the module reads as colour");
    EXPECT_EQ(message(fieldsOf(2, 16, 1, 1)),
              "declares 1 attribute bit (alpha in bit 15 of each pixel), which the "
              "module ignores");
}

}  // namespace
