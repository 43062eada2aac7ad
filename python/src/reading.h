// zuntga.read and zuntga.info: a TGA file through the module, as the tool reads it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "python/src/loaded_module.h"

namespace zunpy {

struct ReadOptions {
    bool partial = false;       // what a truncated file holds, the rest zero
    bool palette = false;       // indices and palette for colour-mapped files
    bool moduleValues = false;  // the module's own values and reading
    uint64_t maxMemory = 0;     // the peak for the file, in bytes
    unsigned threads = 1;       // module instances that may decode a large file side by side
};

// `source` is a path (str) or an object with the buffer protocol (named `name` in messages).
// Returns (pixels, palette or None, warnings as a list of (text, option), truncated).
pybind11::tuple readImage(const LoadedModule& module, const pybind11::object& source, const std::string& name,
                          const ReadOptions& options);

// The record of `zuntga info --json`, as JSON text.
std::string infoRecord(const LoadedModule& module, const pybind11::object& source, const std::string& name,
                       uint64_t maxMemory);

}  // namespace zunpy
