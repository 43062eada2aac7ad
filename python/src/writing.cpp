/*
 * Encodes a NumPy array as a TGA file, on disk when a path is given and in memory when it is
 * empty. The arguments are checked and the array is wrapped in a view while the GIL is held; the
 * encoding then runs without it. One PythonCheck serves both the encoder and withoutGil, so an
 * exception from the callback stops the work and is raised ahead of the library's own error.
 */
#include "python/src/writing.h"

#include <memory>
#include <utility>
#include <vector>

#include "python/src/arrays.h"
#include "python/src/failures.h"
#include "zunhost/image_files.h"
#include "zunhost/memory_stream.h"
#include "zunhost/sample_view.h"

namespace zunpy {

namespace py = pybind11;

py::object writeImage(const LoadedModule& module, const std::string& path, const py::array& array,
                      const py::object& palette, const WriteOptions& options, const py::object& beforeCommit) {
    // Checked whatever the array's kind: a grey array with depth 8 is refused too.
    if (options.depth != 16 && options.depth != 24 && options.depth != 32)
        throw py::value_error("depth is 16, 24 or 32 (bits per pixel of an RGB file), not " +
                              std::to_string(options.depth));
    if (!options.kind.empty() && options.kind != "rgb" && options.kind != "grey" && options.kind != "palette")
        throw py::value_error("kind is 'rgb', 'grey' or 'palette', not '" + options.kind + "'");
    const zunhost::SampleView view = viewOfArray(array, palette);
    zunhost::EncodeOptions encode;
    encode.depth = options.depth;
    encode.depthGiven = options.depthGiven;
    encode.rle = options.rle;
    encode.type = options.kind;
    PythonCheck check(beforeCommit);
    // Held by reference, since a PythonCheck cannot be copied and withoutGil must see what this
    // same one caught.
    encode.beforeCommit = [&check](const zunhost::Warnings& w) { return check(w); };
    std::vector<uint8_t> bytes;
    withoutGil(
        [&] {
            zunhost::Warnings warnings;
            if (!path.empty()) {
                zunhost::OutputTarget target;
                target.path = path;
                target.kind = zunhost::FileKind::Tga;
                target.options.noClobber = options.noClobber;
                // What refuses the output (a directory, an existing file under no_clobber, no
                // permission) is said before any work is done for it.
                zunhost::refuseUnwritableOutput(target);
                const zunhost::HostImage host =
                    zunhost::hostImageOfView(view, encode, options.maxMemory, false, &warnings);
                zunhost::saveHostImage(module.get(), target, host, encode, warnings);
                return;
            }
            const zunhost::HostImage host = zunhost::hostImageOfView(view, encode, options.maxMemory, true, &warnings);
            zunhost::MemoryStream stream;
            zunhost::encodeTga(module.get(), stream.host(), host, encode);
            // A false result means the callback raised, so this error only ends the work:
            // withoutGil finds the kept exception and raises that instead.
            if (!check(warnings))
                throw zunhost::Error(zunhost::ErrorKind::Usage, zunhost::ErrorCode::Stopped,
                                     "stopped before the file's bytes were given");
            bytes = stream.bytes();
        },
        &check);
    // Making the array needs the GIL, so the bytes are carried out of the lambda and wrapped only
    // here.
    if (path.empty()) return bytesArray(std::move(bytes));
    return py::none();
}

}  // namespace zunpy
