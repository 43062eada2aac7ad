/*
 * Converts one input file to one output file: it checks the output path, loads the input into a
 * RasterImage, drops alpha if asked, and saves. Each stage has its own try block, so that a
 * failure is reported against the path it concerns. Errors end up in the ConversionResult,
 * together with the warnings gathered so far. Memory for the later copy is counted while loading,
 * so a conversion too large for the limit stops before encoding.
 */
#include "zunhost/conversion.h"

#include <algorithm>
#include <memory>

#include "zunhost/errors.h"
#include "zunhost/file_system.h"
#include "zunhost/image_ops.h"
#include "zunhost/input_file.h"
#include "zunhost/memory_estimate.h"
#include "zunhost/memory_limits.h"
#include "zunhost/output_file.h"

namespace zunhost {

namespace {

// An error said of `path` when it names no file yet.
ConversionResult failed(ConversionResult result, const Error& e, const std::string& path) {
    result.error = e.about(path);
    return result;
}

// Serves exceptions that are not an Error; each is reported as out of memory.
ConversionResult failedAllocating(ConversionResult result, const std::exception& e, const std::string& path) {
    result.error = Error(ErrorKind::Memory, ErrorCode::OutOfMemory, allocationFailureMessage(e), path);
    return result;
}

}  // namespace

ConversionResult convertOne(const PluginModule& module, const Conversion& c, ConversionObserver* observer) {
    ConversionResult result;
    try {
        // Skipped in place, where the output is the input by intent and the check would refuse it.
        if (!c.inPlace) refuseOverwritingInput(c.input, c.output.path);
        // What refuses the output (a directory, an existing output not to be replaced, no
        // permission) is said before any work is done for it.
        refuseUnwritableOutput(c.output);
    } catch (const Error& e) {
        return failed(std::move(result), e, c.output.path);
    }
    InputFile in;
    RasterImage image;
    try {
        in.open(c.input, c.decode.maxMemory);
        if (observer != nullptr) observer->opened(in.size(), in.inMemory());
        DecodeOptions decode = c.decode;
        decode.heldBytes = in.heldBytes();
        const FileKind kind = c.output.kind;
        const std::string type = c.encode.type;
        const bool dropAlpha = c.dropAlpha;
        // Gives the loader the bytes the later copy needs, worked out from the header facts alone.
        // The values are captured by copy, so the callback does not depend on `c`.
        decode.alsoNeeds = [kind, type, dropAlpha](const TgaFacts& f) {
            const PixelLayout layout = f.colorType == ColorTypePalette ? PixelLayout::Palette
                                       : f.colorType == ColorTypeGray  ? PixelLayout::Gray
                                       : f.bitsPerPixel == 32          ? PixelLayout::Rgba
                                                                       : PixelLayout::Rgb;
            return copyBytes(uint64_t{f.width} * f.height, layout, 8, kind, type, dropAlpha && f.bitsPerPixel == 32);
        };
        if (observer != nullptr)
            decode.progress = [observer](uint64_t done, uint64_t total) { observer->at(done, 2 * total); };
        bool isTga = false;
        image = loadImage(module, in, c.taken, decode, &result.warnings, nullptr, &isTga);
        // For other formats the need of the copy is worked out here, from the image as loaded,
        // because alsoNeeds takes TGA facts.
        if (!isTga) {
            in.releaseBytes();
            const uint64_t copy = copyBytes(uint64_t{image.width} * image.height, image.layout, image.bitDepth, kind,
                                            type, dropAlpha && image.hasAlpha());
            if (decode.heldBytes + image.byteSize() + copy > usableMemory(decode.maxMemory))
                throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                            memoryNeedMessage(image.width, image.height, decode.heldBytes, image.byteSize(), copy,
                                              usableMemory(decode.maxMemory)));
        }
    } catch (const Error& e) {
        return failed(std::move(result), e, c.input);
    } catch (const std::exception& e) {
        return failedAllocating(std::move(result), e, c.input);
    }
    try {
        if (c.dropAlpha && image.layout == PixelLayout::Rgba) image = withoutAlpha(image);
    } catch (const std::exception& e) {
        return failedAllocating(std::move(result), e, c.input);
    }
    // Re-encoded in place: the input is closed before its replacement is renamed over it
    // (Windows renames nothing over an open file).
    if (c.inPlace) in = InputFile();
    // A copy, because the observer's callbacks are added to it and the caller's options are const.
    EncodeOptions encode = c.encode;
    if (observer != nullptr) {
        encode.progress = [observer](uint64_t done, uint64_t total) { observer->at(total + done, 2 * total); };
        encode.beforeCommit = [observer](const Warnings& w) { return observer->beforeCommit(w); };
    }
    try {
        saveImage(module, c.output, image, encode, &result.warnings);
    } catch (const Error& e) {
        // What the module refuses of the image is said of the input; the rest of the output.
        return failed(std::move(result), e,
                      e.kind() == ErrorKind::Output || e.kind() == ErrorKind::Usage ? c.output.path : c.input);
    } catch (const std::exception& e) {
        return failedAllocating(std::move(result), e, c.input);
    }
    // Reached only after a successful save, so a failed conversion lists no output.
    result.outputs.push_back(c.output.path);
    return result;
}

}  // namespace zunhost
