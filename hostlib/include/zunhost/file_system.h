// The file-system operations the tools use (what inputs, batches and outputs need), kept
// apart so that each system has one file of its own: file_system_posix.cpp and
// file_system_windows.cpp (outputs themselves: output_file.h). Paths are UTF-8 on every
// system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zunhost {

// What ends a folder's name in a path: '/', and on Windows '\\' as well.
#if defined(_WIN32)
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif
inline bool isPathSeparator(char c) { return c == '/' || (kPathSeparators[1] != '\0' && c == kPathSeparators[1]); }

// What a path names (links followed), and what an existing output carries over to the file
// that replaces it.
struct ExistingFile {
    bool exists = false;
    bool isDirectory = false;
    bool isRegular = false;
    uint32_t mode = 0;  // permission bits (POSIX); the file's attributes (Windows)
    uint32_t owner = 0, group = 0;
    uint64_t device = 0;  // the file system (device, or volume serial number)
    uint64_t fileId = 0;  // the file on it (inode, or file index)
    uint64_t size = 0;
    uint64_t links = 1;     // hard links to the file
    bool linkLoop = false;  // the path is a loop of symbolic links (ELOOP): it names no file
};

// The file a path finally names: symbolic links followed (relative ones against their own
// folder), as `cp` does when it writes through a link. Stops after 40 links.
std::string resolveLinks(const std::string& path);
ExistingFile examine(const std::string& path);
// The reason of the last failed call of this thread, as the system words it.
std::string lastError();
// The same failure as errno numbers it (on Windows, the C library's number for the system's
// code: ENOENT for a missing file, EACCES, ENOSPC ...; EIO for codes it has none for).
int lastErrorNumber();
// The reason of the last failed write through the C library (fwrite, fflush) to `file`, in
// the words of errno. The Windows C runtime can lose a full disk on the way: a buffer that
// only partly fits is reported as EINVAL, with the system's code cleared. There a full disk
// is told by the system's code, or by the free space left on the file's volume, and
// reported as ENOSPC, as elsewhere.
std::string writeError(std::FILE* file);
int writeErrorNumber(std::FILE* file);

// Opens a file as fopen does, with a UTF-8 name.
std::FILE* openFile(const std::string& path, const char* mode);

void removeFile(const std::string& path);
std::string directoryOf(const std::string& path);

}  // namespace zunhost
