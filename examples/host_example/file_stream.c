/* The reference stream over a FILE*: positions kept by the stream, seeks clamped. */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "reference_stream.h"

static int32_t ZUNTGA_CALL fileRead(HostStream* base, void* buffer, uint32_t count) {
    FileStream* s = (FileStream*)base;
    size_t n = fread(buffer, 1, count, s->file);
    s->position += (int32_t)n;
    if (n < count) s->shortRead = 1; /* the module will not notice; the host will */
    return (int32_t)n;
}

static int32_t ZUNTGA_CALL fileWrite(HostStream* base, const void* buffer, uint32_t count) {
    FileStream* s = (FileStream*)base;
    size_t n = 0;
    if ((int64_t)s->position + count <= INT32_MAX) n = fwrite(buffer, 1, count, s->file);
    s->position += (int32_t)n;
    if (s->position > s->size) s->size = s->position;
    if (n < count) s->writeFailed = 1; /* a full disk, or past 2 GiB */
    return (int32_t)n;
}

static int32_t ZUNTGA_CALL fileSeek(HostStream* base, int32_t offset, int32_t origin) {
    FileStream* s = (FileStream*)base;
    int64_t target = clampedSeekTarget(s->position, s->size, offset, origin);
    if (target != s->position && fseek(s->file, (long)target, SEEK_SET) == 0) s->position = (int32_t)target;
    return s->position; /* where the stream is, which is not the target when the seek failed */
}

static void fileStreamStart(FileStream* s, FILE* file) {
    memset(s, 0, sizeof *s);
    s->base.read = fileRead;
    s->base.write = fileWrite;
    s->base.seek = fileSeek;
    s->file = file;
}

int fileStreamOpenRead(FileStream* s, const char* path) {
    FILE* file = fopen(path, "rb");
    long end;
    if (file == NULL) return 0;
    end = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
#if LONG_MAX > INT32_MAX
    if (end > INT32_MAX) end = -1; /* where long is 32-bit, ftell fails past 2 GiB instead */
#endif
    if (end < 0 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return 0;
    }
    fileStreamStart(s, file);
    s->size = (int32_t)end;
    return 1;
}

int fileStreamOpenWrite(FileStream* s, const char* path) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) return 0;
    fileStreamStart(s, file);
    return 1;
}

int fileStreamClose(FileStream* s) {
    if (s->file != NULL && fclose(s->file) != 0) s->writeFailed = 1; /* the last buffered bytes */
    s->file = NULL;
    return !s->writeFailed;
}
