/*
 * Reference host streams for the zunTga module, in C: one over a FILE*, one over a
 * memory buffer the host owns, one over a file descriptor (a file, a pipe, a socket).
 * Copy them into a host, or take the pattern.
 *
 * What the module needs of a stream (docs/host-guide.md, "The stream"):
 *   - HostStream is the first member, so the module's HostStream* is the object.
 *   - A read delivers every byte asked for unless the data ends, and a write stores
 *     every byte given unless the store is full: the module asks once and takes less
 *     as the end. fread and fwrite loop by themselves; over read(2) and write(2),
 *     which may move fewer bytes on a pipe or a socket, the stream loops
 *     (descriptor_stream.c).
 *   - read and write move the position by the bytes they transfer. The module
 *     never looks at their results, so the stream itself keeps a flag when a read
 *     delivers fewer bytes than asked (a truncated file) or a write stores fewer
 *     than given (a full disk); the host checks the flags when the module is done.
 *   - seek clamps its target to the stream: before the start it stops at 0, past
 *     the end at the end, and it returns the position it reached. The probe
 *     relies on that to refuse a file cut inside its header or image ID.
 *   - Position 0 is the first byte of the TGA; positions are 32-bit, so a stream
 *     holds at most 2 GiB - 1 bytes.
 */
#ifndef ZUNTGA_REFERENCE_STREAM_H
#define ZUNTGA_REFERENCE_STREAM_H

#include <stdint.h>
#include <stdio.h>

#include <zunTga.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A stream over a file. */
typedef struct FileStream {
    HostStream base; /* first: the module is given &stream.base */
    FILE* file;
    int32_t size; /* bytes in the file: as opened for reading, as written so far when writing */
    int32_t position;
    int shortRead;   /* a read delivered fewer bytes than asked */
    int writeFailed; /* a write stored fewer bytes than given, or the final flush failed */
} FileStream;

/* Opens path for reading; 0 when it cannot be opened, is not seekable or holds
 * 2 GiB or more. */
int fileStreamOpenRead(FileStream* stream, const char* path);
/* Creates (or empties) path for writing; 0 when it cannot be created. */
int fileStreamOpenWrite(FileStream* stream, const char* path);
/* Closes the file; 0 when a write or the final flush failed (writeFailed is then
 * set), 1 otherwise. */
int fileStreamClose(FileStream* stream);

/* A stream over a buffer of `capacity` bytes the host owns, the first `size` of
 * which hold data. Writes past the capacity store what fits and set writeFailed,
 * as a full disk would. */
typedef struct MemoryStream {
    HostStream base; /* first: the module is given &stream.base */
    uint8_t* data;
    uint32_t capacity;
    uint32_t size;
    uint32_t position;
    int shortRead;
    int writeFailed;
} MemoryStream;

/* capacity is taken as at most 2 GiB - 1 bytes, size as at most capacity. */
void memoryStreamOpen(MemoryStream* stream, uint8_t* data, uint32_t capacity, uint32_t size);

/* A stream over a file descriptor the host opened (and closes). Reads and writes
 * loop until every byte is moved. A descriptor that cannot seek (a pipe) fails every
 * seek: a writing instance works over it, a reading instance is refused. */
typedef struct DescriptorStream {
    HostStream base; /* first: the module is given &stream.base */
    int fd;
    int seekable;
    int32_t size; /* bytes in a seekable file, as opened and as written since */
    int32_t position;
    int shortRead;
    int writeFailed;
} DescriptorStream;

void descriptorStreamOpen(DescriptorStream* stream, int fd);

/* The seek rule the streams share: the target, clamped to 0 .. size. */
int64_t clampedSeekTarget(int64_t position, int64_t size, int32_t offset, int32_t origin);

#ifdef __cplusplus
}
#endif

#endif
