// The two row buffers of a writing instance: scratchLine (one packed row) and,
// with RLE, lineBuffer (one encoded row).
#pragma once

#include "plugin/instance.h"

namespace zuntga {

// Obtains scratchLine of lineBytes bytes and, when rleEnabled is set, lineBuffer
// of 3 * lineBytes bytes. Returns false, holding neither, when a block cannot be
// obtained or its size does not fit.
bool obtainWriteBuffers(TgaInstance* self);

// Releases both buffers (if held); afterwards the instance holds neither.
void releaseWriteBuffers(TgaInstance* self);

// True when the instance holds every buffer its rows need.
bool hasWriteBuffers(const TgaInstance* self);

}  // namespace zuntga
