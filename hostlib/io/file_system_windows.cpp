// The file-system operations on Windows: wide-character calls with UTF-8 names, and the
// C library's wording for the system's errors.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zunhost/file_system.h"
#include "zunhost/wide_text.h"

namespace zunhost {

namespace {

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// The C library's wording for the common failures, as on other systems; the system's own
// text for the rest.
std::string describe(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED: return std::strerror(EACCES);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "the file is in use by another program";
        case ERROR_CANT_RESOLVE_FILENAME: return "Too many levels of symbolic links";
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE:
        case ERROR_PIPE_NOT_CONNECTED: return std::strerror(EPIPE);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::strerror(EEXIST);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return std::strerror(ENOSPC);
        case ERROR_WRITE_PROTECT: return std::strerror(EROFS);
        case ERROR_NOT_SAME_DEVICE: return std::strerror(EXDEV);
        default: break;
    }
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 ? narrow(text) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}

// The C library's number for the system's code (what describe() words as such).
int errorNumber(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE:
        case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

}  // namespace

std::string lastError() { return describe(GetLastError()); }

int lastErrorNumber() { return errorNumber(GetLastError()); }

namespace {

// True when the volume that holds the open file `handle` has (next to) no room left.
bool volumeIsFull(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (n >= path.size()) {
        path.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= path.size()) return false;
    path.resize(n);
    std::wstring root(path.size() + 1, L'\0');
    if (!GetVolumePathNameW(path.c_str(), &root[0], static_cast<DWORD>(root.size()))) return false;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return false;
    constexpr uint64_t kNoRoom = uint64_t{64} << 10;  // less than one write of the C library's buffer
    return available.QuadPart < kNoRoom;
}

}  // namespace

int writeErrorNumber(std::FILE* file) {
    const int why = errno;
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return ENOSPC;
    // A pipe whose reader has gone, however the C runtime words it (EPIPE, or EINVAL with the
    // system's code saying so).
    // (Wine gives ERROR_PIPE_NOT_CONNECTED.)
    if (why == EPIPE || code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED)
        return EPIPE;
    if (why == EINVAL && file != nullptr && volumeIsFull(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))))
        return ENOSPC;
    return why;
}

std::string writeError(std::FILE* file) { return std::strerror(writeErrorNumber(file)); }

std::string directoryOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    if (slash == 0) return path.substr(0, 1);
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
    return path.substr(0, slash);
}

// Windows links (symbolic links and junctions) are followed by the calls themselves; a rename
// onto a link replaces the link, which is what Windows programs do.
std::string resolveLinks(const std::string& path) { return path; }

ExistingFile examine(const std::string& path) {
    ExistingFile e;
    const std::wstring wide = widenPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        e.linkLoop = GetLastError() == ERROR_CANT_RESOLVE_FILENAME;
        return e;
    }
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
            e.links = info.nNumberOfLinks;
        }
        CloseHandle(h);
    } else {
        e.isRegular = !e.isDirectory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    }
    SetLastError(ERROR_SUCCESS);
    return e;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widenPath(path).c_str(), widen(mode).c_str());
}

void removeFile(const std::string& path) { DeleteFileW(widenPath(path).c_str()); }

}  // namespace zunhost
