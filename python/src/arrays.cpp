/*
 * Carries images between the library's forms and NumPy arrays. On the way out, the pixel array
 * takes over the image's buffer, while the palette is copied into a new array. On the way in, a
 * caller's array is checked and then described by its pointer and strides, so the view borrows its
 * samples but holds its own copy of the palette colours.
 */
#include "python/src/arrays.h"

#include "python/src/traced_memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace zunpy {

namespace py = pybind11;
using zunhost::PixelLayout;
using zunhost::RasterImage;

py::array pixelsArray(RasterImage* image) {
    // Moving the vector to the heap gives the samples an owner that outlives the image; the
    // image's own pixels are given up here.
    auto* held = new std::vector<uint8_t>(std::move(image->pixels));
    traceAllocation(held->data(), held->capacity());
    // Runs once no array refers to the capsule any more. The trace is removed first, while the
    // data pointer still exists.
    const py::capsule owner(held, [](void* p) {
        auto* pixels = static_cast<std::vector<uint8_t>*>(p);
        untraceAllocation(pixels->data());
        delete pixels;
    });
    const py::ssize_t h = image->height, w = image->width;
    const py::ssize_t channels = static_cast<py::ssize_t>(image->samplesPerPixel());
    // Strides are in bytes: a packed colour image 640 wide with 3 channels has {1920, 3, 1}. One
    // channel drops the third axis.
    if (channels == 1) return py::array_t<uint8_t>({h, w}, {w, py::ssize_t{1}}, held->data(), owner);
    return py::array_t<uint8_t>({h, w, channels}, {w * channels, channels, py::ssize_t{1}}, held->data(), owner);
}

py::array paletteArray(const RasterImage& image) {
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(image.palette.size()), py::ssize_t{3}});
    uint8_t* p = out.mutable_data();
    // Entry i fills bytes 3*i to 3*i+2; a colour's fourth value, its alpha, is left out.
    for (const zunhost::PaletteColor& c : image.palette) {
        *p++ = c.red;
        *p++ = c.green;
        *p++ = c.blue;
    }
    return out;
}

namespace {

// Written as Python prints a tuple, with the trailing comma for one axis: "(7,)" but "(4, 5)".
std::string shapeText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

}  // namespace

zunhost::SampleView viewOfArray(const py::array& array, const py::object& palette) {
    const py::dtype type = array.dtype();
    const bool u8 = type.kind() == 'u' && type.itemsize() == 1;
    const bool u16 = type.kind() == 'u' && type.itemsize() == 2;
    if (!u8 && !u16)
        throw py::type_error("an image array holds uint8 or uint16 samples, not " +
                             static_cast<std::string>(py::str(static_cast<const py::handle&>(type))));
    zunhost::SampleView view;
    const bool indexed = !palette.is_none();
    // With a palette only two axes are accepted, since each sample is then an index.
    if (array.ndim() == 2) {
        view.channels = 1;
    } else if (array.ndim() == 3 && !indexed && array.shape(2) >= 1 && array.shape(2) <= 4) {
        view.channels = static_cast<uint32_t>(array.shape(2));
    } else {
        throw py::value_error(
            "an image array is (height, width) for grey" + std::string(indexed ? "" : " or palette indices") +
            " or (height, width, 3 or 4) for colour, not " + shapeText(array) + (indexed ? " with a palette" : ""));
    }
    if (array.shape(0) == 0 || array.shape(1) == 0)
        throw py::value_error("an image array of " + shapeText(array) + " holds no pixels");
    // Keeps the casts to 32 bits below lossless.
    if (array.shape(0) > 0xFFFFFFFF || array.shape(1) > 0xFFFFFFFF)
        throw py::value_error("an image array of " + shapeText(array) + " is too large for any TGA file");
    view.data = static_cast<const uint8_t*>(array.data());
    view.height = static_cast<uint32_t>(array.shape(0));
    view.width = static_cast<uint32_t>(array.shape(1));
    view.bytesPerSample = u16 ? 2 : 1;
    // Strides are passed on unchanged, so slices work without a copy; a[::-1] gives a negative row
    // stride with data at its first visible row.
    view.rowStride = array.strides(0);
    view.pixelStride = array.strides(1);
    view.sampleStride = array.ndim() == 3 ? array.strides(2) : view.bytesPerSample;
    if (indexed) {
        if (!u8) throw py::type_error("palette indices are uint8");
        // A failed conversion yields an empty handle, caught by the next test. Row-major
        // contiguous order is what lets p step through the entries below.
        const py::array colours = py::array::ensure(palette, py::array::c_style);
        if (!colours || colours.ndim() != 2 || (colours.shape(1) != 3 && colours.shape(1) != 4) ||
            colours.shape(0) < 1 || colours.shape(0) > 256)
            throw py::value_error("a palette is an (entries, 3 or 4) array of 1 to 256 colours");
        if (!(colours.dtype().kind() == 'u' && colours.dtype().itemsize() == 1))
            throw py::type_error("a palette holds uint8 samples");
        const size_t n = static_cast<size_t>(colours.shape(0)), c = static_cast<size_t>(colours.shape(1));
        const auto* p = static_cast<const uint8_t*>(colours.data());
        for (size_t i = 0; i < n; ++i, p += c)
            view.palette.push_back(zunhost::PaletteColor{p[0], p[1], p[2], c == 4 ? p[3] : uint8_t{255}});
    }
    return view;
}

}  // namespace zunpy
