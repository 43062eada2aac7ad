/*
 * Recognises PNG data by its signature and widens packed low-bit rows.
 */
#include "zunhost/png_io.h"

#include <cstring>

#include "hostlib/formats/png_rows.h"

namespace zunhost {

bool looksLikePng(const uint8_t* bytes, size_t size) {
    // The size is tested first, so memcmp does not read past a shorter buffer.
    return size >= sizeof(kPngSignature) && std::memcmp(bytes, kPngSignature, sizeof(kPngSignature)) == 0;
}

std::vector<uint8_t> unpackLowBitRows(const uint8_t* packed, size_t packedRowBytes, uint32_t width, uint32_t height,
                                      uint32_t bits, bool palette) {
    const uint32_t maxValue = (1u << bits) - 1u;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = packed + y * packedRowBytes;
        uint8_t* dst = out.data() + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(x) * bits;
            // Samples fill a byte from its high bits down. With 2 bits and x = 5, bit is 10: byte
            // 1, shifted right by 8 - 2 - 2 = 4.
            const uint32_t v = (src[bit / 8] >> (8 - bits - bit % 8)) & maxValue;
            // Scaling makes a 2-bit grey of 2 into 2 * 255 / 3 = 170.
            dst[x] = palette ? static_cast<uint8_t>(v) : static_cast<uint8_t>(v * 255u / maxValue);
        }
    }
    return out;
}

}  // namespace zunhost
