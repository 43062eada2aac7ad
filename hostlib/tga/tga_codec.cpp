#include "zunhost/tga_codec.h"

#include "zunhost/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "zunhost/banded_decode.h"
#include "zunhost/file_stream.h"
#include "zunhost/large_pages.h"
#include "zunhost/pixel_conversions.h"
#include "zunhost/memory_limits.h"
#include "zunhost/image_ops.h"
#include "zunhost/errors.h"
#include "zunhost/module_reading.h"
#include "zunhost/rle_packets.h"
#include "zunhost/stored_pixels.h"

namespace zunhost {

using zunhost::PaletteColor;
using zunhost::PixelLayout;
using zunhost::RasterImage;

namespace {

using zuntga::kTgaHeaderBytes;
// The writer's limit on each dimension (it refuses larger images).
using zuntga::kMaxWriteDimension;
// Rows are read in bands of about this many bytes.
constexpr size_t kBandBytes = size_t{1} << 20;

bool isRle(const zuntga::TgaHeader& h) { return zuntga::isRleImageType(h.imageType); }

// The tool's own reads of the file: the caller's reader, or seeks and reads through the
// stream (the module seeks to the start itself when it begins).
ByteReader readerOf(const TgaSource& source) {
    if (source.reader) return source.reader;
    HostStream* stream = source.stream;
    const uint64_t size = source.size;
    return [stream, size](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
        if (offset >= size || offset > static_cast<uint64_t>(INT32_MAX)) return 0;
        if (stream->seek(stream, static_cast<int32_t>(offset), SeekFromStart) != static_cast<int32_t>(offset)) return 0;
        size_t done = 0;
        while (done < count) {
            const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(count - done, size_t{1} << 30));
            const int32_t n = stream->read(stream, buffer + done, piece);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
            if (static_cast<uint32_t>(n) < piece) break;
        }
        return done;
    };
}

// Why the module's probe refused the stream, in the user's terms.
Error refusal(const TgaSource& source, const TgaLayout& layout) {
    const std::string why = notTgaReason(layout, source.size);
    if (source.size == 0) return Error(ErrorKind::Input, ErrorCode::Empty, "empty file");
    if (source.size < kTgaHeaderBytes) return Error(ErrorKind::Input, ErrorCode::NotTga, "not a TGA file: " + why);
    if (!why.empty())
        return Error(ErrorKind::Input, ErrorCode::NotTga, "not a TGA file the module reads (" + why + ")");
    return Error(ErrorKind::Input, ErrorCode::TruncatedHeader,
                 "file ends early: it ends inside its header or image ID");
}

}  // namespace

std::string notTgaReason(const TgaLayout& layout, uint64_t size) {
    if (size < kTgaHeaderBytes) return std::to_string(size) + " bytes, shorter than a TGA header";
    const zuntga::TgaHeader& h = layout.header;
    if (!zuntga::isAcceptedImageType(h.imageType)) return "image type " + std::to_string(h.imageType);
    if (!zuntga::isAcceptedPixelDepth(h.pixelDepth)) return "pixel depth " + std::to_string(h.pixelDepth);
    if (h.colorMapFirst >= zuntga::kMaxColorMapFirst)
        return "colour map starts at entry " + std::to_string(h.colorMapFirst);
    return {};
}

namespace {

struct OpenTga {
    explicit OpenTga(const zunhost::PluginModule& m) : module(m) {}
    const zunhost::PluginModule& module;
    zunhost::PluginInstance instance;
    zuntga::TgaHeader header{};
    HeaderInfo headerInfo{};
    ImageInfo imageInfo{};
    TgaFacts facts;
};

OpenTga openTga(const zunhost::PluginModule& module, const TgaSource& source) {
    OpenTga t(module);
    if (source.size == 0) throw Error(ErrorKind::Input, ErrorCode::Empty, "empty file");
    const TgaLayout layout = readTgaLayout(readerOf(source), source.size);
    t.header = layout.header;
    t.facts.layout = layout;
    source.stream->seek(source.stream, 0, SeekFromStart);
    t.instance = module.openReader(source.stream);
    if (!t.instance) throw refusal(source, layout);
    t.headerInfo.size = sizeof(HeaderInfo);
    if (t.instance.readHeader(&t.headerInfo) == 0)
        throw Error(ErrorKind::Input, ErrorCode::ModuleFailed, "the module could not prepare to read this file");
    t.imageInfo.size = sizeof(ImageInfo);
    t.instance.imageInfo(&t.imageInfo);

    TgaFacts& f = t.facts;
    f.width = static_cast<uint32_t>(t.headerInfo.width);
    f.height = static_cast<uint32_t>(t.headerInfo.height);
    f.colorType = t.headerInfo.colorType;
    f.bitsPerPixel = t.headerInfo.bitsPerPixel;
    f.storedBits = t.header.pixelDepth;
    f.alpha = t.headerInfo.hasAlpha != 0;
    f.orientation = t.headerInfo.orientation;
    f.paletteEntries = t.headerInfo.hasPalette != 0 ? t.headerInfo.paletteCount : 0;
    f.rle = isRle(t.header);
    f.lineBytes = t.imageInfo.lineBytes;
    return t;
}

// The declared image must fit in the file: an uncompressed file holds every row, an RLE file
// at least one repeat packet per 128 pixels. Checked before the image's memory is obtained.
// The least the declared image takes in the file: an uncompressed file holds every row, an
// RLE file at least one repeat packet per 128 pixels.
uint64_t leastPixelBytes(const zuntga::TgaHeader& h) {
    const uint64_t pixels = static_cast<uint64_t>(h.width) * h.height;
    const uint32_t bits = zuntga::storedBits(h.pixelDepth);
    return isRle(h) ? (pixels + zuntga::kMaxPacketPixels - 1) / zuntga::kMaxPacketPixels * (1 + bits / 8)
                    : zuntga::rowBytes(bits, h.width) * h.height;
}

// Bytes of pixel data the file holds after its header, image ID and colour map.
uint64_t pixelBytesHeld(const TgaLayout& l, uint64_t fileSize) {
    return fileSize > l.pixelDataStart ? fileSize - l.pixelDataStart : 0;
}

// The declared image must fit in the file. Checked before the image's memory is obtained.
void checkDeclaredSize(const TgaLayout& l, uint64_t fileSize, bool partial) {
    const zuntga::TgaHeader& h = l.header;
    const uint64_t need = leastPixelBytes(h);
    if (fileSize < l.pixelDataStart && !partial)
        throw Error(ErrorKind::Input, ErrorCode::Truncated, "file ends early: it ends inside its colour map");
    const uint64_t available = pixelBytesHeld(l, fileSize);
    if (available < need && !partial)
        throw Error(ErrorKind::Input, ErrorCode::Truncated,
                    "file ends early: it declares " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                        " pixels, which take " + (isRle(h) ? "at least " : "") + std::to_string(need) +
                        " bytes, but holds only " + std::to_string(available) + " bytes of pixel data");
}

TgaSource fileSource(zunhost::FileStream& file, const std::string& path) {
    const zunhost::ExistingFile st = zunhost::examine(path);
    if (!st.exists) throw lastSystemError(ErrorKind::Input, path);
    if (st.isDirectory) throw Error(ErrorKind::Input, ErrorCode::IsDirectory, "is a directory", path, EISDIR);
    if (!st.isRegular) throw Error(ErrorKind::Input, ErrorCode::NotRegularFile, "not a regular file", path);
    if (!file.open(path, zunhost::FileStream::Mode::Read))
        throw Error(ErrorKind::Input, errorCodeOfSystem(file.errorNumber()), file.error(), path, file.errorNumber());
    TgaSource source;
    source.stream = file.host();
    source.size = file.size();
    source.shortRead = [&file] { return file.shortRead(); };
    return source;
}

}  // namespace

const char* colorTypeName(int32_t colorType) {
    switch (colorType) {
        case ColorTypeRgb: return "RGB";
        case ColorTypePalette: return "palette";
        case ColorTypeGray: return "grey";
        default: return "unknown";
    }
}

const char* orientationName(int32_t orientation) {
    return orientation == OrientationTopDown    ? "top-down"
           : orientation == OrientationBottomUp ? "bottom-up"
                                                : "unknown";
}

TgaFacts inspectTga(const zunhost::PluginModule& module, const TgaSource& source) {
    return openTga(module, source).facts;
}

std::string memoryNeedMessage(uint32_t width, uint32_t height, uint64_t held, uint64_t image, uint64_t copy,
                              uint64_t limit) {
    std::string parts;
    if (held != 0 || copy != 0) {
        parts = " (";
        if (held != 0) parts += std::to_string(held) + " for the input in memory, ";
        parts += std::to_string(image) + " for the decoded image";
        if (copy != 0) parts += ", " + std::to_string(copy) + " for its converted copy";
        parts += ")";
    }
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
           std::to_string(held + image + copy) + " bytes" + parts + ", more than the limit of " +
           std::to_string(limit) + " bytes";
}

namespace {

// What is learnt from the rows as they arrive (the same whether the image is held or not), from
// the pixels the file holds whole.
struct RowFacts {
    uint32_t highestIndex = 0;   // of palette pixels; rows past a file's end hold index 0
    uint32_t lowestIndex = 255;  // of the palette pixels delivered
    bool anyIndex = false;       // any palette pixel looked at
    bool anyAlpha = false;       // a 32-bit pixel whose alpha is not 0
};

// Puts `n` rows as the module delivered them (`stride` bytes apart from `first`; the first of
// them the file's stored row `firstRow`) into the tool's form, and notes what they hold: every
// pixel at or past the `held`-th of the file's order (the first the file does not hold whole)
// is zero, whatever the module made of it; rows stored right to left are mirrored, as other
// readers show them; host pixel order blue, green, red (alpha) becomes red, green, blue (alpha).
void finishRows(uint8_t* first, std::ptrdiff_t stride, uint32_t n, uint32_t firstRow, uint64_t held, const TgaFacts& f,
                PixelLayout layout, RowFacts* facts) {
    const size_t bytesPerPixel = static_cast<size_t>(f.bitsPerPixel / 8);
    const size_t rowBytes = static_cast<size_t>(f.width) * bytesPerPixel;
    for (uint32_t y = 0; y < n; ++y) {
        uint8_t* row = first + static_cast<std::ptrdiff_t>(y) * stride;
        const uint64_t rowStart = (uint64_t{firstRow} + y) * f.width;
        const size_t wholeBytes =
            held <= rowStart ? 0 : static_cast<size_t>(std::min<uint64_t>(f.width, held - rowStart)) * bytesPerPixel;
        if (wholeBytes < rowBytes) std::memset(row + wholeBytes, 0, rowBytes - wholeBytes);
        if (layout == PixelLayout::Palette && wholeBytes != 0) {
            // In bytes, so that the compiler's vector loop takes 16 indices a step (x86-64:
            // pmaxub, pminub); widened to 32 bits it took four, with subtracts, a compare and a
            // blend for each maximum and minimum (SSE2 has no unsigned 32-bit maximum).
            uint8_t highest = 0, lowest = 255;
            for (size_t i = 0; i < wholeBytes; ++i) {
                highest = std::max(highest, row[i]);
                lowest = std::min(lowest, row[i]);
            }
            facts->highestIndex = std::max<uint32_t>(facts->highestIndex, highest);
            facts->lowestIndex = std::min<uint32_t>(facts->lowestIndex, lowest);
            facts->anyIndex = true;
        }
        if (layout == PixelLayout::Rgba && !facts->anyAlpha) {
            for (size_t i = 3; i < wholeBytes && !facts->anyAlpha; i += 4) facts->anyAlpha = row[i] != 0;
        }
        if (f.layout.rightToLeft()) zunhost::mirrorRow(row, f.width, bytesPerPixel);
        if (layout == PixelLayout::Rgb || layout == PixelLayout::Rgba)
            for (size_t i = 0; i < rowBytes; i += bytesPerPixel) std::swap(row[i], row[i + 2]);
    }
}

// The pixels, in the file's order, that a file whose reading came up short holds whole: the
// packets walked for RLE, else the bytes after the colour map. At most `pixels`.
uint64_t pixelsHeldWhole(const TgaLayout& l, const TgaSource& source, uint64_t pixels) {
    const uint32_t s = zuntga::storedBits(l.header.pixelDepth) / 8;
    if (isRle(l.header)) return walkRlePackets(readerOf(source), l.pixelDataStart, source.size, pixels, s).pixelsHeld;
    return std::min(pixels, pixelBytesHeld(l, source.size) / s);
}

// Grows `pixels` to hold `bytes`, doubling its capacity up to `most` so that rows that arrive
// one band at a time cost no more than twice what they take.
void growTo(std::vector<uint8_t>* pixels, size_t bytes, size_t most) {
    if (bytes > pixels->capacity()) {
        const size_t doubled = pixels->capacity() > most / 2 ? most : pixels->capacity() * 2;
        pixels->reserve(std::min(most, std::max(bytes, doubled)));
    }
    pixels->resize(bytes);
}

// Where the module's reading of the pixel data begins, in a file that may be decoded in bands
// side by side (banded_decode.h); 0 where one instance must read it: a file that ends before
// its image does, or one that is too small.
uint64_t bandedDataStart(const OpenTga& t, const TgaSource& source, const DecodeOptions& options) {
    const TgaFacts& f = t.facts;
    const uint64_t least = f.rle ? options.bandedFrom : options.bandedFrom * kUncompressedBandedFactor;
    if (options.threads <= 1 || source.bytes == nullptr || source.size < least || f.height < 2) return 0;
    if (source.shortRead && source.shortRead()) return 0;
    // Where its ReadHeader left the stream.
    const int32_t dataStart = source.stream->seek(source.stream, 0, SeekFromCurrent);
    if (dataStart < 0 || static_cast<uint64_t>(dataStart) < kTgaHeaderBytes + t.header.idLength) return 0;
    return static_cast<uint64_t>(dataStart);
}

// The bands of such a file, planned on up to `threads` threads. False where its data ends
// before its image does.
bool planInBands(const OpenTga& t, const TgaSource& source, const DecodeOptions& options, uint64_t dataStart,
                 unsigned threads, BandPlan* plan) {
    // Nothing may leave the thread that plans: a plan that runs out of memory is no plan.
    try {
        const uint32_t bands = options.threads * std::max(1u, options.bandsPerThread);
        return planBands(source.bytes, source.size, t.header, dataStart, bands, threads, plan);
    } catch (const std::exception&) {
        return false;
    }
}

// Obtains the image (sizeBuffer) while the bands of an RLE file are planned: the packet scan
// runs on the other threads, so that neither waits for the other. The plan is made here on
// every thread where the system gives no further thread, and for uncompressed files, whose
// plan takes no scan.
bool obtainImageAndPlan(const OpenTga& t, const TgaSource& source, const DecodeOptions& options, uint64_t dataStart,
                        std::vector<uint8_t>* pixels, size_t bytes, BandPlan* plan) {
    if (!t.facts.rle) {
        zunhost::sizeBuffer(pixels, bytes);
        return planInBands(t, source, options, dataStart, options.threads, plan);
    }
    bool planned = false;
    std::thread planner;
    try {
        planner = std::thread([&] { planned = planInBands(t, source, options, dataStart, options.threads - 1, plan); });
    } catch (const std::system_error&) {
        zunhost::sizeBuffer(pixels, bytes);
        return planInBands(t, source, options, dataStart, options.threads, plan);
    }
    try {
        zunhost::sizeBuffer(pixels, bytes);
    } catch (...) {
        planner.join();
        throw;
    }
    planner.join();
    return planned;
}

// Decodes the whole image in the bands of `plan`, with the rows' facts gathered band by band.
// False where a band could not be read as planned; the image then holds no certain rows.
bool decodeInBands(const OpenTga& t, const TgaSource& source, const DecodeOptions& options, uint64_t dataStart,
                   const BandPlan& plan, RasterImage* image, size_t rowBytes, RowFacts* rowFacts,
                   StoredAlpha* storedAlpha) {
    const TgaFacts& f = t.facts;
    std::vector<RowFacts> facts(plan.bands.size());
    BandTarget target;
    target.image = image->pixels.data();
    target.rowBytes = rowBytes;
    target.height = f.height;
    target.bottomUp = f.orientation != OrientationTopDown;
    const PixelLayout layout = image->layout;
    // The alpha the module drops, looked for in each band's own bytes on the band's thread.
    std::vector<StoredAlpha> alphas(pixelAlphaDropped(f.layout, f) ? plan.bands.size() : 0);
    const bool ok = decodeBands(
        t.module, source.bytes, t.header, dataStart, plan, options.threads, target,
        [&](size_t band, uint8_t* first, std::ptrdiff_t stride, uint32_t rows) {
            // A file decoded in bands holds every pixel whole.
            finishRows(first, stride, rows, 0, UINT64_MAX, f, layout, &facts[band]);
        },
        [&](size_t band) {
            if (!alphas.empty()) addBandAlpha(source.bytes, t.header, plan.bands[band], &alphas[band]);
        });
    if (!ok) return false;
    for (const StoredAlpha& a : alphas) storedAlpha->add(a);
    for (const RowFacts& b : facts) {
        rowFacts->highestIndex = std::max(rowFacts->highestIndex, b.highestIndex);
        rowFacts->lowestIndex = std::min(rowFacts->lowestIndex, b.lowestIndex);
        rowFacts->anyAlpha = rowFacts->anyAlpha || b.anyAlpha;
        rowFacts->anyIndex = rowFacts->anyIndex || b.anyIndex;
    }
    return true;
}

DecodedTga decodeOpened(OpenTga& t, const TgaSource& source, const DecodeOptions& options) {
    DecodedTga out;
    out.facts = t.facts;
    const TgaFacts& f = t.facts;
    if (f.width == 0 || f.height == 0)
        throw Error(ErrorKind::Input, ErrorCode::Damaged,
                    "image has no pixels (" + std::to_string(f.width) + " x " + std::to_string(f.height) + ")");
    if (f.bitsPerPixel != 8 && f.bitsPerPixel != 24 && f.bitsPerPixel != 32)
        throw Error(ErrorKind::Input, ErrorCode::ModuleFailed,
                    "the module reports " + std::to_string(f.bitsPerPixel) + " bits per pixel");
    checkDeclaredSize(f.layout, source.size, options.partial);

    // Every size in 64 bits: a row is at most 65535 x 4 bytes, the image at most 2^34 bytes.
    const uint64_t bytesPerPixel = static_cast<uint64_t>(f.bitsPerPixel / 8);
    const uint64_t rowBytes64 = uint64_t{f.width} * bytesPerPixel;
    const uint64_t imageBytes = rowBytes64 * f.height;
    const bool hold = options.holdImage;
    const uint32_t bandRows =
        options.rowByRow
            ? 1u
            : static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(kBandBytes / rowBytes64, f.height)));
    // Without the image, one band of rows is all this file takes.
    const uint64_t pixelBytes = hold ? imageBytes : rowBytes64 * bandRows;
    // The whole peak for this file is checked before any of it is obtained.
    const uint64_t copyBytes = hold && options.alsoNeeds ? options.alsoNeeds(f) : 0;
    const uint64_t need = options.heldBytes + pixelBytes + copyBytes;
    if (need > options.maxMemory && !hold)
        throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                    "reading the rows of an image of " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                        " pixels one band at a time needs " + std::to_string(need) + " bytes, more than the limit of " +
                        std::to_string(options.maxMemory) + " bytes");
    if (need > options.maxMemory)
        throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                    memoryNeedMessage(f.width, f.height, options.heldBytes, pixelBytes, copyBytes, options.maxMemory));
    if (need > kAddressableBytes)
        throw Error(ErrorKind::Memory, ErrorCode::TooLarge,
                    "image of " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels needs " +
                        std::to_string(need) + " bytes, more than this 32-bit build can address at once");
    // From here on every size fits a size_t.
    const size_t rowBytes = static_cast<size_t>(rowBytes64);
    const size_t fullBytes = static_cast<size_t>(imageBytes);

    RasterImage& image = out.image;
    image.width = f.width;
    image.height = f.height;
    image.bitDepth = 8;
    image.layout = f.colorType == ColorTypePalette ? PixelLayout::Palette
                   : f.colorType == ColorTypeGray  ? PixelLayout::Gray
                   : f.bitsPerPixel == 32          ? PixelLayout::Rgba
                                                   : PixelLayout::Rgb;
    const bool bottomUp = f.orientation != OrientationTopDown;
    // Where the rows go:
    // - without the image (check), into one band, used again for every band;
    // - for a file that cannot hold its declared image (--partial), into an image that grows
    //   as rows arrive, in the order they arrive; it is completed (and turned, when the file
    //   is bottom-up) once the rows end, so that a file costs only what it holds until then;
    // - otherwise into the whole image, obtained at once (the file's bytes account for it).
    //   The image lies top row first; a bottom-up file delivers its bottom row first, so
    //   each band starts at its last row in memory and steps backwards: the rows land in place.
    // Bands of about kBandBytes let the decode stop at the first short read.
    const bool grow = hold && options.partial && pixelBytesHeld(f.layout, source.size) < leastPixelBytes(t.header);
    std::vector<uint8_t> band;
    // A whole image held may be decoded in bands side by side.
    const uint64_t bandedStart = hold && !grow && !options.rowByRow ? bandedDataStart(t, source, options) : 0;
    BandPlan plan;
    bool planned = false;
    if (!hold)
        band.assign(rowBytes * bandRows, 0);
    else if (bandedStart != 0)
        planned = obtainImageAndPlan(t, source, options, bandedStart, &image.pixels, fullBytes, &plan);
    else if (!grow)
        zunhost::sizeBuffer(&image.pixels, fullBytes);
    RowFacts rowFacts;
    const uint64_t pixels = uint64_t{f.width} * f.height;
    uint64_t held = pixels;  // pixels the file holds whole, counted once a read comes up short
    uint32_t done = 0;
    uint64_t bandedEnd = 0;
    StoredAlpha bandedAlpha;
    if (planned && decodeInBands(t, source, options, bandedStart, plan, &image, rowBytes, &rowFacts, &bandedAlpha)) {
        done = f.height;
        out.bands = static_cast<uint32_t>(plan.bands.size());
        bandedEnd = plan.dataEnd;
        if (options.progress) options.progress(done, f.height);
    }
    while (done < f.height) {
        const uint32_t n = std::min(bandRows, f.height - done);
        uint8_t* first = nullptr;
        std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(rowBytes);
        if (!hold) {
            // Zero again for every band: the band in which a file ends keeps what was read of
            // it, and the rest of it must read as zero, as it does in a held image, not as the
            // band before.
            std::memset(band.data(), 0, band.size());
            first = band.data();
        } else if (grow) {
            growTo(&image.pixels, rowBytes * (size_t{done} + n), fullBytes);
            first = image.pixels.data() + rowBytes * done;
        } else {
            first = image.pixels.data() + rowBytes * (bottomUp ? f.height - 1 - done : done);
            if (bottomUp) stride = -stride;
        }
        const int32_t rows = t.instance.readLines(n, first, static_cast<int32_t>(stride));
        if (static_cast<uint32_t>(rows) != n)
            throw Error(ErrorKind::Input, ErrorCode::ModuleFailed,
                        "the module delivered " + std::to_string(rows) + " of " + std::to_string(n) + " rows");
        // The band in which the file ends keeps the pixels the file holds whole, and no more.
        const bool cut = source.shortRead && source.shortRead();
        if (cut) {
            const uint64_t bandStart = uint64_t{done} * f.width, bandEnd = uint64_t{done + n} * f.width;
            held = pixelsHeldWhole(f.layout, source, pixels);
            // A short read inside what the file holds (its pages gone while mapped): the band
            // cannot be trusted.
            if (held < bandStart || held >= bandEnd) held = bandStart;
        }
        finishRows(first, stride, n, done, held, f, image.layout, &rowFacts);
        if (cut) break;
        done += n;
        if (options.progress) options.progress(done, f.height);
    }
    out.pixelsHeld = held;
    out.rowsHeld = static_cast<uint32_t>(held / f.width);
    if (bandedEnd != 0) {
        out.dataEnd = bandedEnd;
    } else {
        const int32_t at = source.stream->seek(source.stream, 0, SeekFromCurrent);
        out.dataEnd = at < 0 ? 0 : static_cast<uint64_t>(at);
    }

    out.truncated = source.shortRead && source.shortRead();
    if (out.truncated) {
        if (!options.partial) throw Error(ErrorKind::Input, ErrorCode::Truncated, "file ends early (truncated)");
        out.warnings.push_back(
            {WarningCode::Truncated, "file ends early (truncated): what lies past the end holds no image data"});
    }
    if (grow) {
        // Rows past the end stay zero; a bottom-up file's rows are turned top row first.
        image.pixels.resize(fullBytes, 0);
        image.pixels.shrink_to_fit();
        if (bottomUp)
            for (size_t top = 0, bottom = f.height - 1; top < bottom; ++top, --bottom)
                std::swap_ranges(image.pixels.data() + top * rowBytes, image.pixels.data() + (top + 1) * rowBytes,
                                 image.pixels.data() + bottom * rowBytes);
    }

    if (image.layout == PixelLayout::Palette) {
        const int32_t count =
            t.imageInfo.paletteCount < 0 ? 0 : (t.imageInfo.paletteCount > 256 ? 256 : t.imageInfo.paletteCount);
        const uint32_t highest = rowFacts.highestIndex;
        out.highestIndex = highest;
        const uint32_t entries =
            highest + 1 > static_cast<uint32_t>(count) ? highest + 1 : static_cast<uint32_t>(count);
        if (highest >= static_cast<uint32_t>(count)) {
            out.indicesBeyondMap = true;
            out.warnings.push_back(
                {WarningCode::IndicesOutsideMap, "pixels use palette entries beyond the colour map's " +
                                                     std::to_string(count) + " entries; they are shown black"});
        }
        // The module fills the palette from the colour map's first entry on; below it, black.
        const uint32_t first = f.layout.header.colorMapFirst;
        if (rowFacts.anyIndex && rowFacts.lowestIndex < first) {
            out.indicesBelowMap = true;
            out.lowestIndex = rowFacts.lowestIndex;
            out.warnings.push_back(
                {WarningCode::IndicesOutsideMap, "pixels use palette entries below the colour map's first entry, " +
                                                     std::to_string(first) + "; they are shown black"});
        }
        image.palette.assign(entries, PaletteColor{0, 0, 0, 255});
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* e = t.imageInfo.palette + 4 * i;  // blue, green, red, 0
            image.palette[static_cast<size_t>(i)] = PaletteColor{e[2], e[1], e[0], 255};
        }
    }
    // Alpha the file stores that the module drops, read from the file itself (the pixels it
    // holds whole).
    const ByteReader reader = readerOf(source);
    const StoredAlpha mapAlpha = mapAlphaDropped(f.layout, f) ? colorMapAlpha(reader, f.layout) : StoredAlpha{};
    const StoredAlpha storedAlpha = !pixelAlphaDropped(f.layout, f) ? StoredAlpha{}
                                    : bandedEnd != 0                ? bandedAlpha
                                                                    : pixelAlpha(reader, f.layout, held, source.bytes);
    out.alphaLosses = alphaLossesOf(f.layout, f, mapAlpha, storedAlpha);
    if (image.layout == PixelLayout::Rgba && !rowFacts.anyAlpha) {
        out.alphaAllZero = true;
        out.warnings.push_back(
            {WarningCode::FullyTransparent, "every alpha value is 0: the image is fully transparent"});
    }
    return out;
}

}  // namespace

DecodedTga decodeTga(const zunhost::PluginModule& module, const TgaSource& source, const DecodeOptions& options) {
    OpenTga t = openTga(module, source);
    try {
        return decodeOpened(t, source, options);
    } catch (const std::bad_alloc&) {
        throw outOfMemory("not enough memory for the image of " + std::to_string(t.facts.width) + " x " +
                          std::to_string(t.facts.height) + " pixels");
    } catch (const std::length_error&) {
        throw outOfMemory("not enough memory for the image of " + std::to_string(t.facts.width) + " x " +
                          std::to_string(t.facts.height) + " pixels");
    }
}

DecodedTga decodeTgaFile(const zunhost::PluginModule& module, const std::string& path, const DecodeOptions& options) {
    zunhost::FileStream file;
    return decodeTga(module, fileSource(file, path), options);
}

void checkWriteSize(uint32_t width, uint32_t height, int32_t fileBits) {
    if (width > static_cast<uint32_t>(kMaxWriteDimension) || height > static_cast<uint32_t>(kMaxWriteDimension) ||
        width == 0 || height == 0)
        throw Error(ErrorKind::Input, ErrorCode::TooLarge,
                    "a TGA file written here holds 1 to 60000 pixels each way; the image is " + std::to_string(width) +
                        " x " + std::to_string(height));
    const uint64_t bytes = uint64_t{width} * static_cast<uint64_t>((fileBits + 7) / 8) * height;
    if (bytes > kMaxWritePixelBytes)
        throw Error(ErrorKind::Input, ErrorCode::TooLarge,
                    "the module writes at most " + std::to_string(kMaxWritePixelBytes) +
                        " bytes of pixels (row bytes x height); this " + std::to_string(width) + " x " +
                        std::to_string(height) + " image at " + std::to_string(fileBits) + " bits per pixel is " +
                        std::to_string(bytes));
}

void encodeTga(const zunhost::PluginModule& module, HostStream* stream, const HostImage& image,
               const EncodeOptions& options) {
    checkWriteSize(image.width, image.height, image.colorType == ColorTypeRgb ? options.depth : 8);
    zunhost::PluginInstance writer = module.openWriter(stream);
    if (!writer)
        throw Error(ErrorKind::Output, ErrorCode::ModuleFailed,
                    "the module could not create a writer (out of memory?)");

    SaveOptions save{};
    save.requestedBits = image.colorType == ColorTypeRgb ? options.depth : 8;
    save.useRle = options.rle ? 1u : 0u;
    ImageDesc desc{};
    desc.colorType = image.colorType;
    desc.bitsPerPixel = image.bitsPerPixel;
    desc.hasPalette = image.colorType == ColorTypePalette ? 1u : 0u;
    if (desc.hasPalette != 0) {
        const size_t count = image.palette.size() > 256 ? 256 : image.palette.size();
        desc.paletteCount = static_cast<int32_t>(count);
        for (size_t i = 0; i < count; ++i) {
            desc.palette[4 * i] = image.palette[i].blue;
            desc.palette[4 * i + 1] = image.palette[i].green;
            desc.palette[4 * i + 2] = image.palette[i].red;
        }
    }
    desc.width = static_cast<int32_t>(image.width);
    desc.height = static_cast<int32_t>(image.height);
    desc.options = &save;
    WriteSetup setup{};
    if (writer.beginWrite(&desc, &setup) == 0)
        throw Error(ErrorKind::Input, ErrorCode::ModuleRefused,
                    "the module refuses to write this " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " image");
    if (writer.writeHeader() == 0)
        throw Error(ErrorKind::Output, ErrorCode::ModuleFailed, "the module could not start the file (out of memory?)");

    // The writer asks for the bottom row first: walk the image as it lies in memory from its
    // last row backwards. An image made as its rows are asked for is made a band at a time,
    // into one band used again.
    const size_t rowBytes = image.rowBytes();
    const bool bottomFirst = setup.orientation != OrientationTopDown;
    const uint32_t bandRows = static_cast<uint32_t>(
        std::max<size_t>(1, std::min<size_t>(kBandBytes / std::max<size_t>(rowBytes, 1), image.height)));
    if (!options.progress && !image.rows) {
        const uint8_t* first = image.pixels.data() + (bottomFirst ? rowBytes * (image.height - 1) : 0);
        const int32_t stride = bottomFirst ? -static_cast<int32_t>(rowBytes) : static_cast<int32_t>(rowBytes);
        const int32_t rows = writer.writeLines(image.height, first, stride);
        if (static_cast<uint32_t>(rows) != image.height)
            throw Error(ErrorKind::Output, ErrorCode::WriteFailed,
                        "the module wrote " + std::to_string(rows) + " of " + std::to_string(image.height) + " rows");
        return;
    }
    std::vector<uint8_t> band;
    if (image.rows) band.resize(rowBytes * bandRows);
    for (uint32_t done = 0; done < image.height;) {
        const uint32_t n = std::min(bandRows, image.height - done);
        // The band's rows, top .. top + n - 1, as they lie in memory.
        const uint32_t top = bottomFirst ? image.height - done - n : done;
        const uint8_t* rowsAt = nullptr;
        if (image.rows) {
            image.rows(top, n, band.data());
            rowsAt = band.data() + rowBytes * (bottomFirst ? n - 1 : 0);
        } else {
            rowsAt = image.pixels.data() + rowBytes * (bottomFirst ? top + n - 1 : top);
        }
        const int32_t stride = bottomFirst ? -static_cast<int32_t>(rowBytes) : static_cast<int32_t>(rowBytes);
        const int32_t rows = writer.writeLines(n, rowsAt, stride);
        if (static_cast<uint32_t>(rows) != n)
            throw Error(ErrorKind::Output, ErrorCode::WriteFailed,
                        "the module wrote " + std::to_string(done + static_cast<uint32_t>(std::max(rows, 0))) + " of " +
                            std::to_string(image.height) + " rows");
        done += n;
        if (options.progress) options.progress(done, image.height);
    }
}

void encodeTgaTo(const zunhost::PluginModule& module, std::FILE* out, const HostImage& image,
                 const EncodeOptions& options) {
    zunhost::FileStream file;
    file.attach(out);
    encodeTga(module, file.host(), image, options);
    if (!file.close() || file.writeFailed()) throw writeFailure(out);
}

}  // namespace zunhost
