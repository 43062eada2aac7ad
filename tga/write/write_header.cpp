#include "host/host_stream.h"
#include "tga/format/tga_format.h"
#include "tga/format/tga_header.h"
#include "tga/write/depth_rule.h"
#include "tga/write/write_buffers.h"
#include "tga/write/write_operations.h"

namespace zuntga {

namespace {

bool isColorMappedFile(const TgaInstance* self) {
    return self->fileBits <= kFileBits8 && self->headerInfo.hasPalette != 0;
}

uint8_t writtenImageType(const TgaInstance* self) {
    const bool rle = self->rleEnabled == 1;
    if (self->fileBits > kFileBits8) return rle ? kTypeRleTrueColor : kTypeTrueColor;
    if (self->headerInfo.hasPalette != 0) return rle ? kTypeRleColorMapped : kTypeColorMapped;
    return rle ? kTypeRleGray : kTypeGray;
}

// The stored header: no image ID, origin at the bottom left (yOrigin height - 1,
// descriptor's top-down bit clear), alpha declared only for 32-bit files.
TgaHeader writtenHeader(const TgaInstance* self) {
    const HeaderInfo& info = self->headerInfo;
    TgaHeader h{};
    h.imageType = writtenImageType(self);
    if (isColorMappedFile(self)) {
        h.colorMapType = kColorMapPresent;
        h.colorMapLength = static_cast<uint16_t>(info.paletteCount);
        h.colorMapEntryBits = kWrittenMapEntryBits;
    }
    h.yOrigin = static_cast<uint16_t>(static_cast<uint32_t>(info.height) - 1u);
    h.width = static_cast<uint16_t>(info.width);
    h.height = static_cast<uint16_t>(info.height);
    h.pixelDepth = static_cast<uint8_t>(self->fileBits);
    h.descriptor = (self->hasAlpha == 1 && self->fileBits == kFileBits32) ? kDescriptorAlphaBit : 0;
    return h;
}

// The colour map: palette entries 0 to paletteCount - 1 as blue, green, red.
void writeColorMap(TgaInstance* self) {
    const HeaderInfo& info = self->headerInfo;
    if (info.bitsPerPixel > kHostIndexBits || info.hasPalette == 0 || info.paletteCount <= 0) return;
    // BeginWrite accepted at most 256 entries; the bound keeps the buffer safe regardless.
    const uint32_t entries = static_cast<uint32_t>(info.paletteCount) < kPaletteEntries
                                 ? static_cast<uint32_t>(info.paletteCount)
                                 : kPaletteEntries;
    uint8_t map[kWrittenMapBytes];
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = info.palette + i * kPaletteEntryBytes;
        uint8_t* out = map + i * kWrittenMapEntryBytes;
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
    }
    streamWrite(self->stream, map, entries * kWrittenMapEntryBytes);
}

}  // namespace

int32_t WriteHeader(PlugStruct* plug) {
    TgaInstance* self = asInstance(plug);
    if (self->writeAccepted != 1) return 0;
    applyDepthRule(self);
    // The buffers come first, so that a failure leaves the stream untouched. Those
    // of an earlier call are released.
    if (!obtainWriteBuffers(self)) return 0;

    uint8_t bytes[kTgaHeaderBytes];
    encodeTgaHeader(writtenHeader(self), bytes);
    streamWrite(self->stream, bytes, kTgaHeaderBytes);
    writeColorMap(self);
    return 1;
}

}  // namespace zuntga
