// The zuntga tool's decode path on any bytes.
//
// Control byte at the start of the input: bit 0 asks for a partial decode (what a
// truncated file holds); bits 1-2 choose the tool's memory limit (1 KiB, 64 KiB,
// 1 MiB, 4 MiB). The rest is the file. (A partial decode fills the whole declared image,
// whatever the file holds, so its time grows with the limit: 4 MiB keeps each input
// well under a second.)
//
// The tool either decodes the image or refuses it with its bad-input status and a
// message; nothing else may come out of it. A decoded image has the size the file
// declares, fits the memory limit, and is never a truncated one unless a partial
// decode was asked for; no block of the module outlives the decode.
#include <exception>

#include "fuzz/fuzz_targets.h"
#include "platform/zunPltfm_testing.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/zuntga/tga_codec.h"
#include "tools/zuntga/tool_error.h"

namespace zunfuzz {

std::string fuzzToolDecode(const zunhost::PluginModule& module, const uint8_t* data, size_t size) {
    const uint8_t control = size == 0 ? 0 : data[0];
    const uint8_t* file = size == 0 ? data : data + 1;
    const size_t fileSize = size == 0 ? 0 : size - 1;
    static const uint64_t limits[4] = {1u << 10, 1u << 16, 1u << 20, 1u << 22};

    zuntool::DecodeOptions options;
    options.partial = (control & 1) != 0;
    options.maxMemory = limits[(control >> 1) & 3];

    const int32_t before = zunHeapLiveBlocks();
    std::string failure;
    {
        zunhost::MemoryStream stream = zunhost::MemoryStream::view(file, fileSize);
        zuntool::TgaSource source;
        source.stream = stream.host();
        source.size = fileSize;
        source.shortRead = [&stream] { return stream.shortRead(); };
        try {
            const zuntool::DecodedTga decoded = zuntool::decodeTga(module, source, options);
            const zunhost::RasterImage& image = decoded.image;
            if (fileSize < 18) {
                failure = "decoded a file shorter than a header";
            } else {
                const uint32_t width = file[12] | (file[13] << 8);
                const uint32_t height = file[14] | (file[15] << 8);
                if (image.width != width || image.height != height) failure = "decoded size is not the declared one";
            }
            if (failure.empty() && image.pixels.size() != image.byteSize()) failure = "pixel buffer size";
            if (failure.empty() && image.pixels.size() > options.maxMemory) failure = "decoded past the memory limit";
            if (failure.empty() && decoded.truncated && !options.partial)
                failure = "a truncated decode without --partial";
            if (failure.empty() && image.palette.size() > 256) failure = "palette larger than 256 entries";
        } catch (const zuntool::ToolError& e) {
            if (e.status() != zuntool::kExitBadInput) failure = std::string("refused with another status: ") + e.what();
            if (failure.empty() && std::string(e.what()).empty()) failure = "refused without a message";
        } catch (const std::exception& e) {
            failure = std::string("escaped exception: ") + e.what();
        }
    }
    if (failure.empty() && zunHeapLiveBlocks() != before) failure = "blocks outlived the decode";
    return failure;
}

}  // namespace zunfuzz
