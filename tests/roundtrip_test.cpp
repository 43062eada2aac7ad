// Files written by the module read back through the module: every writable form,
// random and run-heavy images, many widths, rows handed over in bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/module.h"

namespace {

using zunhost::MemoryStream;
using Bytes = std::vector<uint8_t>;

enum class Form { Palette, Grey, Rgb16, Rgb24, Rgb32 };

const char* name(Form f) {
    switch (f) {
        case Form::Palette: return "palette";
        case Form::Grey: return "grey";
        case Form::Rgb16: return "RGB at 16";
        case Form::Rgb24: return "RGB at 24";
        default: return "RGB at 32";
    }
}

bool isRgb(Form f) { return f == Form::Rgb16 || f == Form::Rgb24 || f == Form::Rgb32; }
int32_t fileBits(Form f) { return f == Form::Rgb16 ? 16 : f == Form::Rgb32 ? 32 : isRgb(f) ? 24 : 8; }
// Bytes per pixel the host hands over, and gets back from the reader.
int32_t hostPixelBytes(Form f) { return isRgb(f) ? 3 : 1; }
int32_t readPixelBytes(Form f) { return f == Form::Rgb32 ? 4 : hostPixelBytes(f); }

struct Picture {
    Form form = Form::Grey;
    int32_t width = 0;
    int32_t height = 0;
    int32_t paletteCount = 0;
    uint8_t palette[1024] = {};
    Bytes pixels;  // rows back to back, host layout, in the order they are written
};

// Random pixels, or runs of random length over a few colours.
Picture makePicture(std::mt19937& rng, Form form, int32_t width, int32_t height, bool runs) {
    Picture p;
    p.form = form;
    p.width = width;
    p.height = height;
    const size_t pixelBytes = static_cast<size_t>(hostPixelBytes(form));
    const size_t total = static_cast<size_t>(width) * height * pixelBytes;
    if (!runs) {
        p.pixels.resize(total);
        for (uint8_t& b : p.pixels) b = static_cast<uint8_t>(rng());
    } else {
        uint8_t colours[4][3];
        for (auto& c : colours)
            for (uint8_t& b : c) b = static_cast<uint8_t>(rng());
        while (p.pixels.size() < total) {
            const uint8_t* c = colours[rng() % 4];
            for (uint32_t k = 1 + rng() % 300; k > 0; --k) p.pixels.insert(p.pixels.end(), c, c + pixelBytes);
        }
        p.pixels.resize(total);
    }
    if (form == Form::Palette) {
        p.paletteCount = 1 + static_cast<int32_t>(rng() % 256);
        for (int32_t e = 0; e < p.paletteCount; ++e)
            for (int k = 0; k < 3; ++k) p.palette[4 * e + k] = static_cast<uint8_t>(rng());
    }
    return p;
}

// Writes the picture through slots 8, 12 and 14, `band` rows per call. Row r of
// the picture is found at first + r * stride in `host`, a buffer rows apart by
// `pitch` bytes, the first row at the top when the stride is negative.
Bytes writeFile(const Picture& p, bool rle, uint32_t band, bool downwards) {
    MemoryStream stream;
    zunhost::PluginInstance writer = zuntest::openWriter(stream);
    SaveOptions options{0, fileBits(p.form), rle ? 1u : 0u};
    ImageDesc desc{};
    desc.colorType = isRgb(p.form) ? ColorTypeRgb : p.form == Form::Palette ? ColorTypePalette : ColorTypeGray;
    desc.bitsPerPixel = isRgb(p.form) ? 24 : 8;
    desc.hasPalette = p.form == Form::Palette ? 1 : 0;
    desc.paletteCount = p.paletteCount;
    std::copy(p.palette, p.palette + 1024, desc.palette);
    desc.width = p.width;
    desc.height = p.height;
    desc.options = &options;
    WriteSetup setup{};
    EXPECT_EQ(writer.beginWrite(&desc, &setup), 1);
    EXPECT_EQ(setup.orientation, OrientationBottomUp);
    EXPECT_EQ(writer.writeHeader(), 1);

    // Rows lie further apart than their length; with a negative stride, row r lies
    // below row r - 1 in memory.
    const int32_t rowBytes = p.width * hostPixelBytes(p.form);
    const int32_t pitch = rowBytes + 5;
    Bytes host(static_cast<size_t>(pitch) * p.height, 0xA5);
    for (int32_t r = 0; r < p.height; ++r) {
        const int32_t slot = downwards ? p.height - 1 - r : r;
        std::copy(p.pixels.begin() + static_cast<std::ptrdiff_t>(r) * rowBytes,
                  p.pixels.begin() + static_cast<std::ptrdiff_t>(r + 1) * rowBytes,
                  host.begin() + static_cast<std::ptrdiff_t>(slot) * pitch);
    }
    const int32_t stride = downwards ? -pitch : pitch;
    const uint8_t* row = host.data() + (downwards ? static_cast<size_t>(pitch) * (p.height - 1) : 0);
    for (int32_t done = 0; done < p.height;) {
        const uint32_t n = std::min<uint32_t>(band, static_cast<uint32_t>(p.height - done));
        EXPECT_EQ(writer.writeLines(n, row, stride), static_cast<int32_t>(n));
        done += static_cast<int32_t>(n);
        if (done < p.height) row += static_cast<std::ptrdiff_t>(stride) * static_cast<int32_t>(n);
    }
    return stream.bytes();
}

// Reads the file back through slots 0 and 6 and compares with the picture.
void expectReadsBack(const Picture& p, const Bytes& file, const std::string& what) {
    MemoryStream stream(file);
    zunhost::PluginInstance reader = zuntest::openReader(stream);
    ASSERT_TRUE(reader) << what;
    HeaderInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(reader.readHeader(&info), 1) << what;
    EXPECT_EQ(info.width, p.width) << what;
    EXPECT_EQ(info.height, p.height) << what;
    EXPECT_EQ(info.orientation, OrientationBottomUp) << what;
    EXPECT_EQ(info.bitsPerPixel, readPixelBytes(p.form) * 8) << what;
    EXPECT_EQ(info.hasAlpha, p.form == Form::Rgb32 ? 1 : 0) << what;
    EXPECT_EQ(info.colorType, isRgb(p.form)             ? ColorTypeRgb
                              : p.form == Form::Palette ? ColorTypePalette
                                                        : ColorTypeGray)
        << what;
    if (p.form == Form::Palette) {
        EXPECT_EQ(info.paletteCount, p.paletteCount) << what;
        for (int32_t e = 0; e < p.paletteCount; ++e)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(info.palette[4 * e + k], p.palette[4 * e + k]) << what << " entry " << e;
    }

    const int32_t readRow = p.width * readPixelBytes(p.form);
    Bytes rows(static_cast<size_t>(readRow) * p.height);
    EXPECT_EQ(reader.readLines(static_cast<uint32_t>(p.height), rows.data(), readRow), p.height) << what;
    EXPECT_EQ(stream.position(), file.size()) << what << ": the rows end the file";

    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* want = p.pixels.data() + i * hostPixelBytes(p.form);
        const uint8_t* got = rows.data() + i * readPixelBytes(p.form);
        for (int32_t k = 0; k < hostPixelBytes(p.form); ++k) {
            // 16-bit files keep each channel's top five bits.
            const uint8_t mask = p.form == Form::Rgb16 ? 0xF8 : 0xFF;
            ASSERT_EQ(got[k], want[k] & mask) << what << ": pixel " << i << " byte " << k;
        }
        if (p.form == Form::Rgb32) {
            ASSERT_EQ(got[3], 0xFF) << what << ": alpha of pixel " << i;
        }
    }
}

TEST(RoundTrip, EveryFormWidthAndBand) {
    std::mt19937 rng(1222);
    const int32_t before = zuntest::liveBlocks();
    for (Form form : {Form::Palette, Form::Grey, Form::Rgb16, Form::Rgb24, Form::Rgb32}) {
        for (int32_t width : {1, 2, 3, 7, 64, 127, 128, 129, 257, 333}) {
            for (bool runs : {false, true}) {
                const int32_t height = 1 + static_cast<int32_t>(rng() % 9);
                const Picture p = makePicture(rng, form, width, height, runs);
                for (bool rle : {false, true}) {
                    for (uint32_t band : {1u, 2u, 4u, 100u}) {
                        const std::string what = std::string(name(form)) + (rle ? " RLE" : "") + " " +
                                                 std::to_string(width) + "x" + std::to_string(height) +
                                                 (runs ? " runs" : " random") + " band " + std::to_string(band);
                        expectReadsBack(p, writeFile(p, rle, band, false), what);
                    }
                }
            }
        }
    }
    EXPECT_EQ(zuntest::liveBlocks(), before);
}

// Host rows taken from successively lower addresses reach the file in the order
// in which they are taken.
TEST(RoundTrip, NegativeStride) {
    std::mt19937 rng(4);
    for (Form form : {Form::Palette, Form::Grey, Form::Rgb16, Form::Rgb24, Form::Rgb32}) {
        for (bool rle : {false, true}) {
            const Picture p = makePicture(rng, form, 45, 6, rle);
            const Bytes upwards = writeFile(p, rle, 4, false);
            const Bytes downwards = writeFile(p, rle, 4, true);
            EXPECT_EQ(downwards, upwards) << name(form);
            expectReadsBack(p, downwards, std::string(name(form)) + " negative stride");
        }
    }
}

}  // namespace
