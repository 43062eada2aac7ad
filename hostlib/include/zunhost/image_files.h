// Image files: TGA through the module, PNG and netpbm through the host library, told apart
// by content; every output written through zunhost::OutputFile (files atomically; standard
// output, devices and files with several links as they are).
#pragma once

#include <string>
#include <vector>

#include "zunhost/output_file.h"
#include "zunhost/plugin_loader.h"
#include "zunhost/raster_image.h"
#include "zunhost/input_file.h"
#include "zunhost/tga_codec.h"

namespace zunhost {

// Pnm: PGM for grey images, PPM for the others, as netpbm takes the name.
enum class FileKind { Tga, Png, Pam, Ppm, Pgm, Pnm, Unknown };

// By the name's extension, case-insensitively.
FileKind kindFromName(const std::string& path);
// By a --to value (png, pam, ppm, pgm, tga).
FileKind kindFromType(const std::string& type);
const char* kindExtension(FileKind kind);

// What a command reads: TGA (through the module) for decode, and PNG, PNM/PAM or TGA for
// encode and convert, by content.
enum class InputsTaken { TgaOnly, Any };

// Reads `input` (already open). Throws Error. `decoded`, when given, receives the TGA
// facts of a TGA input (and `isTga` says whether it was one).
zunhost::RasterImage loadImage(const zunhost::PluginModule& module, InputFile& input, InputsTaken taken,
                               const DecodeOptions& options, Warnings* warnings, DecodedTga* decoded = nullptr,
                               bool* isTga = nullptr);

// The facts of a TGA input (already open) without its pixels. Throws Error, for an input
// of another format too.
TgaFacts inspectTgaInput(const zunhost::PluginModule& module, InputFile& input);

struct OutputTarget {
    std::string path;  // "-": standard output
    FileKind kind = FileKind::Unknown;
    zunhost::OutputOptions options;  // --no-clobber, --sync
    bool toStdout() const { return path == "-"; }
};

// Writes `image` to `target`. Throws Error (Output for an output that cannot be
// written or exists under --no-clobber).
void saveImage(const zunhost::PluginModule& module, const OutputTarget& target, const zunhost::RasterImage& image,
               const EncodeOptions& options, Warnings* warnings);

// Writes `image` (made ready for the module: toHostImage, hostImageOfView) as TGA to
// `target`; `warnings` are what options.beforeCommit is given. Throws Error.
void saveHostImage(const zunhost::PluginModule& module, const OutputTarget& target, const HostImage& image,
                   const EncodeOptions& options, const Warnings& warnings);

// Throws what refuses `target` before any work is done for it (Error of kind Output: Exists
// under noClobber, IsDirectory, PermissionDenied, with the system's error number).
void refuseUnwritableOutput(const OutputTarget& target);

// Refuses (Error SameAsInput) writing `output` over `input`.
void refuseOverwritingInput(const std::string& input, const std::string& output);

}  // namespace zunhost
