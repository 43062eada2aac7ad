#include "tools/zuntga/conversion.h"

#include <algorithm>
#include <memory>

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
    // The file's share of the bar: a batch's always (its end is told however the file ends),
    // its own only for a large file on a terminal.
    std::unique_ptr<FileProgress> share;
    if (progress == Progress::Batch) share = std::make_unique<FileProgress>(reporter, c.weight);
    const bool ownBar = progress == Progress::OwnBar;
    auto endBar = [&] {
        share.reset();
        if (ownBar) reporter.finishProgress();
    };
    struct EndsBar {
        decltype(endBar)& end;
        ~EndsBar() { end(); }
    } endsBar{endBar};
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
        if (progress == Progress::OwnBar && reporter.onTerminal() && (in.inMemory() || in.size() >= kOwnBarBytes)) {
            reporter.startProgress(std::max<uint64_t>(1, in.size()), 0);
            share = std::make_unique<FileProgress>(reporter, std::max<uint64_t>(1, in.size()));
        }
        // Reading is the first half of a file's work, writing the second.
        if (share) decode.progress = [&share](uint64_t done, uint64_t total) { share->at(done, 2 * total); };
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
        endBar();
        reportWarnings(reporter, inName, warnings);
        reporter.error(inName, e.what());
        return e.status();
    } catch (const std::exception& e) {
        endBar();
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
    if (c.inPlace) in = InputFile();
    reportWarnings(reporter, inName, warnings);
    warnings.clear();
    EncodeOptions encode = c.encode;
    if (share) encode.progress = [&share](uint64_t done, uint64_t total) { share->at(total + done, 2 * total); };
    try {
        saveImage(module, c.output, image, encode, &warnings);
    } catch (const ToolError& e) {
        endBar();
        reportWarnings(reporter, inName, warnings);
        reporter.error(e.status() == kExitBadInput ? inName : outName, e.what());
        return e.status();
    } catch (const std::exception& e) {
        endBar();
        reporter.error(inName, allocationFailureMessage(e));
        return kExitBadInput;
    }
    endBar();
    reportWarnings(reporter, inName, warnings);
    return kExitSuccess;
}

}  // namespace zuntool
