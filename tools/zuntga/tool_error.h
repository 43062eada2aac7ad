// How the tool reports failures: a message for stderr and the exit status it ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace zuntool {

// Exit statuses, documented in --help and the README.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 1,     // bad arguments, or the module cannot be found or loaded
    kExitBadInput = 2,  // an input that is missing, unreadable, not an image the tool reads, or truncated
    kExitOutput = 3,    // an output that could not be written
};

class ToolError : public std::runtime_error {
public:
    ToolError(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

}  // namespace zuntool
