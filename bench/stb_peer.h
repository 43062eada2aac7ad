// stb_image and stb_image_write (Debian's libstb-dev) as benchmark peers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zunTga.h"

namespace zunbench {

// Decodes a TGA file in memory with stb_image. Returns the pixels (owned by stb,
// release with stbRelease) in red-green-blue(-alpha) order, top row first, or null.
uint8_t* stbDecode(const uint8_t* data, size_t size, int* width, int* height, int* channels);
void stbRelease(uint8_t* pixels);

// Encodes `channels`-byte pixels (grey, RGB or RGBA, top row first) as a TGA file,
// handing the bytes to `sink` as stb produces them.
// Whether stb's decoded images go into memory never touched before (a new mapping each
// call) or into one pre-faulted block reused from call to call.
void stbFreshOutput(bool fresh);

bool stbEncode(HostStream* sink, int width, int height, int channels, const uint8_t* pixels, bool rle);

}  // namespace zunbench
