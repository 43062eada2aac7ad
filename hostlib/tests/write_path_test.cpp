// The write path a front end drives with its own samples: an image made from samples in any
// layout writes what the same image held whole writes, the module's size limit is said before
// anything is copied, and the caller's check before the commit can stop an output there,
// leaving an existing one as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/module.h"
#include "zunhost/conversion.h"
#include "zunhost/errors.h"
#include "zunhost/image_files.h"
#include "zunhost/memory_stream.h"
#include "zunhost/sample_view.h"
#include "zunhost/tga_codec.h"

namespace {

using zunhost::Error;
using zunhost::ErrorCode;
using zunhost::PixelLayout;
using zunhost::RasterImage;
using zunhost::SampleView;
using zunhost::Warnings;
using zuntest::module;

// Both sides of the layout test go through this one call, so a difference in the bytes can come
// only from the HostImage passed in.
std::vector<uint8_t> encoded(const zunhost::HostImage& host, const zunhost::EncodeOptions& options) {
    zunhost::MemoryStream stream;
    zunhost::encodeTga(module(), stream.host(), host, options);
    return stream.bytes();
}

// 7 x 5 pixels of `channels` samples, each sample its own value.
RasterImage whole(PixelLayout layout, uint32_t channels) {
    RasterImage image;
    image.width = 7;
    image.height = 5;
    image.layout = layout;
    // The cast keeps the value modulo 256: i = 7 gives 270, stored as 14. As 37 is odd, values
    // repeat only after 256 samples, and four channels make 140, so a sample read from a wrong
    // place shows in the output.
    for (size_t i = 0; i < size_t{7} * 5 * channels; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 37 + 11));
    return image;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next call looks at it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct LayoutCase {
    const char* name;
    PixelLayout layout;
    uint32_t channels;
    bool reversed;     // rows bottom first and pixels right to left in memory (negative strides)
    bool columnMajor;  // each sample's plane after the other (Fortran order)
    const char* type;  // a conversion asked for
};

class SampleLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Scatters the samples of a whole image into held in the order the case names, describes that
// order to a SampleView by strides, and expects the same file from both, with and without RLE.
TEST_P(SampleLayouts, WriteWhatTheWholeImageWrites) {
    const LayoutCase& c = GetParam();
    const RasterImage image = whole(c.layout, c.channels);
    // The same samples laid out as the case says.
    const size_t w = image.width, h = image.height, ch = c.channels;
    std::vector<uint8_t> held(image.pixels.size());
    SampleView view;
    view.width = image.width;
    view.height = image.height;
    view.channels = c.channels;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (size_t s = 0; s < ch; ++s) {
                // Reversal turns the picture by half a turn in memory: of 7 x 5 pixels, the one at
                // (0, 0) is stored where (6, 4) would be.
                const size_t yy = c.reversed ? h - 1 - y : y, xx = c.reversed ? w - 1 - x : x;
                // For rgb-fortran, sample 1 of the pixel at x = 2, y = 3 goes to (1 * 7 + 2) * 5 +
                // 3 = 48; row by row it would go to (3 * 7 + 2) * 3 + 1 = 70.
                const size_t at = c.columnMajor ? (s * w + xx) * h + yy : (yy * w + xx) * ch + s;
                held[at] = image.pixels[(y * w + x) * ch + s];
            }
    // For 7 x 5 RGB, row by row, the steps are 21 for a row, 3 for a pixel and 1 for a sample; by
    // column they are 1, 5 and 35.
    const std::ptrdiff_t rowStride = c.columnMajor ? 1 : static_cast<std::ptrdiff_t>(w * ch);
    const std::ptrdiff_t pixelStride = c.columnMajor ? static_cast<std::ptrdiff_t>(h) : static_cast<std::ptrdiff_t>(ch);
    // Not negated when reversed: the mirroring moves whole pixels and leaves the order of the
    // channels within a pixel as it was.
    view.sampleStride = c.columnMajor ? static_cast<std::ptrdiff_t>(w * h) : 1;
    view.rowStride = c.reversed ? -rowStride : rowStride;
    view.pixelStride = c.reversed ? -pixelStride : pixelStride;
    // data must point at sample 0 of the top left pixel, which a reversed layout keeps at the last
    // pixel. For 7 x 5 RGB that is 105 - 3 = 102 row by row, and 6 * 5 + 4 = 34, the end of the
    // first plane, by column. The negative strides then walk back from there.
    view.data = held.data() + (c.reversed ? (c.columnMajor ? (w - 1) * h + (h - 1) : held.size() - ch) : 0);
    for (const bool rle : {false, true}) {
        zunhost::EncodeOptions options;
        options.rle = rle;
        options.type = c.type;
        Warnings fromWhole, fromView;
        const std::vector<uint8_t> expected = encoded(zunhost::toHostImage(image, options, &fromWhole), options);
        const zunhost::HostImage host = zunhost::hostImageOfView(view, options, 1u << 30, false, &fromView);
        // Without a conversion the image must come with a row callback; with one, the callback
        // must be absent, as the samples were converted into a copy.
        EXPECT_EQ(static_cast<bool>(host.rows), std::string(c.type).empty()) << "copied only to convert";
        EXPECT_EQ(encoded(host, options), expected) << c.name << (rle ? " rle" : "");
        // A caller with a view must be told of the same losses as one with a whole image, in the
        // same order.
        EXPECT_EQ(fromView, fromWhole) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SampleLayouts,
                         ::testing::Values(LayoutCase{"rgb", PixelLayout::Rgb, 3, false, false, ""},
                                           LayoutCase{"rgb-reversed", PixelLayout::Rgb, 3, true, false, ""},
                                           LayoutCase{"rgb-fortran", PixelLayout::Rgb, 3, false, true, ""},
                                           LayoutCase{"rgba-fortran-reversed", PixelLayout::Rgba, 4, true, true, ""},
                                           LayoutCase{"grey", PixelLayout::Gray, 1, false, false, ""},
                                           LayoutCase{"grey-alpha-reversed", PixelLayout::GrayAlpha, 2, true, false,
                                                      ""},
                                           LayoutCase{"rgb-as-grey", PixelLayout::Rgb, 3, true, true, "grey"},
                                           LayoutCase{"grey-as-rgb", PixelLayout::Gray, 1, false, true, "rgb"}),
                         [](const ::testing::TestParamInfo<LayoutCase>& param) {
                             std::string name = param.param.name;
                             // GoogleTest takes only letters, digits and underscores in the name
                             // of a parameterized test, so rgb-as-grey becomes rgb_as_grey.
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(WriteSize, TheModulesLimitIsSaidAtItsBoundary) {
    // File row bytes x height at most 0xFFFF0000: at width 60000, 23860 rows of 24 bits, 17895
    // of 32, 35790 of 16; any 8-bit image of 60000 x 60000.
    const struct {
        uint32_t height;
        int32_t bits;
    } tallest[] = {{23860, 24}, {17895, 32}, {35790, 16}};
    // 3600000000 bytes, below the product limit, so at 8 bits the limit on the sides is what is
    // met first.
    EXPECT_NO_THROW(zunhost::checkWriteSize(60000, 60000, 8));
    for (const auto& p : tallest) {
        EXPECT_NO_THROW(zunhost::checkWriteSize(60000, p.height, p.bits)) << p.bits;
        try {
            zunhost::checkWriteSize(60000, p.height + 1, p.bits);
            // ADD_FAILURE does not return, so the other depths are still tried.
            ADD_FAILURE() << "60000 x " << p.height + 1 << " at " << p.bits << " bits is past the limit";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::TooLarge);
            EXPECT_NE(std::string(e.what()).find("row bytes x height"), std::string::npos) << e.what();
        }
    }
    // The product is tiny here, so this must be refused for its width alone; the next line does
    // the same for a width of zero.
    EXPECT_THROW(zunhost::checkWriteSize(60001, 1, 8), Error);
    EXPECT_THROW(zunhost::checkWriteSize(0, 1, 8), Error);
}

TEST(WriteSize, IsCheckedBeforeTheSamplesAreRead) {
    SampleView view;  // no samples at all: reading one would crash
    view.width = 60000;
    // One row past the limit at 24 bits: 180000 * 23861 is 4294980000.
    view.height = 23861;
    view.channels = 3;
    Warnings warnings;
    try {
        zunhost::hostImageOfView(view, zunhost::EncodeOptions(), 1u << 30, false, &warnings);
        FAIL() << "past the module's limit";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::TooLarge);
    }
    // Even at one byte a pixel the copy takes 60000 * 23860 = 1431600000 bytes, more than the
    // 1073741824 allowed. The error must again come before the first sample is read, as the view
    // still has no data.
    view.height = 23860;  // within it, but a copy to convert is past the memory limit
    zunhost::EncodeOptions grey;
    grey.type = "grey";
    try {
        zunhost::hostImageOfView(view, grey, 1u << 30, false, &warnings);
        FAIL() << "past the memory limit";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::OverMemoryLimit);
    }
}

// Gives each test a folder named after it, so tests of this fixture do not meet each other's
// files.
class CommitCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path folder =
            std::filesystem::path(::testing::TempDir()) /
            (std::string("zunhost_commit_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown left behind; an old out.tga would otherwise
        // be there at the start.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The slash at the end lets the tests append a file name directly.
        folder_ = folder.string() + "/";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(CommitCheck, StopsTheOutputAndLeavesTheOldFile) {
    const std::string out = folder_ + "out.tga";
    writeFile(out, "the old content");
    zunhost::OutputTarget target;
    target.path = out;
    target.kind = zunhost::FileKind::Tga;
    Warnings seen;
    // The stopped round runs first, because the second replaces the old content that both rounds
    // look for.
    for (const bool go : {false, true}) {
        zunhost::EncodeOptions options;
        // Captures by reference, go included, which holds because saveImage runs the check within
        // the same round of the loop.
        options.beforeCommit = [&](const Warnings& w) {
            // Copied out, so the warnings can be looked at after saveImage has returned or thrown.
            seen = w;
            EXPECT_EQ(readFile(out), "the old content") << "called before the output is in place";
            return go;
        };
        Warnings warnings;
        if (!go) {
            try {
                zunhost::saveImage(module(), target, whole(PixelLayout::Rgba, 4), options, &warnings);
                FAIL() << "stopped";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::Stopped);
                EXPECT_EQ(e.path(), out);
            }
            EXPECT_EQ(readFile(out), "the old content");
        } else {
            zunhost::saveImage(module(), target, whole(PixelLayout::Rgba, 4), options, &warnings);
            EXPECT_NE(readFile(out), "the old content");
        }
        // seen starts empty, so after the first round this also shows that the check was called.
        // The RGBA image loses its alpha under the default options, and the check must hear of it
        // before it decides.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].code, zunhost::WarningCode::AlphaDropped);
    }
}

TEST_F(CommitCheck, ConvertOneAsksItsObserver) {
    // A grey input made RGB loses nothing: the check is given no warning, and stops it.
    const std::string in = folder_ + "in.tga", out = folder_ + "out.tga";
    zunhost::OutputTarget first;
    first.path = in;
    first.kind = zunhost::FileKind::Tga;
    Warnings ignored;
    // Makes the input with the library's own writer; no check is set in these options, so the file
    // is put in place.
    zunhost::saveImage(module(), first, whole(PixelLayout::Gray, 1), zunhost::EncodeOptions(), &ignored);
    writeFile(out, "the old content");
    struct Stopping : zunhost::ConversionObserver {
        int calls = 0;
        // Counts its calls, so the test can tell a stop asked for here from a conversion that
        // failed earlier.
        bool beforeCommit(const Warnings&) override {
            ++calls;
            return false;
        }
    } observer;
    zunhost::Conversion c;
    c.input = in;
    c.output.path = out;
    c.output.kind = zunhost::FileKind::Tga;
    c.encode.type = "rgb";
    c.decode.maxMemory = 1u << 30;
    // Called without a try block: unlike saveImage, which throws when stopped, convertOne hands
    // the error back in its result.
    const zunhost::ConversionResult result = zunhost::convertOne(module(), c, &observer);
    EXPECT_EQ(observer.calls, 1);
    // ASSERT, since the next line reads through the optional and must not run when it is empty.
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code(), ErrorCode::Stopped);
    // A stopped conversion lists no output, although one was asked for.
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_EQ(readFile(out), "the old content");
}

TEST_F(CommitCheck, RefusalsCarryTheirCodeAndNumber) {
    zunhost::OutputTarget target;
    // The folder itself stands as the output path, so the refusal is for its being a directory;
    // noClobber is not set yet.
    target.path = folder_;
    target.kind = zunhost::FileKind::Tga;
    try {
        zunhost::refuseUnwritableOutput(target);
        FAIL() << "a directory";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::IsDirectory);
        EXPECT_EQ(e.systemError(), EISDIR);
    }
    // The same target now names an existing plain file, and noClobber alone makes that a refusal:
    // the tests above let saveImage replace an existing file without it.
    target.path = folder_ + "there.tga";
    writeFile(target.path, "x");
    target.options.noClobber = true;
    try {
        zunhost::refuseUnwritableOutput(target);
        FAIL() << "exists";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Exists);
        // The system's own number goes with the library's code, although the refusal comes from a
        // check made before any write.
        EXPECT_EQ(e.systemError(), EEXIST);
        EXPECT_EQ(e.path(), target.path);
    }
}

}  // namespace
