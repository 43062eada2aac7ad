// The zuntga tool's decode path on any bytes.
//
// Control byte at the start of the input: bit 0 asks for a partial decode (what a
// truncated file holds); bits 1-2 choose the tool's memory limit (1 KiB, 64 KiB,
// 1 MiB, 4 MiB); bit 3 asks for what `check` does (every row through one band, no image
// held), compared with a partial decode of the same file one row at a time; bit 4 has the
// caller hold 4 GiB - 1 bytes already (an input in memory), with the limit raised by as
// much, so that every sum of sizes runs past 32 bits: a 32-bit build must refuse them all,
// a 64-bit one decode as before. The rest is the file.
//
// The tool either decodes the image or refuses it with its bad-input status and a
// message; nothing else may come out of it. A decoded image has the size the file
// declares, fits the memory limit, and is never a truncated one unless a partial
// decode was asked for; rows past those a truncated file holds are zero; `check` holds no
// image and finds what the decode of the whole image finds; no block of the module
// outlives the decode.
#include <cstring>
#include <exception>

#include "fuzz/fuzz_targets.h"
#include "platform/zunPltfm_testing.h"
#include "zunhost/memory_stream.h"
#include "zunhost/memory_limits.h"
#include "zunhost/tga_codec.h"
#include "zunhost/errors.h"

namespace zunfuzz {

namespace {

struct Run {
    bool decoded = false;
    zunhost::DecodedTga result;
    std::string failure;
};

Run decodeOnce(const zunhost::PluginModule& module, const uint8_t* file, size_t fileSize,
               const zunhost::DecodeOptions& options) {
    Run run;
    zunhost::MemoryStream stream = zunhost::MemoryStream::view(file, fileSize);
    zunhost::TgaSource source;
    source.stream = stream.host();
    source.size = fileSize;
    source.shortRead = [&stream] { return stream.shortRead(); };
    try {
        run.result = zunhost::decodeTga(module, source, options);
        run.decoded = true;
    } catch (const zunhost::Error& e) {
        if (e.kind() != zunhost::ErrorKind::Input && e.kind() != zunhost::ErrorKind::Memory)
            run.failure = std::string("refused as no fault of the input: ") + e.what();
        if (run.failure.empty() && std::string(e.what()).empty()) run.failure = "refused without a message";
    } catch (const std::exception& e) {
        run.failure = std::string("escaped exception: ") + e.what();
    }
    return run;
}

// What a decoded image must be.
std::string checkImage(const Run& run, const uint8_t* file, size_t fileSize, const zunhost::DecodeOptions& options) {
    const zunhost::DecodedTga& decoded = run.result;
    const zunhost::RasterImage& image = decoded.image;
    if (fileSize < 18) return "decoded a file shorter than a header";
    const uint32_t width = file[12] | (file[13] << 8);
    const uint32_t height = file[14] | (file[15] << 8);
    if (decoded.facts.width != width || decoded.facts.height != height) return "decoded size is not the declared one";
    if (decoded.truncated && !options.partial) return "a truncated decode without --partial";
    if (decoded.rowsHeld > height || (!decoded.truncated && decoded.rowsHeld != height)) return "rows held";
    if (image.palette.size() > 256) return "palette larger than 256 entries";
    if (!options.holdImage) return image.pixels.empty() ? "" : "check held an image";
    if (image.width != width || image.height != height) return "image size is not the declared one";
    if (image.pixels.size() != image.byteSize()) return "pixel buffer size";
    if (options.heldBytes + image.pixels.size() > options.maxMemory) return "decoded past the memory limit";
    if (options.heldBytes + image.pixels.size() > zunhost::kAddressableBytes) return "decoded past what is addressable";
    if (decoded.truncated && options.rowByRow) {
        // One row at a time: the row in which the file ends is there in part, those past it are zero.
        const size_t rowBytes = image.byteSize() / height;
        const bool bottomUp = decoded.facts.orientation != OrientationTopDown;
        for (uint32_t k = decoded.rowsHeld + 1; k < height; ++k) {
            const uint8_t* row = image.pixels.data() + rowBytes * (bottomUp ? height - 1 - k : k);
            for (size_t i = 0; i < rowBytes; ++i)
                if (row[i] != 0) return "a row past the end of a truncated file is not zero";
        }
    }
    return "";
}

}  // namespace

std::string fuzzToolDecode(const zunhost::PluginModule& module, const uint8_t* data, size_t size) {
    const uint8_t control = size == 0 ? 0 : data[0];
    const uint8_t* file = size == 0 ? data : data + 1;
    const size_t fileSize = size == 0 ? 0 : size - 1;
    static const uint64_t limits[4] = {1u << 10, 1u << 16, 1u << 20, 1u << 22};

    zunhost::DecodeOptions options;
    options.partial = (control & 1) != 0;
    options.maxMemory = limits[(control >> 1) & 3];
    const bool check = (control & 8) != 0;
    if ((control & 16) != 0) {
        options.heldBytes = (uint64_t{1} << 32) - 1;
        options.maxMemory += options.heldBytes;
    }
    if (check) {
        options.partial = true;
        options.rowByRow = true;
        options.holdImage = false;
    }

    const int32_t before = zunHeapLiveBlocks();
    std::string failure;
    {
        const Run run = decodeOnce(module, file, fileSize, options);
        failure = run.failure;
        if (failure.empty() && run.decoded) failure = checkImage(run, file, fileSize, options);
        if (failure.empty() && run.decoded && zunhost::kNarrowAddresses && options.heldBytes != 0)
            failure = "a 32-bit build decoded past 4 GiB";
        if (failure.empty() && check) {
            // The same file decoded whole, one row at a time: the same rows and findings.
            zunhost::DecodeOptions whole = options;
            whole.holdImage = true;
            const Run held = decodeOnce(module, file, fileSize, whole);
            if (!held.failure.empty()) {
                failure = "whole decode: " + held.failure;
            } else if (held.decoded) {
                failure = checkImage(held, file, fileSize, whole);
                if (failure.empty() && !run.decoded) failure = "check refused what a whole decode took";
                const zunhost::DecodedTga& a = run.result;
                const zunhost::DecodedTga& b = held.result;
                if (failure.empty() &&
                    (a.truncated != b.truncated || a.rowsHeld != b.rowsHeld || a.dataEnd != b.dataEnd ||
                     a.highestIndex != b.highestIndex || a.indicesBeyondMap != b.indicesBeyondMap ||
                     a.alphaAllZero != b.alphaAllZero || a.warnings != b.warnings))
                    failure = "check and a whole decode differ";
            }
        }
    }
    if (failure.empty() && zunHeapLiveBlocks() != before) failure = "blocks outlived the decode";
    return failure;
}

}  // namespace zunfuzz
