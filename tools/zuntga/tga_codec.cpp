/*
 * Converts between TGA streams and in-memory images by driving a plugin module's reader and
 * writer. Reading goes through openTga, which opens the instance and gathers header facts;
 * decodeTga then checks the declared size, reads rows in bands, and rearranges channels and
 * palette. Writing takes two steps: toHostImage reduces an image to 8-bit palette, grey or
 * blue-green-red pixels, and encodeTga passes those to the writer as beginWrite, writeHeader,
 * writeLines. Failures leave as ToolError with an exit code, while losses that still give a usable
 * result are collected as warnings.
 */
#include "tools/zuntga/tga_codec.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>

#include "tools/hostlib/file_stream.h"
#include "tools/zuntga/tool_error.h"

namespace zuntool {

using zunhost::PaletteColor;
using zunhost::PixelLayout;
using zunhost::RasterImage;

namespace {

constexpr uint32_t kHeaderBytes = 18;
constexpr uint8_t kAlphaBit = 0x08;
constexpr uint32_t kMaxPacketPixels = 128;
constexpr uint8_t kColorMapPresent = 1;
// Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, so a single comparison in isRle tells
// them apart.
constexpr uint8_t kFirstRleType = 9;
// The writer's limit on each dimension (it refuses larger images).
constexpr int32_t kMaxWriteDimension = 60000;
// Rows are read in bands of about this many bytes.
constexpr size_t kBandBytes = size_t{1} << 20;

// Low byte first, whatever the host's byte order: 0x2C 0x01 gives 44 + 256 = 300.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Needs 18 readable bytes at p. Bytes 8 to 11 are skipped, since nothing here uses them, and the
// values are taken over unchecked.
TgaHeaderBytes parseHeader(const uint8_t* p) {
    TgaHeaderBytes h;
    h.idLength = p[0];
    h.colorMapType = p[1];
    h.imageType = p[2];
    h.colorMapFirst = le16(p + 3);
    h.colorMapLength = le16(p + 5);
    h.colorMapEntryBits = p[7];
    h.width = le16(p + 12);
    h.height = le16(p + 14);
    h.pixelDepth = p[16];
    h.descriptor = p[17];
    return h;
}

// A 15-bit pixel occupies two bytes. Without the rounding, 15 / 8 would count it as one byte in
// the size checks.
uint32_t storedBits(uint32_t depth) { return depth == 15 ? 16u : depth; }

bool isRle(const TgaHeaderBytes& h) { return h.imageType >= kFirstRleType; }

// The size of the colour map in the file, rounded up to whole bytes: 256 entries of 24 bits take
// 768 bytes, and 256 entries of 15 bits take 512. The product is formed in 64 bits. A colour map
// type other than 1 counts as no map, whatever length is declared.
uint64_t colorMapBytes(const TgaHeaderBytes& h) {
    if (h.colorMapType != kColorMapPresent) return 0;
    return (static_cast<uint64_t>(storedBits(h.colorMapEntryBits)) * h.colorMapLength + 7) / 8;
}

// Reads the 18 header bytes through the stream (the module seeks to the start itself later).
bool peekHeader(const TgaSource& source, TgaHeaderBytes* header) {
    // On false, *header is left as the caller had it.
    if (source.size < kHeaderBytes) return false;
    // Zeroed first, because the count read is not looked at: bytes the stream does not fill are
    // parsed as 0.
    uint8_t bytes[kHeaderBytes] = {};
    source.stream->seek(source.stream, 0, SeekFromStart);
    source.stream->read(source.stream, bytes, kHeaderBytes);
    *header = parseHeader(bytes);
    return true;
}

// Why the module's probe refused the stream, in the user's terms.
std::string refusalReason(const TgaSource& source) {
    // The tests run from the coarsest to the finest, and the first that fails names the reason.
    // They only explain a refusal already made by the module; they do not decide it.
    if (source.size == 0) return "empty file";
    TgaHeaderBytes h;
    if (!peekHeader(source, &h))
        return "not a TGA file: " + std::to_string(source.size) + " bytes, shorter than a TGA header";
    const uint8_t t = h.imageType;
    if (!(t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11))
        return "not a TGA file the module reads (image type " + std::to_string(t) + ")";
    const uint8_t d = h.pixelDepth;
    if (!(d == 8 || d == 15 || d == 16 || d == 24 || d == 32))
        return "not a TGA file the module reads (pixel depth " + std::to_string(d) + ")";
    if (h.colorMapFirst >= 256)
        return "not a TGA file the module reads (colour map starts at entry " + std::to_string(h.colorMapFirst) + ")";
    // Reached by elimination: the type, depth and colour map start have all passed by now.
    return "file ends early: it ends inside its header or image ID";
}

// Keeps the open reader together with what it reported, because decodeTga goes on to read rows
// through the instance and the palette through imageInfo.
struct OpenTga {
    zunhost::PluginInstance instance;
    TgaHeaderBytes header;
    HeaderInfo headerInfo{};
    ImageInfo imageInfo{};
    TgaFacts facts;
};

// Opens the reader, then asks for the header and then the image info. A null instance means the
// module refused the stream, and only then is refusalReason consulted. No row is read here.
OpenTga openTga(const zunhost::PluginModule& module, const TgaSource& source) {
    OpenTga t;
    if (source.size == 0) throw ToolError(kExitBadInput, "empty file");
    t.instance = module.openReader(source.stream);
    if (!t.instance) throw ToolError(kExitBadInput, refusalReason(source));
    // The raw header is kept beside the module's own report: the facts need its stored depth and
    // type, and checkDeclaredSize needs its ID length and colour map fields.
    peekHeader(source, &t.header);
    t.headerInfo.size = sizeof(HeaderInfo);
    if (t.instance.readHeader(&t.headerInfo) == 0)
        throw ToolError(kExitBadInput, "the module could not prepare to read this file");
    t.imageInfo.size = sizeof(ImageInfo);
    t.instance.imageInfo(&t.imageInfo);

    TgaFacts& f = t.facts;
    f.width = static_cast<uint32_t>(t.headerInfo.width);
    f.height = static_cast<uint32_t>(t.headerInfo.height);
    f.colorType = t.headerInfo.colorType;
    f.bitsPerPixel = t.headerInfo.bitsPerPixel;
    // The depth in the file, not that of the delivered rows: a file of 15 or 16 bits keeps that
    // number here, while bitsPerPixel must be 8, 24 or 32 for decodeTga to go on.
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
void checkDeclaredSize(const TgaHeaderBytes& h, uint64_t fileSize, bool partial) {
    // For 640 x 480 at 24 bits, an uncompressed file needs 1920 * 480 = 921600 bytes. As RLE it
    // needs at least 307200 / 128 = 2400 packets of 1 + 3 bytes, so 9600. The RLE figure is only a
    // lower bound, so a file that passes can still prove truncated while it is decoded.
    const uint64_t dataStart = kHeaderBytes + h.idLength + colorMapBytes(h);
    const uint64_t pixels = static_cast<uint64_t>(h.width) * h.height;
    const uint64_t pixelBytes = storedBits(h.pixelDepth) / 8;
    const uint64_t need = isRle(h) ? (pixels + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + pixelBytes)
                                   : (storedBits(h.pixelDepth) * static_cast<uint64_t>(h.width) + 7) / 8 * h.height;
    if (fileSize < dataStart && !partial)
        throw ToolError(kExitBadInput, "file ends early: it ends inside its colour map");
    // With --partial a file may end before its pixel data starts. The comparison keeps the
    // unsigned subtraction from wrapping to a huge number.
    const uint64_t available = fileSize > dataStart ? fileSize - dataStart : 0;
    if (available < need && !partial)
        throw ToolError(kExitBadInput,
                        "file ends early: it declares " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                            " pixels, which take " + (isRle(h) ? "at least " : "") + std::to_string(need) +
                            " bytes, but holds only " + std::to_string(available) + " bytes of pixel data" +
                            " (--partial writes what is there)");
}

// The returned source borrows the file: its stream comes from the file and shortRead holds a
// reference to it, so the FileStream must outlive the source. The path is examined before it is
// opened, which gives directories and special files a message of their own.
TgaSource fileSource(zunhost::FileStream& file, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw ToolError(kExitBadInput, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ToolError(kExitBadInput, "is a directory");
    if (!S_ISREG(st.st_mode)) throw ToolError(kExitBadInput, "not a regular file");
    if (!file.open(path, zunhost::FileStream::Mode::Read)) throw ToolError(kExitBadInput, file.error());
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
    return orientation == OrientationTopDown ? "top-down" : orientation == OrientationBottomUp ? "bottom-up" : "unknown";
}

// Takes only what openTga reports, without checkDeclaredSize or any row, so a file whose pixel
// data is cut short can still be described.
TgaFacts inspectTga(const zunhost::PluginModule& module, const TgaSource& source) {
    return openTga(module, source).facts;
}

DecodedTga decodeTga(const zunhost::PluginModule& module, const TgaSource& source, const DecodeOptions& options) {
    OpenTga t = openTga(module, source);
    DecodedTga out;
    out.facts = t.facts;
    const TgaFacts& f = t.facts;
    // Past this point rowBytes is above zero, which the division that sizes the bands relies on.
    if (f.width == 0 || f.height == 0)
        throw ToolError(kExitBadInput, "image has no pixels (" + std::to_string(f.width) + " x " + std::to_string(f.height) + ")");
    if (f.bitsPerPixel != 8 && f.bitsPerPixel != 24 && f.bitsPerPixel != 32)
        throw ToolError(kExitBadInput, "the module reports " + std::to_string(f.bitsPerPixel) + " bits per pixel");
    checkDeclaredSize(t.header, source.size, options.partial);

    const size_t bytesPerPixel = static_cast<size_t>(f.bitsPerPixel / 8);
    uint64_t imageBytes = 0;
    try {
        // Applies the caller's memory limit before anything is allocated. ImageError is turned
        // into ToolError so that callers meet one kind of failure with an exit code.
        imageBytes = zunhost::checkedImageBytes(f.width, f.height, bytesPerPixel, options.maxMemory);
    } catch (const zunhost::ImageError& e) {
        throw ToolError(kExitBadInput, e.what());
    }
    RasterImage& image = out.image;
    image.width = f.width;
    image.height = f.height;
    image.bitDepth = 8;
    // The colour type decides first; the depth only separates Rgba from Rgb.
    image.layout = f.colorType == ColorTypePalette ? PixelLayout::Palette
                   : f.colorType == ColorTypeGray  ? PixelLayout::Gray
                   : f.bitsPerPixel == 32          ? PixelLayout::Rgba
                                                   : PixelLayout::Rgb;
    try {
        image.pixels.assign(static_cast<size_t>(imageBytes), 0);
    } catch (const std::bad_alloc&) {
        throw ToolError(kExitBadInput, "not enough memory for an image of " + std::to_string(imageBytes) + " bytes");
    }

    // The image lies top row first in memory. A bottom-up file delivers its bottom row first,
    // so each band starts at its last row in memory and steps backwards: the rows land in
    // place. Bands of about kBandBytes let the decode stop at the first short read, so that a
    // truncated file costs no more than what it holds (rows past its end stay zero).
    const size_t rowBytes = static_cast<size_t>(f.width) * bytesPerPixel;
    // An orientation that is neither of the known two is read as bottom-up.
    const bool bottomUp = f.orientation != OrientationTopDown;
    const int32_t stride = bottomUp ? -static_cast<int32_t>(rowBytes) : static_cast<int32_t>(rowBytes);
    // At 1000 pixels of 3 bytes a row is 3000 bytes, so a band is 1048576 / 3000 = 349 rows, or
    // the whole image if it has fewer. The minimum of 1 keeps the loop moving when a row is larger
    // than a band, where the division gives 0.
    const uint32_t bandRows = static_cast<uint32_t>(std::max<size_t>(1, std::min<size_t>(kBandBytes / rowBytes, f.height)));
    for (uint32_t done = 0; done < f.height;) {
        const uint32_t n = std::min(bandRows, f.height - done);
        // Bottom-up with 10 rows and bands of 4, the bands start at rows 9, 5 and 1 and fill 9 to
        // 6, 5 to 2, and 1 to 0.
        uint8_t* first = image.pixels.data() + rowBytes * (bottomUp ? f.height - 1 - done : done);
        const int32_t rows = t.instance.readLines(n, first, stride);
        // A negative count becomes a large unsigned number in the comparison, so it is caught here
        // too.
        if (static_cast<uint32_t>(rows) != n)
            throw ToolError(kExitBadInput, "the module delivered " + std::to_string(rows) + " of " + std::to_string(n) + " rows");
        done += n;
        // shortRead is optional. Without it every band is read and the result is not marked as
        // truncated.
        if (source.shortRead && source.shortRead()) break;
    }

    out.truncated = source.shortRead && source.shortRead();
    if (out.truncated) {
        // Without --partial the rows already read are given up. With it the image keeps its full
        // declared size, and the caller learns of the gap from the flag and the warning.
        if (!options.partial) throw ToolError(kExitBadInput, "file ends early (truncated); --partial writes what was read");
        out.warnings.push_back("file ends early (truncated): what lies past the end holds no image data");
    }

    // Host pixel order is blue, green, red (alpha); the tools hold red, green, blue (alpha).
    if (image.layout == PixelLayout::Rgb || image.layout == PixelLayout::Rgba) {
        const size_t n = static_cast<size_t>(f.width) * f.height;
        uint8_t* p = image.pixels.data();
        for (size_t i = 0; i < n; ++i, p += bytesPerPixel) std::swap(p[0], p[2]);
    }
    if (image.layout == PixelLayout::Palette) {
        // Held to 0 to 256 because the count steers the reads from the module's table below.
        const int32_t count = t.imageInfo.paletteCount < 0 ? 0 : (t.imageInfo.paletteCount > 256 ? 256 : t.imageInfo.paletteCount);
        uint32_t highest = 0;
        for (uint8_t index : image.pixels) highest = index > highest ? index : highest;
        // The palette is made long enough for every index in use, so that no pixel points outside
        // it. With 16 entries and a highest index of 20 it gets 21, and entries 16 to 20 stay
        // opaque black. Indices are bytes, so it cannot exceed 256.
        const uint32_t entries = highest + 1 > static_cast<uint32_t>(count) ? highest + 1 : static_cast<uint32_t>(count);
        if (highest >= static_cast<uint32_t>(count))
            out.warnings.push_back("pixels use palette entries beyond the colour map's " + std::to_string(count) +
                                   " entries; they are shown black");
        image.palette.assign(entries, PaletteColor{0, 0, 0, 255});
        for (int32_t i = 0; i < count; ++i) {
            // The fourth byte is not taken as alpha: every entry becomes opaque.
            const uint8_t* e = t.imageInfo.palette + 4 * i;  // blue, green, red, 0
            image.palette[static_cast<size_t>(i)] = PaletteColor{e[2], e[1], e[0], 255};
        }
    }
    if (image.layout == PixelLayout::Rgba) {
        bool anyVisible = false;
        // Stops at the first alpha that is not 0. The pixels are left as they are; only a warning
        // is added.
        for (size_t i = 3; i < image.pixels.size() && !anyVisible; i += 4) anyVisible = image.pixels[i] != 0;
        if (!anyVisible) out.warnings.push_back("every alpha value is 0: the image is fully transparent");
    }
    return out;
}

TgaFacts inspectTgaFile(const zunhost::PluginModule& module, const std::string& path) {
    zunhost::FileStream file;
    return inspectTga(module, fileSource(file, path));
}

DecodedTga decodeTgaFile(const zunhost::PluginModule& module, const std::string& path, const DecodeOptions& options) {
    zunhost::FileStream file;
    return decodeTga(module, fileSource(file, path), options);
}

// Produces the 8-bit forms that encodeTga accepts and adds a warning for each kind of information
// lost. The warnings pointer must not be null.
HostImage toHostImage(const RasterImage& source, const EncodeOptions& options, std::vector<std::string>* warnings) {
    // 16-bit images are reduced first; 8-bit ones are read in place.
    RasterImage reduced;
    // Points at the caller's image or at the reduced copy, so 8-bit input is not copied. The copy
    // is declared outside the if because the pointer is used to the end of the function.
    const RasterImage* sourceImage = &source;
    if (source.bitDepth == 16) {
        reduced = zunhost::reduceTo8Bits(source);
        sourceImage = &reduced;
        warnings->push_back("16-bit channels reduced to 8 bits");
    }
    const RasterImage& image = *sourceImage;
    if (image.hasColorKey) warnings->push_back("transparent colour key dropped");
    HostImage host;
    host.width = image.width;
    host.height = image.height;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    switch (image.layout) {
        case PixelLayout::Palette:
            host.colorType = ColorTypePalette;
            host.bitsPerPixel = 8;
            host.pixels = image.pixels;
            host.palette = image.palette;
            if (image.paletteHasAlpha()) warnings->push_back("palette transparency dropped");
            break;
        case PixelLayout::Gray:
        case PixelLayout::GrayAlpha:
            host.colorType = ColorTypeGray;
            host.bitsPerPixel = 8;
            host.pixels.resize(n);
            // Stepping by the samples per pixel picks the grey value and passes over alpha: 10,
            // 255, 20, 255 becomes 10, 20.
            for (size_t i = 0; i < n; ++i) host.pixels[i] = image.pixels[i * image.samplesPerPixel()];
            if (image.layout == PixelLayout::GrayAlpha) warnings->push_back("alpha channel dropped (grey with alpha is stored as grey)");
            break;
        case PixelLayout::Rgb:
        case PixelLayout::Rgba: {
            host.colorType = ColorTypeRgb;
            // Always 24 bits, whatever depth was asked for. The depth of the file is requested
            // separately, in encodeTga.
            host.bitsPerPixel = 24;
            host.pixels.resize(n * 3);
            const size_t spp = image.samplesPerPixel();
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* p = image.pixels.data() + i * spp;
                // Red and blue change places for the host's order: 255, 128, 0 is stored as 0,
                // 128, 255. A fourth sample is never read.
                host.pixels[3 * i] = p[2];
                host.pixels[3 * i + 1] = p[1];
                host.pixels[3 * i + 2] = p[0];
            }
            if (image.layout == PixelLayout::Rgba)
                warnings->push_back(options.depth == 32 ? "alpha channel dropped (the 32-bit file's alpha is 255 throughout)"
                                                        : "alpha channel dropped");
            break;
        }
    }
    // depthGiven tells a depth the user typed from a default, so the warning appears only when an
    // explicit choice has no effect.
    if (host.colorType != ColorTypeRgb && options.depthGiven && options.depth != 8)
        warnings->push_back(std::string("--depth applies to RGB images; this ") +
                            (host.colorType == ColorTypePalette ? "palette" : "grey") + " image is stored at 8 bits");
    return host;
}

void encodeTga(const zunhost::PluginModule& module, HostStream* stream, const HostImage& image, const EncodeOptions& options) {
    // Checked before a writer exists. The limit also keeps the casts to int32_t in range, and the
    // refusal of 0 keeps image.height - 1 from wrapping below.
    if (image.width > static_cast<uint32_t>(kMaxWriteDimension) || image.height > static_cast<uint32_t>(kMaxWriteDimension) ||
        image.width == 0 || image.height == 0)
        throw ToolError(kExitBadInput, "a TGA file written here holds 1 to 60000 pixels each way; the image is " +
                                           std::to_string(image.width) + " x " + std::to_string(image.height));
    zunhost::PluginInstance writer = module.openWriter(stream);
    if (!writer) throw ToolError(kExitOutput, "the module could not create a writer (out of memory?)");

    SaveOptions save{};
    save.requestedBits = image.colorType == ColorTypeRgb ? options.depth : 8;
    save.useRle = options.rle ? 1u : 0u;
    ImageDesc desc{};
    desc.colorType = image.colorType;
    desc.bitsPerPixel = image.bitsPerPixel;
    desc.hasPalette = image.colorType == ColorTypePalette ? 1u : 0u;
    if (desc.hasPalette != 0) {
        // At most 256 entries are passed on. Each takes four bytes, and the fourth stays 0 from
        // the initialisation of desc.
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
    // Only a pointer is stored. save lives until the function returns, so it stays valid through
    // all the writer calls.
    desc.options = &save;
    WriteSetup setup{};
    // Must come before the rows are laid out, because it fills in setup.orientation. A refusal
    // here is blamed on the image, while later failures count as output errors.
    if (writer.beginWrite(&desc, &setup) == 0)
        throw ToolError(kExitBadInput, "the module refuses to write this " + std::to_string(image.width) + " x " +
                                           std::to_string(image.height) + " image");
    if (writer.writeHeader() == 0) throw ToolError(kExitOutput, "the module could not start the file (out of memory?)");

    // The writer asks for the bottom row first: walk the image as it lies in memory from its
    // last row backwards.
    const size_t rowBytes = image.rowBytes();
    // For 3 rows of 300 bytes written bottom first, the start is at offset 600 and the stride is
    // -300, so the image needs no flipped copy.
    const bool bottomFirst = setup.orientation != OrientationTopDown;
    const uint8_t* first = image.pixels.data() + (bottomFirst ? rowBytes * (image.height - 1) : 0);
    const int32_t stride = bottomFirst ? -static_cast<int32_t>(rowBytes) : static_cast<int32_t>(rowBytes);
    const int32_t rows = writer.writeLines(image.height, first, stride);
    if (static_cast<uint32_t>(rows) != image.height)
        throw ToolError(kExitOutput, "the module wrote " + std::to_string(rows) + " of " + std::to_string(image.height) + " rows");
}

void encodeTgaFile(const zunhost::PluginModule& module, const std::string& path, const HostImage& image,
                   const EncodeOptions& options) {
    zunhost::FileStream file;
    if (!file.open(path, zunhost::FileStream::Mode::Write)) throw ToolError(kExitOutput, file.error());
    encodeTga(module, file.host(), image, options);
    // Closed explicitly so that an error which shows only at closing is still reported.
    // writeFailed covers writes that failed earlier, which encodeTga does not ask the stream
    // about.
    if (!file.close() || file.writeFailed()) throw ToolError(kExitOutput, "write failed: " + std::string(std::strerror(errno)));
}

}  // namespace zuntool
