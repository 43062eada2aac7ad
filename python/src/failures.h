// The tool's failures as Python exceptions: each exit status has its class in zuntga._errors
// (InputError, OutputError, ModuleError, under zuntga.Error), with the tool's message.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <new>
#include <optional>
#include <string>

#include "tools/zuntga/tool_error.h"

namespace zunpy {

// Raises the class of `status` with `message` (the GIL held).
[[noreturn]] void raiseFailure(int status, const std::string& message);

// Runs `work` with the GIL released, then raises what it failed with: ToolError as its class,
// running out of memory as InputError (what the file asked for could not be had), as the tool
// reports it.
inline void withoutGil(const std::function<void()>& work) {
    std::optional<zuntool::ToolError> failure;
    {
        pybind11::gil_scoped_release released;
        try {
            work();
        } catch (const zuntool::ToolError& e) {
            failure = e;
        } catch (const std::bad_alloc&) {
            failure = zuntool::ToolError(zuntool::kExitBadInput, "not enough memory");
        } catch (const std::length_error&) {
            failure = zuntool::ToolError(zuntool::kExitBadInput, "not enough memory");
        }
    }
    if (failure) raiseFailure(failure->status(), failure->what());
}

}  // namespace zunpy
