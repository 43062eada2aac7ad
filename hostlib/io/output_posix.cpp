// Outputs on POSIX systems: temporary files without a name on Linux (O_TMPFILE, named by
// linkat through /proc/self/fd when complete), hidden ones elsewhere, renames, fdatasync,
// and the signals of an interrupted run taken by a thread of their own.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "hostlib/io/output_system.h"

namespace zunhost {
namespace outsys {

namespace {

constexpr int kNameAttempts = 100;

// The mode a plain new file gets: 0666 less the umask, as it is now (the kernel's own record
// of it, read without changing it, so that no other thread's file is ever made unmasked).
mode_t creationMode() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(0666 & ~mask);
    }
    // Where the kernel does not tell it: asked once, before the workers start.
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hiddenNameFor(const std::string& target) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random{std::random_device{}()};  // used under the registry's lock
    std::string letters;
    for (int i = 0; i < 6; ++i) letters.push_back(kLetters[random() % 62]);
    return temporaryName(directoryOf(target), baseNameOf(target), letters);
}

// Ends the process by `signal`, its default action restored (a shell then sees the death by
// the signal, as after cp or sort); 128 + the signal where that does not end it.
[[noreturn]] void endBySignal(int signal) {
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// A descriptor of the file behind a Unix-domain socket's name, connected to it.
int connectToSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// Gives the unnamed file behind `self` (/proc/self/fd/N) the name `hidden`, then renames it
// over `target`; 0, or the error number of the step that failed (EEXIST: `hidden` is taken),
// the hidden name gone again.
int linkAndRenameHere(const char* self, const char* hidden, const char* target) {
    if (::linkat(AT_FDCWD, self, AT_FDCWD, hidden, AT_SYMLINK_FOLLOW) != 0) return errno;
    if (::rename(hidden, target) == 0) return 0;
    const int why = errno;
    ::unlink(hidden);
    return why;
}

#if defined(__linux__)
#  if defined(SYS_renameat)
constexpr long kRenameCall = SYS_renameat;
#  else
constexpr long kRenameCall = SYS_renameat2;  // (with no flags: renameat)
#  endif

struct LinkAndRename {
    const char* self;
    const char* hidden;
    const char* target;
    int result;
};

// The helper: bare system calls only (no C library function that keeps state of its own: the
// thread state it would find is the waiting thread's), then its own end.
int linkAndRenameChild(void* argument) {
    LinkAndRename* job = static_cast<LinkAndRename*>(argument);
    if (::syscall(SYS_linkat, AT_FDCWD, job->self, AT_FDCWD, job->hidden, AT_SYMLINK_FOLLOW) != 0) {
        job->result = errno;
    } else if (::syscall(kRenameCall, AT_FDCWD, job->hidden, AT_FDCWD, job->target, 0) != 0) {
        job->result = errno;
        ::syscall(SYS_unlinkat, AT_FDCWD, job->hidden, 0);
    } else {
        job->result = 0;
    }
    ::syscall(SYS_exit, 0);
    return 0;
}

constexpr size_t kHelperStackBytes = 64 * 1024;
#endif

// linkAndRenameHere() in a helper that shares this process's memory and runs while it waits
// (clone with CLONE_VM | CLONE_VFORK, as posix_spawn starts programs): the moment the file has
// a hidden name is the one a SIGKILL of the tool (or a crash) could make last, and the helper,
// a process of its own, always goes on to the rename. Where it cannot be started, the same
// in this thread.
int linkAndRename(const std::string& self, const std::string& hidden, const std::string& target) {
#if defined(__linux__)
    LinkAndRename job{self.c_str(), hidden.c_str(), target.c_str(), -1};
    std::unique_ptr<char[]> stack(new (std::nothrow) char[kHelperStackBytes]);
    if (stack) {
        // The stack grows down on every Linux this is built for.
        char* top = stack.get() + kHelperStackBytes;
        top -= reinterpret_cast<uintptr_t>(top) % 16;
        const pid_t pid = ::clone(linkAndRenameChild, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &job);
        if (pid > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (job.result >= 0) return job.result;
        }
    }
#endif
    return linkAndRenameHere(self.c_str(), hidden.c_str(), target.c_str());
}

}  // namespace

int descriptorNamed(const std::string& target) {
    if (target == "-" || target == "/dev/stdout") return 1;
    if (target == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t n = std::strlen(prefix);
        if (target.compare(0, n, prefix) != 0) continue;
        const std::string digits = target.substr(n);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::atoi(digits.c_str());
    }
    return -1;
}

std::FILE* streamOnDescriptor(int fd, bool* owned, std::string* error) {
    if (fd == 1) std::fflush(stdout);
    if (fd == 2) std::fflush(stderr);
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0 || (::fcntl(copy, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        *error = std::strerror(copy < 0 ? errno : EBADF);
        if (copy >= 0) ::close(copy);
        return nullptr;
    }
    std::FILE* f = ::fdopen(copy, "wb");
    if (f == nullptr) {
        *error = std::strerror(errno);
        ::close(copy);
        return nullptr;
    }
    *owned = true;
    return f;
}

std::FILE* openAsItIs(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) fd = connectToSocket(path);
    }
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
        *error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return f;
}

std::string openRefusal(int errorNumber) { return std::strerror(errorNumber); }

std::string writeRefusal(const std::string& path, const ExistingFile&) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT) return "";
    return std::strerror(errno);
}

int makeTemporary(const std::string& target, std::string* temporary, std::string* error) {
    temporary->clear();
#if defined(O_TMPFILE)
    // The file gets its name from /proc/self/fd when complete, which needs no privilege.
    static const bool namedLater = ::access("/proc/self/fd", X_OK) == 0;
    if (namedLater && !namedTemporaryFilesPreferred()) {
        const int fd = ::open(directoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // A file system (or kernel) without unnamed files: a hidden name as elsewhere.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            *error = std::strerror(errno);
            return -1;
        }
    }
#endif
    const std::string pattern = temporaryName(directoryOf(target), baseNameOf(target), "XXXXXX");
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

std::FILE* streamOn(int fd) { return ::fdopen(fd, "w+b"); }

bool syncData(int fd, std::string* error) {
    // EINVAL: a pipe, a socket or a terminal, which hold nothing to flush.
    if (::fdatasync(fd) == 0 || errno == EINVAL) return true;
    *error = std::strerror(errno);
    return false;
}

bool placeTemporary(int fd, const std::string& temporary, const std::string& target, const OutputOptions& options,
                    std::string* error, bool* existed) {
    *existed = false;
    const char* const kExists = "exists; not replaced";
    if (temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const auto linkAs = [&self](const std::string& name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        };
        // Where no file is, the link makes the output in one step (and fails, atomically,
        // where one is).
        if (linkAs(target)) return true;
        if (errno != EEXIST) {
            *error = std::strerror(errno);
            return false;
        }
        if (options.noClobber) {
            *existed = true;
            *error = kExists;
            return false;
        }
        // Replacing: a hidden name first, then the rename over the target, the two in one
        // step that a kill of the process does not cut (linkAndRename).
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string hidden = hiddenNameFor(target);
            const int why = linkAndRename(self, hidden, target);
            if (why == 0) return true;
            if (why == EEXIST) continue;
            *error = std::strerror(why);
            errno = why;
            return false;
        }
        *error = "cannot name the temporary file beside the output";
        return false;
    }
    if (options.noClobber) {
        // A hard link fails when the name is taken, so no other writer's file is replaced
        // between a check and the rename.
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return true;
        }
        struct stat st {};
        if (errno == EEXIST || ::lstat(target.c_str(), &st) == 0) {
            *existed = true;
            *error = kExists;
            ::unlink(temporary.c_str());
            return false;
        }
        // A file system without hard links, and no file there: the rename.
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int why = errno;
        *error = std::strerror(why);
        if (why != EBUSY) ::unlink(temporary.c_str());
        errno = why;
        return false;
    }
    return true;
}

void removeTemporary(const std::string& temporary) { ::unlink(temporary.c_str()); }

bool syncFolder(const std::string& folder, std::string* error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    if (!ok) *error = std::strerror(errno);
    ::close(fd);
    return ok;
}

}  // namespace outsys

void installInterruptHandling(void (*beforeExit)(const InterruptedRun& run)) {
    outsys::startCountingOutputs();
    // A write past `ulimit -f` fails with EFBIG, reported as any other write error, rather
    // than end the process with its temporary file.
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked here, and so in every thread started from now on; only the waiter takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, beforeExit] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        InterruptedRun run = commitCompleteOutputsAndFreeze();
        run.signal = signal;
        if (beforeExit != nullptr) beforeExit(run);
        outsys::endBySignal(signal);
    }).detach();
}

void endAsInterrupted(int signal) {
    commitCompleteOutputsAndFreeze();
    outsys::endBySignal(signal);
}

}  // namespace zunhost
