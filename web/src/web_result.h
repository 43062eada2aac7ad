// What one call of the page's C interface hands back (zunweb.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZunWebResult {
    bool ok = false;
    std::string message;   // the tool's message for a failure
    std::string text;      // info and check: the tool's standard output
    std::string warnings;  // one a line
    uint32_t width = 0, height = 0;
    std::string layout;         // decode: grey, palette, rgb, rgba
    std::vector<uint8_t> data;  // decode: RGBA pixels; encode: the TGA file
};

namespace zunweb {

// The calls behind the interface, each filling `out`.
void decodeInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name);
void infoInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name);
void checkInto(ZunWebResult* out, const uint8_t* bytes, uint32_t size, const char* name);
void encodeInto(ZunWebResult* out, const uint8_t* rgba, uint32_t width, uint32_t height, const std::string& type,
                int32_t depth, bool rle);

}  // namespace zunweb
