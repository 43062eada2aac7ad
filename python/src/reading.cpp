#include "python/src/reading.h"

#include <memory>
#include <vector>

#include "python/src/arrays.h"
#include "python/src/failures.h"
#include "zunhost/image_ops.h"
#include "zunhost/pnm_io.h"
#include "zunhost/image_files.h"
#include "zunhost/info_report.h"
#include "zunhost/json_records.h"

namespace zunpy {

namespace py = pybind11;

namespace {

// An input over a path or over a buffer the caller holds for as long as the input is used.
struct Source {
    zunhost::InputFile input;
    std::unique_ptr<py::buffer_info> buffer;  // keeps the exporter's bytes in place
    std::string path;

    Source(const py::object& source, const std::string& name) {
        if (py::isinstance<py::str>(source)) {
            path = source.cast<std::string>();
        } else {
            buffer = std::make_unique<py::buffer_info>(py::buffer(source).request());
            if (!isContiguous(*buffer)) throw py::value_error("a buffer of bytes must be contiguous");
            path = name;
        }
    }
    static bool isContiguous(const py::buffer_info& b) {
        py::ssize_t expected = b.itemsize;
        for (py::ssize_t i = b.ndim; i-- > 0;) {
            if (b.strides[static_cast<size_t>(i)] != expected) return false;
            expected *= b.shape[static_cast<size_t>(i)];
        }
        return true;
    }
    // Opens it (the GIL released: a path's file is mapped or read here).
    void open(uint64_t maxMemory) {
        if (buffer)
            input.view(static_cast<const uint8_t*>(buffer->ptr), static_cast<size_t>(buffer->size * buffer->itemsize),
                       path);
        else
            input.open(path, maxMemory);
    }
};

// Runs `work`; what it fails with is said of the source `name` (a path, or how a buffer is
// named) when it names no file yet.
template <typename Work>
void saidOf(const std::string& name, const Work& work) {
    try {
        work();
    } catch (const zunhost::Error& e) {
        throw e.about(name);
    }
}

}  // namespace

py::tuple readImage(const LoadedModule& module, const py::object& source, const std::string& name,
                    const ReadOptions& options) {
    Source in(source, name);
    zunhost::RasterImage image;
    zunhost::Warnings warnings;
    bool truncated = false;
    withoutGil([&] {
        saidOf(in.path, [&] {
            in.open(options.maxMemory);
            zunhost::DecodeOptions decode;
            decode.partial = options.partial;
            decode.maxMemory = options.maxMemory;
            decode.moduleValues = options.moduleValues;
            decode.heldBytes = in.input.heldBytes();
            decode.threads = options.threads;
            zunhost::DecodedTga decoded;
            image =
                zunhost::loadImage(module.get(), in.input, zunhost::InputsTaken::TgaOnly, decode, &warnings, &decoded);
            truncated = decoded.truncated;
            if (image.layout == zunhost::PixelLayout::Palette && !options.palette)
                image = zunhost::expandPalette(image);
        });
    });
    const bool indexed = image.layout == zunhost::PixelLayout::Palette;
    py::object palette = indexed ? py::object(paletteArray(image)) : py::object(py::none());
    py::array pixels = pixelsArray(&image);
    return py::make_tuple(pixels, palette, warningList(warnings), truncated);
}

std::string infoRecord(const LoadedModule& module, const py::object& source, const std::string& name,
                       uint64_t maxMemory) {
    Source in(source, name);
    std::string record;
    withoutGil([&] {
        saidOf(in.path, [&] {
            in.open(maxMemory);
            record = zunhost::dump(zunhost::infoJson(name, zunhost::inspectTgaInput(module.get(), in.input)));
        });
    });
    return record;
}

}  // namespace zunpy
