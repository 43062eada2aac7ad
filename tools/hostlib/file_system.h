// The file-system operations the tools use (what atomic output, inputs and batches need),
// kept apart so that each system has one file of its own: file_system_posix.cpp and
// file_system_windows.cpp. Paths are UTF-8 on every system.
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
};

// The file a path finally names: symbolic links followed (relative ones against their own
// folder), as `cp` does when it writes through a link. Stops after 40 links.
std::string resolveLinks(const std::string& path);
ExistingFile examine(const std::string& path);
// The reason of the last failed call of this thread, as the system words it.
std::string lastError();
// The reason of the last failed write through the C library (fwrite, fflush) to `file`, in
// the words of errno. The Windows C runtime can lose a full disk on the way: a buffer that
// only partly fits is reported as EINVAL, with the system's code cleared. There a full disk
// is told by the system's code, or by the free space left on the file's volume, and
// reported as ENOSPC, as elsewhere.
std::string writeError(std::FILE* file);

// Opens a file as fopen does, with a UTF-8 name.
std::FILE* openFile(const std::string& path, const char* mode);

// Creates a new empty file beside `target` (".NAME.XXXXXX" in its folder) and opens it for
// writing. Returns the descriptor, or -1 with the reason in *error.
int makeTemporaryBeside(const std::string& target, std::string* temporary, std::string* error);
// Gives the open file the mode of `existing` (and, for the superuser, its owner and group),
// or the mode a plain new file gets (0666 less the umask) when there is none.
void applyAttributes(int fd, const ExistingFile& existing);
// A buffered stream over the descriptor for writing, and the descriptor's own close.
std::FILE* writeStreamOn(int fd);
void closeDescriptor(int fd);
uint64_t deviceOf(int fd);

// Sends what the (flushed) stream holds to the disk.
bool syncStream(std::FILE* file);
// True when syncFileSystemAt makes every file written on the file system durable; where it
// cannot, each file of a batch is synced on its own.
bool fileSystemSyncCoversFiles();
// Flushes everything written to the file system holding `directory` (one call for many
// files).
bool syncFileSystemAt(const std::string& directory);
bool syncDirectory(const std::string& directory);
// Renames `from` to `to`; with `noReplace`, fails with "exists" rather than replace `to`.
bool renameFile(const std::string& from, const std::string& to, bool noReplace, std::string* error, bool* existed);
void removeFile(const std::string& path);
std::string directoryOf(const std::string& path);

}  // namespace zunhost
