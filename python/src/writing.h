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
    uint64_t maxMemory = 0;  // the most the write may take, in bytes
};

// Writes `array` (read where it lies: nothing is copied of it but rows at a time, unless a
// conversion to another kind is asked for) to `path` (a temporary file renamed into place, as
// the tool writes) when it is not empty, else into memory. `beforeCommit` is called with the
// warnings, as a list of (text, option), once the file's data is complete and before it is put
// in place or returned: what it raises stops the write there (an existing file stays as it was)
// and is raised. Returns the file's bytes (a uint8 array) or None.
pybind11::object writeImage(const LoadedModule& module, const std::string& path, const pybind11::array& array,
                            const pybind11::object& palette, const WriteOptions& options,
                            const pybind11::object& beforeCommit);

}  // namespace zunpy
