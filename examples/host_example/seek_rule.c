/* The seek rule of the reference streams. */
#include <stdint.h>

#include "reference_stream.h"

int64_t clampedSeekTarget(int64_t position, int64_t size, int32_t offset, int32_t origin) {
    int64_t target = position; /* an origin the module never uses leaves the position */
    if (origin == SeekFromStart) target = offset;
    if (origin == SeekFromCurrent) target = position + offset;
    if (target < 0) target = 0;
    if (target > size) target = size;
    return target;
}
