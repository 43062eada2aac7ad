#include "tools/zuntga/conversion.h"

#include "tools/hostlib/file_system.h"
#include "tools/zuntga/command_common.h"
#include "tools/zuntga/image_ops.h"
#include "tools/zuntga/input_file.h"
#include "tools/zuntga/memory_estimate.h"
#include "tools/zuntga/memory_limits.h"
#include "tools/zuntga/tool_error.h"

namespace zuntool {

namespace {

// Files smaller than this decode too fast for a bar of their own.
constexpr uint64_t kOwnBarBytes = uint64_t{16} << 20;

}  // namespace

// One conversion: read the input, write the output. Errors are reported with the file they
// concern, warnings with the input; the result is the exit status.
int convertOne(const zunhost::PluginModule& module, const Conversion& c, Reporter& reporter, Progress progress) {
    const std::string inName = displayName(c.input);
    const std::string outName = c.output.toStdout() ? "standard output" : c.output.path;
    try {
        if (!c.inPlace) refuseOverwritingInput(c.input, c.output.path);
        // What refuses the output (a directory, --no-clobber, no permission) is said before
        // any work is done for it.
        const std::string refusal = zunhost::outputRefusal(c.output.path, c.output.options);
        if (!refusal.empty()) throw ToolError(kExitOutput, refusal);
    } catch (const ToolError& e) {
        reporter.error(outName, e.what());
        return e.status();
    }
    InputFile in;
    zunhost::RasterImage image;
    std::vector<std::string> warnings;
    try {
        in.open(c.input, c.decode.maxMemory);
        DecodeOptions decode = c.decode;
        decode.heldBytes = in.heldBytes();
        const FileKind kind = c.output.kind;
        const std::string type = c.encode.type;
        const bool dropAlpha = c.dropAlpha;
        decode.alsoNeeds = [kind, type, dropAlpha](const TgaFacts& f) {
            const zunhost::PixelLayout layout = f.colorType == ColorTypePalette ? zunhost::PixelLayout::Palette
                                                : f.colorType == ColorTypeGray  ? zunhost::PixelLayout::Gray
                                                : f.bitsPerPixel == 32          ? zunhost::PixelLayout::Rgba
                                                                                : zunhost::PixelLayout::Rgb;
            return copyBytes(uint64_t{f.width} * f.height, layout, 8, kind, type, dropAlpha && f.bitsPerPixel == 32);
        };
        if (reporter.onTerminal() && (in.inMemory() || in.size() >= kOwnBarBytes) && progress == Progress::OwnBar) {
            reporter.startProgress(1, 0);
            decode.progress = [&reporter](uint64_t done, uint64_t total) { reporter.setProgress(done, 2 * total); };
        }
        bool isTga = false;
        image = loadImage(module, in, c.taken, decode, &warnings, nullptr, &isTga);
        if (!isTga) {
            in.releaseBytes();
            const uint64_t copy = copyBytes(uint64_t{image.width} * image.height, image.layout, image.bitDepth, kind,
                                            type, dropAlpha && image.hasAlpha());
            if (decode.heldBytes + image.byteSize() + copy > usableMemory(decode.maxMemory))
                throw ToolError(kExitBadInput,
                                memoryNeedMessage(image.width, image.height, decode.heldBytes, image.byteSize(), copy,
                                                  usableMemory(decode.maxMemory)));
        }
    } catch (const ToolError& e) {
        reporter.finishProgress();
        reportWarnings(reporter, inName, warnings);
        reporter.error(inName, e.what());
        return e.status();
    } catch (const std::exception& e) {
        reporter.finishProgress();
        reporter.error(inName, allocationFailureMessage(e));
        return kExitBadInput;
    }
    try {
        if (c.dropAlpha && image.layout == zunhost::PixelLayout::Rgba) image = withoutAlpha(image);
    } catch (const std::exception& e) {
        reporter.error(inName, allocationFailureMessage(e));
        return kExitBadInput;
    }
    // Re-encoded in place: the input is closed before its replacement is renamed over it
    // (Windows renames nothing over an open file).
    const bool ownBar = in.inMemory() || in.size() >= kOwnBarBytes;
    if (c.inPlace) in = InputFile();
    reportWarnings(reporter, inName, warnings);
    warnings.clear();
    EncodeOptions encode = c.encode;
    if (reporter.onTerminal() && ownBar && progress == Progress::OwnBar && c.output.kind == FileKind::Tga)
        encode.progress = [&reporter](uint64_t done, uint64_t total) { reporter.setProgress(total + done, 2 * total); };
    try {
        saveImage(module, c.output, image, encode, &warnings);
    } catch (const ToolError& e) {
        reporter.finishProgress();
        reportWarnings(reporter, inName, warnings);
        reporter.error(e.status() == kExitBadInput ? inName : outName, e.what());
        return e.status();
    } catch (const std::exception& e) {
        reporter.finishProgress();
        reporter.error(inName, allocationFailureMessage(e));
        return kExitBadInput;
    }
    reporter.finishProgress();
    reportWarnings(reporter, inName, warnings);
    return kExitSuccess;
}

}  // namespace zuntool
