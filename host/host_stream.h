// Calls into the host's stream. The module reads and writes bytes only through here.
#pragma once

#include <cstdint>

#include "zunTga.h"

namespace zuntga {

inline void streamRead(HostStream* s, void* buffer, uint32_t count) { s->read(s, buffer, count); }

inline void streamWrite(HostStream* s, const void* buffer, uint32_t count) { s->write(s, buffer, count); }

inline int32_t streamSeek(HostStream* s, int32_t offset, int32_t origin) { return s->seek(s, offset, origin); }

// Seeks to the start and returns the position the stream reports there.
inline int32_t streamRewind(HostStream* s) {
    streamSeek(s, 0, SeekFromStart);
    return streamSeek(s, 0, SeekFromCurrent);
}

// Reads `count` bytes, split into pieces the stream's 32-bit count can carry.
void streamReadLarge(HostStream* s, uint8_t* buffer, uint64_t count);

}  // namespace zuntga
