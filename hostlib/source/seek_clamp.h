// The seek rule the project's streams share: the target is clamped to the stream's
// bounds and the position reached is reported, so a seek past the end shows as a
// position other than the one asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zunTga.h"

namespace zunhost {

inline size_t clampSeek(size_t position, size_t size, int32_t offset, int32_t origin) {
    int64_t target = (origin == SeekFromCurrent ? static_cast<int64_t>(position) : 0) + offset;
    if (origin != SeekFromStart && origin != SeekFromCurrent) target = static_cast<int64_t>(position);
    if (target < 0) target = 0;
    if (static_cast<uint64_t>(target) > size) target = static_cast<int64_t>(size);
    return static_cast<size_t>(target);
}

inline int32_t seekResult(size_t position) {
    return position > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(position);
}

}  // namespace zunhost
