// The file-system operations behind atomic output, kept apart so that a port to another
// system replaces this file alone (file_system_posix.cpp here).
#pragma once

#include <cstdint>
#include <string>

namespace zunhost {

// What an existing output carries over to the file that replaces it.
struct ExistingFile {
    bool exists = false;
    bool isDirectory = false;
    bool isRegular = false;
    uint32_t mode = 0;        // permission bits
    uint32_t owner = 0, group = 0;
    uint64_t device = 0;
};

// The file a path finally names: symbolic links followed (relative ones against their own
// folder), as `cp` does when it writes through a link. Stops after 40 links.
std::string resolveLinks(const std::string& path);
ExistingFile examine(const std::string& path);

// Creates a new empty file beside `target` (".NAME.XXXXXX" in its folder) and opens it for
// writing. Returns the descriptor, or -1 with the reason in *error.
int makeTemporaryBeside(const std::string& target, std::string* temporary, std::string* error);
// Gives the open file the mode of `existing` (and, for the superuser, its owner and group),
// or the mode a plain new file gets (0666 less the umask) when there is none.
void applyAttributes(int fd, const ExistingFile& existing);

bool syncFile(int fd);
// Flushes everything written to the file system holding `fd` (one call for many files);
// where the system has no such call, the file itself.
bool syncFileSystemOf(int fd);
bool syncDirectory(const std::string& directory);
// Renames `from` to `to`; with `noReplace`, fails with "exists" rather than replace `to`.
bool renameFile(const std::string& from, const std::string& to, bool noReplace, std::string* error, bool* existed);
void removeFile(const std::string& path);
std::string directoryOf(const std::string& path);

}  // namespace zunhost
