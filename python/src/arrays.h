// Images between the tool's form (zunhost::RasterImage: rows top first, packed, red, green,
// blue, alpha) and NumPy arrays: (height, width) for grey and palette indices, (height, width,
// 3 or 4) for colour; palettes as (entries, 3) arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "zunhost/raster_image.h"

namespace zunpy {

// The image's pixels as an array that takes them over (nothing is copied); the image keeps
// its other fields.
pybind11::array pixelsArray(zunhost::RasterImage* image);

// The palette as an (entries, 3) array of red, green, blue.
pybind11::array paletteArray(const zunhost::RasterImage& image);

// An image from an array of uint8 or uint16 samples (16-bit kept at 16 bits, as a 16-bit PNG
// is), with `palette` (None or an (entries, 3 or 4) uint8 array) making 2-D arrays palette
// indices. Raises TypeError or ValueError for what is not an image.
zunhost::RasterImage imageOfArray(const pybind11::array& array, const pybind11::object& palette);

}  // namespace zunpy
