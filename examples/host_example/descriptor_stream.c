/* The reference stream over a file descriptor: every read and write loops until all
 * the bytes asked for are moved, as a pipe or a socket needs. */
#include <errno.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#  include <io.h>
#  include <windows.h>
#  define zunRead(fd, buffer, count) _read((fd), (buffer), (unsigned)(count))
#  define zunWrite(fd, buffer, count) _write((fd), (buffer), (unsigned)(count))
#  define zunSeek(fd, offset, whence) _lseeki64((fd), (offset), (whence))
#else
#  include <unistd.h>
#  define zunRead(fd, buffer, count) read((fd), (buffer), (count))
#  define zunWrite(fd, buffer, count) write((fd), (buffer), (count))
#  define zunSeek(fd, offset, whence) lseek((fd), (off_t)(offset), (whence))
#endif

#include "reference_stream.h"

/* The module asks for count bytes once and never looks at the result: anything less
 * than count is, to it, the end of the data. A pipe or a socket hands over what has
 * arrived so far, so the stream keeps reading until it has them all, or the
 * descriptor reports its end (0) or an error. */
static int32_t ZUNTGA_CALL descriptorRead(HostStream* base, void* buffer, uint32_t count) {
    DescriptorStream* s = (DescriptorStream*)base;
    uint8_t* at = (uint8_t*)buffer;
    uint32_t done = 0;
    while (done < count && (int64_t)s->position + done < INT32_MAX) {
        long n = (long)zunRead(s->fd, at + done, count - done);
        if (n < 0 && errno == EINTR) continue; /* a signal arrived before any byte */
        if (n <= 0) break;                     /* the end, or an error */
        done += (uint32_t)n;
    }
    s->position += (int32_t)done;
    if (done < count) s->shortRead = 1;
    return (int32_t)done;
}

/* The same for writes: a pipe takes what fits in its buffer and returns. */
static int32_t ZUNTGA_CALL descriptorWrite(HostStream* base, const void* buffer, uint32_t count) {
    DescriptorStream* s = (DescriptorStream*)base;
    const uint8_t* at = (const uint8_t*)buffer;
    uint32_t done = 0;
    while (done < count && (int64_t)s->position + count <= INT32_MAX) {
        long n = (long)zunWrite(s->fd, at + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; /* a full disk, a closed pipe */
        done += (uint32_t)n;
    }
    s->position += (int32_t)done;
    if (s->position > s->size) s->size = s->position;
    if (done < count) s->writeFailed = 1;
    return (int32_t)done;
}

/* Clamped like the other reference streams. A descriptor that cannot seek (a pipe)
 * fails every seek, and a reading instance then refuses it, as it must: the module
 * reads the header twice. */
static int32_t ZUNTGA_CALL descriptorSeek(HostStream* base, int32_t offset, int32_t origin) {
    DescriptorStream* s = (DescriptorStream*)base;
    int64_t target;
    if (!s->seekable) return -1;
    target = clampedSeekTarget(s->position, s->size, offset, origin);
    if (target != s->position && zunSeek(s->fd, target, SEEK_SET) == target) s->position = (int32_t)target;
    return s->position;
}

/* Whether fd names a file that seeks. Windows leaves a seek on a pipe undefined, so
 * there only a disk file counts; elsewhere lseek fails on a pipe or a socket. */
static int seeks(int fd) {
#if defined(_WIN32)
    return GetFileType((HANDLE)_get_osfhandle(fd)) == FILE_TYPE_DISK;
#else
    return zunSeek(fd, 0, SEEK_CUR) >= 0;
#endif
}

void descriptorStreamOpen(DescriptorStream* s, int fd) {
    int64_t end;
    memset(s, 0, sizeof *s);
    s->base.read = descriptorRead;
    s->base.write = descriptorWrite;
    s->base.seek = descriptorSeek;
    s->fd = fd;
    if (!seeks(fd)) return;
    end = (int64_t)zunSeek(fd, 0, SEEK_END);
    if (end >= 0 && end <= INT32_MAX && zunSeek(fd, 0, SEEK_SET) == 0) {
        s->seekable = 1;
        s->size = (int32_t)end;
    }
}
