/*
 * Carries the host library's errors, warnings and bytes over to Python. A zunhost::Error that
 * leaves a bound function reaches the translator, which has Python build the exception from
 * messageOf's text. An exception raised by a callback in the middle of library work waits in
 * PythonCheck until raise() hands it back to the interpreter. Whatever touches Python objects here
 * needs the GIL, and only PythonCheck's call operator takes it itself.
 */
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

py::list warningList(const zunhost::Warnings& warnings) {
    py::list told;
    for (const zunhost::Warning& w : warnings)
        told.append(py::make_tuple(warningText(w), w.option.empty() ? py::object(py::none()) : py::str(w.option)));
    return told;
}

py::array bytesArray(std::vector<uint8_t> bytes) {
    // On the heap, so that the bytes outlive this call: the capsule, as the array's base, deletes
    // the vector once nothing refers to it.
    auto* held = new std::vector<uint8_t>(std::move(bytes));
    const py::capsule owner(held, [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
    return py::array_t<uint8_t>({static_cast<py::ssize_t>(held->size())}, {py::ssize_t{1}}, held->data(), owner);
}

PythonCheck::~PythonCheck() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
}

bool PythonCheck::operator()(const zunhost::Warnings& warnings) {
    // After a failure further calls are refused at once, so the first exception and its references
    // are not overwritten.
    if (raised()) return false;
    py::gil_scoped_acquire held;
    if (callable_.is_none()) return true;
    try {
        callable_(warningList(warnings));
        return true;
    } catch (py::error_already_set& e) {
        // restore() sets the interpreter's error indicator, and PyErr_Fetch empties it into the
        // three fields, which then own the references.
        e.restore();
        PyErr_Fetch(&type_, &value_, &traceback_);
        PyErr_NormalizeException(&type_, &value_, &traceback_);
        return false;
    }
}

std::string PythonCheck::raisedText() const {
    if (!raised()) return "";
    const std::string name = py::str(py::handle(type_).attr("__name__"));
    // ValueError("bad") gives "ValueError: bad"; without a message it is just "ValueError".
    const std::string text = value_ != nullptr ? std::string(py::str(py::handle(value_))) : std::string();
    return text.empty() ? name : name + ": " + text;
}

void PythonCheck::raise() {
    // PyErr_Restore takes over the references, so the fields are cleared before the throw;
    // otherwise the destructor would release them again.
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
    throw py::error_already_set();
}

void registerErrorTranslation() {
    // zuntga._errors makes the exception of an error; looked up once, here, and kept for the
    // life of the interpreter (never destroyed: the interpreter may be gone by then).
    static py::object* const make = new py::object(py::module_::import("zuntga._errors").attr("from_error"));
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            // Anything but a zunhost::Error escapes from here, and pybind11 offers it to the next
            // translator.
            if (thrown) std::rethrow_exception(thrown);
        } catch (const zunhost::Error& e) {
            const py::object error =
                (*make)(zunhost::errorKindName(e.kind()), zunhost::errorCodeName(e.code()), messageOf(e), e.path(),
                        e.systemError(), static_cast<int>(zunhost::exitStatusOf(e.kind())), e.message());
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
}

}  // namespace zunpy
