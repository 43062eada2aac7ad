#include "python/src/failures.h"

#include "zunhost/names.h"

namespace zunpy {

namespace py = pybind11;

std::string messageOf(const zunhost::Error& e) {
    using zunhost::ErrorCode;
    const std::string text = e.what();
    switch (e.code()) {
        case ErrorCode::Truncated: return text + " (partial=True reads what is there)";
        case ErrorCode::OverMemoryLimit: return text + " (max_memory=)";
        case ErrorCode::Misread: return text + "; module_values=True reads it as the module does";
        case ErrorCode::TooManyColours: return text + " (kind=\"palette\")";
        case ErrorCode::Exists: return text + " (no_clobber=True)";
        default: return text;
    }
}

std::string warningText(const zunhost::Warning& w) {
    // An option is named as the package's argument is: by the same word.
    return w.text;
}

void registerErrorTranslation() {
    // zuntga._errors makes the exception of an error; looked up once, here, and kept for the
    // life of the interpreter (never destroyed: the interpreter may be gone by then).
    static py::object* const make = new py::object(py::module_::import("zuntga._errors").attr("from_error"));
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const zunhost::Error& e) {
            const py::object error =
                (*make)(zunhost::errorKindName(e.kind()), zunhost::errorCodeName(e.code()), messageOf(e), e.path(),
                        e.systemError(), static_cast<int>(zunhost::exitStatusOf(e.kind())));
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
}

}  // namespace zunpy
