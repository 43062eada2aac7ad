#include "host/heap_block.h"
#include "host/host_stream.h"
#include "tga/format/tga_header.h"
#include "tga/read/color_map.h"
#include "tga/read/read_operations.h"

namespace zuntga {

namespace {
// Bytes the line buffer holds beyond one stored row.
constexpr uint32_t kLineBufferSlack = 32;
constexpr int32_t kDeliveredBits8 = 8;
constexpr int32_t kDeliveredBits24 = 24;
constexpr int32_t kDeliveredBits32 = 32;
constexpr uint32_t kDepth32 = 32;

// Seeks to an absolute position worked out in 64 bits; a position the stream's
// 32-bit offset cannot name is taken as its largest, which no real stream reaches.
void seekToPosition(HostStream* stream, int64_t position) {
    if (position > INT32_MAX) position = INT32_MAX;
    if (position < 0) position = 0;
    streamSeek(stream, static_cast<int32_t>(position), SeekFromStart);
}

// Forgets what an earlier ReadHeader on this instance found, so a second call
// starts as the first did: the record's own size and format stay.
void resetReadState(TgaInstance* self) {
    releaseBlock(&self->lineBufferHandle, &self->lineBuffer);
    const int32_t size = self->headerInfo.size;
    const int32_t formatId = self->headerInfo.formatId;
    zunMemZero(&self->headerInfo, static_cast<uint32_t>(sizeof(HeaderInfo)));
    self->headerInfo.size = size;
    self->headerInfo.formatId = formatId;
    self->fileBits = 0;
    self->lineBytes = 0;
    self->hasAlpha = 0;
    self->carryState = kCarryNone;
    self->carryRemaining = 0;
    for (uint8_t& b : self->carryPixel) b = 0;
}

// Reads the colour map that starts at the stream's position into the palette and
// leaves the stream right after the whole map, however large it is.
void readColorMap(TgaInstance* self, const TgaHeader& h, int64_t mapStart) {
    HeaderInfo& hi = self->headerInfo;
    hi.hasPalette = 1;
    const uint32_t mapBytes = colorMapBytes(h.colorMapEntryBits, h.colorMapLength);
    const uint32_t taken = mapBytes < kColorMapBufferBytes ? mapBytes : kColorMapBufferBytes;

    uint8_t map[kColorMapBufferBytes] = {};
    streamRead(self->stream, map, taken);
    // Entries past what the buffer and the palette can take are consumed unread,
    // so that the pixel data still starts right after the map.
    if (taken < mapBytes) seekToPosition(self->stream, mapStart + mapBytes);

    const int32_t converted =
        convertColorMap(map, taken, h.colorMapEntryBits, h.colorMapFirst, h.colorMapLength, hi.palette);
    if (converted >= 0) {
        // After a failed seek the header read here is not the one the probe judged,
        // and its first entry may lie past the palette: the count stays within it.
        const uint32_t count = h.colorMapFirst + static_cast<uint32_t>(converted);
        hi.paletteCount = static_cast<int32_t>(count < kPaletteEntries ? count : kPaletteEntries);
    }
}
}  // namespace

int32_t ReadHeader(PlugStruct* plug, HeaderInfo* info) {
    TgaInstance* self = asInstance(plug);
    resetReadState(self);
    HostStream* stream = self->stream;

    self->basePosition = streamRewind(stream);
    uint8_t bytes[kTgaHeaderBytes] = {};
    streamRead(stream, bytes, kTgaHeaderBytes);
    const TgaHeader h = decodeTgaHeader(bytes);

    HeaderInfo& hi = self->headerInfo;
    const int64_t idEnd = static_cast<int64_t>(self->basePosition) + kTgaHeaderBytes + h.idLength;
    const TgaKind kind = classifyTgaHeader(h);
    if (kind == TgaKind::ColorMapped) {
        seekToPosition(stream, idEnd);
        hi.bitsPerPixel = kDeliveredBits8;
        hi.colorType = ColorTypePalette;
        readColorMap(self, h, idEnd);
    } else {
        // A colour map carried by a true-colour or grey file is skipped: the
        // pixel data follows it.
        const uint32_t skipped =
            h.colorMapType == kColorMapPresent ? colorMapBytes(h.colorMapEntryBits, h.colorMapLength) : 0u;
        seekToPosition(stream, idEnd + skipped);
        hi.bitsPerPixel = kind == TgaKind::Gray ? kDeliveredBits8 : kDeliveredBits24;
        hi.colorType = kind == TgaKind::Gray ? ColorTypeGray : ColorTypeRgb;
    }

    self->fileBits = static_cast<int32_t>(storedBits(h.pixelDepth));
    hi.width = h.width;
    hi.height = h.height;
    const uint64_t lineBytes = rowBytes(static_cast<uint32_t>(self->fileBits), h.width);
    self->lineBytes = static_cast<int32_t>(lineBytes);  // at most 32 * 65535 / 8
    if (h.pixelDepth == kDepth32 && (h.descriptor & kDescriptorAlphaBit) != 0) {
        hi.hasAlpha = 1;
        hi.bitsPerPixel = kDeliveredBits32;
        self->hasAlpha = 1;
    }
    hi.orientation = (h.descriptor & kDescriptorTopDownBit) != 0 ? OrientationTopDown : OrientationBottomUp;

    const uint32_t bufferBytes = static_cast<uint32_t>(lineBytes + kLineBufferSlack);
    if (!obtainBlock(bufferBytes, &self->lineBufferHandle, &self->lineBuffer)) return 0;
    // Rows decoded from a short stream come out of this buffer: it must hold no
    // stale bytes of an earlier owner.
    zunMemZero(self->lineBuffer, bufferBytes);

    if (info != nullptr) {
        const int32_t ours = hi.size;
        const int32_t theirs = info->size;
        const int32_t n = theirs < ours ? theirs : ours;
        if (n > 0) zunMemCopy(info, &hi, static_cast<uint32_t>(n));
    }
    return 1;
}

}  // namespace zuntga
