// TGA through the module, exactly as a host drives it: GetPlugStruct, then the reading
// slots (ReadHeader, GetImageInfo, ReadLines) or the writing slots (BeginWrite,
// WriteHeader, WriteLines), then Close. The tool reads the file itself (tga_layout.h) only
// for what the module does not report (RLE, stored depth, image ID, right-to-left rows,
// the TGA 2.0 footer and extension area) and for its own size checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zunhost/plugin_loader.h"
#include "zunhost/raster_image.h"
#include "zunhost/errors.h"
#include "zunhost/host_image.h"
#include "zunhost/tga_layout.h"

namespace zunhost {

// A stream the module reads, with what the tool knows about it.
struct TgaSource {
    HostStream* stream = nullptr;
    uint64_t size = 0;                // bytes in the stream
    std::function<bool()> shortRead;  // true once a read came up short
    ByteReader reader;                // the tool's own reads; through the stream when unset
    const uint8_t* bytes = nullptr;   // the stream's `size` bytes, when it serves them from memory
};

// The least RLE file for which decodeTga uses more than one instance: below it, starting
// threads and instances costs more than they save (a fixed 0.07 ms or so on the machine of
// docs/performance.md). An uncompressed file, whose rows are mostly copied, is decoded in
// bands from kUncompressedBandedFactor times that size.
constexpr uint64_t kBandedFromBytes = uint64_t{1} << 20;
constexpr uint64_t kUncompressedBandedFactor = 8;

// What `info` prints: the module's report and the two facts the tool reads from the header.
struct TgaFacts {
    uint32_t width = 0, height = 0;
    int32_t colorType = 0;     // ColorTypeRgb / ColorTypePalette / ColorTypeGray
    int32_t bitsPerPixel = 0;  // as delivered
    uint32_t storedBits = 0;   // the header's pixel depth
    bool alpha = false;
    int32_t orientation = 0;  // OrientationTopDown / OrientationBottomUp
    int32_t paletteEntries = 0;
    bool rle = false;
    int32_t lineBytes = 0;
    TgaLayout layout;  // what the tool reads from the file itself
};

struct DecodeOptions {
    bool partial = false;    // write what was read of a truncated file
    uint64_t maxMemory = 0;  // the tool's largest peak for one file, in bytes
    bool rowByRow = false;   // read one row at a time, to count the rows a truncated file holds
    // False: the rows pass through one band that is used again for each (check); the result
    // has the facts, no pixels. With partial, a file that cannot hold its declared image gets
    // memory as its rows arrive, and the rest of the image (zero) once they end.
    bool holdImage = true;
    ProgressFn progress;     // rows read of the height
    uint64_t heldBytes = 0;  // memory the caller already holds for this file (its input)
    // Memory the caller will need besides the decoded image (a converted copy), by the facts;
    // counted into the peak checked against maxMemory before anything is obtained.
    std::function<uint64_t(const TgaFacts&)> alsoNeeds;
    // The module's own values and reading: 5-bit channels as c x 8, and files the module reads
    // as something else written as it reads them (with a warning) instead of refused.
    bool moduleValues = false;
    // Module instances that may decode one file side by side, each a band of its rows on a
    // thread of its own; used for a whole image from a source held in memory (source.bytes)
    // of at least bandedFrom bytes (kUncompressedBandedFactor times that uncompressed). 1: one
    // instance reads every row.
    unsigned threads = 1;
    uint64_t bandedFrom = kBandedFromBytes;
    // Bands for each thread: more than one, so that a thread on a core that is also busy with
    // other work takes fewer of them and the others more.
    unsigned bandsPerThread = 4;
};

struct DecodedTga {
    TgaFacts facts;
    zunhost::RasterImage image;  // top row first, RGB order, 8-bit
    bool truncated = false;
    Warnings warnings;
    uint32_t rowsHeld = 0;          // whole rows the file held (exact with rowByRow)
    uint64_t dataEnd = 0;           // where the module's reading stopped
    bool indicesBeyondMap = false;  // palette pixels past the colour map's entries
    uint32_t highestIndex = 0;
    bool indicesBelowMap = false;  // palette pixels below the colour map's first entry
    uint32_t lowestIndex = 0;
    bool alphaAllZero = false;  // a 32-bit image whose alpha is 0 throughout
    uint32_t bands = 1;         // module instances that decoded the rows side by side
};

// The peak of memory for one file: what the caller holds, the decoded image and any copy.
std::string memoryNeedMessage(uint32_t width, uint32_t height, uint64_t held, uint64_t image, uint64_t copy,
                              uint64_t limit);

const char* colorTypeName(int32_t colorType);
const char* orientationName(int32_t orientation);

// The module's report on the TGA in `source`, without reading pixels. Throws Error.
TgaFacts inspectTga(const zunhost::PluginModule& module, const TgaSource& source);
// Decodes the whole image. Throws Error (Input for what the file holds: Truncated, Damaged ...;
// Memory past the limit).
DecodedTga decodeTga(const zunhost::PluginModule& module, const TgaSource& source, const DecodeOptions& options);

// Why a file of `size` bytes with `layout` is no TGA file the module reads ("image type 5",
// "pixel depth 7", "10 bytes, shorter than a TGA header"); empty when it may be one.
std::string notTgaReason(const TgaLayout& layout, uint64_t size);

// The same over a file on disk.
DecodedTga decodeTgaFile(const zunhost::PluginModule& module, const std::string& path, const DecodeOptions& options);

// The most a TGA file written here holds: 1 to 60000 pixels each way, and file row bytes x
// height at most 0xFFFF0000 (the module's limit). `fileBits` is the file's bits per pixel.
constexpr uint64_t kMaxWritePixelBytes = 0xFFFF0000u;
// Throws Error TooLarge, saying which limit the image passes, for an image the module would
// refuse for its size.
void checkWriteSize(uint32_t width, uint32_t height, int32_t fileBits);

// Writes `image` as TGA to `stream` through the module. Throws Error: of the input when the
// module refuses the image, of the output when it cannot write.
void encodeTga(const zunhost::PluginModule& module, HostStream* stream, const HostImage& image,
               const EncodeOptions& options);
// The same to an open file, which stays open (flushed).
void encodeTgaTo(const zunhost::PluginModule& module, std::FILE* out, const HostImage& image,
                 const EncodeOptions& options);
}  // namespace zunhost
