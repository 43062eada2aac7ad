#include "python/src/writing.h"

#include <cerrno>
#include <vector>

#include "python/src/arrays.h"
#include "python/src/failures.h"
#include "zunhost/memory_stream.h"
#include "zunhost/output_file.h"
#include "zunhost/image_files.h"

namespace zunpy {

namespace py = pybind11;

py::tuple writeImage(const LoadedModule& module, const std::string& path, const py::array& array,
                     const py::object& palette, const WriteOptions& options) {
    if (options.depth != 16 && options.depth != 24 && options.depth != 32)
        throw py::value_error("depth is 16, 24 or 32 (bits per pixel of an RGB file), not " +
                              std::to_string(options.depth));
    if (!options.kind.empty() && options.kind != "rgb" && options.kind != "grey" && options.kind != "palette")
        throw py::value_error("kind is 'rgb', 'grey' or 'palette', not '" + options.kind + "'");
    zunhost::RasterImage image = imageOfArray(array, palette);
    zunhost::EncodeOptions encode;
    encode.depth = options.depth;
    encode.depthGiven = options.depthGiven;
    encode.rle = options.rle;
    encode.type = options.kind;
    zunhost::Warnings warnings;
    std::vector<uint8_t> bytes;
    withoutGil([&] {
        if (!path.empty()) {
            zunhost::OutputTarget target;
            target.path = path;
            target.kind = zunhost::FileKind::Tga;
            target.options.noClobber = options.noClobber;
            // What refuses the output (a directory, an existing file under no_clobber, no
            // permission) is said before any work is done for it.
            bool exists = false;
            const std::string refusal = zunhost::outputRefusal(path, target.options, &exists);
            if (!refusal.empty())
                throw zunhost::Error(zunhost::ErrorKind::Output,
                                     exists ? zunhost::ErrorCode::Exists : zunhost::ErrorCode::PermissionDenied,
                                     refusal, path, exists ? EEXIST : EACCES);
            zunhost::saveImage(module.get(), target, image, encode, &warnings);
            return;
        }
        const zunhost::HostImage host = zunhost::toHostImage(image, encode, &warnings);
        image = zunhost::RasterImage();  // its memory is not needed past here
        zunhost::MemoryStream stream;
        zunhost::encodeTga(module.get(), stream.host(), host, encode);
        bytes = stream.bytes();
    });
    py::list told;
    for (const zunhost::Warning& w : warnings) told.append(warningText(w));
    py::object data = path.empty() ? py::object(py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                                   : py::object(py::none());
    return py::make_tuple(data, told);
}

}  // namespace zunpy
