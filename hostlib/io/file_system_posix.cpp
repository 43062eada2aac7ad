/*
 * Examines, opens and removes files through POSIX calls that leave their failure in errno; the
 * error functions read it there, so they must run before another call changes it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zunhost/file_system.h"

namespace zunhost {

// Works on the text alone: "a" gives ".", "/a" gives "/" and "a/b" gives "a".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing path ends the walk too, so a dangling link yields the name it points to.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        // A completely filled buffer may hold a cut-off target, so the link itself is returned.
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return current;
        const std::string link(buffer.data(), static_cast<size_t>(n));
        // A relative target counts from the link's folder: "/a/b" pointing to "c" becomes "/a/c".
        current = link[0] == '/' ? link : directoryOf(current) + "/" + link;
    }
    return current;
}

ExistingFile examine(const std::string& path) {
    ExistingFile e;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Because stat follows links, a loop fails here.
        e.linkLoop = errno == ELOOP;
        return e;
    }
    e.exists = true;
    e.isDirectory = S_ISDIR(st.st_mode);
    e.isRegular = S_ISREG(st.st_mode);
    e.mode = static_cast<uint32_t>(st.st_mode & 07777);
    e.owner = static_cast<uint32_t>(st.st_uid);
    e.group = static_cast<uint32_t>(st.st_gid);
    e.device = static_cast<uint64_t>(st.st_dev);
    e.fileId = static_cast<uint64_t>(st.st_ino);
    e.size = static_cast<uint64_t>(st.st_size);
    e.links = static_cast<uint64_t>(st.st_nlink);
    return e;
}

std::string lastError() { return std::strerror(errno); }

int lastErrorNumber() { return errno; }

// The stream is ignored: errno must still hold the failed write's reason.
std::string writeError(std::FILE*) { return std::strerror(errno); }

int writeErrorNumber(std::FILE*) { return errno; }

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace zunhost
