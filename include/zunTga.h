/*
 * zunTga.h - the host interface of the zunTga TGA plug-in module (zunTga.fll).
 *
 * Valid C (C99 and later) and C++. A host includes this one header to load the
 * module, create instances and drive them through their operation table. The
 * comments here state each contract briefly; docs/host-guide.md holds the detail
 * (order of calls, stream rules, row layouts, limits, loading, threads).
 *
 * Byte layout. Every record is a plain struct with natural alignment. The byte
 * figures quoted next to the fields are those of the 32-bit host interface, and a
 * 32-bit build matches them exactly. On a 64-bit build only pointers grow:
 *   - PlugStruct slot i lies at 8 * i instead of 4 * i;
 *   - ImageDesc.options lies at 0x430 (after 4 bytes of padding) instead of
 *     0x42C, so ImageDesc is 1080 bytes there instead of 1072;
 *   - HostStream holds three 8-byte pointers instead of three 4-byte ones.
 * Every other record has the same layout on both. The static_asserts at the end of
 * this header fail the build when a layout drifts.
 *
 * Calling convention: every function here, the module's exports, its operation
 * slots, the host's stream functions and the zunPltfm services, is called with the
 * C convention, __cdecl on 32-bit x86 (arguments on the stack, right to left, the
 * caller removes them). ZUNTGA_CALL spells it out on every function type and
 * declaration, so a host compiled with another default (/Gz, /Gr, -mrtd) still
 * matches the module; the host's own stream functions must carry it too (C compilers
 * only warn about a mismatch, -Wincompatible-pointer-types: make it an error).
 */
#ifndef ZUNTGA_H
#define ZUNTGA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------------ */

/* The version of this header and of the module built with it (the CMake package
 * and pkg-config file carry the same). The module reports no version at run time. */
#define ZUNTGA_VERSION_MAJOR 1
#define ZUNTGA_VERSION_MINOR 0
#define ZUNTGA_VERSION_PATCH 0
/* One number for comparisons: 10000 * major + 100 * minor + patch. */
#define ZUNTGA_VERSION (ZUNTGA_VERSION_MAJOR * 10000 + ZUNTGA_VERSION_MINOR * 100 + ZUNTGA_VERSION_PATCH)

/* ---- Calling convention ---------------------------------------------------------- */

#if defined(_WIN32)
#  define ZUNTGA_CALL __cdecl
#elif defined(__i386__) && defined(__GNUC__)
#  define ZUNTGA_CALL __attribute__((cdecl))
#else
#  define ZUNTGA_CALL
#endif

/* ---- Export and import decoration ------------------------------------------ */

#if defined(_WIN32)
#  define ZUN_EXPORT __declspec(dllexport)
#  define ZUN_IMPORT __declspec(dllimport)
#else
#  define ZUN_EXPORT __attribute__((visibility("default")))
#  define ZUN_IMPORT
#endif

#ifdef ZUNTGA_BUILDING_MODULE
#  define ZUNTGA_API ZUN_EXPORT
#else
#  define ZUNTGA_API ZUN_IMPORT
#endif

/* A host that builds its own zunPltfm defines ZUNPLTFM_BUILDING when compiling it, so
 * that the six services below are exported; everyone else leaves it undefined. */
#ifdef ZUNPLTFM_BUILDING
#  define ZUNPLTFM_API ZUN_EXPORT
#else
#  define ZUNPLTFM_API ZUN_IMPORT
#endif

/* ---- Constants --------------------------------------------------------------- */

/* Format identifier of TGA in PlugInfo, GetPlugStruct and HeaderInfo. */
enum { ZunTgaFormatId = 7 };

/* GetPlugStruct modes: 0 reads (after the probe accepts the stream), any other value writes. */
enum { ZunModeRead = 0, ZunModeWrite = 1 };

/* Colour type codes. */
enum { ColorTypeRgb = 2, ColorTypePalette = 8, ColorTypeGray = 16 };

/* Row order codes. */
enum { OrientationTopDown = 1, OrientationBottomUp = 2 };

/* Stream seek origins. */
enum { SeekFromStart = 0, SeekFromCurrent = 1 };

/* Result of the Unsupported slot. */
enum { ZunResultUnsupported = -60 };

/* Number of entries GetWriteFormats reports. */
enum { ZunWriteFormatCount = 3 };

/* Operation slot numbers (index into the table at the start of PlugStruct). */
enum {
    SlotReadHeader = 0,
    SlotReadNoOp = 2,
    SlotGetImageInfo = 4,
    SlotGetImageInfo2 = 5,
    SlotReadLines = 6,
    SlotBeginWrite = 8,
    SlotWriteNoOp = 9,
    SlotWriteNoOp4 = 10,
    SlotWriteNoOp4b = 11,
    SlotWriteHeader = 12,
    SlotWriteLines = 14,
    SlotClose = 16,
    SlotUnsupported = 17,
    SlotGetWriteFormats = 18,
    SlotCount = 19
};

/* ---- The host's stream ------------------------------------------------------- */

typedef struct HostStream HostStream;

/* Reads count bytes at the current position, which advances by the bytes read.
 * A read must deliver every byte asked for unless the data ends: the module asks
 * once and takes fewer bytes as the end, so a stream over a pipe or a socket loops
 * until it has them all. The module never examines the result: a stream that ends
 * early must remember it (a short-read flag) for the host to check afterwards. */
typedef int32_t(ZUNTGA_CALL* HostStreamReadFn)(HostStream* stream, void* buffer, uint32_t count);
/* Stores count bytes at the current position, which advances; like a read it moves
 * every byte (looping where the store takes fewer at a time) unless the store is
 * full. The module never examines the result: the stream must remember a failed
 * write for the host. */
typedef int32_t(ZUNTGA_CALL* HostStreamWriteFn)(HostStream* stream, const void* buffer, uint32_t count);
/* Moves the position (origin SeekFromStart or SeekFromCurrent) and returns the
 * position reached. A target past the end (or before the start) stops at the end
 * (or the start) and returns where it stopped; seek(0, SeekFromCurrent) returns the
 * position without moving. Position 0 is where the TGA data begins. */
typedef int32_t(ZUNTGA_CALL* HostStreamSeekFn)(HostStream* stream, int32_t offset, int32_t origin);

/* A host embeds this as the first member of its own stream object; the module
 * touches nothing past these three pointers and never closes the stream. */
struct HostStream {
    HostStreamReadFn read;
    HostStreamWriteFn write;
    HostStreamSeekFn seek;
};

/* ---- The platform library zunPltfm -------------------------------------------- */

/* The host's memory services, which the module imports by name from zunPltfm
 * (zunPltfm.dll on Windows). The first and third arguments of the handle
 * operations are always 0. Every block is locked once right after allocation and
 * stays locked until it is unlocked and freed; the module may call these from any
 * thread its host calls it on. */
/* A new block of at least size bytes (size is never 0); 0 on failure. */
ZUNPLTFM_API uint32_t ZUNTGA_CALL zunHeapAlloc(uint32_t flags, uint32_t size, uint32_t reserved);
/* The block's memory, aligned for any scalar type; null on failure. */
ZUNPLTFM_API void* ZUNTGA_CALL zunHeapLock(uint32_t flags, uint32_t handle, uint32_t reserved);
/* Result ignored. */
ZUNPLTFM_API int32_t ZUNTGA_CALL zunHeapUnlock(uint32_t flags, uint32_t handle, uint32_t reserved);
/* Result ignored. A block whose lock failed is freed without an unlock. */
ZUNPLTFM_API int32_t ZUNTGA_CALL zunHeapFree(uint32_t flags, uint32_t handle);
/* count bytes set to 0; count may be 0. */
ZUNPLTFM_API void ZUNTGA_CALL zunMemZero(void* destination, uint32_t count);
/* count bytes copied between regions that never overlap; count may be 0. */
ZUNPLTFM_API void ZUNTGA_CALL zunMemCopy(void* destination, const void* source, uint32_t count);

/* ---- Records ------------------------------------------------------------------ */

/* The module's descriptor, 1080 bytes. GetPlugInfo copies as many bytes as the
 * host's size word states, at most 1080, overwriting the size word too. The host
 * words are the host's own; the module only reports these values. */
typedef struct PlugInfo {
    int32_t size;              /* 0x000  1080 */
    uint32_t hostWordA;        /* 0x004  1 */
    int32_t formatId;          /* 0x008  7 */
    uint32_t hostWordB;        /* 0x00C  0 */
    uint32_t hostWordC;        /* 0x010  1 */
    uint32_t hostWordD;        /* 0x014  1 */
    uint32_t hostWordE;        /* 0x018  1 */
    uint32_t hostWordF;        /* 0x01C  1 */
    uint32_t hostWordG;        /* 0x020  0 */
    uint32_t hostWordH;        /* 0x024  0 */
    uint16_t description[260]; /* 0x028  UTF-16 "Targa(*.TGA)" */
    uint16_t filter[260];      /* 0x230  UTF-16 "*.TGA" */
} PlugInfo;

/* The image's facts as the reader found them (or as the writer took them), 1088
 * bytes. ReadHeader copies as many bytes as the host's size word states, at most
 * 1088, overwriting the size word too. colorType and bitsPerPixel describe the
 * rows as ReadLines delivers them, not as the file stores them. */
typedef struct HeaderInfo {
    int32_t size;             /* 0x000  1088 */
    int32_t formatId;         /* 0x004  7 */
    int32_t hasAlpha;         /* 0x008  1: 32-bit rows whose fourth byte is alpha */
    int32_t orientation;      /* 0x00C  OrientationTopDown / OrientationBottomUp */
    int32_t reservedA;        /* 0x010  0 */
    int32_t colorType;        /* 0x014  ColorTypeRgb / ColorTypePalette / ColorTypeGray */
    int32_t bitsPerPixel;     /* 0x018  8, 24 or 32 as the host holds the rows */
    int32_t reservedB;        /* 0x01C  0 */
    int32_t hasPalette;       /* 0x020  1 for a colour-mapped image */
    int32_t paletteCount;     /* 0x024  entries in use, counted from entry 0 (at most 256) */
    uint32_t paletteReserved; /* 0x028  0 when reading */
    uint8_t palette[1024];    /* 0x02C  256 entries: blue, green, red, 0 */
    int32_t width;            /* 0x42C  0 to 65535 when reading */
    int32_t height;           /* 0x430  0 to 65535 when reading */
    uint8_t reservedTail[12]; /* 0x434  0 */
} HeaderInfo;

/* The complete description of the image being read, 1604 bytes. GetImageInfo
 * always writes all 1604 bytes, whatever the size word says. It carries neither
 * the colour type nor the bits per pixel of the rows (HeaderInfo has them). */
typedef struct ImageInfo {
    int32_t size;              /* 0x000  1604 */
    int32_t fixedA;            /* 0x004  1 */
    int32_t fixedB;            /* 0x008  1 */
    int32_t hasAlpha;          /* 0x00C */
    int32_t hasPalette;        /* 0x010  1 for 8-bit rows, grey ones included */
    int32_t paletteCount;      /* 0x014  0 for grey and RGB images */
    uint32_t paletteReserved;  /* 0x018  0 */
    uint8_t palette[1024];     /* 0x01C  the first paletteCount entries, the rest 0 */
    int32_t reservedA;         /* 0x41C  0 */
    int32_t reservedB;         /* 0x420  0 */
    int32_t width;             /* 0x424 */
    int32_t height;            /* 0x428 */
    int32_t lineBytes;         /* 0x42C  bytes of one row as stored in the file, not as delivered */
    int32_t orientation;       /* 0x430 */
    int32_t fixedC;            /* 0x434  1 */
    int32_t fixedD;            /* 0x438  255 */
    uint16_t fixedE;           /* 0x43C  0 */
    uint8_t reservedTail[518]; /* 0x43E  0 */
} ImageInfo;

/* One image form the writer takes: {2, 24}, {8, 8}, {16, 8}. */
typedef struct FormatPair {
    int32_t colorType;
    int32_t bitsPerPixel;
} FormatPair;

/* The user's choices for a file being written, 12 bytes, read by BeginWrite only. */
typedef struct SaveOptions {
    uint32_t unused0;      /* 0x00  not read */
    int32_t requestedBits; /* 0x04  16, 24 or 32 for an RGB image; ignored for 8-bit images */
    uint32_t useRle;       /* 0x08  non-zero: run-length encode */
} SaveOptions;

/* The image to be written (32-bit: 1072 bytes; 64-bit: 1080), read by BeginWrite
 * only. An 8-bit image is a palette image when hasPalette is non-zero, else grey;
 * colorType is recorded and decides nothing. An RGB image needs options. */
typedef struct ImageDesc {
    uint8_t unused0[12];        /* 0x000  not read */
    int32_t colorType;          /* 0x00C */
    int32_t bitsPerPixel;       /* 0x010  8 or 24 */
    uint32_t hasPalette;        /* 0x014 */
    int32_t paletteCount;       /* 0x018  0 to 256 */
    uint32_t paletteReserved;   /* 0x01C  not interpreted */
    uint8_t palette[1024];      /* 0x020  256 entries: blue, green, red, 0 */
    int32_t width;              /* 0x420  1 to 60000 */
    int32_t height;             /* 0x424  1 to 60000 */
    uint32_t unused1;           /* 0x428  not read */
    const SaveOptions* options; /* 0x42C (0x430 on 64-bit); may be null for an 8-bit image */
} ImageDesc;

/* How the host is to deliver rows to a writer, 32 bytes, filled by BeginWrite
 * whether it accepts the image or not. */
typedef struct WriteSetup {
    uint32_t unused0;    /* 0x00  not written */
    int32_t setupFixedA; /* 0x04  0 */
    int32_t setupFixedB; /* 0x08  0 */
    int32_t setupFixedC; /* 0x0C  0 */
    int32_t setupFixedD; /* 0x10  1 */
    int32_t orientation; /* 0x14  always OrientationBottomUp: bottom row first */
    uint32_t unused1;    /* 0x18  not written */
    int32_t lineBytes;   /* 0x1C  bytes of one uncompressed file row, not of a host row */
} WriteSetup;

/* ---- The instance and its operation table -------------------------------------- */

typedef struct PlugStruct PlugStruct;

/* Row bands, both ways: count rows; *firstRow is where the first row starts in the
 * host's memory (read once, not written back); stride is the signed distance in
 * bytes from one row's start to the next. A host row is width * bitsPerPixel / 8
 * bytes: 1, 3 or 4 bytes per pixel, blue, green, red (alpha) order. */

/* Slot 0, first on a reading instance: reads the header and colour map, fills the
 * instance's HeaderInfo and copies min(info->size, 1088) bytes of it to info (info
 * may be null). 1; 0 only when the module's row buffer cannot be obtained (info is
 * then untouched). A second call starts over from the stream's start. */
typedef int32_t(ZUNTGA_CALL* ReadHeaderFn)(PlugStruct* instance, HeaderInfo* info);
/* Slot 2: does nothing; no result. */
typedef void(ZUNTGA_CALL* ReadNoOpFn)(uint32_t a, uint32_t b, uint32_t c);
/* Slots 4 and 5, after ReadHeader, any number of times: fills all 1604 bytes of
 * info; 1. Reads nothing from the stream. */
typedef int32_t(ZUNTGA_CALL* GetImageInfoFn)(PlugStruct* instance, ImageInfo* info);
/* Slot 6, after ReadHeader, repeatedly: delivers the next count rows in file order
 * (HeaderInfo.orientation says whether that is top or bottom row first) and returns
 * count; 0 when ReadHeader has not succeeded or firstRow is null. Rows are not
 * counted against the height: rows asked for past the last one are decoded from
 * whatever the stream holds next. */
typedef int32_t(ZUNTGA_CALL* ReadLinesFn)(PlugStruct* instance, uint32_t count, uint8_t** firstRow, int32_t stride);
/* Slot 8, first on a writing instance: takes the image and options, fills setup;
 * 1 accepted, 0 refused (too large, a form the writer does not take, or a null desc
 * or setup). A refusal leaves nothing for WriteHeader: it forgets an earlier
 * accepted image. Null options keep the RLE choice of an earlier call. */
typedef int32_t(ZUNTGA_CALL* BeginWriteFn)(PlugStruct* instance, const ImageDesc* desc, WriteSetup* setup);
/* Slot 9: does nothing; 1. */
typedef int32_t(ZUNTGA_CALL* WriteNoOpFn)(uint32_t a, uint32_t b, uint32_t c);
/* Slots 10 and 11: do nothing; 1. */
typedef int32_t(ZUNTGA_CALL* WriteNoOp4Fn)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
/* Slot 12, once after an accepted BeginWrite: writes the 18-byte header and the
 * colour map at the stream's position; 1. 0, writing nothing, without an accepted
 * BeginWrite or when its row buffers cannot be obtained. Each further call writes
 * another header. */
typedef int32_t(ZUNTGA_CALL* WriteHeaderFn)(PlugStruct* instance);
/* Slot 14, after WriteHeader, repeatedly: appends count rows, bottom row of the
 * image first, and returns count; 0 when WriteHeader has not succeeded. Rows are
 * not counted against the height: every row given is appended. */
typedef int32_t(ZUNTGA_CALL* WriteLinesFn)(PlugStruct* instance, uint32_t count, uint8_t* const* firstRow,
                                           int32_t stride);
/* Slot 16, exactly once per instance: releases it and its buffers. The stream
 * stays the host's; nothing is written or flushed. A null instance is ignored. */
typedef void(ZUNTGA_CALL* CloseFn)(PlugStruct* instance);
/* Slot 17: does nothing; ZunResultUnsupported (-60). */
typedef int32_t(ZUNTGA_CALL* UnsupportedFn)(uint32_t word);
/* Slot 18, at any time (no instance argument): copies min(capacity, 3) FormatPair
 * entries to pairs; 3. */
typedef int32_t(ZUNTGA_CALL* GetWriteFormatsFn)(uint32_t capacity, FormatPair* pairs);
/* Type of the slots that are always null (1, 3, 7, 13, 15); never call them. */
typedef void(ZUNTGA_CALL* NullSlotFn)(void);

/* The start of every instance: 19 operation slots, slot i at i * sizeof(void*).
 * The module's private state follows the table; a host never touches it. */
struct PlugStruct {
    ReadHeaderFn ReadHeader;           /* slot 0 */
    NullSlotFn slot1;                  /* slot 1, null */
    ReadNoOpFn ReadNoOp;               /* slot 2 */
    NullSlotFn slot3;                  /* slot 3, null */
    GetImageInfoFn GetImageInfo;       /* slot 4 */
    GetImageInfoFn GetImageInfo2;      /* slot 5, same behaviour as slot 4 */
    ReadLinesFn ReadLines;             /* slot 6 */
    NullSlotFn slot7;                  /* slot 7, null */
    BeginWriteFn BeginWrite;           /* slot 8 */
    WriteNoOpFn WriteNoOp;             /* slot 9 */
    WriteNoOp4Fn WriteNoOp4;           /* slot 10 */
    WriteNoOp4Fn WriteNoOp4b;          /* slot 11, same operation as slot 10 */
    WriteHeaderFn WriteHeader;         /* slot 12 */
    NullSlotFn slot13;                 /* slot 13, null */
    WriteLinesFn WriteLines;           /* slot 14 */
    NullSlotFn slot15;                 /* slot 15, null */
    CloseFn Close;                     /* slot 16 */
    UnsupportedFn Unsupported;         /* slot 17 */
    GetWriteFormatsFn GetWriteFormats; /* slot 18 */
};

/* ---- The module's exports ------------------------------------------------------- */

/* Export 1. Copies min(info->size, 1080) bytes of the descriptor into info (none
 * for a size of 0 or less); returns 1. Any time, any thread. */
typedef int32_t(ZUNTGA_CALL* GetPlugInfoFn)(PlugInfo* info);
/* Export 2. Creates an instance on stream: mode 0 (ZunModeRead) probes the stream
 * and gives null unless it holds a TGA the reader takes; any other mode gives a
 * writing instance without touching the stream. formatId must be 0 or 7, else null.
 * Null also for a null stream (in either mode) and when the instance's memory cannot
 * be obtained. */
typedef PlugStruct*(ZUNTGA_CALL* GetPlugStructFn)(HostStream* stream, int32_t mode, int32_t formatId);

ZUNTGA_API int32_t ZUNTGA_CALL GetPlugInfo(PlugInfo* info);
ZUNTGA_API PlugStruct* ZUNTGA_CALL GetPlugStruct(HostStream* stream, int32_t mode, int32_t formatId);

/* ---- Layout checks ---------------------------------------------------------------- */

#ifdef __cplusplus
#  define ZUN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define ZUN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

ZUN_STATIC_ASSERT(offsetof(HostStream, read) == 0, "HostStream.read");
ZUN_STATIC_ASSERT(offsetof(HostStream, write) == sizeof(void*), "HostStream.write");
ZUN_STATIC_ASSERT(offsetof(HostStream, seek) == 2 * sizeof(void*), "HostStream.seek");

ZUN_STATIC_ASSERT(offsetof(PlugInfo, size) == 0x000, "PlugInfo.size");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordA) == 0x004, "PlugInfo.hostWordA");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, formatId) == 0x008, "PlugInfo.formatId");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordB) == 0x00C, "PlugInfo.hostWordB");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordC) == 0x010, "PlugInfo.hostWordC");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordD) == 0x014, "PlugInfo.hostWordD");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordE) == 0x018, "PlugInfo.hostWordE");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordF) == 0x01C, "PlugInfo.hostWordF");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordG) == 0x020, "PlugInfo.hostWordG");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, hostWordH) == 0x024, "PlugInfo.hostWordH");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, description) == 0x028, "PlugInfo.description");
ZUN_STATIC_ASSERT(offsetof(PlugInfo, filter) == 0x230, "PlugInfo.filter");
ZUN_STATIC_ASSERT(sizeof(PlugInfo) == 1080, "PlugInfo size");

ZUN_STATIC_ASSERT(offsetof(HeaderInfo, size) == 0x000, "HeaderInfo.size");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, formatId) == 0x004, "HeaderInfo.formatId");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, hasAlpha) == 0x008, "HeaderInfo.hasAlpha");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, orientation) == 0x00C, "HeaderInfo.orientation");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, reservedA) == 0x010, "HeaderInfo.reservedA");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, colorType) == 0x014, "HeaderInfo.colorType");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, bitsPerPixel) == 0x018, "HeaderInfo.bitsPerPixel");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, reservedB) == 0x01C, "HeaderInfo.reservedB");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, hasPalette) == 0x020, "HeaderInfo.hasPalette");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, paletteCount) == 0x024, "HeaderInfo.paletteCount");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, paletteReserved) == 0x028, "HeaderInfo.paletteReserved");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, palette) == 0x02C, "HeaderInfo.palette");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, width) == 0x42C, "HeaderInfo.width");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, height) == 0x430, "HeaderInfo.height");
ZUN_STATIC_ASSERT(offsetof(HeaderInfo, reservedTail) == 0x434, "HeaderInfo.reservedTail");
ZUN_STATIC_ASSERT(sizeof(HeaderInfo) == 1088, "HeaderInfo size");

ZUN_STATIC_ASSERT(offsetof(ImageInfo, size) == 0x000, "ImageInfo.size");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, fixedA) == 0x004, "ImageInfo.fixedA");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, fixedB) == 0x008, "ImageInfo.fixedB");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, hasAlpha) == 0x00C, "ImageInfo.hasAlpha");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, hasPalette) == 0x010, "ImageInfo.hasPalette");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, paletteCount) == 0x014, "ImageInfo.paletteCount");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, paletteReserved) == 0x018, "ImageInfo.paletteReserved");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, palette) == 0x01C, "ImageInfo.palette");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, reservedA) == 0x41C, "ImageInfo.reservedA");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, reservedB) == 0x420, "ImageInfo.reservedB");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, width) == 0x424, "ImageInfo.width");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, height) == 0x428, "ImageInfo.height");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, lineBytes) == 0x42C, "ImageInfo.lineBytes");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, orientation) == 0x430, "ImageInfo.orientation");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, fixedC) == 0x434, "ImageInfo.fixedC");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, fixedD) == 0x438, "ImageInfo.fixedD");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, fixedE) == 0x43C, "ImageInfo.fixedE");
ZUN_STATIC_ASSERT(offsetof(ImageInfo, reservedTail) == 0x43E, "ImageInfo.reservedTail");
ZUN_STATIC_ASSERT(sizeof(ImageInfo) == 1604, "ImageInfo size");

ZUN_STATIC_ASSERT(offsetof(FormatPair, colorType) == 0, "FormatPair.colorType");
ZUN_STATIC_ASSERT(offsetof(FormatPair, bitsPerPixel) == 4, "FormatPair.bitsPerPixel");
ZUN_STATIC_ASSERT(sizeof(FormatPair) == 8, "FormatPair size");

ZUN_STATIC_ASSERT(offsetof(SaveOptions, requestedBits) == 0x04, "SaveOptions.requestedBits");
ZUN_STATIC_ASSERT(offsetof(SaveOptions, useRle) == 0x08, "SaveOptions.useRle");
ZUN_STATIC_ASSERT(sizeof(SaveOptions) == 12, "SaveOptions size");

ZUN_STATIC_ASSERT(offsetof(ImageDesc, colorType) == 0x00C, "ImageDesc.colorType");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, bitsPerPixel) == 0x010, "ImageDesc.bitsPerPixel");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, hasPalette) == 0x014, "ImageDesc.hasPalette");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, paletteCount) == 0x018, "ImageDesc.paletteCount");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, paletteReserved) == 0x01C, "ImageDesc.paletteReserved");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, palette) == 0x020, "ImageDesc.palette");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, width) == 0x420, "ImageDesc.width");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, height) == 0x424, "ImageDesc.height");
ZUN_STATIC_ASSERT(offsetof(ImageDesc, options) == (sizeof(void*) == 4 ? 0x42C : 0x430), "ImageDesc.options");
ZUN_STATIC_ASSERT(sizeof(ImageDesc) == (sizeof(void*) == 4 ? 1072 : 1080), "ImageDesc size");

ZUN_STATIC_ASSERT(offsetof(WriteSetup, setupFixedA) == 0x04, "WriteSetup.setupFixedA");
ZUN_STATIC_ASSERT(offsetof(WriteSetup, setupFixedB) == 0x08, "WriteSetup.setupFixedB");
ZUN_STATIC_ASSERT(offsetof(WriteSetup, setupFixedC) == 0x0C, "WriteSetup.setupFixedC");
ZUN_STATIC_ASSERT(offsetof(WriteSetup, setupFixedD) == 0x10, "WriteSetup.setupFixedD");
ZUN_STATIC_ASSERT(offsetof(WriteSetup, orientation) == 0x14, "WriteSetup.orientation");
ZUN_STATIC_ASSERT(offsetof(WriteSetup, lineBytes) == 0x1C, "WriteSetup.lineBytes");
ZUN_STATIC_ASSERT(sizeof(WriteSetup) == 32, "WriteSetup size");

#define ZUN_SLOT_AT(member, slot) \
  ZUN_STATIC_ASSERT(offsetof(PlugStruct, member) == (slot) * sizeof(void*), "PlugStruct slot " #slot)
ZUN_SLOT_AT(ReadHeader, 0);
ZUN_SLOT_AT(slot1, 1);
ZUN_SLOT_AT(ReadNoOp, 2);
ZUN_SLOT_AT(slot3, 3);
ZUN_SLOT_AT(GetImageInfo, 4);
ZUN_SLOT_AT(GetImageInfo2, 5);
ZUN_SLOT_AT(ReadLines, 6);
ZUN_SLOT_AT(slot7, 7);
ZUN_SLOT_AT(BeginWrite, 8);
ZUN_SLOT_AT(WriteNoOp, 9);
ZUN_SLOT_AT(WriteNoOp4, 10);
ZUN_SLOT_AT(WriteNoOp4b, 11);
ZUN_SLOT_AT(WriteHeader, 12);
ZUN_SLOT_AT(slot13, 13);
ZUN_SLOT_AT(WriteLines, 14);
ZUN_SLOT_AT(slot15, 15);
ZUN_SLOT_AT(Close, 16);
ZUN_SLOT_AT(Unsupported, 17);
ZUN_SLOT_AT(GetWriteFormats, 18);
ZUN_STATIC_ASSERT(sizeof(PlugStruct) == SlotCount * sizeof(void*), "PlugStruct table size");
#undef ZUN_SLOT_AT

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZUNTGA_H */
