#include "plugin/descriptor.h"

// Copies min(host size, 1080) bytes of the descriptor; a negative size copies nothing.
extern "C" ZUNTGA_API int32_t GetPlugInfo(PlugInfo* info) {
    const int32_t stated = info->size;
    const int32_t own = static_cast<int32_t>(sizeof(PlugInfo));
    const int32_t n = stated < own ? stated : own;
    if (n > 0) zunMemCopy(info, &zuntga::kPlugDescriptor, static_cast<uint32_t>(n));
    return 1;
}
