// The host library's errors as Python exceptions: translated once, by a translator registered
// when the native part is imported, into zuntga's classes (chosen in zuntga._errors by the
// error's kind and code), with messages whose hints name the package's arguments.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "zunhost/errors.h"

namespace zunpy {

// Registers the translation of zunhost::Error (call once, from the module's initialisation).
void registerErrorTranslation();

// The error's message and, where an argument of the package changes the outcome, a hint
// naming it (partial=True, max_memory=, ...).
std::string messageOf(const zunhost::Error& e);
std::string warningText(const zunhost::Warning& w);

// Runs `work` with the GIL released, then throws what it failed with (zunhost::Error, which
// the registered translator raises as its class; running out of memory as such) with the GIL
// held again.
inline void withoutGil(const std::function<void()>& work) {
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
    if (failure) throw *failure;
}

}  // namespace zunpy
