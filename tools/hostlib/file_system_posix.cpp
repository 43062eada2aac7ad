#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/hostlib/file_system.h"

namespace zunhost {

namespace {

mode_t creationMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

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
        // A missing file ends the walk too, so a dangling link yields the name of the file to be
        // made.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // Some file systems report a link size of 0, hence the 255. The spare byte reveals a link
        // that grew since lstat: a full buffer may be cut short, so the link is not followed.
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return current;
        const std::string link(buffer.data(), static_cast<size_t>(n));
        // "/out/a.tga" linking to "img/b.tga" becomes "/out/img/b.tga".
        current = link[0] == '/' ? link : directoryOf(current) + "/" + link;
    }
    return current;
}

ExistingFile examine(const std::string& path) {
    ExistingFile e;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return e;
    e.exists = true;
    e.isDirectory = S_ISDIR(st.st_mode);
    e.isRegular = S_ISREG(st.st_mode);
    e.mode = static_cast<uint32_t>(st.st_mode & 07777);
    e.owner = static_cast<uint32_t>(st.st_uid);
    e.group = static_cast<uint32_t>(st.st_gid);
    e.device = static_cast<uint64_t>(st.st_dev);
    e.fileId = static_cast<uint64_t>(st.st_ino);
    e.size = static_cast<uint64_t>(st.st_size);
    return e;
}

std::string lastError() { return std::strerror(errno); }

std::string writeError(std::FILE*) { return std::strerror(errno); }

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* writeStreamOn(int fd) { return ::fdopen(fd, "wb"); }

void closeDescriptor(int fd) { ::close(fd); }

uint64_t deviceOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}

int makeTemporaryBeside(const std::string& target, std::string* temporary, std::string* error) {
    const std::string pattern = directoryOf(target) + "/." + baseNameOf(target) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    *temporary = name.data();
    return fd;
}

void applyAttributes(int fd, const ExistingFile& existing) {
    if (!existing.exists || !existing.isRegular) {
        ::fchmod(fd, creationMode());
        return;
    }
    // As cp: the owner first (which may clear set-id bits), then the mode.
    if (::geteuid() == 0) {
        if (::fchown(fd, static_cast<uid_t>(existing.owner), static_cast<gid_t>(existing.group)) != 0) {
            // Not fatal: the file keeps the superuser's ownership.
        }
    }
    ::fchmod(fd, static_cast<mode_t>(existing.mode));
}

bool syncStream(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

bool fileSystemSyncCoversFiles() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

bool syncFileSystemAt(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
#if defined(__linux__)
    const bool ok = ::syncfs(fd) == 0;
#else
    const bool ok = true;  // each file was synced when it was finished
#endif
    ::close(fd);
    return ok;
}

bool syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    ::close(fd);
    return ok;
}

bool renameFile(const std::string& from, const std::string& to, bool noReplace, std::string* error, bool* existed) {
    *existed = false;
    if (noReplace) {
        // A hard link fails when the name is taken, so no other writer's file is replaced
        // between a check and the rename.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno == EEXIST) {
            *existed = true;
            *error = "exists; not replaced (--no-clobber)";
            return false;
        }
        // A file system without hard links: check, then rename.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) {
            *existed = true;
            *error = "exists; not replaced (--no-clobber)";
            return false;
        }
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace zunhost
