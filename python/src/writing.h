// zuntga.write: an array to a TGA file through the module, as `zuntga encode` writes it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "python/src/loaded_module.h"

namespace zunpy {

struct WriteOptions {
    int32_t depth = 24;       // for RGB images: 16, 24 or 32
    bool depthGiven = false;  // asked for (a warning when it does not apply)
    bool rle = false;
    std::string kind;        // "rgb", "grey", "palette"; empty: the array's own
    bool noClobber = false;  // never replace an existing file
};

// Writes to `path` (a temporary file renamed into place, as the tool writes) when it is not
// empty, else into memory. Returns (the file's bytes or None, warnings).
pybind11::tuple writeImage(const LoadedModule& module, const std::string& path, const pybind11::array& array,
                           const pybind11::object& palette, const WriteOptions& options);

}  // namespace zunpy
