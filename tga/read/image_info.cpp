#include "tga/format/tga_format.h"
#include "tga/read/read_operations.h"

namespace zuntga {

namespace {
// Values the host expects in the fixed fields of ImageInfo.
constexpr int32_t kImageInfoFixedOne = 1;
constexpr int32_t kImageInfoFixedD = 255;
// Rows of this many bits or fewer per pixel are palette or grey rows.
constexpr int32_t kMaxPaletteBits = 8;
}  // namespace

int32_t GetImageInfo(PlugStruct* plug, ImageInfo* info) {
    const TgaInstance* self = asInstance(plug);
    const HeaderInfo& hi = self->headerInfo;

    zunMemZero(info, static_cast<uint32_t>(sizeof(ImageInfo)));
    info->size = static_cast<int32_t>(sizeof(ImageInfo));
    info->fixedA = kImageInfoFixedOne;
    info->fixedB = kImageInfoFixedOne;
    info->fixedC = kImageInfoFixedOne;
    info->hasAlpha = static_cast<int32_t>(self->hasAlpha);
    if (hi.bitsPerPixel <= kMaxPaletteBits) {
        // paletteCount never exceeds the palette, but the copy is bounded by it all the same.
        int32_t count = hi.paletteCount;
        if (count < 0) count = 0;
        if (count > static_cast<int32_t>(kPaletteEntries)) count = static_cast<int32_t>(kPaletteEntries);
        info->hasPalette = 1;
        info->paletteCount = count;
        zunMemCopy(info->palette, hi.palette, static_cast<uint32_t>(count) * kPaletteEntryBytes);
    }
    info->width = hi.width;
    info->height = hi.height;
    info->lineBytes = self->lineBytes;
    info->orientation = hi.orientation;
    info->fixedD = kImageInfoFixedD;
    info->fixedE = 0;
    return 1;
}

int32_t GetImageInfoSecondEntry(PlugStruct* instance, ImageInfo* info) { return GetImageInfo(instance, info); }

}  // namespace zuntga
