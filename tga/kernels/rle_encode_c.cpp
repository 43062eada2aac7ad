// The plain reference RLE encoders: one pass over the row, one pixel at a time. Each
// call encodes its row by itself, so no packet runs past the row's end.
#include "tga/format/tga_format.h"
#include "tga/kernels/row_kernels.h"

namespace zuntga {

namespace {

// Two pixels are equal when all their bytes are; for 2- and 4-byte pixels this
// is the same as comparing the whole word.
template <uint32_t PixelBytes>
inline bool samePixel(const uint8_t* a, const uint8_t* b) {
    for (uint32_t k = 0; k < PixelBytes; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

template <uint32_t PixelBytes>
inline uint8_t* copyPixel(uint8_t* out, const uint8_t* pixel) {
    for (uint32_t k = 0; k < PixelBytes; ++k) out[k] = pixel[k];
    return out + PixelBytes;
}

// One pass over the row. The previous pixel is always still to be written: it
// ends a run of `run` equal pixels, or it joins the open raw packet once the
// next pixel turns out to differ. A raw packet's header byte is reserved when the
// packet opens and filled in when it closes, so no look-ahead is needed.
template <uint32_t PixelBytes>
uint32_t encodeRow(uint8_t* destination, const uint8_t* source, uint32_t count) {
    if (count == 0) return 0;
    uint8_t* out = destination;
    if (count == 1) {
        *out++ = rawPacketHeader(1);
        out = copyPixel<PixelBytes>(out, source);
        return static_cast<uint32_t>(out - destination);
    }

    const uint8_t* previous = source;
    uint32_t run = 1;
    uint8_t* rawHeader = nullptr;  // header byte of the open raw packet, or null
    uint32_t rawPixels = 0;

    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* current = source + static_cast<uint64_t>(i) * PixelBytes;
        if (samePixel<PixelBytes>(current, previous)) {
            if (rawHeader != nullptr) {
                // The previous pixel is not in the raw packet: it begins the run.
                *rawHeader = rawPacketHeader(rawPixels);
                rawHeader = nullptr;
                rawPixels = 0;
            }
            if (run == kMaxPacketPixels) {
                *out++ = repeatPacketHeader(kMaxPacketPixels);
                out = copyPixel<PixelBytes>(out, previous);
                run = 1;  // the current pixel begins a new run
            } else {
                ++run;
            }
        } else {
            if (run >= 2) {
                *out++ = repeatPacketHeader(run);
                out = copyPixel<PixelBytes>(out, previous);
                run = 1;
            } else {
                if (rawHeader == nullptr) {
                    rawHeader = out++;
                    rawPixels = 0;
                }
                out = copyPixel<PixelBytes>(out, previous);
                ++rawPixels;
                if (rawPixels == kMaxPacketPixels) {
                    *rawHeader = rawPacketHeader(kMaxPacketPixels);
                    rawHeader = nullptr;
                    rawPixels = 0;
                }
            }
            previous = current;
        }
    }

    // The last pixel looked at is still to be written.
    if (run >= 2) {
        *out++ = repeatPacketHeader(run);
        out = copyPixel<PixelBytes>(out, previous);
    } else if (rawHeader != nullptr) {
        out = copyPixel<PixelBytes>(out, previous);
        *rawHeader = rawPacketHeader(rawPixels + 1);
    } else {
        *out++ = rawPacketHeader(1);
        out = copyPixel<PixelBytes>(out, previous);
    }
    return static_cast<uint32_t>(out - destination);
}

}  // namespace

uint32_t EncodeRle8_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRow<kPixelBytes8>(dst, src, pixels);
}

uint32_t EncodeRle16_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRow<kPixelBytes16>(dst, src, pixels);
}

uint32_t EncodeRle24_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRow<kPixelBytes24>(dst, src, pixels);
}

uint32_t EncodeRle32_C(uint8_t* dst, const uint8_t* src, uint32_t pixels) {
    return encodeRow<kPixelBytes32>(dst, src, pixels);
}

}  // namespace zuntga
