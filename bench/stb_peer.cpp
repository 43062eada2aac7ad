// The one place the stb implementations are compiled, with the benchmark's flags.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "bench/stb_peer.h"

namespace zunbench {

namespace {
void toSink(void* context, void* data, int size) {
    HostStream* sink = static_cast<HostStream*>(context);
    sink->write(sink, data, static_cast<uint32_t>(size));
}
}  // namespace

uint8_t* stbDecode(const uint8_t* data, size_t size, int* width, int* height, int* channels) {
    return stbi_load_from_memory(data, static_cast<int>(size), width, height, channels, 0);
}

void stbRelease(uint8_t* pixels) { stbi_image_free(pixels); }

bool stbEncode(HostStream* sink, int width, int height, int channels, const uint8_t* pixels, bool rle) {
    stbi_write_tga_with_rle = rle ? 1 : 0;
    return stbi_write_tga_to_func(&toSink, sink, width, height, channels, pixels) != 0;
}

}  // namespace zunbench
