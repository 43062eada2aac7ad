#include <cstddef>

#include "tga/format/tga_format.h"
#include "tga/write/depth_rule.h"
#include "tga/write/write_buffers.h"
#include "tga/write/write_operations.h"

namespace zuntga {

// The palette block is copied whole, so its three fields must follow one another
// in the same order in both records.
static_assert(offsetof(ImageDesc, palette) - offsetof(ImageDesc, paletteCount) ==
                  offsetof(HeaderInfo, palette) - offsetof(HeaderInfo, paletteCount),
              "palette block layout");
static_assert(offsetof(ImageDesc, width) - offsetof(ImageDesc, paletteCount) == kPaletteBlockBytes,
              "ImageDesc palette block size");
static_assert(offsetof(HeaderInfo, width) - offsetof(HeaderInfo, paletteCount) == kPaletteBlockBytes,
              "HeaderInfo palette block size");

namespace {

constexpr int32_t kSetupFixedA = 0;
constexpr int32_t kSetupFixedB = 0;
constexpr int32_t kSetupFixedC = 0;
constexpr int32_t kSetupFixedD = 1;

// The size limits: each dimension at most 60000, and the uncompressed rows
// together at most 0xFFFF0000 bytes, formed exactly in 64 bits.
bool withinSizeLimits(const ImageDesc* desc, int32_t lineBytes) {
    if (desc->width > kMaxWriteDimension) return false;
    if (desc->height > kMaxWriteDimension) return false;
    const int64_t imageBytes = static_cast<int64_t>(static_cast<uint32_t>(lineBytes)) * desc->height;
    return imageBytes <= kMaxWriteImageBytes;
}

// What can be written without giving a broken file or reading past a buffer: a
// real size, an 8-bit image with a palette of at most 256 entries or without one,
// or an RGB image with options asking for 16, 24 or 32 bits.
bool isWritableForm(const ImageDesc* desc) {
    if (desc->width < 1 || desc->height < 1) return false;
    if (desc->bitsPerPixel == kHostIndexBits) {
        if (desc->hasPalette == 0) return true;
        return desc->paletteCount >= 0 && desc->paletteCount <= kMaxWritePaletteCount;
    }
    if (desc->bitsPerPixel != kHostRgbBits) return false;
    const SaveOptions* options = desc->options;
    if (options == nullptr) return false;
    const int32_t bits = options->requestedBits;
    return bits == kFileBits16 || bits == kFileBits24 || bits == kFileBits32;
}

}  // namespace

int32_t BeginWrite(PlugStruct* plug, const ImageDesc* desc, WriteSetup* setup) {
    TgaInstance* self = asInstance(plug);
    // Buffers of an earlier WriteHeader were sized for the earlier image; rows of
    // this one must not reach them, so they go until the next WriteHeader.
    releaseWriteBuffers(self);
    self->writeAccepted = 0;
    // Without the image or the record to fill there is nothing to accept: refused,
    // and the instance is left as any refusal leaves it.
    if (desc == nullptr || setup == nullptr) return 0;

    const SaveOptions* options = desc->options;
    if (options != nullptr) {
        self->fileBits = options->requestedBits;
        self->rleEnabled = options->useRle != 0 ? 1u : 0u;
    }

    HeaderInfo& info = self->headerInfo;
    if (desc->bitsPerPixel <= kHostIndexBits && desc->hasPalette != 0) {
        zunMemCopy(&info.paletteCount, &desc->paletteCount, kPaletteBlockBytes);
    }
    info.size = static_cast<int32_t>(sizeof(HeaderInfo));
    info.bitsPerPixel = desc->bitsPerPixel;
    info.colorType = desc->colorType;
    info.width = desc->width;
    info.height = desc->height;
    info.hasPalette = static_cast<int32_t>(desc->hasPalette);

    setup->setupFixedA = kSetupFixedA;
    setup->setupFixedB = kSetupFixedB;
    setup->setupFixedC = kSetupFixedC;
    setup->setupFixedD = kSetupFixedD;

    applyDepthRule(self);

    setup->lineBytes = self->lineBytes;
    setup->orientation = OrientationBottomUp;

    if (!withinSizeLimits(desc, self->lineBytes)) return 0;
    if (!isWritableForm(desc)) return 0;
    self->writeAccepted = 1;
    return 1;
}

}  // namespace zuntga
