#include "tools/hostlib/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zunhost {

namespace {

// Files are created with the permissions a plain open would give: 0666 less the umask.
// The umask can only be read by setting it, so it is read once.
mode_t creationMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool AtomicFile::create(const std::string& target, std::string* error) {
    abandon();
    target_ = target;
    const mode_t mode = creationMode();
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return false;
    }
    std::string pattern = directoryOf(target) + "/." + baseNameOf(target) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    temporary_ = name.data();
    return true;
}

bool AtomicFile::commit(std::string* error) {
    if (temporary_.empty()) {
        *error = "nothing to commit";
        return false;
    }
    const int fd = ::open(temporary_.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = std::strerror(errno);
        abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

void AtomicFile::abandon() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool writeFileAtomically(const std::string& target, const std::vector<uint8_t>& bytes, std::string* error) {
    AtomicFile out;
    if (!out.create(target, error)) return false;
    std::FILE* f = std::fopen(out.temporaryPath().c_str(), "wb");
    if (f == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int savedErrno = errno;
    if (std::fclose(f) != 0 || !wrote) {
        *error = std::strerror(wrote ? errno : savedErrno);
        return false;
    }
    return out.commit(error);
}

bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        *error = "file of " + std::to_string(st.st_size) + " bytes is larger than the limit of " +
                 std::to_string(maxBytes) + " bytes (--max-memory)";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    bytes->assign(static_cast<size_t>(st.st_size), 0);
    const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "read error";
        return false;
    }
    bytes->resize(got);
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace zunhost
