// One file converted as `zuntga convert` converts it, for batches spread over other processes
// and machines (zuntga.dask): the same reading, output rules (a temporary file renamed into
// place, never over the input) and messages, kept in a record instead of printed.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "python/src/loaded_module.h"

namespace zunpy {

struct ConvertOptions {
    std::string to = "png";  // png, pam, ppm, pgm, pnm or tga
    int32_t depth = 24;      // a TGA output's RGB depth
    bool rle = false;        // a TGA output run-length encoded
    bool partial = false;    // a truncated input's rows, the rest zero
    bool moduleValues = false;
    bool noClobber = false;
    bool sync = false;  // durable before its name appears
    uint64_t maxMemory = 0;
};

// Converts `input` to `output`; the record as JSON text: schema, file, output, status (0, or
// the tool's exit status), warnings, and error when it failed. `beforeCommit` (None, or a
// callable given the warnings as a list of (text, option)) is called once the output's data is
// complete and before it is put in place: what it raises stops the conversion there (the
// output is not written) and is named in the record's error.
std::string convertFile(const LoadedModule& module, const std::string& input, const std::string& output,
                        const ConvertOptions& options, const pybind11::object& beforeCommit);

// What a batch of named inputs becomes, decided as `zuntga convert -o DIR` decides it before
// writing anything, for each path in order.
struct PlannedFile {
    std::string output;   // the output it is converted into (also given for most refusals)
    uint64_t bytes = 0;   // the input's size, its weight in the batch
    int64_t sameAs = -1;  // the earlier path that names the same input (however spelt): it
                          // stands for both
    std::string refusal;  // a record as convertFile gives it, for an input not converted
};

// `to` is png, pam, ppm, pgm, pnm or tga; `outputDir` empty puts each output beside its input.
std::vector<PlannedFile> planFiles(const std::vector<std::string>& paths, const std::string& to,
                                   const std::string& outputDir);

}  // namespace zunpy
