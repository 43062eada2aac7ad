// A small host for the interoperability test: writes a TGA file through the module
// from raw pixels, or reads one through the module into raw pixels, as a host does.
//
//   interop_host write FORM RLE WIDTH HEIGHT PIXELS.raw OUT.tga [PALETTE.raw]
//       FORM: palette, grey, rgb16, rgb24, rgb32. PIXELS holds the rows top row first,
//       one byte per pixel (index or grey level) or red, green, blue; PALETTE holds
//       256 entries of red, green, blue, of which the first COUNT are used, COUNT
//       given as the file's size / 3.
//   interop_host read IN.tga OUT.raw
//       OUT: a text line "<width> <height> <kind> <palette entries>\n" (kind L, P, RGB or
//       RGBA), then for P the palette as red, green, blue per entry, then the rows top
//       row first, red, green, blue (alpha) order.
// Exit status 0 on success, 2 when the module refuses the file or the image, 1 on usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zunhost/memory_stream.h"
#include "zunhost/plugin_loader.h"

namespace {

std::vector<uint8_t> slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool spill(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int writeFile(const zunhost::PluginModule& module, int argc, char** argv) {
    if (argc < 8) return 1;
    const std::string form = argv[2];
    const bool rle = std::atoi(argv[3]) != 0;
    const int32_t width = std::atoi(argv[4]);
    const int32_t height = std::atoi(argv[5]);
    const std::vector<uint8_t> pixels = slurp(argv[6]);
    const std::vector<uint8_t> palette = argc > 8 ? slurp(argv[8]) : std::vector<uint8_t>();

    SaveOptions options{0, 24, rle ? 1u : 0u};
    ImageDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.width = width;
    desc.height = height;
    desc.options = &options;
    if (form == "palette" || form == "grey") {
        desc.bitsPerPixel = 8;
        desc.colorType = form == "grey" ? ColorTypeGray : ColorTypePalette;
        desc.hasPalette = form == "palette" ? 1 : 0;
        desc.paletteCount = static_cast<int32_t>(palette.size() / 3);
        for (size_t i = 0; i < palette.size() / 3 && i < 256; ++i) {
            desc.palette[4 * i] = palette[3 * i + 2];
            desc.palette[4 * i + 1] = palette[3 * i + 1];
            desc.palette[4 * i + 2] = palette[3 * i];
        }
    } else {
        desc.bitsPerPixel = 24;
        desc.colorType = ColorTypeRgb;
        options.requestedBits = form == "rgb16" ? 16 : form == "rgb32" ? 32 : 24;
    }
    const size_t pixelBytes = static_cast<size_t>(desc.bitsPerPixel / 8);
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    if (pixels.size() != rowBytes * static_cast<size_t>(height)) return 1;
    // The host's own pixel order: blue, green, red.
    std::vector<uint8_t> host = pixels;
    if (pixelBytes == 3)
        for (size_t i = 0; i + 2 < host.size(); i += 3) std::swap(host[i], host[i + 2]);

    zunhost::MemoryStream stream;
    zunhost::PluginInstance w = module.openWriter(stream.host());
    WriteSetup setup;
    if (!w || w.beginWrite(&desc, &setup) != 1 || w.writeHeader() != 1) return 2;
    // The writer asks for the bottom row first: start at the last row and step back.
    const uint8_t* bottom = host.data() + rowBytes * static_cast<size_t>(height - 1);
    if (w.writeLines(static_cast<uint32_t>(height), bottom, -static_cast<int32_t>(rowBytes)) != height) return 2;
    w.reset();
    return spill(argv[7], stream.bytes()) ? 0 : 1;
}

int readFile(const zunhost::PluginModule& module, int argc, char** argv) {
    if (argc < 4) return 1;
    zunhost::MemoryStream stream(slurp(argv[2]));
    zunhost::PluginInstance r = module.openReader(stream.host());
    if (!r) return 2;
    HeaderInfo h;
    std::memset(&h, 0, sizeof h);
    h.size = sizeof h;
    if (r.readHeader(&h) != 1) return 2;
    ImageInfo info;
    r.imageInfo(&info);
    const size_t pixelBytes = static_cast<size_t>(h.bitsPerPixel / 8);
    const size_t rowBytes = static_cast<size_t>(h.width) * pixelBytes;
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(h.height) + 1);
    const bool bottomUp = h.orientation != OrientationTopDown;
    uint8_t* first = rows.data() + (bottomUp && h.height > 0 ? rowBytes * static_cast<size_t>(h.height - 1) : 0);
    const int32_t stride = bottomUp ? -static_cast<int32_t>(rowBytes) : static_cast<int32_t>(rowBytes);
    r.readLines(static_cast<uint32_t>(h.height), first, stride);
    rows.pop_back();
    if (pixelBytes >= 3)
        for (size_t i = 0; i + 2 < rows.size(); i += pixelBytes) std::swap(rows[i], rows[i + 2]);

    const char* kind = h.colorType == ColorTypePalette ? "P"
                       : h.colorType == ColorTypeGray  ? "L"
                       : h.bitsPerPixel == 32          ? "RGBA"
                                                       : "RGB";
    const int32_t entries = h.colorType == ColorTypePalette ? info.paletteCount : 0;
    const std::string line =
        std::to_string(h.width) + " " + std::to_string(h.height) + " " + kind + " " + std::to_string(entries) + "\n";
    std::vector<uint8_t> out(line.begin(), line.end());
    for (int32_t i = 0; i < entries; ++i) {
        out.push_back(info.palette[4 * i + 2]);
        out.push_back(info.palette[4 * i + 1]);
        out.push_back(info.palette[4 * i]);
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return spill(argv[3], out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string error;
    auto module = zunhost::PluginModule::load(ZUNTGA_MODULE_PATH, &error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", ZUNTGA_MODULE_PATH, error.c_str());
        return 1;
    }
    const std::string command = argv[1];
    if (command == "write") return writeFile(*module, argc, argv);
    if (command == "read") return readFile(*module, argc, argv);
    return 1;
}
