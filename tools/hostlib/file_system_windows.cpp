// The file-system operations on Windows: wide-character calls with UTF-8 names, temporary
// files that can be deleted while open (so an interrupted run removes them), and renames
// with MoveFileExW.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/hostlib/file_system.h"
#include "tools/hostlib/wide_text.h"

namespace zunhost {

namespace {

// Attempts of a rename that a scanner or indexer holding the target for a moment refuses.
constexpr int kRenameAttempts = 10;
constexpr DWORD kRenameRetryMilliseconds = 20;
constexpr int kTemporaryAttempts = 100;
// What a replacement keeps of the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string baseNameOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    if (slash != std::string::npos) return path.substr(slash + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
}

// The C library's wording for the common failures, as on other systems; the system's own
// text for the rest.
std::string describe(DWORD code) {
    // Several system codes share one errno text: a missing file, a missing folder and an
    // unreachable share all read as ENOENT.
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return std::strerror(EACCES);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::strerror(EEXIST);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return std::strerror(ENOSPC);
        case ERROR_WRITE_PROTECT: return std::strerror(EROFS);
        case ERROR_NOT_SAME_DEVICE: return std::strerror(EXDEV);
        default: break;
    }
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer to memory it allocates, hence
    // the cast of &text and the LocalFree below. Inserts are ignored because no arguments are
    // passed for them.
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 ? narrow(text) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    // System texts usually end in a full stop and a line break; both go, so the message fits
    // inside a longer line.
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace

// Reads the thread's last error code, so it has to be called before another system call replaces
// it.
std::string lastError() { return describe(GetLastError()); }

namespace {

// True when the volume that holds the open file `handle` has (next to) no room left.
bool volumeIsFull(HANDLE handle) {
    // Pipes and consoles have no volume whose free space could be asked for.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    // On success the call returns the length without the terminator, but for a short buffer the
    // size it needs. A result that reaches the buffer size therefore means growing it and asking
    // once more.
    if (n >= path.size()) {
        path.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= path.size()) return false;
    path.resize(n);
    // The volume's root is a leading part of the path, so the path's length plus a terminator is
    // room enough.
    std::wstring root(path.size() + 1, L'\0');
    if (!GetVolumePathNameW(path.c_str(), &root[0], static_cast<DWORD>(root.size()))) return false;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return false;
    constexpr uint64_t kNoRoom = uint64_t{64} << 10;  // less than one write of the C library's buffer
    // Compares what the calling user may still use, which a quota can make smaller than the
    // volume's free space. The threshold is 64 << 10 = 65536 bytes.
    return available.QuadPart < kNoRoom;
}

}  // namespace

std::string writeError(std::FILE* file) {
    // Both codes are saved first, since the calls in volumeIsFull() can overwrite them.
    const int why = errno;
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return std::strerror(ENOSPC);
    // The volume is queried only for EINVAL; other errno values are reported as they stand.
    if (why == EINVAL && file != nullptr && volumeIsFull(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))))
        return std::strerror(ENOSPC);
    return std::strerror(why);
}

std::string directoryOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    // A drive without a separator means that drive's current folder: "C:a.tga" gives "C:.", while
    // plain "a.tga" gives ".".
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    if (slash == 0) return path.substr(0, 1);
    // The separator stays, because "C:" alone would name the drive's current folder instead of its
    // root.
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
    return path.substr(0, slash);
}

// Windows links (symbolic links and junctions) are followed by the calls themselves; a rename
// onto a link replaces the link, which is what Windows programs do.
std::string resolveLinks(const std::string& path) { return path; }

ExistingFile examine(const std::string& path) {
    ExistingFile e;
    const std::wstring wide = widen(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return e;
    e.exists = true;
    e.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.mode = data.dwFileAttributes;
    e.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        e.isRegular = !e.isDirectory && GetFileType(h) == FILE_TYPE_DISK;
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info)) {
            e.device = info.dwVolumeSerialNumber;
            e.fileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
        CloseHandle(h);
    } else {
        e.isRegular = !e.isDirectory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    }
    SetLastError(ERROR_SUCCESS);
    return e;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    // _wfopen takes the mode as wide text too, so both strings are converted.
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

int makeTemporaryBeside(const std::string& target, std::string* temporary, std::string* error) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string dir = directoryOf(target);
    const std::string stem = dir + (isSeparator(dir.back()) ? "" : "/") + "." + baseNameOf(target) + ".";
    LARGE_INTEGER counter{};
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        QueryPerformanceCounter(&counter);
        uint64_t seed =
            static_cast<uint64_t>(counter.QuadPart) * 6364136223846793005ull + GetCurrentThreadId() + attempt;
        std::string name = stem;
        for (int i = 0; i < 6; ++i, seed /= 62) name.push_back(kLetters[seed % 62]);
        // Shared for deletion: an interrupted run deletes the file while a worker still
        // writes it, and it goes when the process ends.
        HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            // A folder in the path that is a file: said as elsewhere.
            const ExistingFile parent = examine(dir);
            *error = code == ERROR_PATH_NOT_FOUND && parent.exists && !parent.isDirectory ? std::strerror(ENOTDIR)
                                                                                          : describe(code);
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(widen(name).c_str());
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
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), FileBasicInfo, &basic, sizeof basic);
}

std::FILE* writeStreamOn(int fd) { return _fdopen(fd, "wb"); }

void closeDescriptor(int fd) { _close(fd); }

uint64_t deviceOf(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info) ? info.dwVolumeSerialNumber
                                                                                           : 0;
}

bool syncStream(std::FILE* file) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0;
}

// Flushing a whole volume takes administrator rights on Windows, so files are synced one by one.
bool fileSystemSyncCoversFiles() { return false; }

bool syncFileSystemAt(const std::string&) { return true; }

// MOVEFILE_WRITE_THROUGH makes the rename itself durable; there is no folder to sync.
bool syncDirectory(const std::string&) { return true; }

bool renameFile(const std::string& from, const std::string& to, bool noReplace, std::string* error, bool* existed) {
    *existed = false;
    const std::wstring wideFrom = widen(from), wideTo = widen(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, atomically.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (noReplace ? 0 : MOVEFILE_REPLACE_EXISTING);
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return true;
        const DWORD code = GetLastError();
        if (noReplace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
            *existed = true;
            *error = "exists; not replaced (--no-clobber)";
            return false;
        }
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == kRenameAttempts) {
            *error = describe(code);
            return false;
        }
        Sleep(kRenameRetryMilliseconds);
    }
}

void removeFile(const std::string& path) { DeleteFileW(widen(path).c_str()); }

}  // namespace zunhost
