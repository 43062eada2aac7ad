/*
 * Gives error and warning codes fixed text names, and builds Error values from system error
 * numbers. A number goes through errorCodeOfSystem to get its code, while the system's text, after
 * a prefix, becomes the message; the number itself is kept in the Error too. Code that fails
 * without knowing the file can leave the path empty, and a caller that knows it adds it later with
 * about().
 */
#include "zunhost/errors.h"

#include <cerrno>
#include <cstring>

#include "zunhost/file_system.h"

namespace zunhost {

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// new code without a name. A value outside the enumeration ends at the "failed" below the switch.
const char* errorCodeName(ErrorCode code) {
    switch (code) {
        case ErrorCode::Failed: return "failed";
        case ErrorCode::NotFound: return "not-found";
        case ErrorCode::PermissionDenied: return "permission-denied";
        case ErrorCode::IsDirectory: return "is-directory";
        case ErrorCode::NotADirectory: return "not-a-directory";
        case ErrorCode::NoSpace: return "no-space";
        case ErrorCode::TooLong: return "name-too-long";
        case ErrorCode::LinkLoop: return "link-loop";
        case ErrorCode::InUse: return "in-use";
        case ErrorCode::SystemError: return "system-error";
        case ErrorCode::NotRegularFile: return "not-regular-file";
        case ErrorCode::Empty: return "empty";
        case ErrorCode::NotTga: return "not-tga";
        case ErrorCode::OtherFormat: return "other-format";
        case ErrorCode::Damaged: return "damaged";
        case ErrorCode::Truncated: return "truncated";
        case ErrorCode::TruncatedHeader: return "truncated-header";
        case ErrorCode::Unsupported: return "unsupported";
        case ErrorCode::Misread: return "misread";
        case ErrorCode::TooManyColours: return "too-many-colours";
        case ErrorCode::TooLarge: return "too-large";
        case ErrorCode::OverMemoryLimit: return "over-memory-limit";
        case ErrorCode::OutOfMemory: return "out-of-memory";
        case ErrorCode::Exists: return "exists";
        case ErrorCode::SameAsInput: return "same-as-input";
        case ErrorCode::SameType: return "same-type";
        case ErrorCode::DuplicateOutput: return "duplicate-output";
        case ErrorCode::UnknownOutputType: return "unknown-output-type";
        case ErrorCode::WriteFailed: return "write-failed";
        case ErrorCode::ModuleNotLoaded: return "module-not-loaded";
        case ErrorCode::ModuleRefused: return "module-refused";
        case ErrorCode::ModuleFailed: return "module-failed";
        case ErrorCode::BadArgument: return "bad-argument";
        case ErrorCode::Stopped: return "stopped";
    }
    return "failed";
}

const char* errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Input: return "input";
        case ErrorKind::Output: return "output";
        case ErrorKind::Module: return "module";
        case ErrorKind::Memory: return "memory";
        case ErrorKind::Usage: return "usage";
    }
    return "input";
}

// These names are separate from those of the errors: "truncated" occurs in both sets, so the text
// alone does not tell a warning from an error.
const char* warningCodeName(WarningCode code) {
    switch (code) {
        case WarningCode::AlphaDropped: return "alpha-dropped";
        case WarningCode::AlphaLost: return "alpha-lost";
        case WarningCode::TransparencyDropped: return "transparency-dropped";
        case WarningCode::FullyTransparent: return "fully-transparent";
        case WarningCode::ReducedTo8Bits: return "reduced-to-8-bits";
        case WarningCode::ConvertedToGrey: return "converted-to-grey";
        case WarningCode::OptionIgnored: return "option-ignored";
        case WarningCode::ModuleReading: return "module-reading";
        case WarningCode::Truncated: return "truncated";
        case WarningCode::IndicesOutsideMap: return "indices-outside-map";
        case WarningCode::Other: return "other";
    }
    return "other";
}

ErrorCode errorCodeOfSystem(int errorNumber) {
    switch (errorNumber) {
        case ENOENT: return ErrorCode::NotFound;
        case EACCES:
        case EPERM:
        case EROFS: return ErrorCode::PermissionDenied;
        case EISDIR: return ErrorCode::IsDirectory;
        case ENOTDIR: return ErrorCode::NotADirectory;
        // A used-up quota and a file size limit count as lack of space, like a full disk. EDQUOT,
        // ELOOP and ETXTBSY are guarded because not every platform defines them.
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG: return ErrorCode::NoSpace;
        case ENAMETOOLONG: return ErrorCode::TooLong;
#ifdef ELOOP
        case ELOOP: return ErrorCode::LinkLoop;
#endif
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return ErrorCode::InUse;
        case EEXIST: return ErrorCode::Exists;
        case ENOMEM: return ErrorCode::OutOfMemory;
        default: return ErrorCode::SystemError;
    }
}

// The first path set wins: an Error that already names a file comes back unchanged, so an outer
// caller can apply this without overwriting a more exact path. Otherwise the copy keeps kind,
// code, message and system number.
Error Error::about(const std::string& path) const {
    if (!path_.empty()) return *this;
    return Error(kind_, code_, what(), path, systemError_);
}

Error systemError(ErrorKind kind, int errorNumber, const std::string& path, const std::string& prefix) {
    // With ENOSPC and the prefix "write failed: ", the code is NoSpace and the message is that
    // prefix followed by the system's text for ENOSPC.
    return Error(kind, errorCodeOfSystem(errorNumber), prefix + std::strerror(errorNumber), path, errorNumber);
}

Error lastSystemError(ErrorKind kind, const std::string& path, const std::string& prefix) {
    // Read once and before any text is put together, so that the code and the stored number come
    // from the same failure.
    const int number = lastErrorNumber();
    return Error(kind, errorCodeOfSystem(number), prefix + lastError(), path, number);
}

Error writeFailure(std::FILE* file, const std::string& path) {
    return systemError(ErrorKind::Output, writeErrorNumber(file), path, "write failed: ");
}

Error outOfMemory(const std::string& what) { return Error(ErrorKind::Memory, ErrorCode::OutOfMemory, what); }

}  // namespace zunhost
