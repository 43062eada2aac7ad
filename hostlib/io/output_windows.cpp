// Outputs on Windows: hidden temporary files beside the target that can be deleted while
// open (so an interrupted run removes them), moved into place with MoveFileExW, flushed
// with FlushFileBuffers, and Ctrl-C, Ctrl-Break and the console's closing taken by the
// handler the system runs on a thread of its own.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hostlib/io/output_system.h"
#include "zunhost/wide_text.h"

namespace zunhost {
namespace outsys {

namespace {

// Attempts of a rename that a scanner or indexer holding the target for a moment refuses.
constexpr int kRenameAttempts = 10;
constexpr DWORD kRenameRetryMilliseconds = 20;
constexpr int kTemporaryAttempts = 100;
// What a replacement keeps of the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// A file another program holds open without sharing it: said so, not as read-only is.
constexpr const char* kInUse = "the file is in use by another program";

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) return path.substr(slash + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// True when the file, not read-only, is held open by another program: it cannot be opened
// for itself alone (what a move over it then meets, as a refusal to delete or replace it).
bool heldOpenElsewhere(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

// Standard output is the one descriptor with a name ("-"): Windows has no /dev.
int descriptorNamed(const std::string& target) { return target == "-" ? 1 : -1; }

std::FILE* streamOnDescriptor(int fd, bool* owned, std::string* error) {
    *owned = false;
    if (fd == 1) return stdout;  // in binary mode (prepareStandardStreams)
    *error = std::strerror(EBADF);
    return nullptr;
}

std::FILE* openAsItIs(const std::string& path, std::string* error) {
    std::FILE* f = _wfopen(widenPath(path).c_str(), L"wb");
    if (f == nullptr) *error = openRefusal(errno);
    return f;
}

std::string openRefusal(int errorNumber) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return kInUse;
    return std::strerror(errorNumber);
}

std::string writeRefusal(const std::string&, const ExistingFile& existing) {
    return (existing.mode & FILE_ATTRIBUTE_READONLY) != 0 ? std::strerror(EACCES) : "";
}

int makeTemporary(const std::string& target, std::string* temporary, std::string* error) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string dir = directoryOf(target);
    const std::string base = baseNameOf(target);
    LARGE_INTEGER counter{};
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        QueryPerformanceCounter(&counter);
        uint64_t seed =
            static_cast<uint64_t>(counter.QuadPart) * 6364136223846793005ull + GetCurrentThreadId() + attempt;
        std::string letters;
        for (int i = 0; i < 6; ++i, seed /= 62) letters.push_back(kLetters[seed % 62]);
        const std::string name = temporaryName(dir, base, letters);
        // Shared for deletion: an interrupted run deletes the file while a worker still
        // writes it, and it goes when the process ends; and it can be moved while open.
        HANDLE h =
            CreateFileW(widenPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            // A folder in the path that is a file: said as elsewhere.
            const ExistingFile parent = examine(dir);
            if (code == ERROR_PATH_NOT_FOUND && parent.exists && !parent.isDirectory) {
                *error = std::strerror(ENOTDIR);
                errno = ENOTDIR;
            } else {
                SetLastError(code);
                *error = lastError();
                errno = lastErrorNumber();
            }
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDWR);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(widenPath(name).c_str());
            *error = std::strerror(errno);
            return -1;
        }
        *temporary = name;
        return fd;
    }
    *error = "cannot make a temporary file beside the output";
    return -1;
}

void applyAttributes(int fd, const ExistingFile& existing) {
    if (!existing.exists || !existing.isRegular || (existing.mode & kKeptAttributes) == 0) return;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (existing.mode & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    SetFileInformationByHandle(handleOf(fd), FileBasicInfo, &basic, sizeof basic);
}

std::FILE* streamOn(int fd) { return _fdopen(fd, "w+b"); }

bool syncData(int fd, std::string* error) {
    // Only files on a disk hold data to flush (a pipe's flush would wait for its reader).
    const HANDLE h = handleOf(fd);
    if (GetFileType(h) != FILE_TYPE_DISK || FlushFileBuffers(h)) return true;
    *error = lastError();
    return false;
}

bool placeTemporary(int, const std::string& temporary, const std::string& target, const OutputOptions& options,
                    std::string* error, bool* existed) {
    *existed = false;
    const std::wstring wideFrom = widenPath(temporary), wideTo = widenPath(target);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, atomically;
    // MOVEFILE_WRITE_THROUGH makes the move itself durable.
    const DWORD flags =
        (options.sync ? MOVEFILE_WRITE_THROUGH : 0) | (options.noClobber ? 0 : MOVEFILE_REPLACE_EXISTING);
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return true;
        const DWORD code = GetLastError();
        if (options.noClobber && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
            *existed = true;
            *error = "exists; not replaced";
            DeleteFileW(wideFrom.c_str());
            return false;
        }
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == kRenameAttempts) {
            SetLastError(code);
            *error = lastError();
            errno = lastErrorNumber();
            if (code == ERROR_SHARING_VIOLATION || (code == ERROR_ACCESS_DENIED && heldOpenElsewhere(wideTo)))
                *error = kInUse;
            DeleteFileW(wideFrom.c_str());
            return false;
        }
        Sleep(kRenameRetryMilliseconds);
    }
}

void removeTemporary(const std::string& temporary) { DeleteFileW(widenPath(temporary).c_str()); }

// A folder cannot be flushed on Windows; MOVEFILE_WRITE_THROUGH made each move durable.
bool syncFolder(const std::string&, std::string*) { return true; }

}  // namespace outsys

namespace {

constexpr UINT kSignalInterrupt = 2;  // SIGINT
constexpr UINT kSignalHangUp = 1;     // SIGHUP
constexpr UINT kSignalStatusBase = 128;

void (*runBeforeExit)(const InterruptedRun& run) = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    UINT signal = kSignalInterrupt;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: signal = kSignalInterrupt; break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: signal = kSignalHangUp; break;
        default: return FALSE;
    }
    // From here no worker makes or places a file. A file still open in a worker is only
    // marked for deletion (it is shared for deletion); closing the streams deletes it now,
    // before the process is gone (the end of a process closes its handles only some time
    // after its status is known).
    InterruptedRun run = commitCompleteOutputsAndFreeze();
    run.signal = static_cast<int>(signal);
    _fcloseall();
    if (runBeforeExit != nullptr) runBeforeExit(run);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kSignalStatusBase + signal);
    return TRUE;
}

}  // namespace

void installInterruptHandling(void (*beforeExit)(const InterruptedRun& run)) {
    outsys::startCountingOutputs();
    runBeforeExit = beforeExit;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void endAsInterrupted(int signal) {
    commitCompleteOutputsAndFreeze();
    _fcloseall();
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kSignalStatusBase + static_cast<UINT>(signal));
    for (;;) Sleep(INFINITE);  // (TerminateProcess does not return for the process itself)
}

}  // namespace zunhost
