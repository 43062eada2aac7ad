/*
 * Converts between RasterImage and NumPy arrays. On the way out, the pixel buffer is handed to
 * Python without a copy, while the palette is copied. On the way in, type and shape are checked
 * first, then samplesOf copies the samples, so the resulting image doesn't depend on the array's
 * memory. These functions work on Python objects, so the caller must hold the GIL.
 */
#include "python/src/arrays.h"

#include <cstring>
#include <string>
#include <vector>

namespace zunpy {

namespace py = pybind11;
using zunhost::PixelLayout;
using zunhost::RasterImage;

py::array pixelsArray(RasterImage* image) {
    // Moving the vector to the heap keeps its buffer alive after the image is gone; the image's
    // own pixels must not be used afterwards.
    auto* held = new std::vector<uint8_t>(std::move(image->pixels));
    // The capsule becomes the array's base object and deletes the vector when the last reference
    // goes. Without a base, pybind11 would copy the data.
    const py::capsule owner(held, [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
    const py::ssize_t h = image->height, w = image->width;
    const py::ssize_t channels = static_cast<py::ssize_t>(image->samplesPerPixel());
    if (channels == 1) return py::array_t<uint8_t>({h, w}, {w, py::ssize_t{1}}, held->data(), owner);
    // Strides are in bytes and take each sample as one byte: an RGB image 5 pixels wide steps 15
    // per row, 3 per pixel and 1 per sample.
    return py::array_t<uint8_t>({h, w, channels}, {w * channels, channels, py::ssize_t{1}}, held->data(), owner);
}

py::array paletteArray(const RasterImage& image) {
    // Three columns only, so the alpha that imageOfArray may have stored in a palette colour is
    // not carried over.
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(image.palette.size()), py::ssize_t{3}});
    uint8_t* p = out.mutable_data();
    for (const zunhost::PaletteColor& c : image.palette) {
        *p++ = c.red;
        *p++ = c.green;
        *p++ = c.blue;
    }
    return out;
}

namespace {

// The samples of `array` in row order, as bytes of `bytesPerSample` (16-bit ones big-endian,
// as RasterImage holds them).
std::vector<uint8_t> samplesOf(const py::array& array, size_t bytesPerSample) {
    // A sliced or transposed array is copied into row order here, which lets the code below read
    // its samples as one run.
    const py::array contiguous = py::array::ensure(array, py::array::c_style);
    const size_t count = static_cast<size_t>(contiguous.size());
    std::vector<uint8_t> out(count * bytesPerSample);
    if (bytesPerSample == 1) {
        if (count != 0) std::memcpy(out.data(), contiguous.data(), count);
        return out;
    }
    const auto* from = static_cast<const uint16_t*>(contiguous.data());
    for (size_t i = 0; i < count; ++i) {
        // High byte first: a sample with the value 0x1234 is stored as 0x12, 0x34.
        out[2 * i] = static_cast<uint8_t>(from[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(from[i]);
    }
    return out;
}

std::string shapeText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i ? ", " : "") + std::to_string(a.shape(i));
    // One dimension gets a trailing comma, as Python writes a tuple: (5,).
    return s + (a.ndim() == 1 ? ",)" : ")");
}

}  // namespace

RasterImage imageOfArray(const py::array& array, const py::object& palette) {
    const py::dtype type = array.dtype();
    // The identity test is the quick case; kind and item size also admit other dtype objects that
    // describe unsigned bytes.
    const bool u8 = type.is(py::dtype::of<uint8_t>()) || (type.kind() == 'u' && type.itemsize() == 1);
    const bool u16 = type.kind() == 'u' && type.itemsize() == 2;
    if (!u8 && !u16)
        throw py::type_error("an image array holds uint8 or uint16 samples, not " +
                             static_cast<std::string>(py::str(static_cast<const py::handle&>(type))));
    RasterImage image;
    const bool indexed = !palette.is_none();
    if (array.ndim() == 2) {
        // Two dimensions alone can't tell grey from indices, so the presence of a palette decides.
        image.layout = indexed ? PixelLayout::Palette : PixelLayout::Gray;
    } else if (array.ndim() == 3 && !indexed && array.shape(2) >= 1 && array.shape(2) <= 4) {
        const py::ssize_t c = array.shape(2);
        image.layout = c == 1   ? PixelLayout::Gray
                       : c == 2 ? PixelLayout::GrayAlpha
                       : c == 3 ? PixelLayout::Rgb
                                : PixelLayout::Rgba;
    } else {
        throw py::value_error(
            "an image array is (height, width) for grey" + std::string(indexed ? "" : " or palette indices") +
            " or (height, width, 3 or 4) for colour, not " + shapeText(array) + (indexed ? " with a palette" : ""));
    }
    if (array.shape(0) == 0 || array.shape(1) == 0)
        throw py::value_error("an image array of " + shapeText(array) + " holds no pixels");
    // Height and width are stored in 32 bits, so this check must come before the casts below,
    // which would otherwise cut the values short.
    if (array.shape(0) > 0xFFFFFFFF || array.shape(1) > 0xFFFFFFFF)
        throw py::value_error("an image array of " + shapeText(array) + " is too large for any TGA file");
    image.height = static_cast<uint32_t>(array.shape(0));
    image.width = static_cast<uint32_t>(array.shape(1));
    if (indexed) {
        if (!u8) throw py::type_error("palette indices are uint8");
        // On failure, ensure returns an empty object and clears the Python error, hence the test
        // of colours before its shape is read.
        const py::array colours = py::array::ensure(palette, py::array::c_style);
        if (!colours || colours.ndim() != 2 || (colours.shape(1) != 3 && colours.shape(1) != 4) ||
            colours.shape(0) < 1 || colours.shape(0) > 256)
            throw py::value_error("a palette is an (entries, 3 or 4) array of 1 to 256 colours");
        if (!(colours.dtype().kind() == 'u' && colours.dtype().itemsize() == 1))
            throw py::type_error("a palette holds uint8 samples");
        const size_t n = static_cast<size_t>(colours.shape(0)), c = static_cast<size_t>(colours.shape(1));
        const auto* p = static_cast<const uint8_t*>(colours.data());
        // The pointer advances by the palette's column count; with three columns each colour
        // becomes opaque, with alpha 255.
        for (size_t i = 0; i < n; ++i, p += c)
            image.palette.push_back(zunhost::PaletteColor{p[0], p[1], p[2], c == 4 ? p[3] : uint8_t{255}});
        image.pixels = samplesOf(array, 1);
        // Indices past the palette would read memory that is not there in every later step.
        for (uint8_t index : image.pixels)
            if (index >= n)
                throw py::value_error("palette index " + std::to_string(index) + " is past the palette's " +
                                      std::to_string(n) + " colours");
        return image;
    }
    // Palette images have already returned, so they keep RasterImage's default depth.
    image.bitDepth = u16 ? 16 : 8;
    image.pixels = samplesOf(array, u16 ? 2 : 1);
    return image;
}

}  // namespace zunpy
