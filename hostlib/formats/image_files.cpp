/*
 * Loads PNG, netpbm and TGA input into a RasterImage and writes images out in the format the
 * target asks for. Loading goes by the content's kind, with the file name used only to word an
 * error; TGA goes through the plug-in module, the others are decoded from memory within a budget.
 * Saving converts the pixels first, collects warnings about what is lost, and then passes a
 * producer callback to writeOutput, which opens, fills and commits the output. Warnings have to be
 * complete before that call, because the beforeCommit hook judges them. Allocation failures while
 * decoding PNG or netpbm input and while saving are turned into OutOfMemory errors.
 */
#include "zunhost/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "zunhost/file_system.h"
#include "zunhost/png_io.h"
#include "zunhost/pnm_io.h"
#include "zunhost/whole_file.h"
#include "zunhost/memory_limits.h"
#include "zunhost/image_ops.h"
#include "zunhost/module_reading.h"
#include "zunhost/names.h"
#include "zunhost/errors.h"

namespace zunhost {

using zunhost::PixelLayout;
using zunhost::RasterImage;

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of(zunhost::kPathSeparators);
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "dir.v2/file" has no extension, while
    // "dir.v2/file.TGA" gives "tga". Unlike stemOf, a name such as ".tga" counts as having the
    // extension "tga".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

// The comparison is exact, so the text has to be in the table's spelling and without its dot;
// kindFromName lowers it first.
FileKind kindFromType(const std::string& ext) {
    for (const OutputTypeName& t : kOutputTypes)
        if (ext == t.name) return t.kind;
    return FileKind::Unknown;
}

FileKind kindFromName(const std::string& path) { return kindFromType(lowerExtension(path)); }

// The first table entry of a kind wins, so if a kind has several names, their order in
// kOutputTypes decides which one is returned.
const char* kindExtension(FileKind kind) {
    for (const OutputTypeName& t : kOutputTypes)
        if (t.kind == kind) return t.name;
    return "";
}

// For TGA content `warnings` must not be null, while decodedOut and isTga may be. isTga becomes
// true only once the module has decoded the file, so it stays false when that throws.
RasterImage loadImage(const zunhost::PluginModule& module, InputFile& input, InputsTaken taken,
                      const DecodeOptions& options, Warnings* warnings, DecodedTga* decodedOut, bool* isTga) {
    if (isTga != nullptr) *isTga = false;
    const ContentKind kind = input.kind();
    // Refused before any decoding. The hint about encode is given only for PNG and PNM/PAM, the
    // formats that can be converted.
    if (taken == InputsTaken::TgaOnly && kind != ContentKind::Tga) {
        const std::string name = kind == ContentKind::Png   ? "PNG"
                                 : kind == ContentKind::Pnm ? "PNM/PAM"
                                                            : input.otherFormat();
        throw Error(
            ErrorKind::Input, ErrorCode::OtherFormat,
            "a " + name + " file, not TGA" + (kind == ContentKind::Other ? "" : " (encode converts it to TGA)"));
    }
    if (kind == ContentKind::Other)
        throw Error(ErrorKind::Input, ErrorCode::OtherFormat,
                    "a " + input.otherFormat() + " file, not PNG, PNM/PAM or TGA");
    if (kind == ContentKind::Tga) {
        if (input.size() == 0) throw Error(ErrorKind::Input, ErrorCode::Empty, "empty file");
        DecodedTga decoded;
        try {
            decoded = decodeTga(module, input.tgaSource(), options);
        } catch (const Error& e) {
            // Content that is no image at all, under another format's name: say what the name
            // promised, rather than what a TGA header made of it.
            const FileKind named = kindFromName(input.path());
            // The decoder's own error stands unless any format was welcome, the name does not
            // promise TGA and the content proved to be no TGA at all. A damaged TGA file named
            // "a.png" thus still reports its damage, whereas plain text under that name is
            // reported as not a PNG file.
            if (taken != InputsTaken::Any || named == FileKind::Tga || e.code() != ErrorCode::NotTga) throw;
            if (named != FileKind::Unknown)
                throw Error(ErrorKind::Input, ErrorCode::NotTga,
                            std::string("not a ") + (named == FileKind::Png ? "PNG" : "PNM/PAM") +
                                " file, as its name says, nor any other file encode reads "
                                "(PNG, PNM/PAM or a TGA file the module reads)");
            // What the TGA reading made of it.
            const TgaSource source = input.tgaSource();
            const std::string detail = notTgaReason(readTgaLayout(source.reader, source.size), source.size);
            throw Error(ErrorKind::Input, ErrorCode::NotTga, "not a PNG, PNM/PAM or TGA file (as TGA: " + detail + ")");
        }
        warnings->insert(warnings->end(), decoded.warnings.begin(), decoded.warnings.end());
        if (isTga != nullptr) *isTga = true;
        const TgaLayout& layout = decoded.facts.layout;
        const std::string misreading = misreadingOf(layout);
        if (!misreading.empty()) {
            // Pixels the module is known to misread are an error by default. With moduleValues set
            // the caller wants the module's own values, so the same finding becomes a warning.
            if (!options.moduleValues) throw Error(ErrorKind::Input, ErrorCode::Misread, misreading);
            warnings->push_back({WarningCode::ModuleReading, "written as the module reads it: " + misreading});
        }
        for (const std::string& loss : alphaLossesOf(layout, decoded.facts))
            warnings->push_back({WarningCode::AlphaLost, loss});
        // The pixels are moved out to be returned, so what decodedOut receives below has the facts
        // and warnings but no usable image.
        RasterImage image = std::move(decoded.image);
        // Must come before `decoded` is moved away, since `layout` refers into it. Skipped for
        // moduleValues, where the values are to stay as the module gave them.
        if (!options.moduleValues)
            scaleFiveBitChannels(&image, fiveBitPixels(layout, decoded.facts), fiveBitPalette(layout, decoded.facts));
        if (decodedOut != nullptr) *decodedOut = std::move(decoded);
        return image;
    }
    // PNG and netpbm files are decoded from memory: the file's bytes (unless mapped, when they
    // are the system's file cache) and the image together stay within the limit.
    const uint64_t limit = usableMemory(options.maxMemory);
    // The values are unsigned, so the comparison guards against wrapping: with a limit of 100 and
    // 120 held the budget is 0, not a huge number.
    const uint64_t budget = limit > options.heldBytes ? limit - options.heldBytes : 0;
    const zunhost::ByteView bytes = input.wholeBytes(budget);
    // Read into memory just now (a file that was read where it lies) or before.
    const uint64_t held = input.inMemory() || input.mapped() ? options.heldBytes : bytes.size();
    // What the decoder may still use for the image: a limit of 1000 with 300 held leaves 700, and
    // nothing is left once the held bytes reach the limit.
    const uint64_t left = limit > held ? limit - held : 0;
    try {
        return kind == ContentKind::Png ? zunhost::decodePng(bytes, left) : zunhost::decodePnm(bytes, left);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        // Only failures to allocate are translated; other exceptions go on unchanged.
        if (!isAllocationFailure(e)) throw;
        throw outOfMemory("not enough memory for its image");
    }
}

// Accepts no other format, whatever the file's name says, and returns only the facts, not the
// pixels.
TgaFacts inspectTgaInput(const zunhost::PluginModule& module, InputFile& input) {
    if (input.kind() != ContentKind::Tga) {
        const std::string what = input.kind() == ContentKind::Png   ? "PNG"
                                 : input.kind() == ContentKind::Pnm ? "PNM/PAM"
                                                                    : input.otherFormat();
        throw Error(ErrorKind::Input, ErrorCode::OtherFormat, "a " + what + " file, not TGA");
    }
    return inspectTga(module, input.tgaSource());
}

namespace {

using Producer = std::function<void(std::FILE*)>;

// Runs `produce` and flushes what it wrote, so that a failed write is reported here, with the
// system's reason for it (a full disk as such on Windows too).
void produceInto(std::FILE* f, const std::string& path, const Producer& produce) {
    try {
        produce(f);
    } catch (const Error& e) {
        // Producers write to a FILE and do not know its name, so output errors get the path here.
        // Errors of other kinds, such as one from the module, are passed on as they are.
        throw e.kind() == ErrorKind::Output ? e.about(path) : e;
    }
    // Buffered bytes may fail to reach the disk only at the flush. ferror is asked as well,
    // because an earlier failed write can leave nothing to flush and let fflush succeed.
    if (std::fflush(f) != 0 || std::ferror(f) != 0) throw writeFailure(f, path);
}

// Serves both open and commit. The `exists` flag comes before the system number in choosing the
// code, so an existing target is reported as Exists whatever number goes with it.
Error openFailure(const OutputFile& out, const std::string& path, const std::string& why, bool exists) {
    return Error(ErrorKind::Output, exists ? ErrorCode::Exists : errorCodeOfSystem(out.errorNumber()), why, path,
                 out.errorNumber());
}

// Runs `produce` on the output and commits it once complete, unless the caller's
// beforeCommit stops it; on any failure an existing target stays as it was (unless it is
// written in place).
void writeOutput(const OutputTarget& target, const EncodeOptions& options, const Warnings& warnings,
                 const Producer& produce) {
    zunhost::OutputFile out;
    std::string why;
    bool exists = false;
    if (!out.open(target.path, target.options, &why, &exists)) throw openFailure(out, target.path, why, exists);
    produceInto(out.file(), target.path, produce);
    // Called when the output is complete and flushed but not yet in place, so a refusal here
    // throws past the commit.
    if (options.beforeCommit && !options.beforeCommit(warnings))
        throw Error(ErrorKind::Usage, ErrorCode::Stopped, "stopped before the output was put in place", target.path);
    // The target is checked again at this point, so one that came into being during the writing
    // can still be reported as Exists.
    if (!out.commit(&why, &exists)) throw openFailure(out, target.path, why, exists);
}

}  // namespace

namespace {
void saveImageAs(const zunhost::PluginModule& module, const OutputTarget& target, const RasterImage& source,
                 const EncodeOptions& options, Warnings* warnings);
}  // namespace

// Wraps saveImageAs so that running out of memory during a conversion reaches the caller as an
// Error like the other failures.
void saveImage(const zunhost::PluginModule& module, const OutputTarget& target, const RasterImage& source,
               const EncodeOptions& options, Warnings* warnings) {
    try {
        saveImageAs(module, target, source, options, warnings);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        if (!isAllocationFailure(e)) throw;
        // The copy the output is made from could not be had.
        throw outOfMemory("not enough memory to write its image");
    }
}

namespace {

void saveImageAs(const zunhost::PluginModule& module, const OutputTarget& target, const RasterImage& source,
                 const EncodeOptions& options, Warnings* warnings) {
    // TGA leaves before the reduction below, so toHostImage gets the source at its full depth and
    // adds its own warnings. The lambda may capture by reference because writeOutput runs it
    // before returning.
    if (target.kind == FileKind::Tga) {
        const HostImage host = toHostImage(source, options, warnings);
        writeOutput(target, options, *warnings, [&](std::FILE* f) { encodeTgaTo(module, f, host, options); });
        return;
    }
    // 16-bit images are reduced first; 8-bit ones are written as they are, without a copy.
    RasterImage reduced;
    // Points at the source or at `reduced`, which is declared outside the block so that it
    // outlives the writing.
    const RasterImage* image = &source;
    if (source.bitDepth == 16) {
        reduced = zunhost::reduceTo8Bits(source);
        image = &reduced;
        warnings->push_back({WarningCode::ReducedTo8Bits, reductionWarning(source)});
    }
    // Rows written, for the progress of formats written here.
    zunhost::RowProgress rows;
    // Without a progress callback `rows` stays empty, which the writers can test for; writePng
    // then encodes the image in one call.
    if (options.progress) rows = [&options](uint32_t done, uint32_t total) { options.progress(done, total); };
    switch (target.kind) {
        case FileKind::Png:
            writeOutput(target, options, *warnings,
                        [image, &rows](std::FILE* f) { zunhost::writePng(f, *image, rows); });
            break;
        case FileKind::Pam:
            writeOutput(target, options, *warnings,
                        [image, &rows](std::FILE* f) { zunhost::writePnm(f, *image, zunhost::PnmKind::Pam, rows); });
            break;
        case FileKind::Ppm:
            // Pushed before writeOutput, so that beforeCommit sees the loss and can still stop the
            // output. A palette with alpha loses it just as an alpha channel does.
            if (image->hasAlpha() || image->paletteHasAlpha())
                warnings->push_back({WarningCode::AlphaDropped, "alpha channel dropped (PPM holds none)"});
            writeOutput(target, options, *warnings,
                        [image, &rows](std::FILE* f) { zunhost::writePnm(f, *image, zunhost::PnmKind::Ppm, rows); });
            break;
        case FileKind::Pnm:
            // As netpbm takes the name: PGM for a grey image, PPM for the others.
            if (image->layout != PixelLayout::Gray && image->layout != PixelLayout::GrayAlpha) {
                if (image->hasAlpha() || image->paletteHasAlpha())
                    warnings->push_back({WarningCode::AlphaDropped, "alpha channel dropped (PNM holds none)"});
                writeOutput(target, options, *warnings, [image, &rows](std::FILE* f) {
                    zunhost::writePnm(f, *image, zunhost::PnmKind::Ppm, rows);
                });
                break;
            }
            // Gray and GrayAlpha images arrive here with target.kind still Pnm, which is why the
            // alpha warning below chooses between "PGM" and "PNM".
            [[fallthrough]];
        case FileKind::Pgm: {
            // Already what a PGM holds, so it is written without the copy that greyOf makes.
            if (image->layout == PixelLayout::Gray) {
                writeOutput(target, options, *warnings, [image, &rows](std::FILE* f) {
                    zunhost::writePnm(f, *image, zunhost::PnmKind::Pgm, rows);
                });
                break;
            }
            // A colour image becomes grey by luma, as other tools make a PGM of it.
            bool hadColour = false, hadAlpha = false;
            // The two flags report what the conversion lost, so a GrayAlpha image can warn of its
            // alpha without a warning about colours. `grey` has to live until writeOutput returns,
            // as the lambda holds a reference to it.
            const RasterImage grey = greyOf(*image, &hadColour, &hadAlpha);
            if (hadColour)
                warnings->push_back({WarningCode::ConvertedToGrey, "colours converted to grey (Rec. 601 luma)"});
            if (hadAlpha)
                warnings->push_back({WarningCode::AlphaDropped, std::string("alpha channel dropped (") +
                                                                    (target.kind == FileKind::Pgm ? "PGM" : "PNM") +
                                                                    " holds none)"});
            writeOutput(target, options, *warnings,
                        [&grey, &rows](std::FILE* f) { zunhost::writePnm(f, grey, zunhost::PnmKind::Pgm, rows); });
            break;
        }
        // Reached for Unknown, before an output is opened, so a wrong type leaves the target
        // untouched.
        default:
            throw Error(ErrorKind::Usage, ErrorCode::UnknownOutputType,
                        "unknown output type (use .png, .pam, .ppm, .pgm, .pnm or .tga)", target.path);
    }
}

}  // namespace

// Writes TGA without looking at target.kind, so the caller must have settled the type. The image
// is already in the module's form; the warnings are only handed to beforeCommit and none are
// added.
void saveHostImage(const zunhost::PluginModule& module, const OutputTarget& target, const HostImage& image,
                   const EncodeOptions& options, const Warnings& warnings) {
    try {
        writeOutput(target, options, warnings, [&](std::FILE* f) { encodeTgaTo(module, f, image, options); });
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        if (!isAllocationFailure(e)) throw;
        throw outOfMemory("not enough memory to write its image");
    }
}

// Lets a caller learn of a refusal before doing the work of decoding. Returning normally means
// that outputRefusal had no objection at this moment; writeOutput still meets later changes when
// it opens and commits.
void refuseUnwritableOutput(const OutputTarget& target) {
    bool exists = false;
    const std::string refusal = outputRefusal(target.path, target.options, &exists);
    if (refusal.empty()) return;
    const ExistingFile st = examine(target.path);
    // An existing target is tested first, then a folder, and what remains counts as a lack of
    // permission. The numbers given match the codes that errorCodeOfSystem would derive from them.
    if (exists) throw Error(ErrorKind::Output, ErrorCode::Exists, refusal, target.path, EEXIST);
    if (st.isDirectory) throw Error(ErrorKind::Output, ErrorCode::IsDirectory, refusal, target.path, EISDIR);
    throw Error(ErrorKind::Output, ErrorCode::PermissionDenied, refusal, target.path, EACCES);
}

void refuseOverwritingInput(const std::string& input, const std::string& output) {
    if (input == "-" || output == "-") return;
    // Equal text settles the plain case; sameFile is for two different paths that lead to one
    // file. "-" is left out above because it is not a file's path.
    if (input == output || zunhost::sameFile(input, output))
        throw Error(ErrorKind::Usage, ErrorCode::SameAsInput, "refusing to write the output onto its own input",
                    output);
}

}  // namespace zunhost
