// Reference pictures for the corpus tests, decoded with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuntest {

// A picture as rows of blue, green, red bytes, top row first, rows back to back.
struct BgrPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgr;

    const uint8_t* pixel(uint32_t x, uint32_t y) const { return bgr.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// Decodes the PNG at `path` into `out`; false with a reason in *error on failure.
bool decodePngBgr(const std::string& path, BgrPicture* out, std::string* error);

}  // namespace zuntest
