// Large pages on POSIX systems: transparent huge pages on Linux, asked for with madvise where
// the system gives them only on request; elsewhere nothing.
#include <sys/mman.h>
#include <unistd.h>

#include "zunhost/large_pages.h"

namespace zunhost {

void adviseLargePages(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
    if (data == nullptr || size < kLargePageBytes) return;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a request only
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace zunhost
