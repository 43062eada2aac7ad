// TEMPORARY: the calls of web_result.h driving the module directly, until the host
// library's decode, inspect, check and encode are compiled into this build. It reads and
// writes through the module's exports as a host does, but its texts are not yet the
// tool's: info says only what HeaderInfo says, check finds only truncation, decode does
// not mirror right-to-left rows or scale 5-bit channels, and encode takes RGB only.
#include <algorithm>
#include <cstring>

#include "tools/hostlib/memory_stream.h"
#include "web/src/web_result.h"
#include "web/src/zunweb.h"
#include "zunTga.h"

namespace zunweb {

namespace {

// Owns the module's plug for one read. The destructor closes it on whichever path the caller
// returns, including a failure halfway through openReader. Callers declare the stream before the
// Reader, so the plug is closed while its stream still exists.
struct Reader {
    PlugStruct* plug = nullptr;
    HeaderInfo header{};
    ImageInfo image{};
    ~Reader() {
        if (plug != nullptr) plug->Close(plug);
    }
};

// Takes the plug through its opening steps in order: create, ReadHeader, GetImageInfo. A false
// return leaves the reason in out->message, and the caller just returns. The plug is stored in r
// before the header is read, so ~Reader closes it if that step fails.
bool openReader(Reader* r, zunhost::MemoryStream* stream, ZunWebResult* out) {
    if (stream->size() == 0) {
        out->message = "empty file";
        return false;
    }
    r->plug = GetPlugStruct(stream->host(), ZunModeRead, ZunTgaFormatId);
    if (r->plug == nullptr) {
        out->message = "not a TGA file the module reads";
        return false;
    }
    r->header.size = sizeof r->header;
    if (r->plug->ReadHeader(r->plug, &r->header) == 0) {
        out->message = "the module could not prepare to read this file";
        return false;
    }
    r->image.size = sizeof r->image;
    r->plug->GetImageInfo(r->plug, &r->image);
    return true;
}

// Colour type is tested before depth, so 32 bits means rgba only for images that are neither
// palette nor grey.
const char* layoutOf(const HeaderInfo& h) {
    return h.colorType == ColorTypePalette ? "palette"
           : h.colorType == ColorTypeGray  ? "grey"
           : h.bitsPerPixel == 32          ? "rgba"
                                           : "rgb";
}

}  // namespace

void decodeInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* /*name*/) {
    zunhost::MemoryStream stream = zunhost::MemoryStream::view(bytes, size);
    Reader r;
    if (!openReader(&r, &stream, out)) return;
    const uint32_t w = static_cast<uint32_t>(r.header.width), h = static_cast<uint32_t>(r.header.height);
    // Must come before the band computation, which divides by rowBytes: a width of 0 would make
    // that 0.
    if (w == 0 || h == 0) {
        out->message = "image has no pixels (" + std::to_string(w) + " x " + std::to_string(h) + ")";
        return;
    }
    const size_t bpp = static_cast<size_t>(r.header.bitsPerPixel / 8);
    const size_t rowBytes = w * bpp;
    std::vector<uint8_t> rows(rowBytes * h);
    const bool bottomUp = r.header.orientation != OrientationTopDown;
    // As many rows as fit in 1 MiB, but at least one, so the loop always advances. A 1000-pixel
    // 24-bit row is 3000 bytes, giving 349 rows a band.
    const uint32_t band = static_cast<uint32_t>(std::max<size_t>(1, (size_t{1} << 20) / rowBytes));
    for (uint32_t done = 0; done < h;) {
        const uint32_t n = std::min(band, h - done);
        // Rows end up top first whatever the file's order. For a bottom-up image of 10 rows, the
        // first band starts at row 9 and the negative stride walks upwards; after 4 rows the next
        // band starts at row 5.
        uint8_t* first = rows.data() + rowBytes * (bottomUp ? h - 1 - done : done);
        r.plug->ReadLines(r.plug, n, &first,
                          bottomUp ? -static_cast<int32_t>(rowBytes) : static_cast<int32_t>(rowBytes));
        done += n;
        zunweb_progress(done, h);
    }
    // checkInto recognises truncation by the first words of this message, so change both together.
    if (stream.shortRead()) {
        out->message = "file ends early (truncated); --partial writes what was read";
        return;
    }
    out->data.resize(size_t{w} * h * 4);
    const uint8_t* pal = r.image.palette;
    for (size_t i = 0, n = size_t{w} * h; i < n; ++i) {
        const uint8_t* p = rows.data() + i * bpp;
        uint8_t* q = out->data.data() + i * 4;
        if (r.header.colorType == ColorTypePalette) {
            // Palette entries are 4 bytes, blue first: index 3 starts at byte 12. The fourth byte
            // is not used, and alpha is set to opaque.
            const uint8_t* e = pal + 4 * p[0];
            q[0] = e[2], q[1] = e[1], q[2] = e[0], q[3] = 255;
        } else if (bpp == 1) {
            q[0] = q[1] = q[2] = p[0], q[3] = 255;
        } else {
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = bpp == 4 ? p[3] : 255;
        }
    }
    out->width = w;
    out->height = h;
    out->layout = layoutOf(r.header);
    out->ok = true;
}

void infoInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name) {
    zunhost::MemoryStream stream = zunhost::MemoryStream::view(bytes, size);
    Reader r;
    if (!openReader(&r, &stream, out)) return;
    out->text = std::string(name) + ": " + std::to_string(r.header.width) + " x " + std::to_string(r.header.height) +
                ", " + layoutOf(r.header) + ", " + std::to_string(r.header.bitsPerPixel) + " bits per pixel\n";
    out->ok = true;
}

// Runs a full decode into a scratch result and keeps only its verdict. Truncation is a finding,
// reported in text with ok false; other failures go to message.
void checkInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name) {
    ZunWebResult decoded;
    decodeInto(&decoded, bytes, size, name);
    if (!decoded.ok && decoded.message.rfind("file ends early", 0) != 0) {
        out->message = decoded.message;
        return;
    }
    out->text = std::string(name) + (decoded.ok ? ": ok\n" : ": file ends early (truncated)\n");
    out->ok = decoded.ok;
}

void encodeInto(ZunWebResult* out, const uint8_t* rgba, uint32_t width, uint32_t height, const std::string& type,
                int32_t depth, bool rle) {
    if (!type.empty() && type != "rgb") {
        out->message = "this build encodes RGB images only";
        return;
    }
    zunhost::MemoryStream stream;
    PlugStruct* plug = GetPlugStruct(stream.host(), ZunModeWrite, ZunTgaFormatId);
    if (plug == nullptr) {
        out->message = "the module could not create a writer (out of memory?)";
        return;
    }
    SaveOptions save{};
    save.requestedBits = depth;
    save.useRle = rle ? 1u : 0u;
    ImageDesc desc{};
    desc.colorType = ColorTypeRgb;
    desc.bitsPerPixel = 24;
    desc.width = static_cast<int32_t>(width);
    desc.height = static_cast<int32_t>(height);
    desc.options = &save;
    WriteSetup setup{};
    // WriteHeader runs only if BeginWrite succeeded. The plug is a bare pointer here, so each
    // return after its creation needs its own Close.
    if (plug->BeginWrite(plug, &desc, &setup) == 0 || plug->WriteHeader(plug) == 0) {
        plug->Close(plug);
        out->message =
            "the module refuses to write this " + std::to_string(width) + " x " + std::to_string(height) + " image";
        return;
    }
    std::vector<uint8_t> bgr(size_t{width} * 3);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows go to the module bottom first: with height 10, y = 0 sends row 9. Alpha is dropped
        // and red and blue swap places.
        const uint8_t* p = rgba + size_t{width} * 4 * (height - 1 - y);
        for (uint32_t x = 0; x < width; ++x) {
            bgr[3 * x] = p[4 * x + 2];
            bgr[3 * x + 1] = p[4 * x + 1];
            bgr[3 * x + 2] = p[4 * x];
        }
        uint8_t* row = bgr.data();
        plug->WriteLines(plug, 1, &row, 0);
        zunweb_progress(y + 1, height);
    }
    // Close comes before the bytes are taken, so anything the module writes while closing is
    // included.
    plug->Close(plug);
    out->data = stream.bytes();
    out->ok = true;
}

}  // namespace zunweb
