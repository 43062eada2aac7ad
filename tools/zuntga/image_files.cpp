/*
 * Loads and saves images, sending TGA through the plugin module and the other formats through the
 * host library's own PNG and PNM code. A save first writes a temporary file and renames it onto
 * the target once complete, so a half-written image never stands under the final name. Failures
 * from the image library become a ToolError carrying the exit status. saveImage does not compare
 * its target with the input; callers use refuseOverwritingInput for that beforehand.
 */
#include "tools/zuntga/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "tools/hostlib/atomic_file.h"
#include "tools/hostlib/png_io.h"
#include "tools/hostlib/pnm_io.h"
#include "tools/zuntga/tool_error.h"

namespace zuntool {

using zunhost::ImageError;
using zunhost::PixelLayout;
using zunhost::RasterImage;

namespace {

int statusOf(const ImageError& e) { return e.kind() == ImageError::Kind::Output ? kExitOutput : kExitBadInput; }

// Returns the extension in lower case without its dot: "a/B.TGA" gives "tga". A dot that belongs
// to a directory does not count, so "v1.2/chart" gives an empty string.
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

// Goes by the name alone and never opens the file.
FileKind kindFromName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "tga") return FileKind::Tga;
    if (ext == "png") return FileKind::Png;
    if (ext == "pam") return FileKind::Pam;
    if (ext == "ppm") return FileKind::Ppm;
    if (ext == "pgm") return FileKind::Pgm;
    return FileKind::Unknown;
}

const char* kindExtension(FileKind kind) {
    switch (kind) {
        case FileKind::Tga: return "tga";
        case FileKind::Png: return "png";
        case FileKind::Pam: return "pam";
        case FileKind::Ppm: return "ppm";
        case FileKind::Pgm: return "pgm";
        case FileKind::Unknown: break;
    }
    return "";
}

RasterImage loadImage(const zunhost::PluginModule& module, const std::string& path, const DecodeOptions& options,
                      std::vector<std::string>* warnings) {
    // TGA has no signature at its start, so the name decides. The other formats are recognised by
    // their first bytes, which lets a PNG named .pam load as well.
    if (kindFromName(path) == FileKind::Tga) {
        DecodedTga decoded = decodeTgaFile(module, path, options);
        warnings->insert(warnings->end(), decoded.warnings.begin(), decoded.warnings.end());
        // The explicit move is needed because a member of a local object is not moved on return by
        // itself, and the pixels would be copied.
        return std::move(decoded.image);
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!zunhost::readWholeFile(path, options.maxMemory, &bytes, &why)) throw ToolError(kExitBadInput, why);
    if (bytes.empty()) throw ToolError(kExitBadInput, "empty file");
    try {
        if (zunhost::looksLikePng(bytes.data(), bytes.size())) return zunhost::decodePng(bytes, options.maxMemory);
        if (zunhost::looksLikePnm(bytes.data(), bytes.size())) return zunhost::decodePnm(bytes, options.maxMemory);
    } catch (const ImageError& e) {
        throw ToolError(statusOf(e), e.what());
    }
    // The name affects only the wording here: a .png without PNG content is told so, and other
    // names get the longer list.
    throw ToolError(kExitBadInput, kindFromName(path) == FileKind::Png ? "not a PNG file" : "not a PNG or PNM/PAM file");
}

namespace {

// Size of the output file's stdio buffer: large writes go through in few system calls.
constexpr size_t kOutputBufferBytes = size_t{1} << 20;

// Runs `produce` on a temporary file beside `path` and renames it into place once it is
// complete; on any failure the temporary file goes and an existing `path` stays as it was.
void writeAtomically(const std::string& path, const std::function<void(std::FILE*)>& produce) {
    zunhost::AtomicFile out;
    std::string why;
    if (!out.create(path, &why)) throw ToolError(kExitOutput, why);
    std::FILE* f = std::fopen(out.temporaryPath().c_str(), "wb");
    if (f == nullptr) throw ToolError(kExitOutput, std::strerror(errno));
    // setvbuf must come before any other operation on the stream. The null pointer leaves the
    // allocation of the buffer to the C library.
    std::setvbuf(f, nullptr, _IOFBF, kOutputBufferBytes);
    try {
        produce(f);
    } catch (const ImageError& e) {
        std::fclose(f);
        throw ToolError(statusOf(e), e.what());
    } catch (...) {
        std::fclose(f);
        throw;
    }
    // A full disk may show up only when the buffer is flushed, or even at fclose, so both results
    // are checked before the rename. The errno of the flush is kept because fclose can overwrite
    // it. fclose stands first in the condition below so that it runs even after a failed flush.
    const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
    const int flushErrno = errno;
    if (std::fclose(f) != 0 || !flushed)
        throw ToolError(kExitOutput, std::string("write failed: ") + std::strerror(flushed ? errno : flushErrno));
    if (!out.commit(&why)) throw ToolError(kExitOutput, why);
}

}  // namespace

void saveImage(const zunhost::PluginModule& module, const std::string& path, FileKind kind, const RasterImage& source,
               const EncodeOptions& options, std::vector<std::string>* warnings) {
    if (kind == FileKind::Tga) {
        // Converted before the temporary file is created, so an image that is refused here leaves
        // nothing on disk.
        const HostImage host = toHostImage(source, options, warnings);
        zunhost::AtomicFile out;
        std::string why;
        if (!out.create(path, &why)) throw ToolError(kExitOutput, why);
        encodeTgaFile(module, out.temporaryPath(), host, options);
        if (!out.commit(&why)) throw ToolError(kExitOutput, why);
        return;
    }
    // 16-bit images are reduced first; 8-bit ones are written as they are, without a copy.
    RasterImage reduced;
    // Points at the caller's image or at the reduced copy. Both outlive the lambdas below, which
    // capture this pointer and run before the function returns.
    const RasterImage* image = &source;
    if (source.bitDepth == 16) {
        reduced = zunhost::reduceTo8Bits(source);
        image = &reduced;
        warnings->push_back("16-bit channels reduced to 8 bits");
    }
    switch (kind) {
        case FileKind::Png:
            writeAtomically(path, [image](std::FILE* f) { zunhost::writePng(f, *image); });
            break;
        case FileKind::Pam:
            writeAtomically(path, [image](std::FILE* f) { zunhost::writePnm(f, *image, zunhost::PnmKind::Pam); });
            break;
        case FileKind::Ppm:
            // The loss is reported for a palette with transparent entries as well as for an alpha
            // channel.
            if (image->hasAlpha() || image->paletteHasAlpha()) warnings->push_back("alpha channel dropped (PPM holds none)");
            writeAtomically(path, [image](std::FILE* f) { zunhost::writePnm(f, *image, zunhost::PnmKind::Ppm); });
            break;
        case FileKind::Pgm:
            // Colour is refused rather than turned to grey, and the check comes before any file is
            // created.
            if (image->layout != PixelLayout::Gray)
                throw ToolError(kExitUsage, std::string("a PGM file holds grey images, this one is ") +
                                                zunhost::layoutName(image->layout) + "; use .png, .pam or .ppm");
            writeAtomically(path, [image](std::FILE* f) { zunhost::writePnm(f, *image, zunhost::PnmKind::Pgm); });
            break;
        // Only Unknown arrives here, since TGA has already returned above.
        default:
            throw ToolError(kExitUsage, "unknown output type (use .png, .pam, .ppm, .pgm or .tga)");
    }
}

void refuseOverwritingInput(const std::string& input, const std::string& output) {
    // Equal strings settle the plain case; sameFile is for two spellings of one file, such as
    // "a.tga" and "./a.tga".
    if (input == output || zunhost::sameFile(input, output))
        throw ToolError(kExitUsage, "refusing to write the output onto its own input");
}

}  // namespace zuntool
