/*
 * Test hooks of the stand-in platform library. These are the stand-in's own and
 * not part of the host interface.
 */
#ifndef ZUNPLTFM_TESTING_H
#define ZUNPLTFM_TESTING_H

#include "zunTga.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks allocated and not yet freed. */
ZUNPLTFM_API int32_t zunHeapLiveBlocks(void);
/* Bytes of the blocks allocated and not yet freed. */
ZUNPLTFM_API int64_t zunHeapLiveBytes(void);
/* Largest live byte count seen since the last zunHeapResetPeak. */
ZUNPLTFM_API int64_t zunHeapPeakBytes(void);
ZUNPLTFM_API void zunHeapResetPeak(void);
/* The allocation after the next n successful ones fails (once); -1 turns it off. */
ZUNPLTFM_API void zunHeapFailAfter(int32_t n);
/* The lock after the next n successful ones fails (once); -1 turns it off. */
ZUNPLTFM_API void zunHeapLockFailAfter(int32_t n);

#ifdef __cplusplus
}
#endif

#endif
