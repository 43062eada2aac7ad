/* The reference stream over a memory buffer the host owns. */
#include <stdint.h>
#include <string.h>

#include "reference_stream.h"

static int32_t ZUNTGA_CALL memoryRead(HostStream* base, void* buffer, uint32_t count) {
    MemoryStream* s = (MemoryStream*)base;
    /* Cannot wrap: position starts at 0, and reads, writes and seeks all leave it at or below
       size. */
    uint32_t left = s->size - s->position;
    uint32_t n = count < left ? count : left;
    if (n != 0) memcpy(buffer, s->data + s->position, n);
    s->position += n;
    if (n < count) s->shortRead = 1;
    return (int32_t)n;
}

static int32_t ZUNTGA_CALL memoryWrite(HostStream* base, const void* buffer, uint32_t count) {
    MemoryStream* s = (MemoryStream*)base;
    uint32_t room = s->capacity - s->position;
    /* With capacity 20 and position 18, a 5-byte write stores 2 bytes, returns 2 and sets
       writeFailed. */
    uint32_t n = count < room ? count : room;
    if (n != 0) memcpy(s->data + s->position, buffer, n);
    s->position += n;
    if (s->position > s->size) s->size = s->position;
    if (n < count) s->writeFailed = 1;
    return (int32_t)n;
}

static int32_t ZUNTGA_CALL memorySeek(HostStream* base, int32_t offset, int32_t origin) {
    MemoryStream* s = (MemoryStream*)base;
    /* The clamp to 0 .. size makes the narrowing cast lossless and keeps the subtractions in
       memoryRead and memoryWrite from wrapping. */
    s->position = (uint32_t)clampedSeekTarget(s->position, s->size, offset, origin);
    return (int32_t)s->position;
}

void memoryStreamOpen(MemoryStream* s, uint8_t* data, uint32_t capacity, uint32_t size) {
    memset(s, 0, sizeof *s);
    s->base.read = memoryRead;
    s->base.write = memoryWrite;
    s->base.seek = memorySeek;
    s->data = data;
    /* Under this cap, every position and count fits the int32_t the callbacks return. */
    s->capacity = capacity > INT32_MAX ? INT32_MAX : capacity;
    s->size = size < s->capacity ? size : s->capacity;
}
