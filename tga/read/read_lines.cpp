#include "host/host_stream.h"
#include "tga/format/tga_format.h"
#include "tga/read/read_operations.h"

namespace zuntga {

namespace {
constexpr uint32_t kBitsPerByte = 8;
constexpr int32_t kFileBits8 = 8;
constexpr int32_t kFileBits16 = 16;
constexpr int32_t kFileBits24 = 24;
constexpr int32_t kFileBits32 = 32;

// How a stored row becomes the row the host receives.
enum class RowForm {
    Direct,      // as stored: 8- and 24-bit rows, 32-bit rows with alpha
    Widen16,     // 16-bit words widened to three bytes
    DropFourth,  // 32-bit pixels without alpha lose their fourth byte
    None,        // no depth this reader delivers
};

RowForm rowForm(const TgaInstance* self) {
    switch (self->fileBits) {
        case kFileBits8:
        case kFileBits24:
            return RowForm::Direct;
        case kFileBits16:
            return RowForm::Widen16;
        case kFileBits32:
            return self->hasAlpha != 0 ? RowForm::Direct : RowForm::DropFourth;
        default:
            return RowForm::None;
    }
}

// Turns the stored row in `stored` into the host's row at `out` (not for Direct rows,
// which are decoded in place).
void convertRow(const RowKernels* k, RowForm form, const uint8_t* stored, uint8_t* out, uint32_t width) {
    if (form == RowForm::Widen16) k->widen16Row(out, stored, width);
    if (form == RowForm::DropFourth) k->dropFourthByteRow(out, stored, width);
}

// Uncompressed rows. Where the host's rows lie back to back, a band of rows that
// need no conversion goes from the stream into the host's memory in one read.
void readStoredBand(TgaInstance* self, RowForm form, uint32_t count, uint8_t* row, int32_t stride) {
    HostStream* stream = self->stream;
    const uint32_t lineBytes = static_cast<uint32_t>(self->lineBytes);
    const uint32_t width = static_cast<uint32_t>(self->headerInfo.width);
    if (form == RowForm::Direct) {
        if (count <= 1 || static_cast<int64_t>(stride) == static_cast<int64_t>(lineBytes)) {
            streamReadLarge(stream, row, static_cast<uint64_t>(count) * lineBytes);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (i != 0) row += stride;
            streamRead(stream, row, lineBytes);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) row += stride;
        streamRead(stream, self->lineBuffer, lineBytes);
        convertRow(self->kernels, form, self->lineBuffer, row, width);
    }
}

// Decodes exactly one stored row of RLE packets into `out` (lineBytes bytes),
// starting with whatever packet the previous row left unfinished. Stream traffic:
// one read per packet header, one per repeat pixel, one per raw packet or
// row-sized piece of it; nothing is read ahead.
void decodeRleRow(TgaInstance* self, uint8_t* out, uint32_t lineBytes, uint32_t pixelBytes) {
    HostStream* stream = self->stream;
    uint32_t filled = 0;

    const uint32_t carried = self->carryState;
    if (carried != kCarryNone) {
        uint32_t k = self->carryRemaining;
        if (k > lineBytes) {
            k = lineBytes;
            self->carryRemaining -= lineBytes;
        } else {
            self->carryRemaining = 0;
            self->carryState = kCarryNone;
        }
        if (carried == kCarryRepeat) {
            self->kernels->fillRepeat(out, self->carryPixel, pixelBytes, k / pixelBytes);
        } else {
            streamRead(stream, out, k);
        }
        filled = k;
    }

    while (filled < lineBytes) {
        uint8_t header = 0;
        streamRead(stream, &header, 1);
        const uint32_t bytes = packetPixels(header) * pixelBytes;
        const uint32_t room = lineBytes - filled;
        if (packetIsRepeat(header)) {
            uint8_t pixel[kMaxPixelBytes] = {};
            streamRead(stream, pixel, pixelBytes);
            uint32_t taken = bytes;
            if (bytes > room) {
                self->carryState = kCarryRepeat;
                self->carryRemaining = bytes - room;
                for (uint32_t b = 0; b < kMaxPixelBytes; ++b) self->carryPixel[b] = pixel[b];
                taken = room;
            }
            self->kernels->fillRepeat(out + filled, pixel, pixelBytes, taken / pixelBytes);
            filled += taken;
        } else {
            uint32_t taken = bytes;
            if (bytes > room) {
                self->carryState = kCarryRaw;
                self->carryRemaining = bytes - room;
                taken = room;
            }
            streamRead(stream, out + filled, taken);
            filled += taken;
        }
    }
}

void readRleBand(TgaInstance* self, RowForm form, uint32_t count, uint8_t* row, int32_t stride) {
    const uint32_t lineBytes = static_cast<uint32_t>(self->lineBytes);
    const uint32_t width = static_cast<uint32_t>(self->headerInfo.width);
    const uint32_t pixelBytes = static_cast<uint32_t>(self->fileBits) / kBitsPerByte;
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) row += stride;
        if (form == RowForm::Direct) {
            decodeRleRow(self, row, lineBytes, pixelBytes);
        } else {
            decodeRleRow(self, self->lineBuffer, lineBytes, pixelBytes);
            convertRow(self->kernels, form, self->lineBuffer, row, width);
        }
    }
}
}  // namespace

int32_t ReadLines(PlugStruct* plug, uint32_t count, uint8_t** firstRow, int32_t stride) {
    TgaInstance* self = asInstance(plug);
    // Without a line buffer ReadHeader has not run, or could not finish: there is
    // nothing to decode against.
    if (self->lineBuffer == nullptr || firstRow == nullptr) return 0;
    const RowForm form = rowForm(self);
    if (form == RowForm::None) return static_cast<int32_t>(count);
    if (self->rleEnabled != 0) {
        readRleBand(self, form, count, *firstRow, stride);
    } else {
        readStoredBand(self, form, count, *firstRow, stride);
    }
    return static_cast<int32_t>(count);
}

}  // namespace zuntga
