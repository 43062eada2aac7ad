#include "tga/write/depth_rule.h"

#include "tga/format/tga_format.h"

namespace zuntga {

int32_t writtenLineBytes(int32_t fileBits, int32_t width) {
    // Unsigned arithmetic wraps where signed would overflow; the values the writer
    // accepts (width <= 60000, at most 32 bits) never come near the wrap.
    const uint32_t bits = static_cast<uint32_t>(fileBits) * static_cast<uint32_t>(width) + kBitsRoundUp;
    return static_cast<int32_t>(bits) >> kBitsToBytesShift;
}

void applyDepthRule(TgaInstance* self) {
    if (self->headerInfo.bitsPerPixel == kHostRgbBits) {
        if (self->fileBits == kFileBits32) self->hasAlpha = 1;
    } else {
        self->fileBits = kFileBits8;
    }
    self->lineBytes = writtenLineBytes(self->fileBits, self->headerInfo.width);
}

}  // namespace zuntga
