/*
 * A minimal host of zunTga.fll: it loads the module, writes a small grey image as an RLE
 * TGA into a memory stream, reads it back through a reading instance, and checks the pixels.
 * Usage: host_example [PATH-OF-zunTga.fll]
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zunTga.h>

/* A host stream over a growable memory buffer: HostStream comes first. */
typedef struct MemoryStream {
    HostStream base;
    unsigned char* data;
    uint32_t size, capacity, position;
} MemoryStream;

static int32_t memRead(HostStream* s, void* buffer, uint32_t count) {
    MemoryStream* m = (MemoryStream*)s;
    uint32_t left = m->size - m->position;
    uint32_t n = count < left ? count : left;
    memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return (int32_t)n;
}

static int32_t memWrite(HostStream* s, const void* buffer, uint32_t count) {
    MemoryStream* m = (MemoryStream*)s;
    if (m->position + count > m->capacity) {
        m->capacity = (m->position + count) * 2;
        m->data = realloc(m->data, m->capacity);
    }
    memcpy(m->data + m->position, buffer, count);
    m->position += count;
    if (m->position > m->size) m->size = m->position;
    return (int32_t)count;
}

static int32_t memSeek(HostStream* s, int32_t offset, int32_t origin) {
    MemoryStream* m = (MemoryStream*)s;
    int64_t target = (origin == SeekFromCurrent ? (int64_t)m->position : 0) + offset;
    if (target < 0) target = 0;
    if (target > m->size) target = m->size; /* a seek past the end reports where it stopped */
    m->position = (uint32_t)target;
    return (int32_t)m->position;
}

enum { Width = 4, Height = 3 };

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : ZUNTGA_MODULE;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    GetPlugInfoFn getPlugInfo;
    GetPlugStructFn getPlugStruct;
    *(void**)&getPlugInfo = dlsym(lib, "GetPlugInfo");
    *(void**)&getPlugStruct = dlsym(lib, "GetPlugStruct");
    if (getPlugInfo == NULL || getPlugStruct == NULL) {
        fprintf(stderr, "%s is not a zunTga module\n", path);
        return 1;
    }

    PlugInfo info;
    info.size = sizeof info;
    getPlugInfo(&info);
    printf("module %s: format %d\n", path, info.formatId);

    /* The image as the host holds it: top row first, one byte per grey pixel. */
    uint8_t image[Height][Width] = {{0, 0, 0, 255}, {10, 20, 30, 40}, {7, 7, 7, 7}};

    /* Write: BeginWrite, WriteHeader, then the rows in the order WriteSetup asks for. */
    MemoryStream file = {{memRead, memWrite, memSeek}, NULL, 0, 0, 0};
    PlugStruct* writer = getPlugStruct(&file.base, ZunModeWrite, ZunTgaFormatId);
    SaveOptions options = {0, 8, 1}; /* RLE */
    ImageDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.colorType = ColorTypeGray;
    desc.bitsPerPixel = 8;
    desc.width = Width;
    desc.height = Height;
    desc.options = &options;
    WriteSetup setup;
    if (writer == NULL || !writer->BeginWrite(writer, &desc, &setup) || !writer->WriteHeader(writer)) {
        fprintf(stderr, "the module refused to write\n");
        return 1;
    }
    int bottomFirst = setup.orientation == OrientationBottomUp;
    uint8_t* first = bottomFirst ? image[Height - 1] : image[0];
    writer->WriteLines(writer, Height, &first, bottomFirst ? -Width : Width);
    writer->Close(writer);
    printf("wrote a %d x %d grey RLE TGA of %u bytes\n", Width, Height, (unsigned)file.size);

    /* Read: the probe runs inside GetPlugStruct; then ReadHeader and ReadLines. */
    PlugStruct* reader = getPlugStruct(&file.base, ZunModeRead, ZunTgaFormatId);
    HeaderInfo header;
    header.size = sizeof header;
    if (reader == NULL || !reader->ReadHeader(reader, &header)) {
        fprintf(stderr, "the module does not read its own file\n");
        return 1;
    }
    uint8_t back[Height][Width];
    bottomFirst = header.orientation == OrientationBottomUp;
    first = bottomFirst ? back[Height - 1] : back[0];
    reader->ReadLines(reader, Height, &first, bottomFirst ? -Width : Width);
    reader->Close(reader);

    int same = memcmp(image, back, sizeof image) == 0;
    printf("read back %d x %d, colour type %d: %s\n", header.width, header.height, header.colorType,
           same ? "same pixels" : "DIFFERENT pixels");
    free(file.data);
    dlclose(lib);
    return same ? 0 : 1;
}
