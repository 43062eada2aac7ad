/*
 * A host of zunTga.fll in C, built against an installed tree with find_package(zunTga),
 * for Linux and for Windows. It
 *   - loads the module (dlopen, or LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH);
 *   - writes a grey RLE image to a file through the FILE* reference stream and reads
 *     it back, sizing its rows from HeaderInfo;
 *   - writes an RGB image stored at 16 bits and reads it back: file rows (lineBytes)
 *     and host rows differ;
 *   - shows how a host learns of a truncated file and of a failed write: from its own
 *     stream's flags, since the module does not look at the results of read and write;
 *   - writes through a pipe with the descriptor stream, whose reads and writes loop
 *     until every byte is moved, and shows that a pipe cannot be read from (no seek).
 * Usage: host_example [MODULE [WORK-FILE]]   (defaults: the installed module, host_example.tga)
 * Exit status 0 when every step behaves as described.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

#include <zunTga.h>

#include "reference_stream.h"

/* ---- Loading the module -------------------------------------------------------- */

typedef struct Module {
    void* handle;
    GetPlugInfoFn getPlugInfo;
    GetPlugStructFn getPlugStruct;
} Module;

#if defined(_WIN32)
static int loadModule(Module* m, const char* path) {
    /* A full path with backslashes: with LOAD_WITH_ALTERED_SEARCH_PATH Windows then
     * resolves the module's own import, zunPltfm.dll, in the module's folder first. */
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path, MAX_PATH, full, NULL);
    HMODULE lib = n > 0 && n < MAX_PATH ? LoadLibraryExA(full, NULL, LOAD_WITH_ALTERED_SEARCH_PATH) : NULL;
    FARPROC info, create;
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 0;
    }
    info = GetProcAddress(lib, "GetPlugInfo");     /* or MAKEINTRESOURCEA(1) */
    create = GetProcAddress(lib, "GetPlugStruct"); /* or MAKEINTRESOURCEA(2) */
    m->handle = lib;
    memcpy(&m->getPlugInfo, &info, sizeof info);
    memcpy(&m->getPlugStruct, &create, sizeof create);
    return 1;
}
static void unloadModule(Module* m) { FreeLibrary((HMODULE)m->handle); }
#else
static int loadModule(Module* m, const char* path) {
    /* The module finds libzunPltfm.so beside itself ($ORIGIN in its run path). */
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void* info;
    void* create;
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    info = dlsym(lib, "GetPlugInfo");
    create = dlsym(lib, "GetPlugStruct");
    m->handle = lib;
    memcpy(&m->getPlugInfo, &info, sizeof info);
    memcpy(&m->getPlugStruct, &create, sizeof create);
    return 1;
}
static void unloadModule(Module* m) { dlclose(m->handle); }
#endif

/* ---- Writing and reading ----------------------------------------------------------- */

/* An image as the host holds it: rows top row first, `rowBytes` apart. */
typedef struct Image {
    int32_t width, height, bitsPerPixel, colorType;
    int32_t rowBytes; /* width * bitsPerPixel / 8 */
    uint8_t* pixels;
} Image;

static int newImage(Image* image, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colorType) {
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bitsPerPixel;
    image->colorType = colorType;
    image->rowBytes = width * bitsPerPixel / 8;
    image->pixels = (uint8_t*)calloc((size_t)image->rowBytes * (size_t)(height > 0 ? height : 1), 1);
    return image->pixels != NULL;
}

/* BeginWrite, WriteHeader, then the rows in the order WriteSetup asks for (always
 * bottom row first): here one band from the bottom row up, a negative stride. */
static int writeImage(const Module* m, HostStream* stream, const Image* image, int32_t fileBits, int rle,
                      int32_t* fileRowBytes) {
    PlugStruct* writer = m->getPlugStruct(stream, ZunModeWrite, ZunTgaFormatId);
    SaveOptions options;
    ImageDesc desc;
    WriteSetup setup;
    uint8_t* first;
    int32_t stride;
    int ok;
    if (writer == NULL) return 0;
    memset(&options, 0, sizeof options);
    options.requestedBits = fileBits; /* 16, 24 or 32 for RGB; 8-bit images stay 8 */
    options.useRle = rle ? 1u : 0u;
    memset(&desc, 0, sizeof desc);
    desc.colorType = image->colorType;
    desc.bitsPerPixel = image->bitsPerPixel;
    desc.hasPalette = image->colorType == ColorTypePalette;
    desc.width = image->width;
    desc.height = image->height;
    desc.options = &options;
    ok = writer->BeginWrite(writer, &desc, &setup) && writer->WriteHeader(writer);
    if (ok) {
        *fileRowBytes = setup.lineBytes; /* a file row, not a host row */
        if (setup.orientation == OrientationBottomUp) {
            first = image->pixels + (size_t)(image->height - 1) * (size_t)image->rowBytes;
            stride = -image->rowBytes;
        } else {
            first = image->pixels;
            stride = image->rowBytes;
        }
        writer->WriteLines(writer, (uint32_t)image->height, &first, stride);
    }
    writer->Close(writer);
    return ok;
}

/* GetPlugStruct (the probe), ReadHeader, then the rows in the file's order into an
 * image whose rows are sized from HeaderInfo.bitsPerPixel. 0 when the probe refuses. */
static int readImage(const Module* m, HostStream* stream, Image* image, int32_t* fileRowBytes) {
    PlugStruct* reader = m->getPlugStruct(stream, ZunModeRead, ZunTgaFormatId);
    HeaderInfo header;
    ImageInfo* info;
    uint8_t* first;
    int32_t stride;
    int ok;
    if (reader == NULL) return 0;
    header.size = (int32_t)sizeof header;
    ok = reader->ReadHeader(reader, &header) &&
         newImage(image, header.width, header.height, header.bitsPerPixel, header.colorType);
    info = (ImageInfo*)malloc(sizeof *info); /* GetImageInfo always fills all 1604 bytes */
    if (ok && info != NULL) {
        reader->GetImageInfo(reader, info);
        *fileRowBytes = info->lineBytes;
        if (header.orientation == OrientationBottomUp) {
            first = image->pixels + (size_t)(image->height - 1) * (size_t)image->rowBytes;
            stride = -image->rowBytes;
        } else {
            first = image->pixels;
            stride = image->rowBytes;
        }
        reader->ReadLines(reader, (uint32_t)image->height, &first, stride);
    }
    free(info);
    reader->Close(reader);
    return ok && info != NULL;
}

/* Rewrites the file at path without its last `cut` bytes. */
static int cutFile(const char* path, long cut) {
    FILE* f = fopen(path, "rb");
    long size = f != NULL && fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    uint8_t* bytes = size > cut ? (uint8_t*)malloc((size_t)size) : NULL;
    int ok = bytes != NULL && fseek(f, 0, SEEK_SET) == 0 && fread(bytes, 1, (size_t)size, f) == (size_t)size;
    if (f != NULL) fclose(f);
    if (ok) {
        f = fopen(path, "wb");
        ok = f != NULL && fwrite(bytes, 1, (size_t)(size - cut), f) == (size_t)(size - cut);
        if (f != NULL && fclose(f) != 0) ok = 0;
    }
    free(bytes);
    return ok;
}

/* A pipe: fds[0] its reading end, fds[1] its writing end. */
static int openPipe(int fds[2]) {
#if defined(_WIN32)
    return _pipe(fds, 4096, _O_BINARY) == 0;
#else
    return pipe(fds) == 0;
#endif
}

static void closeDescriptor(int fd) {
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
}

/* ---- The steps ------------------------------------------------------------------------ */

enum { Width = 4, Height = 3 };

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : ZUNTGA_MODULE;
    const char* work = argc > 2 ? argv[2] : "host_example.tga";
    static const uint8_t grey[Height][Width] = {{0, 0, 0, 255}, {10, 20, 30, 40}, {7, 7, 7, 7}};
    static const uint8_t rgb[2 * 2 * 3] = {0x12, 0x34, 0x56, 255, 255, 255, 7, 7, 7, 0, 0, 0xF8};
    Module module;
    PlugInfo info;
    Image image, back, rgbImage, rgbBack;
    FileStream file;
    MemoryStream memory;
    uint8_t store[256];
    int32_t fileRow = 0, readRow = 0;
    int failures = 0, same;
    size_t i;

    if (!loadModule(&module, path)) return 1;
    if (module.getPlugInfo == NULL || module.getPlugStruct == NULL) {
        fprintf(stderr, "%s is not a zunTga module\n", path);
        return 1;
    }
    info.size = (int32_t)sizeof info;
    module.getPlugInfo(&info);
    printf("module %s: format %d (zunTga.h %d.%d.%d)\n", path, info.formatId, ZUNTGA_VERSION_MAJOR,
           ZUNTGA_VERSION_MINOR, ZUNTGA_VERSION_PATCH);

    /* 1. A grey RLE image written to a file and read back. */
    if (!newImage(&image, Width, Height, 8, ColorTypeGray)) return 1;
    memcpy(image.pixels, grey, sizeof grey);
    if (!fileStreamOpenWrite(&file, work)) {
        fprintf(stderr, "cannot create %s\n", work);
        return 1;
    }
    if (!writeImage(&module, &file.base, &image, 8, 1, &fileRow)) {
        fprintf(stderr, "the module refused to write the grey image\n");
        ++failures;
    }
    if (!fileStreamClose(&file)) {
        fprintf(stderr, "writing %s failed\n", work);
        ++failures;
    }
    printf("wrote a %d x %d grey RLE TGA of %d bytes to %s\n", Width, Height, (int)file.size, work);

    memset(&back, 0, sizeof back);
    if (!fileStreamOpenRead(&file, work) || !readImage(&module, &file.base, &back, &readRow)) {
        fprintf(stderr, "the module does not read its own file\n");
        return 1;
    }
    fileStreamClose(&file);
    same = !file.shortRead && back.width == Width && back.height == Height && back.bitsPerPixel == 8 &&
           memcmp(back.pixels, grey, sizeof grey) == 0;
    printf("read back %d x %d, colour type %d: %s\n", back.width, back.height, back.colorType,
           same ? "same pixels" : "DIFFERENT pixels");
    if (!same) ++failures;

    /* 2. RGB stored at 16 bits: file rows of 2 bytes a pixel, host rows of 3. Size the
     *    host's buffer from HeaderInfo.bitsPerPixel, never from lineBytes. */
    if (!newImage(&rgbImage, 2, 2, 24, ColorTypeRgb)) return 1;
    memcpy(rgbImage.pixels, rgb, sizeof rgb);
    memoryStreamOpen(&memory, store, sizeof store, 0);
    memset(&rgbBack, 0, sizeof rgbBack);
    same = writeImage(&module, &memory.base, &rgbImage, 16, 0, &fileRow) && !memory.writeFailed;
    memoryStreamOpen(&memory, store, sizeof store, memory.size);
    same = same && readImage(&module, &memory.base, &rgbBack, &readRow) && !memory.shortRead && rgbBack.rowBytes == 6 &&
           fileRow == 4 && readRow == 4;
    for (i = 0; same && i < sizeof rgb; ++i) same = rgbBack.pixels[i] == (rgb[i] & 0xF8);
    printf("RGB at 16 bits: file rows of %d bytes, host rows of %d bytes: %s\n", (int)readRow, (int)rgbBack.rowBytes,
           same ? "top five bits of each channel kept" : "WRONG");
    if (!same) ++failures;

    /* 3. A truncated file: the module reads on and fills the rows from whatever its
     *    buffers held; only the stream knows that bytes were missing. */
    free(back.pixels);
    memset(&back, 0, sizeof back);
    if (cutFile(work, 2) && fileStreamOpenRead(&file, work) && readImage(&module, &file.base, &back, &readRow)) {
        fileStreamClose(&file);
        printf("truncated file (2 bytes cut): %s\n",
               file.shortRead ? "reported by the stream's short-read flag" : "NOT NOTICED");
        if (!file.shortRead) ++failures;
    } else {
        fprintf(stderr, "the cut file could not be read\n");
        ++failures;
    }
    /*    A file that ends inside its image ID (the RGB file's header, saying 5 bytes
     *    of ID, and 2 bytes after it): the probe's seek past the ID stops at the end,
     *    reports where it stopped, and GetPlugStruct refuses the file. */
    store[0] = 5;
    memoryStreamOpen(&memory, store, sizeof store, 18 + 2);
    if (module.getPlugStruct(&memory.base, ZunModeRead, ZunTgaFormatId) == NULL) {
        printf("file cut inside its image ID: refused by GetPlugStruct\n");
    } else {
        printf("file cut inside its image ID: NOT REFUSED\n");
        ++failures;
    }

    /* 4. A write that fails (a full disk, here a store of 20 bytes): WriteLines still
     *    returns the row count; only the stream knows. */
    memoryStreamOpen(&memory, store, 20, 0);
    writeImage(&module, &memory.base, &image, 8, 0, &fileRow);
    printf("write to a full store: %s\n",
           memory.writeFailed ? "reported by the stream's write-failure flag" : "NOT NOTICED");
    if (!memory.writeFailed) ++failures;

    /* 5. A pipe. Writing needs no seek, so an image goes through one; the descriptor
     *    stream's loops make every write whole, and its read, asked for more than the
     *    pipe holds, gathers the pieces up to the end. Reading needs seeks, which a
     *    pipe fails: a reading instance over one is refused. */
    {
        int fds[2];
        DescriptorStream in, out;
        uint8_t piped[256];
        int32_t got = 0;
        memoryStreamOpen(&memory, store, sizeof store, 0);
        writeImage(&module, &memory.base, &image, 8, 1, &fileRow);
        same = openPipe(fds);
        if (same) {
            descriptorStreamOpen(&out, fds[1]);
            same = !out.seekable && writeImage(&module, &out.base, &image, 8, 1, &fileRow) && !out.writeFailed;
            closeDescriptor(fds[1]);
            descriptorStreamOpen(&in, fds[0]);
            got = in.base.read(&in.base, piped, sizeof piped);
            closeDescriptor(fds[0]);
            same = same && in.shortRead && (uint32_t)got == memory.size && memcmp(piped, store, memory.size) == 0;
        }
        if (same && openPipe(fds)) {
            descriptorStreamOpen(&out, fds[1]);
            out.base.write(&out.base, store, memory.size);
            closeDescriptor(fds[1]);
            descriptorStreamOpen(&in, fds[0]);
            same = module.getPlugStruct(&in.base, ZunModeRead, ZunTgaFormatId) == NULL;
            closeDescriptor(fds[0]);
        }
        printf("pipe: %d bytes written through it, %s\n", (int)got,
               same ? "the file's own; reading from a pipe refused by GetPlugStruct" : "WRONG");
        if (!same) ++failures;
    }

    remove(work);
    free(image.pixels);
    free(back.pixels);
    free(rgbImage.pixels);
    free(rgbBack.pixels);
    unloadModule(&module);
    return failures == 0 ? 0 : 1;
}
