#include "tools/zuntga/image_files.h"

#include <algorithm>
#include <cctype>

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

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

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
    if (kindFromName(path) == FileKind::Tga) {
        DecodedTga decoded = decodeTgaFile(module, path, options);
        warnings->insert(warnings->end(), decoded.warnings.begin(), decoded.warnings.end());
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
    throw ToolError(kExitBadInput, kindFromName(path) == FileKind::Png ? "not a PNG file" : "not a PNG or PNM/PAM file");
}

void saveImage(const zunhost::PluginModule& module, const std::string& path, FileKind kind, const RasterImage& source,
               const EncodeOptions& options, std::vector<std::string>* warnings) {
    std::string why;
    if (kind == FileKind::Tga) {
        const HostImage host = toHostImage(source, options, warnings);
        zunhost::AtomicFile out;
        if (!out.create(path, &why)) throw ToolError(kExitOutput, why);
        encodeTgaFile(module, out.temporaryPath(), host, options);
        if (!out.commit(&why)) throw ToolError(kExitOutput, why);
        return;
    }
    RasterImage image = source;
    if (image.bitDepth == 16) {
        image = zunhost::reduceTo8Bits(image);
        warnings->push_back("16-bit channels reduced to 8 bits");
    }
    std::vector<uint8_t> bytes;
    try {
        switch (kind) {
            case FileKind::Png: bytes = zunhost::encodePng(image); break;
            case FileKind::Pam: bytes = zunhost::encodePnm(image, zunhost::PnmKind::Pam); break;
            case FileKind::Ppm:
                if (image.hasAlpha() || image.paletteHasAlpha()) warnings->push_back("alpha channel dropped (PPM holds none)");
                bytes = zunhost::encodePnm(image, zunhost::PnmKind::Ppm);
                break;
            case FileKind::Pgm:
                if (image.layout != PixelLayout::Gray)
                    throw ToolError(kExitUsage, std::string("a PGM file holds grey images, this one is ") +
                                                    zunhost::layoutName(image.layout) + "; use .png, .pam or .ppm");
                bytes = zunhost::encodePnm(image, zunhost::PnmKind::Pgm);
                break;
            default:
                throw ToolError(kExitUsage, "unknown output type (use .png, .pam, .ppm, .pgm or .tga)");
        }
    } catch (const ImageError& e) {
        throw ToolError(statusOf(e), e.what());
    }
    if (!zunhost::writeFileAtomically(path, bytes, &why)) throw ToolError(kExitOutput, why);
}

void refuseOverwritingInput(const std::string& input, const std::string& output) {
    if (input == output || zunhost::sameFile(input, output))
        throw ToolError(kExitUsage, "refusing to write the output onto its own input");
}

}  // namespace zuntool
