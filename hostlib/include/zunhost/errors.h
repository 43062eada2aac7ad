// How the host library fails: one error type for every layer of it, a kind (whose fault it
// is), a code for each case a caller may act on, the file concerned and the system's error
// number where there is one. Messages state the fact and never name an option of a front
// end: the tool and the Python package add their own hints by the code. Warnings likewise
// carry a code beside their text.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zunhost {

enum class ErrorKind {
    Input,   // an input that is missing, unreadable, not an image read here, or damaged
    Output,  // an output that cannot be written
    Module,  // the module cannot be loaded, or fails where it should not
    Memory,  // more memory than the limit allows, or than can be had
    Usage,   // what the caller asked for cannot be done (an unknown type, an input as its own output)
};

enum class ErrorCode {
    Failed,  // none of those below
    // The file system; the error number says more.
    NotFound,
    PermissionDenied,
    IsDirectory,
    NotADirectory,
    NoSpace,
    TooLong,
    LinkLoop,
    InUse,
    SystemError,
    NotRegularFile,
    // What an input holds.
    Empty,
    NotTga,       // no TGA file the module reads
    OtherFormat,  // a file of a format that is not read where it was given
    Damaged,
    Truncated,
    TruncatedHeader,  // cut inside its header or image ID: nothing to read
    Unsupported,      // a file of the format, in a form not read or written here
    Misread,          // a TGA file the module reads as something else
    TooManyColours,
    // Sizes.
    TooLarge,         // more than the format, the module or the build holds
    OverMemoryLimit,  // more than the memory limit of one file
    OutOfMemory,
    // Outputs.
    Exists,
    SameAsInput,      // an output that is an input of the run
    SameType,         // an input that already has the type the run writes
    DuplicateOutput,  // an output that is also another input's output
    UnknownOutputType,
    WriteFailed,
    // The module.
    ModuleNotLoaded,
    ModuleRefused,
    ModuleFailed,
    // What the caller gave.
    BadArgument,
    Stopped,  // the caller stopped the work (before an output was put in place)
};

// The names records and front ends spell them with ("not-found", "truncated" ...).
const char* errorCodeName(ErrorCode code);
const char* errorKindName(ErrorKind kind);
// The code of a system error number (ENOENT, EACCES ...; on Windows, its C library's numbers).
ErrorCode errorCodeOfSystem(int errorNumber);

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, ErrorCode code, const std::string& message, std::string path = {}, int systemError = 0)
        : std::runtime_error(message), kind_(kind), code_(code), path_(std::move(path)), systemError_(systemError) {}

    ErrorKind kind() const { return kind_; }
    ErrorCode code() const { return code_; }
    // The file the error concerns, when the code that failed knew it; empty otherwise.
    const std::string& path() const { return path_; }
    // The system's error number (errno), 0 when the failure was not the system's.
    int systemError() const { return systemError_; }
    std::string message() const { return what(); }

    // The same error, said of `path` (when it names none yet).
    Error about(const std::string& path) const;

private:
    ErrorKind kind_;
    ErrorCode code_;
    std::string path_;
    int systemError_;
};

// An error of the system: `errorNumber`'s code and text ("No such file or directory"),
// after `prefix` ("write failed: ") when one is given.
Error systemError(ErrorKind kind, int errorNumber, const std::string& path, const std::string& prefix = {});
// The last failed system call of this thread (lastError(), lastErrorNumber()) as an error.
Error lastSystemError(ErrorKind kind, const std::string& path, const std::string& prefix = {});
// A failed write through the C library to `file` (writeErrorNumber): "write failed: " and why.
Error writeFailure(std::FILE* file, const std::string& path = {});
// The error of a failed allocation (std::bad_alloc, std::length_error), saying what could
// not be had ("not enough memory for its image").
Error outOfMemory(const std::string& what);

enum class WarningCode {
    AlphaDropped,  // an image's alpha not written (the output holds none)
    AlphaLost,     // alpha a TGA file holds that the module does not deliver
    TransparencyDropped,
    FullyTransparent,  // alpha 0 throughout
    ReducedTo8Bits,
    ConvertedToGrey,
    OptionIgnored,      // an encoding choice that does not apply to the image
    ModuleReading,      // written as the module reads it, where it misreads the file
    Truncated,          // a truncated file, read as far as it goes
    IndicesOutsideMap,  // palette pixels outside the colour map's entries
    Other,
};

struct Warning {
    Warning() = default;
    Warning(WarningCode c, std::string t, std::string o = {}) : code(c), text(std::move(t)), option(std::move(o)) {}
    WarningCode code = WarningCode::Other;
    std::string text;
    // The caller's choice the warning is about, by the name the text starts with ("depth"),
    // for a front end to spell as its users give it; empty for most.
    std::string option;
    bool operator==(const Warning& o) const { return code == o.code && text == o.text && option == o.option; }
    bool operator!=(const Warning& o) const { return !(*this == o); }
};
using Warnings = std::vector<Warning>;

const char* warningCodeName(WarningCode code);

}  // namespace zunhost
