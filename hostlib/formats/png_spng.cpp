// The PNG back end on Linux: libspng.
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zunhost/png_io.h"
#include "hostlib/formats/png_rows.h"

namespace zunhost {

namespace {

// Largest ancillary chunk and chunk cache accepted while decoding: text or metadata chunks
// beyond this are a sign of a hostile file, not of a picture.
constexpr size_t kChunkLimit = 64u << 20;

// Lets a Context free the libspng state on each way out, including the many throws below.
struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// The data can end between chunks or within the compressed image stream; both mean a file cut
// short rather than a corrupt one.
bool isTruncation(int err) { return err == SPNG_EOF || err == SPNG_EIDAT_STREAM; }

// The kind decides first: for Output and Memory the code is fixed, and only for the others does
// `err` choose between Truncated and Damaged.
[[noreturn]] void fail(ErrorKind kind, const char* what, int err) {
    const ErrorCode code = kind == ErrorKind::Output   ? ErrorCode::WriteFailed
                           : kind == ErrorKind::Memory ? ErrorCode::OutOfMemory
                           : isTruncation(err)         ? ErrorCode::Truncated
                                                       : ErrorCode::Damaged;
    throw Error(kind, code, std::string(what) + ": " + spng_strerror(err));
}

PixelLayout layoutOf(uint8_t colorType) {
    switch (colorType) {
        case SPNG_COLOR_TYPE_GRAYSCALE: return PixelLayout::Gray;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return PixelLayout::GrayAlpha;
        case SPNG_COLOR_TYPE_INDEXED: return PixelLayout::Palette;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return PixelLayout::Rgba;
        default: return PixelLayout::Rgb;
    }
}

uint8_t colorTypeOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray: return SPNG_COLOR_TYPE_GRAYSCALE;
        case PixelLayout::GrayAlpha: return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
        case PixelLayout::Palette: return SPNG_COLOR_TYPE_INDEXED;
        case PixelLayout::Rgb: return SPNG_COLOR_TYPE_TRUECOLOR;
        case PixelLayout::Rgba: return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    }
    return SPNG_COLOR_TYPE_TRUECOLOR;
}

}  // namespace

// Reads the header, palette and transparency before the pixels, so that the size can be checked
// against maxBytes before the large allocation. libspng reads straight from `bytes`, which must
// stay valid throughout.
RasterImage decodePng(ByteView bytes, uint64_t maxBytes) {
    if (!looksLikePng(bytes.data(), bytes.size()))
        throw Error(ErrorKind::Input, ErrorCode::OtherFormat, "not a PNG file");
    Context ctx(spng_ctx_new(0));
    if (!ctx) throw outOfMemory("cannot start the PNG decoder");
    // Has to be set before the first call that reads chunks, which is spng_get_ihdr below.
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit);
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());

    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) fail(ErrorKind::Input, "damaged PNG header", err);

    RasterImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.layout = layoutOf(ihdr.color_type);
    // Depths of 1, 2 and 4 are recorded as 8, because their samples are unpacked to a byte each at
    // the end.
    image.bitDepth = ihdr.bit_depth == 16 ? 16 : 8;

    if (image.layout == PixelLayout::Palette) {
        spng_plte plte{};
        if (int err = spng_get_plte(ctx.get(), &plte)) fail(ErrorKind::Input, "palette PNG without a palette", err);
        image.palette.resize(plte.n_entries);
        for (uint32_t i = 0; i < plte.n_entries; ++i)
            image.palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, 255};
    }
    spng_trns trns{};
    // A non-zero result is not treated as an error, since a PNG without transparency information
    // gives one too.
    if (spng_get_trns(ctx.get(), &trns) == 0) {
        if (image.layout == PixelLayout::Palette) {
            // A tRNS chunk may be shorter than the palette: with 4 colours and 2 alphas, entries 2
            // and 3 keep the 255 set above. The second bound keeps a longer one from writing past
            // the palette.
            for (uint32_t i = 0; i < trns.n_type3_entries && i < image.palette.size(); ++i)
                image.palette[i].alpha = trns.type3_alpha[i];
        } else {
            // The key is only noted. The decode below is called without flags, so libspng does not
            // turn the key into alpha.
            image.hasColorKey = true;
        }
    }

    // Counts the final size: 16-bit RGBA takes 4 * 2 = 8 bytes, and a 1-bit grey pixel takes 1, as
    // after unpacking. The check's result is not used, so a refusal has to come as an exception.
    const uint64_t rawBytesPerPixel = image.samplesPerPixel() * (image.bitDepth / 8);
    checkedImageBytes(image.width, image.height, rawBytesPerPixel, maxBytes);
    size_t decodedSize = 0;
    if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &decodedSize))
        fail(ErrorKind::Input, "unsupported PNG", err);
    std::vector<uint8_t> raw(decodedSize);
    if (int err = spng_decode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_RAW, 0))
        fail(ErrorKind::Input, isTruncation(err) ? "PNG file ends early" : "damaged PNG", err);

    // The raw rows already have whole bytes per sample and are moved, not copied. libspng's raw
    // format leaves 16-bit samples in the file's big-endian order.
    if (ihdr.bit_depth >= 8) {
        image.pixels = std::move(raw);
        return image;
    }
    // Each row starts on a new byte, so its bits are rounded up: 5 pixels of 2 bits are 10 bits,
    // (10 + 7) / 8 = 2 bytes.
    const size_t packedRow = (static_cast<size_t>(ihdr.width) * ihdr.bit_depth + 7) / 8;
    image.pixels = unpackLowBitRows(raw.data(), packedRow, ihdr.width, ihdr.height, ihdr.bit_depth,
                                    image.layout == PixelLayout::Palette);
    return image;
}

namespace {

// Encodes `image` on an encoder context whose destination is already set (`out`, or a buffer
// when null), row by row, so that `progress` hears of each band of rows as it is written. A
// failed write to `out` is reported with the system's reason (a full disk, a file size limit).
void encodeOn(spng_ctx* ctx, std::FILE* out, const RasterImage& image, const RowProgress& progress = {}) {
    // Does not return: both branches throw. The stream is asked first, since it has the system's
    // reason where libspng knows only of an I/O error. That error has no path yet; produceInto
    // adds it.
    const auto failed = [out](int err) {
        if (out != nullptr && std::ferror(out) != 0) throw writeFailure(out);
        fail(ErrorKind::Output, err == SPNG_EIO ? "write failed" : "cannot encode the PNG", err);
    };
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = colorTypeOf(image.layout);
    if (int err = spng_set_ihdr(ctx, &ihdr)) fail(ErrorKind::Output, "cannot write this PNG", err);
    if (image.layout == PixelLayout::Palette) {
        spng_plte plte{};
        // PNG allows at most 256 palette entries, so further ones are left out.
        plte.n_entries = static_cast<uint32_t>(image.palette.size() > 256 ? 256 : image.palette.size());
        for (uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue, 255};
        if (int err = spng_set_plte(ctx, &plte)) fail(ErrorKind::Output, "cannot write the palette", err);
        // Palette alpha goes into a separate tRNS chunk, which is set only when needed and belongs
        // after the palette.
        if (image.paletteHasAlpha()) {
            spng_trns trns{};
            trns.n_type3_entries = plte.n_entries;
            for (uint32_t i = 0; i < plte.n_entries; ++i) trns.type3_alpha[i] = image.palette[i].alpha;
            spng_set_trns(ctx, &trns);
        }
    }
    if (!progress) {
        if (int err =
                spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
            failed(err);
        return;
    }
    // With SPNG_ENCODE_PROGRESSIVE this call only prepares the encoder, hence the null image; the
    // rows follow one at a time.
    if (int err = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE))
        failed(err);
    const size_t rowBytes = image.rowBytes();
    constexpr uint32_t kRowsPerReport = 64;
    for (uint32_t y = 0; y < image.height; ++y) {
        const int err = spng_encode_row(ctx, image.pixels.data() + rowBytes * y, rowBytes);
        // libspng answers the last row with SPNG_EOI, which means success there. The same answer
        // on an earlier row is a failure.
        if (err != 0 && !(err == SPNG_EOI && y + 1 == image.height)) failed(err);
        // An image of 150 rows reports at 64, 128 and 150, so the last report has done equal to
        // total.
        if ((y + 1) % kRowsPerReport == 0 || y + 1 == image.height) progress(y + 1, image.height);
    }
}

// Both encoders start here, so neither can pass 16-bit samples to encodeOn, which declares a depth
// of 8. saveImageAs reduces such images beforehand.
Context encoder(const RasterImage& image) {
    if (image.bitDepth != 8)
        throw Error(ErrorKind::Output, ErrorCode::Unsupported, "only 8-bit images are written as PNG");
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw outOfMemory("cannot start the PNG encoder");
    return ctx;
}

}  // namespace

std::vector<uint8_t> encodePng(const RasterImage& image) {
    Context ctx = encoder(image);
    // Must precede the encoding, as it selects memory as the destination.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    encodeOn(ctx.get(), nullptr, image);
    size_t length = 0;
    int err = 0;
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &err);
    if (buffer == nullptr) fail(ErrorKind::Output, "cannot encode the PNG", err);
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    // spng_get_png_buffer hands ownership to the caller, so the buffer is freed here once its
    // bytes are copied.
    std::free(buffer);
    return out;
}

// The stream remains the caller's: it is neither flushed nor closed here, so a write still in its
// buffer can fail later, which produceInto checks for.
void writePng(std::FILE* out, const RasterImage& image, const RowProgress& progress) {
    Context ctx = encoder(image);
    if (int err = spng_set_png_file(ctx.get(), out)) fail(ErrorKind::Output, "cannot write the PNG", err);
    encodeOn(ctx.get(), out, image, progress);
}

}  // namespace zunhost
