// Mapped files on POSIX systems. A file cut short by another process while it is mapped would
// end the process with SIGBUS at the first read past its new end: a handler watches every
// mapping the tool holds, puts a page of zeros in place of each page lost (which is then read
// again, as zeros) and marks the mapping, whose reader reports the file as truncated. A
// SIGBUS anywhere else is left to the action that was there before.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "zunhost/mapped_file.h"

namespace zunhost {

namespace {

// One slot per mapping open at once (one per worker thread in a batch); when none is free,
// the file is read otherwise.
struct Guard {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<bool> lost{false};
};
constexpr int kGuards = 256;
Guard guards[kGuards];
struct sigaction previousAction;
std::once_flag installed;
bool handlerInstalled = false;

void onBusError(int signal, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guard& g : guards) {
        const uintptr_t begin = g.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= g.end.load(std::memory_order_relaxed)) continue;
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* start = reinterpret_cast<void*>(at & ~(page - 1));
        if (::mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        g.lost.store(true, std::memory_order_relaxed);
        return;
    }
    // Not a mapping of ours (or no page could be put there): what was there before.
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
        previousAction.sa_handler != nullptr) {
        previousAction.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);  // the access runs again and ends the process as it would have
}

void installHandler() {
    struct sigaction action {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    handlerInstalled = ::sigaction(SIGBUS, &action, &previousAction) == 0;
}

int takeGuard(const void* data, size_t size) {
    std::call_once(installed, installHandler);
    if (!handlerInstalled) return -1;
    for (int i = 0; i < kGuards; ++i) {
        bool expected = false;
        if (!guards[i].taken.compare_exchange_strong(expected, true)) continue;
        guards[i].lost.store(false, std::memory_order_relaxed);
        guards[i].end.store(reinterpret_cast<uintptr_t>(data) + size, std::memory_order_relaxed);
        guards[i].begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
        error_ = st.st_size <= 0 ? "empty or not a regular file" : "larger than the address space";
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int why = errno;
    ::close(fd);  // the mapping keeps the file
    if (p == MAP_FAILED) {
        error_ = std::strerror(why);
        return false;
    }
    guard_ = takeGuard(p, size);
    if (guard_ < 0) {
        ::munmap(p, size);
        error_ = "no guard for another mapping";
        return false;
    }
    data_ = static_cast<const uint8_t*>(p);
    size_ = size;
    return true;
}

bool MappedFile::lostPages() const { return guard_ >= 0 && guards[guard_].lost.load(std::memory_order_relaxed); }

void MappedFile::close() {
    if (data_ == nullptr) return;
    guards[guard_].begin.store(0, std::memory_order_release);
    ::munmap(const_cast<uint8_t*>(data_), size_);
    guards[guard_].lost.store(false, std::memory_order_relaxed);
    guards[guard_].taken.store(false, std::memory_order_release);
    guard_ = -1;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace zunhost
