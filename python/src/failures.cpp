/*
 * Looks up the Python class for an exit status and throws it with the message through pybind11.
 */
#include "python/src/failures.h"

namespace zunpy {

void raiseFailure(int status, const std::string& message) {
    namespace py = pybind11;
    const py::object errorClass = py::module_::import("zuntga._errors").attr("error_class")(status);
    PyErr_SetString(errorClass.ptr(), message.c_str());
    throw py::error_already_set();
}

}  // namespace zunpy
