// The calls behind the page's C interface, each what the tool does for the same bytes, through
// the host library: decode as `zuntga decode` reads a TGA file (loadImage), info as `zuntga
// info` (inspectTgaInput, infoText), check as `zuntga check` (every row read, the findings of
// the rows and of the RLE packets), encode as `zuntga encode` writes an image (toHostImage,
// encodeTga). Only the host library's messages are given: the tool's hints name its options,
// which the page does not have.
#include <algorithm>
#include <memory>

#include "web/src/web_result.h"
#include "web/src/zunweb.h"
#include "zunTga.h"
#include "zunhost/check_findings.h"
#include "zunhost/image_files.h"
#include "zunhost/info_report.h"
#include "zunhost/input_file.h"
#include "zunhost/memory_limits.h"
#include "zunhost/memory_stream.h"
#include "zunhost/utf8_text.h"

namespace zunweb {

namespace {

using zunhost::Error;
using zunhost::PixelLayout;

// The module, linked into this wasm and driven through its exports.
const zunhost::PluginModule& module() {
    static const std::unique_ptr<zunhost::PluginModule> linked =
        zunhost::PluginModule::linked(GetPlugInfo, GetPlugStruct, "zunTga");
    return *linked;
}

// Rows done of the whole, to the page.
void progress(uint64_t done, uint64_t total) {
    zunweb_progress(static_cast<uint32_t>(std::min<uint64_t>(done, UINT32_MAX)),
                    static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));
}

std::string linesOf(const zunhost::Warnings& warnings) {
    std::string text;
    for (const zunhost::Warning& w : warnings) text += w.text + "\n";
    return text;
}

// The page's name of the image's form.
const char* pageLayoutName(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray:
        case PixelLayout::GrayAlpha: return "grey";
        case PixelLayout::Palette: return "palette";
        case PixelLayout::Rgb: return "rgb";
        case PixelLayout::Rgba: return "rgba";
    }
    return "";
}

// An 8-bit image as RGBA, the form of a canvas.
std::vector<uint8_t> rgbaOf(const zunhost::RasterImage& image) {
    const size_t n = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> out(n * 4);
    const uint8_t* p = image.pixels.data();
    uint8_t* q = out.data();
    for (size_t i = 0; i < n; ++i, q += 4) {
        switch (image.layout) {
            case PixelLayout::Gray: q[0] = q[1] = q[2] = p[i], q[3] = 255; break;
            case PixelLayout::GrayAlpha: q[0] = q[1] = q[2] = p[2 * i], q[3] = p[2 * i + 1]; break;
            case PixelLayout::Palette: {
                const uint8_t index = p[i];
                const zunhost::PaletteColor c =
                    index < image.palette.size() ? image.palette[index] : zunhost::PaletteColor{0, 0, 0, 255};
                q[0] = c.red, q[1] = c.green, q[2] = c.blue, q[3] = c.alpha;
                break;
            }
            case PixelLayout::Rgb: q[0] = p[3 * i], q[1] = p[3 * i + 1], q[2] = p[3 * i + 2], q[3] = 255; break;
            case PixelLayout::Rgba: std::copy(p + 4 * i, p + 4 * i + 4, q); break;
        }
    }
    return out;
}

}  // namespace

void decodeInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name) {
    zunhost::Warnings warnings;
    try {
        zunhost::InputFile in;
        in.view(bytes, size, name);
        zunhost::DecodeOptions options;
        options.maxMemory = zunhost::kDefaultMaxMemory;
        options.heldBytes = in.heldBytes();
        options.progress = progress;
        const zunhost::RasterImage image =
            zunhost::loadImage(module(), in, zunhost::InputsTaken::TgaOnly, options, &warnings);
        out->width = image.width;
        out->height = image.height;
        out->layout = pageLayoutName(image.layout);
        out->data = rgbaOf(image);
        out->ok = true;
    } catch (const Error& e) {
        out->message = e.what();
    }
    out->warnings = linesOf(warnings);
}

void infoInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name) {
    try {
        zunhost::InputFile in;
        in.view(bytes, size, name);
        out->text = zunhost::infoText(name, zunhost::inspectTgaInput(module(), in));
        out->ok = true;
    } catch (const Error& e) {
        out->message = e.what();
    }
}

void checkInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name) {
    try {
        zunhost::InputFile in;
        in.view(bytes, size, name);
        if (in.kind() != zunhost::ContentKind::Tga) {
            const std::string what = in.kind() == zunhost::ContentKind::Png   ? "PNG"
                                     : in.kind() == zunhost::ContentKind::Pnm ? "PNM/PAM"
                                                                              : in.otherFormat();
            throw Error(zunhost::ErrorKind::Input, zunhost::ErrorCode::OtherFormat, "a " + what + " file, not TGA");
        }
        zunhost::DecodeOptions options;
        options.partial = true;
        options.maxMemory = zunhost::kDefaultMaxMemory;
        options.rowByRow = true;
        options.holdImage = false;
        options.heldBytes = in.heldBytes();
        options.progress = progress;
        const zunhost::DecodedTga d = zunhost::decodeTga(module(), in.tgaSource(), options);
        std::vector<zunhost::Finding> findings = zunhost::findingsOf(d);
        for (zunhost::Finding& f : zunhost::packetFindingsOf(d, in.reader())) findings.push_back(std::move(f));
        const std::string shown = zunhost::terminalSafeText(name);
        if (findings.empty()) out->text = shown + ": ok\n";
        for (const zunhost::Finding& f : findings) out->text += shown + ": " + f.message + "\n";
        out->ok = findings.empty();
    } catch (const Error& e) {
        out->message = e.what();
    }
}

void encodeInto(ZunWebResult* out, const uint8_t* rgba, uint32_t width, uint32_t height, const std::string& type,
                int32_t depth, bool rle) {
    zunhost::Warnings warnings;
    try {
        // The image as the tool holds a PNG of it: RGB where every pixel is opaque.
        zunhost::RasterImage image;
        image.width = width;
        image.height = height;
        const size_t n = static_cast<size_t>(width) * height;
        bool opaque = true;
        for (size_t i = 0; i < n && opaque; ++i) opaque = rgba[4 * i + 3] == 255;
        image.layout = opaque ? PixelLayout::Rgb : PixelLayout::Rgba;
        if (opaque) {
            image.pixels.resize(n * 3);
            for (size_t i = 0; i < n; ++i) std::copy(rgba + 4 * i, rgba + 4 * i + 3, image.pixels.data() + 3 * i);
        } else {
            image.pixels.assign(rgba, rgba + n * 4);
        }
        zunhost::EncodeOptions options;
        options.type = type;
        options.depth = depth;
        options.rle = rle;
        options.progress = progress;
        const zunhost::HostImage host = zunhost::toHostImage(image, options, &warnings);
        zunhost::MemoryStream stream;
        zunhost::encodeTga(module(), stream.host(), host, options);
        out->data = stream.bytes();
        out->ok = true;
    } catch (const Error& e) {
        out->message = e.what();
    }
    out->warnings = linesOf(warnings);
}

}  // namespace zunweb
