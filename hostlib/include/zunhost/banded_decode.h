// One TGA file held in memory decoded in bands of rows side by side, each band by its own
// module instance over its own stream (band_plan.h), on a thread of its own. The rows land
// where one instance reading the whole file puts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zunhost/band_plan.h"
#include "zunhost/plugin_loader.h"

namespace zunhost {

// Where the rows go: the image, top row first, `rowBytes` a row; a file that stores its bottom
// row first fills it from its last row up.
struct BandTarget {
    uint8_t* image = nullptr;
    size_t rowBytes = 0;
    uint32_t height = 0;
    bool bottomUp = false;
};

// Called on the thread that decoded them with each piece of a band's rows as the module
// delivered them: `rows` rows from `first`, `stride` bytes apart. `band` says which band.
using BandRowsFn = std::function<void(size_t band, uint8_t* first, std::ptrdiff_t stride, uint32_t rows)>;

// Called on a band's thread before its rows are read, with the band's index: work on the band's
// own bytes done there finds them on their way into the core's cache.
using BandFn = std::function<void(size_t band)>;

// Decodes every band of `plan` from the file's bytes on up to `threads` threads, the calling
// thread one of them, each taking the next band not yet taken. False when
// a band could not be read as planned (its instance refused the stream, delivered fewer rows,
// or read past the band's bytes); the image then holds no certain rows. `begin` may be empty.
bool decodeBands(const PluginModule& module, const uint8_t* bytes, const zuntga::TgaHeader& header, uint64_t dataStart,
                 const BandPlan& plan, unsigned threads, const BandTarget& target, const BandRowsFn& finish,
                 const BandFn& begin = {});

}  // namespace zunhost
