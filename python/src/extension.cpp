// zuntga._zuntga: the package's native part. The Python modules beside it (zuntga/__init__.py)
// find zunTga.fll, turn sources into paths or buffers and warnings into Python warnings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "python/src/converting.h"
#include "python/src/failures.h"
#include "python/src/loaded_module.h"
#include "python/src/reading.h"
#include "python/src/writing.h"
#include "zunhost/json_records.h"
#include "zunhost/memory_limits.h"
#include "zunhost/names.h"

namespace py = pybind11;

namespace zunpy {

std::shared_ptr<LoadedModule> loadModule(const std::string& path) {
    std::string why;
    auto loaded = std::make_shared<LoadedModule>();
    loaded->module = zunhost::PluginModule::load(path, &why);
    if (!loaded->module)
        throw zunhost::Error(zunhost::ErrorKind::Module, zunhost::ErrorCode::ModuleNotLoaded,
                             "cannot load the module " + path + ": " + why, path);
    return loaded;
}

}  // namespace zunpy

PYBIND11_MODULE(_zuntga, m) {
    using namespace zunpy;
    m.doc() = "The native part of zuntga: zunTga.fll driven through its exports.";
    // pybind11 2.10 (Debian 12's) finds NumPy's C API on the first array it makes, in a
    // function-local static whose initialisation imports NumPy. When the first arrays came from
    // several threads at once it hung them all: the importing thread gave the GIL up in the
    // import, and a thread that took it waited on the static's guard while holding it. Made
    // here, while this module is imported, the static is there before any call can run.
    py::detail::npy_api::get();
    registerErrorTranslation();
    py::class_<LoadedModule, std::shared_ptr<LoadedModule>>(m, "Module")
        .def_property_readonly("path", [](const LoadedModule& l) { return l.get().path(); })
        .def(
            "read",
            [](const LoadedModule& l, const py::object& source, const std::string& name, bool partial, bool palette,
               bool moduleValues, uint64_t maxMemory, unsigned threads) {
                ReadOptions o;
                o.threads = threads;
                o.partial = partial;
                o.palette = palette;
                o.moduleValues = moduleValues;
                o.maxMemory = maxMemory;
                return readImage(l, source, name, o);
            },
            py::arg("source"), py::arg("name"), py::arg("partial"), py::arg("palette"), py::arg("module_values"),
            py::arg("max_memory"), py::arg("threads") = 1)
        .def("info", &infoRecord, py::arg("source"), py::arg("name"), py::arg("max_memory"))
        .def(
            "write",
            [](const LoadedModule& l, const std::string& path, const py::array& array, const py::object& palette,
               int32_t depth, bool depthGiven, bool rle, const std::string& kind, bool noClobber, uint64_t maxMemory,
               const py::object& beforeCommit) {
                WriteOptions o;
                o.depth = depth;
                o.depthGiven = depthGiven;
                o.rle = rle;
                o.kind = kind;
                o.noClobber = noClobber;
                o.maxMemory = maxMemory;
                return writeImage(l, path, array, palette, o, beforeCommit);
            },
            py::arg("path"), py::arg("array"), py::arg("palette"), py::arg("depth"), py::arg("depth_given"),
            py::arg("rle"), py::arg("kind"), py::arg("no_clobber"), py::arg("max_memory"), py::arg("before_commit"))
        .def(
            "convert",
            [](const LoadedModule& l, const std::string& input, const std::string& output, const std::string& to,
               int32_t depth, bool rle, bool partial, bool moduleValues, bool noClobber, bool sync, uint64_t maxMemory,
               const py::object& beforeCommit) {
                ConvertOptions o;
                o.to = to;
                o.depth = depth;
                o.rle = rle;
                o.partial = partial;
                o.moduleValues = moduleValues;
                o.noClobber = noClobber;
                o.sync = sync;
                o.maxMemory = maxMemory;
                return convertFile(l, input, output, o, beforeCommit);
            },
            py::arg("input"), py::arg("output"), py::arg("to"), py::arg("depth"), py::arg("rle"), py::arg("partial"),
            py::arg("module_values"), py::arg("no_clobber"), py::arg("sync"), py::arg("max_memory"),
            py::arg("before_commit") = py::none());
    py::class_<PlannedFile>(m, "PlannedFile")
        .def_readonly("output", &PlannedFile::output)
        .def_readonly("bytes", &PlannedFile::bytes)
        .def_readonly("same_as", &PlannedFile::sameAs)
        .def_readonly("refusal", &PlannedFile::refusal);
    m.def("plan_convert", &planFiles, py::arg("paths"), py::arg("to"), py::arg("output_dir"),
          py::call_guard<py::gil_scoped_release>(),
          "What each of `paths` becomes in a conversion into `output_dir`, as `zuntga convert` plans it.");
    m.def("load", &loadModule, py::arg("path"), "Loads zunTga.fll from `path`.");
    m.attr("DEFAULT_MAX_MEMORY") = py::int_(zunhost::kDefaultMaxMemory);
    m.attr("JSON_SCHEMA") = py::int_(zunhost::kJsonSchema);
    py::dict statuses;
    for (const zunhost::ExitStatusName& s : zunhost::kExitStatuses)
        statuses[s.name] = py::int_(static_cast<int>(s.status));
    m.attr("EXIT_STATUSES") = statuses;
}
