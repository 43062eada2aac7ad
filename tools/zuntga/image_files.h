// Image files by name: TGA through the module, PNG and netpbm through the host library,
// every output written atomically.
#pragma once

#include <string>
#include <vector>

#include "tools/hostlib/plugin_loader.h"
#include "tools/hostlib/raster_image.h"
#include "tools/zuntga/tga_codec.h"

namespace zuntool {

enum class FileKind { Tga, Png, Pam, Ppm, Pgm, Unknown };

// By the name's extension, case-insensitively.
FileKind kindFromName(const std::string& path);
const char* kindExtension(FileKind kind);

// Reads a TGA (by a .tga name) through the module, or a PNG or netpbm file (by its
// contents). Throws ToolError.
zunhost::RasterImage loadImage(const zunhost::PluginModule& module, const std::string& path, const DecodeOptions& options,
                               std::vector<std::string>* warnings);

// Writes `image` to `path` as `kind`, through a temporary file renamed into place only when
// complete. Throws ToolError.
void saveImage(const zunhost::PluginModule& module, const std::string& path, FileKind kind,
               const zunhost::RasterImage& image, const EncodeOptions& options, std::vector<std::string>* warnings);

// Refuses (ToolError, usage) writing `output` over `input`.
void refuseOverwritingInput(const std::string& input, const std::string& output);

}  // namespace zuntool
