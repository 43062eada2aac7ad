// The host library's TGA decode on bad input: every truncation point of a small file of each
// form, with and without a partial decode, and a stream whose seeks fail. No block of the
// module outlives its instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/small_forms.h"
#include "zunhost/errors.h"
#include "zunhost/memory_stream.h"
#include "zunhost/tga_codec.h"

namespace {

using zunhost::MemoryStream;
using zuntest::fields;
using zuntest::Form;
using zuntest::hexBytes;
using zuntest::makeTga;
using zuntest::mapped;
using zuntest::mapSize;
using zuntest::module;
using zuntest::smallFiles;
using zuntest::withMapType;

// Every cut of a small file of each form through the host library's decode: it refuses with
// an input error and a reason, or, asked for a partial decode, gives what the file holds.
struct ToolOutcome {
    bool decoded = false;
    zunhost::ErrorKind kind = zunhost::ErrorKind::Input;
    zunhost::ErrorCode code = zunhost::ErrorCode::Failed;
    bool failed = false;
    std::string message;
    bool truncated = false;
};

ToolOutcome toolDecode(const std::vector<uint8_t>& bytes, bool partial, uint64_t maxMemory = 64u << 20,
                       bool failSeeks = false) {
    MemoryStream stream = MemoryStream::view(bytes.data(), bytes.size());
    stream.setFailSeeks(failSeeks);
    zunhost::TgaSource source;
    source.stream = stream.host();
    source.size = bytes.size();
    source.shortRead = [&stream] { return stream.shortRead(); };
    zunhost::DecodeOptions options;
    options.partial = partial;
    options.maxMemory = maxMemory;
    ToolOutcome out;
    const int32_t before = zuntest::liveBlocks();
    try {
        const zunhost::DecodedTga d = zunhost::decodeTga(module(), source, options);
        out.decoded = true;
        out.truncated = d.truncated;
    } catch (const zunhost::Error& e) {
        out.failed = true;
        out.kind = e.kind();
        out.code = e.code();
        out.message = e.what();
    }
    EXPECT_EQ(zuntest::liveBlocks(), before);
    return out;
}

TEST(HostDecodeCuts, EmptyTruncatedAndFailingSeek) {
    EXPECT_EQ(toolDecode({}, false).code, zunhost::ErrorCode::Empty);
    EXPECT_EQ(toolDecode({}, false).message, "empty file");
    for (const Form& form : smallFiles()) {
        const ToolOutcome whole = toolDecode(form.file, false);
        ASSERT_TRUE(whole.decoded) << form.name << ": " << whole.message;
        EXPECT_FALSE(whole.truncated) << form.name;
        for (size_t length = 0; length < form.file.size(); ++length) {
            const std::string at = std::string(form.name) + " cut at " + std::to_string(length);
            const std::vector<uint8_t> cut(form.file.begin(), form.file.begin() + static_cast<std::ptrdiff_t>(length));
            const ToolOutcome strict = toolDecode(cut, false);
            EXPECT_FALSE(strict.decoded) << at;
            EXPECT_TRUE(strict.failed && strict.kind == zunhost::ErrorKind::Input) << at;
            // Empty, cut inside the header or image ID, or short of its pixels.
            EXPECT_TRUE(strict.code == zunhost::ErrorCode::Empty || strict.code == zunhost::ErrorCode::Truncated ||
                        strict.code == zunhost::ErrorCode::TruncatedHeader || strict.code == zunhost::ErrorCode::NotTga)
                << at << ": " << strict.message;
            EXPECT_FALSE(strict.message.empty()) << at;
            const ToolOutcome partial = toolDecode(cut, true);
            if (length >= 18u + form.idLength) {
                EXPECT_TRUE(partial.decoded) << at << ": " << partial.message;
            } else {
                EXPECT_TRUE(partial.failed && partial.kind == zunhost::ErrorKind::Input) << at;
            }
        }
        EXPECT_TRUE(toolDecode(form.file, false, 64u << 20, true).failed) << form.name;
    }
}

zunhost::DecodedTga toolDecodeWith(const std::vector<uint8_t>& bytes, const zunhost::DecodeOptions& options) {
    MemoryStream stream = MemoryStream::view(bytes.data(), bytes.size());
    zunhost::TgaSource source;
    source.stream = stream.host();
    source.size = bytes.size();
    source.shortRead = [&stream] { return stream.shortRead(); };
    return zunhost::decodeTga(module(), source, options);
}

// A partial decode grows its image as rows arrive (in the order the file stores them) and
// turns it top row first at the end; check holds no image at all. Every row a cut file holds
// must land where the whole file puts it, the rows past the cut must be zero, and check must
// find what the decode finds.
TEST(HostDecodeCuts, PartialDecodesPutEveryRowHeldInPlaceAndCheckAgrees) {
    zunhost::DecodeOptions options;
    options.partial = true;
    options.rowByRow = true;
    options.maxMemory = 1u << 20;
    zunhost::DecodeOptions check = options;
    check.holdImage = false;
    for (const Form& form : smallFiles()) {
        const zunhost::DecodedTga whole = toolDecodeWith(form.file, options);
        const zunhost::RasterImage& ref = whole.image;
        const size_t rowBytes = ref.byteSize() / ref.height;
        const bool bottomUp = whole.facts.orientation != OrientationTopDown;
        for (size_t length = 18u + form.idLength; length < form.file.size(); ++length) {
            const std::string at = std::string(form.name) + " cut at " + std::to_string(length);
            const std::vector<uint8_t> cut(form.file.begin(), form.file.begin() + static_cast<std::ptrdiff_t>(length));
            const zunhost::DecodedTga got = toolDecodeWith(cut, options);
            ASSERT_EQ(got.image.byteSize(), ref.byteSize()) << at;
            ASSERT_EQ(got.image.pixels.size(), ref.pixels.size()) << at;
            EXPECT_TRUE(got.truncated) << at;
            for (uint32_t k = 0; k < ref.height; ++k) {
                const size_t y = bottomUp ? ref.height - 1 - k : k;  // the k-th row the file stores
                const uint8_t* row = got.image.pixels.data() + y * rowBytes;
                if (k < got.rowsHeld) {
                    EXPECT_TRUE(std::equal(row, row + rowBytes, ref.pixels.data() + y * rowBytes))
                        << at << " row " << k;
                } else if (k > got.rowsHeld) {
                    EXPECT_TRUE(std::all_of(row, row + rowBytes, [](uint8_t b) { return b == 0; }))
                        << at << " row " << k;
                }
            }
            const zunhost::DecodedTga counted = toolDecodeWith(cut, check);
            EXPECT_TRUE(counted.image.pixels.empty()) << at;
            EXPECT_EQ(counted.rowsHeld, got.rowsHeld) << at;
            EXPECT_EQ(counted.truncated, got.truncated) << at;
            EXPECT_EQ(counted.highestIndex, got.highestIndex) << at;
            EXPECT_EQ(counted.alphaAllZero, got.alphaAllZero) << at;
            EXPECT_EQ(counted.warnings, got.warnings) << at;
        }
    }
}

TEST(BadInputTool, HeaderExtremes) {
    const std::vector<uint8_t> pixels(64, 0x77);
    // No pixels at all.
    EXPECT_TRUE(toolDecode(makeTga(fields(2, 24, 0, 0), {}, {}), false).failed);
    EXPECT_TRUE(toolDecode(makeTga(fields(2, 24, 0, 5), {}, pixels), true).failed);
    // A declared size the file cannot hold, and one the memory limit refuses before any
    // memory is obtained.
    const std::vector<uint8_t> huge = makeTga(fields(10, 32, 65535, 65535), {}, hexBytes("FF 01 02 03 04"));
    EXPECT_TRUE(toolDecode(huge, false).failed);
    EXPECT_TRUE(toolDecode(huge, true, 1u << 20).failed);
    EXPECT_TRUE(toolDecode(makeTga(fields(2, 24, 65535, 1), {}, pixels), false).failed);
    // Colour maps at and past the limits decode; the refused first entry is reported.
    EXPECT_TRUE(toolDecode(makeTga(mapped(0, 257, 24), std::vector<uint8_t>(771, 9), pixels), false).decoded);
    EXPECT_TRUE(toolDecode(makeTga(mapped(250, 10, 24), std::vector<uint8_t>(30, 9), pixels), false).decoded);
    EXPECT_TRUE(
        toolDecode(makeTga(mapped(0, 10, 255), std::vector<uint8_t>(mapSize(10, 255), 9), pixels), false).decoded);
    for (uint8_t bits : {0, 8, 15, 16, 24, 32, 255}) {
        const std::vector<uint8_t> file =
            makeTga(mapped(0, 10, bits), std::vector<uint8_t>(mapSize(10, bits), 9), pixels);
        EXPECT_TRUE(toolDecode(file, false).decoded) << "entry bits " << int(bits);
    }
    EXPECT_TRUE(toolDecode(makeTga(mapped(255, 1, 24), std::vector<uint8_t>(3, 9), pixels), false).decoded);
    EXPECT_TRUE(
        toolDecode(makeTga(withMapType(fields(2, 24, 4, 2)), std::vector<uint8_t>(12, 9), pixels), false).decoded);
    EXPECT_TRUE(
        toolDecode(makeTga(withMapType(fields(3, 8, 4, 2)), std::vector<uint8_t>(12, 9), pixels), false).decoded);
    const std::vector<uint8_t> longId = makeTga(withId(fields(3, 8, 4, 2), 255), {}, pixels);
    EXPECT_TRUE(toolDecode(longId, false).decoded);
    EXPECT_TRUE(toolDecode(std::vector<uint8_t>(longId.begin(), longId.begin() + 18 + 254), true).failed);
    const ToolOutcome first256 = toolDecode(makeTga(mapped(256, 1, 24), std::vector<uint8_t>(3, 9), pixels), false);
    EXPECT_TRUE(first256.failed);
    EXPECT_NE(first256.message.find("256"), std::string::npos) << first256.message;
    // RLE that ends inside a packet is a truncated file.
    const std::vector<uint8_t> cutRle = makeTga(fields(11, 8, 4, 3), {}, hexBytes("01 41 42 83"));
    EXPECT_TRUE(toolDecode(cutRle, false).failed);
    const ToolOutcome partialRle = toolDecode(cutRle, true);
    EXPECT_TRUE(partialRle.decoded);
    EXPECT_TRUE(partialRle.truncated);
}

}  // namespace
