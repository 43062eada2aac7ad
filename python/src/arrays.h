// Images between the library's forms (zunhost::RasterImage: rows top first, packed, red,
// green, blue, alpha; zunhost::SampleView for writing) and NumPy arrays: (height, width) for grey and palette indices,
// (height, width, 3 or 4) for colour; palettes as (entries, 3) arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "zunhost/raster_image.h"
#include "zunhost/sample_view.h"

namespace zunpy {

// The image's pixels as an array that takes them over (nothing is copied); the image keeps
// its other fields.
pybind11::array pixelsArray(zunhost::RasterImage* image);

// The palette as an (entries, 3) array of red, green, blue.
pybind11::array paletteArray(const zunhost::RasterImage& image);

// The samples of an array of uint8 or uint16 samples (16-bit kept at 16 bits, in the
// machine's byte order), in its own layout (nothing is copied; `array` must stay alive while
// the view is used), with `palette` (None or an (entries, 3 or 4) uint8 array) making 2-D
// arrays palette indices. Raises TypeError or ValueError for what is not an image.
zunhost::SampleView viewOfArray(const pybind11::array& array, const pybind11::object& palette);

}  // namespace zunpy
