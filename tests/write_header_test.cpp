// Writing a file's start: BeginWrite (acceptance, WriteSetup, the size limits and
// the refusals) and WriteHeader (header bytes, colour map, row buffers).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/instance.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::hexBytes;
using zuntest::liveBlocks;
using Bytes = std::vector<uint8_t>;

// What the host asks to be written.
struct Image {
    int32_t colorType = ColorTypeRgb;
    int32_t bitsPerPixel = 24;
    uint32_t hasPalette = 0;
    int32_t paletteCount = 0;
    int32_t width = 1;
    int32_t height = 1;
    bool withOptions = true;
    int32_t requestedBits = 24;
    uint32_t useRle = 0;
};

Image rgb(int32_t w, int32_t h, int32_t bits, uint32_t rle) {
    Image i;
    i.width = w;
    i.height = h;
    i.requestedBits = bits;
    i.useRle = rle;
    return i;
}

Image palette(int32_t w, int32_t h, int32_t count, uint32_t rle) {
    Image i = rgb(w, h, 8, rle);
    i.colorType = ColorTypePalette;
    i.bitsPerPixel = 8;
    i.hasPalette = 1;
    i.paletteCount = count;
    return i;
}

Image asking(Image i, int32_t requestedBits) {
    i.requestedBits = requestedBits;
    return i;
}

Image grey(int32_t w, int32_t h, uint32_t rle) {
    Image i = rgb(w, h, 8, rle);
    i.colorType = ColorTypeGray;
    i.bitsPerPixel = 8;
    return i;
}

// Palette entry i is (i, i + 1, i + 2, 0xA0 + i): the fourth byte must never reach the file.
struct Desc {
    SaveOptions options{};
    ImageDesc desc{};
    explicit Desc(const Image& i) {
        std::memset(&desc, 0x5C, sizeof desc);  // fields not read hold junk
        options.unused0 = 0xDEADBEEF;
        options.requestedBits = i.requestedBits;
        options.useRle = i.useRle;
        desc.colorType = i.colorType;
        desc.bitsPerPixel = i.bitsPerPixel;
        desc.hasPalette = i.hasPalette;
        desc.paletteCount = i.paletteCount;
        desc.paletteReserved = 0x01020304;
        for (uint32_t e = 0; e < 256; ++e) {
            desc.palette[4 * e + 0] = static_cast<uint8_t>(e);
            desc.palette[4 * e + 1] = static_cast<uint8_t>(e + 1);
            desc.palette[4 * e + 2] = static_cast<uint8_t>(e + 2);
            desc.palette[4 * e + 3] = static_cast<uint8_t>(0xA0 + e);
        }
        desc.width = i.width;
        desc.height = i.height;
        desc.options = i.withOptions ? &options : nullptr;
    }
};

WriteSetup freshSetup() {
    WriteSetup s;
    std::memset(&s, 0x77, sizeof s);
    return s;
}

struct Writer {
    MemoryStream stream;
    zunhost::PluginInstance plug = zuntest::openWriter(stream);
    const zuntga::TgaInstance& state() const { return *reinterpret_cast<const zuntga::TgaInstance*>(plug.get()); }
    int32_t begin(const Image& i, WriteSetup* setup = nullptr) {
        Desc d(i);
        WriteSetup local = freshSetup();
        return plug.beginWrite(&d.desc, setup != nullptr ? setup : &local);
    }
};

struct HeaderCase {
    const char* what;
    Image image;
    const char* header;
    size_t mapBytes;
};

TEST(WriteHeader, HeaderBytesAndColorMap) {
    const HeaderCase cases[] = {
        {"RGB 640x480 at 32 bits, RLE", rgb(640, 480, 32, 1), "00 00 0A 00 00 00 00 00 00 00 DF 01 80 02 E0 01 20 08",
         0},
        {"palette 100x50, 16 entries", palette(100, 50, 16, 0), "00 01 01 00 00 10 00 18 00 00 31 00 64 00 32 00 08 00",
         48},
        {"RGB 100x50 at 24 bits, RLE", rgb(100, 50, 24, 1), "00 00 0A 00 00 00 00 00 00 00 31 00 64 00 32 00 18 00", 0},
        {"palette 8x4, 16 entries", palette(8, 4, 16, 0), "00 01 01 00 00 10 00 18 00 00 03 00 08 00 04 00 08 00", 48},
        {"grey 1x1, RLE", grey(1, 1, 1), "00 00 0B 00 00 00 00 00 00 00 00 00 01 00 01 00 08 00", 0},
        {"grey uncompressed", grey(3, 2, 0), "00 00 03 00 00 00 00 00 00 00 01 00 03 00 02 00 08 00", 0},
        {"RGB at 16 bits", rgb(5, 7, 16, 0), "00 00 02 00 00 00 00 00 00 00 06 00 05 00 07 00 10 00", 0},
        {"RGB at 32 bits", rgb(5, 7, 32, 0), "00 00 02 00 00 00 00 00 00 00 06 00 05 00 07 00 20 08", 0},
        {"palette, RLE", palette(2, 3, 2, 1), "00 01 09 00 00 02 00 18 00 00 02 00 02 00 03 00 08 00", 6},
        {"palette of 0 entries", palette(2, 2, 0, 0), "00 01 01 00 00 00 00 18 00 00 01 00 02 00 02 00 08 00", 0},
        {"palette of 256 entries", palette(2, 2, 256, 0), "00 01 01 00 00 00 01 18 00 00 01 00 02 00 02 00 08 00", 768},
        {"8-bit asking for 32 bits", asking(palette(2, 2, 1, 0), 32),
         "00 01 01 00 00 01 00 18 00 00 01 00 02 00 02 00 08 00", 3},
        {"largest size", rgb(60000, 100, 24, 0), "00 00 02 00 00 00 00 00 00 00 63 00 60 EA 64 00 18 00", 0},
    };
    for (const HeaderCase& c : cases) {
        Writer w;
        ASSERT_EQ(w.begin(c.image), 1) << c.what;
        ASSERT_EQ(w.plug.writeHeader(), 1) << c.what;
        const Bytes& out = w.stream.bytes();
        ASSERT_EQ(out.size(), 18 + c.mapBytes) << c.what;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 18), hexBytes(c.header)) << c.what;
        // One write for the header, one for the colour map.
        EXPECT_EQ(w.stream.writeCalls(), c.mapBytes != 0 ? 2u : 1u) << c.what;
        for (size_t e = 0; e < c.mapBytes / 3; ++e) {
            const Bytes entry(out.begin() + 18 + 3 * e, out.begin() + 21 + 3 * e);
            EXPECT_EQ(entry, (Bytes{uint8_t(e), uint8_t(e + 1), uint8_t(e + 2)})) << c.what << " entry " << e;
        }
    }
}

// Every combination of the fields the header depends on, against the header the
// file format's rules give: colour-mapped only for an 8-bit image with a palette,
// grey for an 8-bit one without, true colour at the asked depth for an RGB image
// whatever its hasPalette or colour type say; alpha declared at 32 bits only.
TEST(WriteHeader, EveryCombinationOfTheImagesFields) {
    for (const int32_t colorType : {ColorTypeRgb, ColorTypePalette, ColorTypeGray}) {
        for (const int32_t hostBits : {8, 24}) {
            for (const uint32_t hasPalette : {0u, 1u}) {
                for (const int32_t requested : {16, 24, 32}) {
                    for (const uint32_t rle : {0u, 1u}) {
                        Image i = rgb(5, 3, requested, rle);
                        i.colorType = colorType;
                        i.bitsPerPixel = hostBits;
                        i.hasPalette = hasPalette;
                        i.paletteCount = 3;
                        const bool mapped = hostBits == 8 && hasPalette != 0;
                        zuntest::TgaFields f;
                        f.imageType = static_cast<uint8_t>((mapped ? 1 : hostBits == 8 ? 3 : 2) + (rle != 0 ? 8 : 0));
                        if (mapped) {
                            f.colorMapType = 1;
                            f.colorMapLength = 3;
                            f.colorMapEntryBits = 24;
                        }
                        f.width = 5;
                        f.height = 3;
                        f.yOrigin = 2;
                        f.pixelDepth = static_cast<uint8_t>(hostBits == 8 ? 8 : requested);
                        f.descriptor = f.pixelDepth == 32 ? 8 : 0;
                        const std::string what = "colour type " + std::to_string(colorType) + ", " +
                                                 std::to_string(hostBits) + "-bit, hasPalette " +
                                                 std::to_string(hasPalette) + ", asking for " +
                                                 std::to_string(requested) + (rle != 0 ? ", RLE" : "");
                        Writer w;
                        ASSERT_EQ(w.begin(i), 1) << what;
                        ASSERT_EQ(w.plug.writeHeader(), 1) << what;
                        const Bytes& out = w.stream.bytes();
                        ASSERT_EQ(out.size(), 18u + (mapped ? 9u : 0u)) << what;
                        EXPECT_EQ(Bytes(out.begin(), out.begin() + 18), zuntest::tgaHeaderBytes(f)) << what;
                    }
                }
            }
        }
    }
}

TEST(WriteHeader, WritesAtTheStreamsPosition) {
    Writer w;
    const uint8_t lead[5] = {9, 9, 9, 9, 9};
    w.stream.host()->write(w.stream.host(), lead, 5);
    ASSERT_EQ(w.begin(grey(2, 2, 0)), 1);
    ASSERT_EQ(w.plug.writeHeader(), 1);
    ASSERT_EQ(w.stream.bytes().size(), 23u);
    EXPECT_EQ(w.stream.bytes()[5 + 2], 3);
    EXPECT_EQ(w.stream.seekCalls(), 0u);
}

struct SetupCase {
    const char* what;
    Image image;
    int32_t fileBits;
    uint32_t hasAlpha;
    uint32_t rle;
    int32_t lineBytes;
};

TEST(BeginWrite, SetupAndDerivedFields) {
    Image noOptionsGrey = grey(9, 2, 1);
    noOptionsGrey.withOptions = false;
    const SetupCase cases[] = {
        {"RGB at 16", rgb(9, 2, 16, 0), 16, 0, 0, 18},
        {"RGB at 24, RLE", rgb(9, 2, 24, 1), 24, 0, 1, 27},
        {"RGB at 32", rgb(9, 2, 32, 0), 32, 1, 0, 36},
        {"8-bit asking for 32 bits", asking(palette(9, 2, 4, 1), 32), 8, 0, 1, 9},
        {"8-bit without options", noOptionsGrey, 8, 0, 0, 9},
    };
    for (const SetupCase& c : cases) {
        Writer w;
        WriteSetup setup = freshSetup();
        ASSERT_EQ(w.begin(c.image, &setup), 1) << c.what;
        EXPECT_EQ(setup.unused0, 0x77777777u) << c.what;
        EXPECT_EQ(setup.unused1, 0x77777777u) << c.what;
        EXPECT_EQ(setup.setupFixedA, 0) << c.what;
        EXPECT_EQ(setup.setupFixedB, 0) << c.what;
        EXPECT_EQ(setup.setupFixedC, 0) << c.what;
        EXPECT_EQ(setup.setupFixedD, 1) << c.what;
        EXPECT_EQ(setup.orientation, OrientationBottomUp) << c.what;
        EXPECT_EQ(setup.lineBytes, c.lineBytes) << c.what;
        const zuntga::TgaInstance& s = w.state();
        EXPECT_EQ(s.fileBits, c.fileBits) << c.what;
        EXPECT_EQ(s.hasAlpha, c.hasAlpha) << c.what;
        EXPECT_EQ(s.rleEnabled, c.rle) << c.what;
        EXPECT_EQ(s.lineBytes, c.lineBytes) << c.what;
        EXPECT_EQ(s.headerInfo.width, 9) << c.what;
        EXPECT_EQ(s.headerInfo.height, 2) << c.what;
        EXPECT_EQ(s.headerInfo.colorType, c.image.colorType) << c.what;
        EXPECT_EQ(s.headerInfo.bitsPerPixel, c.image.bitsPerPixel) << c.what;
        EXPECT_EQ(w.stream.writeCalls() + w.stream.seekCalls() + w.stream.readCalls(), 0u) << c.what;
    }
}

TEST(BeginWrite, PaletteBlockTravelsIntoTheInstance) {
    Writer w;
    ASSERT_EQ(w.begin(palette(4, 4, 200, 0)), 1);
    const HeaderInfo& h = w.state().headerInfo;
    EXPECT_EQ(h.hasPalette, 1);
    EXPECT_EQ(h.paletteCount, 200);
    EXPECT_EQ(h.paletteReserved, 0x01020304u);
    Desc d(palette(4, 4, 200, 0));
    EXPECT_EQ(std::memcmp(h.palette, d.desc.palette, sizeof h.palette), 0);
    // A grey image leaves the palette fields alone.
    Writer g;
    ASSERT_EQ(g.begin(grey(4, 4, 0)), 1);
    EXPECT_EQ(g.state().headerInfo.paletteCount, 0);
    EXPECT_EQ(g.state().headerInfo.paletteReserved, 0u);
}

TEST(BeginWrite, SizeLimits) {
    struct Limit {
        Image image;
        int32_t accepted;
    };
    std::vector<Limit> cases = {
        {rgb(60000, 1, 24, 0), 1},
        {rgb(1, 60000, 24, 0), 1},
        {rgb(60001, 1, 24, 0), 0},
        {rgb(1, 60001, 24, 0), 0},
        {grey(60001, 60000, 0), 0},
        {grey(60000, 60001, 0), 0},
        {grey(60000, 60000, 0), 1},
        {palette(60000, 60000, 256, 1), 1},
        // Row bytes times height exactly 0xFFFF0000: 174760 * 24576.
        {rgb(43690, 24576, 32, 0), 1},
        {rgb(43690, 24577, 32, 0), 0},
    };
    // At the widest size, the tallest image whose rows fit, and one row more.
    for (int32_t bits : {16, 24, 32}) {
        const int64_t lineBytes = 60000LL * bits / 8;
        const int32_t tallest = static_cast<int32_t>(0xFFFF0000LL / lineBytes);
        cases.push_back({rgb(60000, tallest, bits, 1), 1});
        cases.push_back({rgb(60000, tallest + 1, bits, 1), 0});
    }
    for (const Limit& c : cases) {
        Writer w;
        WriteSetup setup = freshSetup();
        EXPECT_EQ(w.begin(c.image, &setup), c.accepted)
            << c.image.width << "x" << c.image.height << " at " << c.image.requestedBits;
        // Refused or not, the setup is filled.
        EXPECT_EQ(setup.orientation, OrientationBottomUp);
        EXPECT_EQ(setup.lineBytes,
                  c.image.bitsPerPixel == 8 ? c.image.width : c.image.width * (c.image.requestedBits / 8));
        EXPECT_EQ(setup.setupFixedD, 1);
    }
}

// Forms that would give a broken file, or make the writer read past a buffer. The
// setup is filled all the same: the row bytes are those of the depth the image would
// be stored at (8 bits unless an RGB image asks for more; a fresh instance without
// options has no depth), rounded up to whole bytes.
TEST(BeginWrite, RefusesUnwritableForms) {
    auto with = [](Image i, auto change) {
        change(i);
        return i;
    };
    const struct {
        const char* what;
        Image image;
        int32_t lineBytes;
    } cases[] = {
        {"width 0", rgb(0, 5, 24, 0), 0},
        {"height 0", rgb(5, 0, 24, 0), 15},
        {"negative width", grey(-3, 5, 0), -3},
        {"negative height", grey(5, -1, 0), 5},
        {"16-bit host pixels", with(rgb(4, 4, 16, 0), [](Image& i) { i.bitsPerPixel = 16; }), 4},
        {"32-bit host pixels", with(rgb(4, 4, 32, 0), [](Image& i) { i.bitsPerPixel = 32; }), 4},
        {"1-bit host pixels", with(grey(4, 4, 0), [](Image& i) { i.bitsPerPixel = 1; }), 4},
        {"RGB without options", with(rgb(4, 4, 24, 0), [](Image& i) { i.withOptions = false; }), 0},
        {"RGB asking for 8 bits", rgb(4, 4, 8, 0), 4},
        {"RGB asking for 15 bits", rgb(4, 4, 15, 1), 8},
        {"RGB asking for 0 bits", rgb(4, 4, 0, 0), 0},
        {"RGB asking for 33 bits", rgb(4, 4, 33, 0), 17},
        {"palette of -1 entries", palette(4, 4, -1, 0), 4},
        {"palette of 257 entries", palette(4, 4, 257, 0), 4},
        {"wider than 60000", rgb(60001, 1, 32, 0), 240004},
        {"rows past 0xFFFF0000 bytes", rgb(43690, 24577, 32, 0), 174760},
    };
    const int32_t before = liveBlocks();
    for (const auto& c : cases) {
        Writer w;
        WriteSetup setup = freshSetup();
        EXPECT_EQ(w.begin(c.image, &setup), 0) << c.what;
        EXPECT_EQ(setup.orientation, OrientationBottomUp) << c.what;
        EXPECT_EQ(setup.lineBytes, c.lineBytes) << c.what;
        EXPECT_EQ(setup.setupFixedA, 0) << c.what;
        EXPECT_EQ(setup.setupFixedB, 0) << c.what;
        EXPECT_EQ(setup.setupFixedC, 0) << c.what;
        EXPECT_EQ(setup.setupFixedD, 1) << c.what;
        EXPECT_EQ(setup.unused0, 0x77777777u) << c.what;
        EXPECT_EQ(setup.unused1, 0x77777777u) << c.what;
        // Nothing follows a refusal: no header, no buffers, no rows.
        EXPECT_EQ(w.plug.writeHeader(), 0) << c.what;
        const uint8_t row[64] = {};
        EXPECT_EQ(w.plug.writeLines(1, row, 64), 0) << c.what;
        EXPECT_EQ(w.stream.writeCalls(), 0u) << c.what;
        EXPECT_EQ(liveBlocks(), before + 1) << c.what;
    }
    // The neighbours of the refused forms are accepted.
    Image greyWithJunkCount = grey(4, 4, 0);
    greyWithJunkCount.paletteCount = 999;  // no palette: the count means nothing
    for (const Image& i : {palette(1, 1, 0, 0), palette(1, 1, 256, 0), greyWithJunkCount, rgb(1, 1, 16, 0)}) {
        Writer w;
        EXPECT_EQ(w.begin(i), 1);
    }
}

// A null image or setup record is refused as any image is, even after an accepted
// image whose buffers are already there: they go, and nothing is written.
TEST(BeginWrite, NullRecordsAreRefusals) {
    const int32_t before = liveBlocks();
    for (int which : {0, 1}) {
        Writer w;
        ASSERT_EQ(w.begin(rgb(4, 2, 24, 1)), 1);
        ASSERT_EQ(w.plug.writeHeader(), 1);
        const size_t written = w.stream.bytes().size();
        Desc d(rgb(4, 2, 24, 1));
        WriteSetup setup = freshSetup();
        EXPECT_EQ(which == 0 ? w.plug.beginWrite(&d.desc, nullptr) : w.plug.beginWrite(nullptr, &setup), 0) << which;
        EXPECT_EQ(setup.lineBytes, 0x77777777) << which;
        EXPECT_EQ(liveBlocks(), before + 1) << which;
        EXPECT_EQ(w.plug.writeHeader(), 0) << which;
        const uint8_t row[12] = {};
        EXPECT_EQ(w.plug.writeLines(1, row, 12), 0) << which;
        EXPECT_EQ(w.stream.bytes().size(), written) << which;
        // The instance takes the next image as a fresh one would.
        ASSERT_EQ(w.begin(rgb(4, 2, 24, 1)), 1) << which;
        EXPECT_EQ(w.plug.writeHeader(), 1) << which;
    }
    EXPECT_EQ(liveBlocks(), before);
}

// A later BeginWrite on the same instance: null options keep the earlier RLE choice,
// and a refusal forgets the image accepted before it.
TEST(BeginWrite, LaterCallsOnTheSameInstance) {
    {
        Writer w;
        ASSERT_EQ(w.begin(grey(3, 2, 1)), 1);
        Image noOptions = grey(3, 2, 0);
        noOptions.withOptions = false;
        ASSERT_EQ(w.begin(noOptions), 1);
        ASSERT_EQ(w.plug.writeHeader(), 1);
        EXPECT_EQ(w.stream.bytes()[2], 11) << "grey, RLE kept";
    }
    {
        Writer w;
        ASSERT_EQ(w.begin(rgb(3, 2, 24, 0)), 1);
        EXPECT_EQ(w.begin(rgb(0, 2, 24, 0)), 0);
        EXPECT_EQ(w.plug.writeHeader(), 0);
        EXPECT_EQ(w.stream.writeCalls(), 0u);
    }
}

// A 32-bit file declares its 8 attribute bits; what a later BeginWrite on the same
// instance carries from it is the RLE choice alone (and only where no options come),
// never the alpha: each later header declares no attribute bits.
TEST(BeginWrite, AttributeBitsAreNotCarriedFromA32BitWrite) {
    const struct {
        const char* what;
        Image next;
        uint8_t imageType, depth;
    } cases[] = {
        {"24-bit", rgb(3, 2, 24, 0), 2, 24},
        {"24-bit RLE", rgb(3, 2, 24, 1), 10, 24},
        {"16-bit", rgb(3, 2, 16, 0), 2, 16},
        {"grey without options (RLE carried)",
         [] {
             Image i = grey(3, 2, 0);
             i.withOptions = false;
             return i;
         }(),
         11, 8},
    };
    constexpr size_t kDepth = 16, kDescriptor = 17;
    for (const auto& c : cases) {
        Writer w;
        ASSERT_EQ(w.begin(rgb(3, 2, 32, 1)), 1) << c.what;
        ASSERT_EQ(w.plug.writeHeader(), 1) << c.what;
        const std::vector<uint8_t> row(3 * 3 * 2, 0x42);
        EXPECT_EQ(w.plug.writeLines(2, row.data(), 9), 2) << c.what;
        const size_t first = w.stream.bytes().size();
        ASSERT_EQ(w.stream.bytes()[kDescriptor], 0x08) << "the 32-bit file declares 8 attribute bits";

        ASSERT_EQ(w.begin(c.next), 1) << c.what;
        ASSERT_EQ(w.plug.writeHeader(), 1) << c.what;
        const std::vector<uint8_t>& bytes = w.stream.bytes();
        ASSERT_GE(bytes.size(), first + 18) << c.what;
        EXPECT_EQ(bytes[first + 2], c.imageType) << c.what;
        EXPECT_EQ(bytes[first + kDepth], c.depth) << c.what;
        EXPECT_EQ(bytes[first + kDescriptor], 0x00) << c.what << ": attribute bits or origin carried over";
    }
}

TEST(WriteHeader, NeedsAnAcceptedBeginWrite) {
    Writer w;
    EXPECT_EQ(w.plug.writeHeader(), 0);
    EXPECT_EQ(w.stream.writeCalls(), 0u);
    // An accepted image after a refused one is written normally.
    EXPECT_EQ(w.begin(rgb(0, 1, 24, 0)), 0);
    ASSERT_EQ(w.begin(rgb(2, 1, 24, 0)), 1);
    EXPECT_EQ(w.plug.writeHeader(), 1);
    EXPECT_EQ(w.stream.bytes().size(), 18u);
}

TEST(WriteHeader, BuffersAndTheirRelease) {
    const int32_t before = liveBlocks();
    {
        Writer w;
        ASSERT_EQ(w.begin(rgb(10, 2, 32, 0)), 1);
        ASSERT_EQ(w.plug.writeHeader(), 1);
        EXPECT_EQ(liveBlocks(), before + 2);  // instance and scratchLine
        EXPECT_EQ(w.state().lineBuffer, nullptr);
        EXPECT_NE(w.state().scratchLine, nullptr);
    }
    EXPECT_EQ(liveBlocks(), before);
    {
        Writer w;
        ASSERT_EQ(w.begin(rgb(10, 2, 32, 1)), 1);
        zunHeapResetPeak();
        const int64_t bytesBefore = zunHeapLiveBytes();
        ASSERT_EQ(w.plug.writeHeader(), 1);
        EXPECT_EQ(liveBlocks(), before + 3);  // and lineBuffer
        EXPECT_EQ(zunHeapLiveBytes() - bytesBefore, 40 + 3 * 40);
        // A second WriteHeader replaces the buffers instead of piling them up.
        ASSERT_EQ(w.plug.writeHeader(), 1);
        EXPECT_EQ(liveBlocks(), before + 3);
        EXPECT_EQ(zunHeapLiveBytes() - bytesBefore, 40 + 3 * 40);
        // A new BeginWrite drops them until its own WriteHeader: rows must not
        // land in buffers sized for the earlier image.
        ASSERT_EQ(w.begin(rgb(100, 2, 32, 1)), 1);
        EXPECT_EQ(liveBlocks(), before + 1);
        const std::vector<uint8_t> row(300, 1);
        EXPECT_EQ(w.plug.writeLines(1, row.data(), 300), 0);
        ASSERT_EQ(w.plug.writeHeader(), 1);
        EXPECT_EQ(w.plug.writeLines(1, row.data(), 300), 1);
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(WriteHeader, FailedBufferWritesNothing) {
    const int32_t before = liveBlocks();
    // RLE takes two blocks: fail the first or the second, by allocation or by lock.
    for (int32_t which : {0, 1}) {
        for (bool lock : {false, true}) {
            Writer w;
            ASSERT_EQ(w.begin(rgb(8, 2, 24, 1)), 1);
            if (lock) {
                zunHeapLockFailAfter(which);
            } else {
                zunHeapFailAfter(which);
            }
            EXPECT_EQ(w.plug.writeHeader(), 0) << which << lock;
            zunHeapFailAfter(-1);
            zunHeapLockFailAfter(-1);
            EXPECT_EQ(w.stream.writeCalls(), 0u);
            EXPECT_EQ(liveBlocks(), before + 1);
            const uint8_t row[24] = {};
            EXPECT_EQ(w.plug.writeLines(1, row, 24), 0);
            EXPECT_EQ(w.stream.writeCalls(), 0u);
            // Once memory is there again the header goes out.
            EXPECT_EQ(w.plug.writeHeader(), 1);
            EXPECT_EQ(w.plug.writeLines(1, row, 24), 1);
            EXPECT_EQ(w.stream.writeCalls(), 2u);
        }
    }
    EXPECT_EQ(liveBlocks(), before);
}

}  // namespace
