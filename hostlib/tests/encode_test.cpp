// Encoding through the host library: every form the module writes (RGB at 16, 24 and 32 bits,
// grey, palette; each uncompressed and RLE) read back as the image it was made from, with the
// facts inspect gives of it; and the palette's limit of 256 colours exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlib/tests/support/in_memory.h"
#include "zunhost/errors.h"
#include "zunhost/raster_image.h"
#include "zunhost/tga_codec.h"

namespace {

using zunhost::PixelLayout;
using zunhost::RasterImage;

// 5 x 3 (a width that is no multiple of the kernels' steps), with runs for RLE to find and
// every sample a value a 5-bit channel widened to full range holds ((c << 3) | (c >> 2)).
RasterImage picture(PixelLayout layout) {
    // Pixels are appended row by row, left to right, so sample s of pixel (x, y) lies at (y * 5 +
    // x) * spp + s. An RGB picture has 45 samples, a grey or palette one 15.
    RasterImage image;
    image.width = 5;
    image.height = 3;
    image.layout = layout;
    const size_t spp = zunhost::samplesPerPixel(layout);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            for (size_t s = 0; s < spp; ++s) {
                // The first two pixels of a row share c = 7 in each channel, which gives 57 and
                // makes a run; from x = 2 on the value moves with x, y and the channel. At x = 2,
                // y = 0, s = 0, c is 10 and the sample is (10 << 3) | (10 >> 2) = 82.
                const uint32_t c = x < 2 ? 7 : (x * 5 + y * 11 + static_cast<uint32_t>(s) * 3) % 32;
                // A palette picture holds indices, not samples: (x + y) % 4 stays within 0 to 3,
                // the four entries set below.
                image.pixels.push_back(layout == PixelLayout::Palette ? static_cast<uint8_t>((x + y) % 4)
                                                                      : static_cast<uint8_t>((c << 3) | (c >> 2)));
            }
    // The other layouts keep an empty palette, which lets the test compare palette sizes for every
    // form alike.
    if (layout == PixelLayout::Palette)
        image.palette = {{10, 20, 30, 255}, {40, 50, 60, 255}, {0, 0, 0, 255}, {255, 254, 253, 255}};
    return image;
}

// One row of the table: what to encode and how, then what must be read back.
struct Form {
    const char* name;
    PixelLayout source;
    int32_t depth;
    bool rle;
    // What inspect says of the file.
    int32_t colorType, bitsPerPixel;
    // Bits one pixel takes in the file. It differs from bitsPerPixel for RGB 16, where inspect
    // reports 24 but a pixel is stored in 16.
    uint32_t storedBits;
    bool alpha;
    // Differs from the source only at 32 bits, where an RGB image comes back as RGBA.
    PixelLayout decoded;
};

TEST(HostEncode, EveryFormTheModuleWritesReadsBackAsItsImage) {
    const std::vector<Form> forms = {
        {"RGB 24", PixelLayout::Rgb, 24, false, ColorTypeRgb, 24, 24, false, PixelLayout::Rgb},
        {"RGB 24 RLE", PixelLayout::Rgb, 24, true, ColorTypeRgb, 24, 24, false, PixelLayout::Rgb},
        {"RGB 16", PixelLayout::Rgb, 16, false, ColorTypeRgb, 24, 16, false, PixelLayout::Rgb},
        {"RGB 16 RLE", PixelLayout::Rgb, 16, true, ColorTypeRgb, 24, 16, false, PixelLayout::Rgb},
        {"RGB 32", PixelLayout::Rgb, 32, false, ColorTypeRgb, 32, 32, true, PixelLayout::Rgba},
        {"RGB 32 RLE", PixelLayout::Rgb, 32, true, ColorTypeRgb, 32, 32, true, PixelLayout::Rgba},
        {"grey", PixelLayout::Gray, 24, false, ColorTypeGray, 8, 8, false, PixelLayout::Gray},
        {"grey RLE", PixelLayout::Gray, 24, true, ColorTypeGray, 8, 8, false, PixelLayout::Gray},
        {"palette", PixelLayout::Palette, 24, false, ColorTypePalette, 8, 8, false, PixelLayout::Palette},
        {"palette RLE", PixelLayout::Palette, 24, true, ColorTypePalette, 8, 8, false, PixelLayout::Palette},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const RasterImage source = picture(f.source);
        // The same options go to the conversion and to the encoder, so depth and rle have to be
        // set before either call.
        zunhost::EncodeOptions options;
        options.depth = f.depth;
        options.rle = f.rle;
        zunhost::Warnings warnings;
        const zunhost::HostImage host = zunhost::toHostImage(source, options, &warnings);
        // No form in the table may cause a warning, the 16-bit ones included.
        EXPECT_TRUE(warnings.empty());
        const std::vector<uint8_t> file = hosttest::encodeBytes(host, options);

        // The facts come from the encoded bytes alone, so they test what was written, not what the
        // host image claims.
        const zunhost::TgaFacts facts = hosttest::inspectBytes(file);
        EXPECT_EQ(facts.width, 5u);
        EXPECT_EQ(facts.height, 3u);
        EXPECT_EQ(facts.colorType, f.colorType);
        EXPECT_EQ(facts.bitsPerPixel, f.bitsPerPixel);
        EXPECT_EQ(facts.storedBits, f.storedBits);
        EXPECT_EQ(facts.alpha, f.alpha);
        EXPECT_EQ(facts.rle, f.rle);
        EXPECT_EQ(facts.paletteEntries, f.source == PixelLayout::Palette ? 4 : 0);
        // For five pixels this is 10 bytes at 16 bits, 15 at 24 and 20 at 32. The RLE forms expect
        // the same figure, so it is the unpacked row, not the packed size.
        EXPECT_EQ(facts.lineBytes, static_cast<int32_t>(5 * f.storedBits / 8));  // as stored

        const zunhost::DecodedTga d = hosttest::decodeBytes(file);
        EXPECT_FALSE(d.truncated);
        EXPECT_TRUE(d.warnings.empty());
        // The layout decides how the samples are compared below, so a wrong one ends the test
        // here.
        ASSERT_EQ(d.image.layout, f.decoded);
        if (f.decoded == PixelLayout::Rgba) {
            // The RGB image, with alpha 255 throughout.
            std::vector<uint8_t> expected;
            // Three source samples become four expected ones: 45 grow to 60.
            for (size_t i = 0; i < source.pixels.size(); i += 3) {
                expected.insert(expected.end(), source.pixels.begin() + static_cast<long>(i),
                                source.pixels.begin() + static_cast<long>(i) + 3);
                expected.push_back(255);
            }
            EXPECT_EQ(d.image.pixels, expected);
        } else if (f.storedBits == 16) {
            // The module's 5-bit channels, widened by 8 (loadImage scales them to full range).
            std::vector<uint8_t> expected = source.pixels;
            // Clears the three low bits that widening had filled: 57 becomes 56 and 82 becomes 80.
            for (uint8_t& v : expected) v &= 0xF8;
            EXPECT_EQ(d.image.pixels, expected);
        } else {
            EXPECT_EQ(d.image.pixels, source.pixels);
        }
        // Has to hold before the loop, which indexes both palettes by the source's size.
        ASSERT_EQ(d.image.palette.size(), source.palette.size());
        for (size_t i = 0; i < source.palette.size(); ++i) {
            EXPECT_EQ(d.image.palette[i].red, source.palette[i].red) << i;
            EXPECT_EQ(d.image.palette[i].green, source.palette[i].green) << i;
            EXPECT_EQ(d.image.palette[i].blue, source.palette[i].blue) << i;
        }
    }
}

// An RGB image of `colours` colours, each pixel its own until they run out.
RasterImage coloured(uint32_t colours) {
    // The width of 300 exceeds both counts the test below asks for, 256 and 257, so every colour
    // occurs and some repeat.
    RasterImage image;
    image.width = 300;
    image.height = 1;
    image.layout = PixelLayout::Rgb;
    for (uint32_t i = 0; i < image.width; ++i) {
        const uint32_t c = i % colours;
        // The number is split over red and green, as one byte cannot tell 257 values apart: colour
        // 0 is (0, 0, 9) and colour 256 is (0, 1, 9).
        image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 9});
    }
    return image;
}

TEST(HostEncode, APaletteTakesExactly256Colours) {
    zunhost::EncodeOptions options;
    // The source is RGB, so the conversion has to collect the colours itself.
    options.type = "palette";
    zunhost::Warnings warnings;
    const RasterImage most = coloured(256);
    const zunhost::HostImage host = zunhost::toHostImage(most, options, &warnings);
    EXPECT_EQ(host.colorType, ColorTypePalette);
    // Pixels 256 to 299 repeat colours 0 to 43 and must not add entries of their own.
    EXPECT_EQ(host.palette.size(), 256u);
    const zunhost::DecodedTga d = hosttest::decodeBytes(hosttest::encodeBytes(host, options));
    ASSERT_EQ(d.image.layout, PixelLayout::Palette);
    EXPECT_EQ(d.image.palette.size(), 256u);
    EXPECT_FALSE(d.indicesBeyondMap);
    // Each pixel is compared through its index, so the test does not depend on the order of the
    // palette's entries.
    for (uint32_t x = 0; x < most.width; ++x) {
        const zunhost::PaletteColor& c = d.image.palette.at(d.image.pixels[x]);
        ASSERT_EQ(c.red, most.pixels[3 * x]) << x;
        ASSERT_EQ(c.green, most.pixels[3 * x + 1]) << x;
        ASSERT_EQ(c.blue, most.pixels[3 * x + 2]) << x;
    }
    // One colour more must be refused, not reduced to fit.
    try {
        zunhost::toHostImage(coloured(257), options, &warnings);
        // Reached only when nothing was thrown; without it a conversion that accepts the image
        // would pass unnoticed.
        ADD_FAILURE() << "257 colours taken";
    } catch (const zunhost::Error& e) {
        EXPECT_EQ(e.code(), zunhost::ErrorCode::TooManyColours);
        EXPECT_EQ(e.kind(), zunhost::ErrorKind::Input);
        EXPECT_EQ(std::string(e.what()), "the image has 257 colours; a palette holds at most 256");
    }
}

}  // namespace
