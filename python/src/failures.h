// The host library's errors as Python exceptions: translated once, by a translator registered
// when the native part is imported, into zuntga's classes (chosen in zuntga._errors by the
// error's kind and code), with messages whose hints name the package's arguments.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zunhost/errors.h"

namespace zunpy {

// Registers the translation of zunhost::Error (call once, from the module's initialisation).
void registerErrorTranslation();

// The error's message and, where an argument of the package changes the outcome, a hint
// naming it (partial=True, max_memory=, ...).
std::string messageOf(const zunhost::Error& e);
std::string warningText(const zunhost::Warning& w);

// The warnings as Python is given them: a list of (text, option), option the argument a
// warning is about (its text starts with that name) or None.
pybind11::list warningList(const zunhost::Warnings& warnings);

// Bytes as a uint8 array that takes them over (nothing is copied).
pybind11::array bytesArray(std::vector<uint8_t> bytes);

// A Python callable that the library calls back from work done without the GIL (an
// EncodeOptions::beforeCommit): called, the GIL taken, with warningList(warnings). What it
// raises stops the work (the call returns false) and is kept, to be raised again once the GIL
// is held again (withoutGil). None is a check that lets everything pass. Made and destroyed
// with the GIL held.
class PythonCheck {
public:
    explicit PythonCheck(pybind11::object callable) : callable_(std::move(callable)) {}
    ~PythonCheck();
    PythonCheck(const PythonCheck&) = delete;
    PythonCheck& operator=(const PythonCheck&) = delete;

    bool operator()(const zunhost::Warnings& warnings);
    bool raised() const { return type_ != nullptr; }
    // What it raised, as "Class: message" (the GIL held).
    std::string raisedText() const;
    // Raises what it raised (the GIL held).
    [[noreturn]] void raise();

private:
    pybind11::object callable_;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// Runs `work` with the GIL released, then throws what it failed with (zunhost::Error, which
// the registered translator raises as its class; running out of memory as such) with the GIL
// held again; what `check` raised, when it stopped the work, goes before anything else.
inline void withoutGil(const std::function<void()>& work, PythonCheck* check = nullptr) {
    std::optional<zunhost::Error> failure;
    {
        pybind11::gil_scoped_release released;
        try {
            work();
        } catch (const zunhost::Error& e) {
            failure = e;
        } catch (const std::bad_alloc&) {
            failure = zunhost::outOfMemory("not enough memory");
        } catch (const std::length_error&) {
            failure = zunhost::outOfMemory("not enough memory");
        }
    }
    if (check != nullptr && check->raised()) check->raise();
    if (failure) throw *failure;
}

}  // namespace zunpy
