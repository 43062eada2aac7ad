// One file converted as `zuntga convert` converts it, for batches spread over other processes
// and machines (zuntga.dask): the same reading, output rules (a temporary file renamed into
// place, never over the input) and messages, kept in a record instead of printed.
#pragma once

#include <cstdint>
#include <string>

#include "python/src/loaded_module.h"

namespace zunpy {

struct ConvertOptions {
    std::string to = "png";    // png, pam, ppm, pgm, pnm or tga
    int32_t depth = 24;        // a TGA output's RGB depth
    bool rle = false;          // a TGA output run-length encoded
    bool partial = false;      // a truncated input's rows, the rest zero
    bool moduleValues = false;
    bool noClobber = false;
    bool sync = false;         // durable before its name appears
    uint64_t maxMemory = 0;
};

// Converts `input` to `output`; the record as JSON text: schema, file, output, status (0, or
// the tool's exit status), warnings, and error when it failed.
std::string convertFile(const LoadedModule& module, const std::string& input, const std::string& output,
                        const ConvertOptions& options);

}  // namespace zunpy
