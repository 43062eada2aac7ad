#include "host/host_stream.h"
#include "tga/format/tga_format.h"
#include "tga/kernels/word_access.h"
#include "tga/read/read_operations.h"

namespace zuntga {

namespace {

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
        case kFileBits24: return RowForm::Direct;
        case kFileBits16: return RowForm::Widen16;
        case kFileBits32: return self->hasAlpha != 0 ? RowForm::Direct : RowForm::DropFourth;
        default: return RowForm::None;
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

// The first 12 bytes of the pattern that repeats the S-byte pixel at p, as 32-bit words
// d0, d1, d2: a whole period for every pixel size. The pixel is taken byte by byte, each
// byte spread with its own multiply or shift: the stream has just written it, perhaps
// byte by byte, and a wider load would wait for those stores.
template <uint32_t S>
inline void patternWords(const uint8_t* p, uint32_t* d0, uint32_t* d1, uint32_t* d2) {
    constexpr uint32_t kEveryByte = 0x01010101u, kEvery2Low = 0x00010001u, kEvery2High = 0x01000100u;
    // Three-byte pixels: a byte at pattern bytes 0 and 3 of a word, one at 1, one at 2.
    constexpr uint32_t kAt0And3 = 0x01000001u, kAt1 = 0x00000100u, kAt2 = 0x00010000u;
    constexpr uint32_t k8 = 8, k16 = 16, k24 = 24;
    if (S == kPixelBytes8) {
        *d0 = *d1 = *d2 = p[0] * kEveryByte;
    } else if (S == kPixelBytes16) {
        *d0 = *d1 = *d2 = p[0] * kEvery2Low | p[1] * kEvery2High;
    } else if (S == kPixelBytes24) {
        const uint32_t b0 = p[0], b1 = p[1], b2 = p[2];
        *d0 = b0 * kAt0And3 | b1 * kAt1 | b2 * kAt2;  // b0 b1 b2 b0
        *d1 = b1 * kAt0And3 | b2 * kAt1 | b0 * kAt2;  // b1 b2 b0 b1
        *d2 = b2 * kAt0And3 | b0 * kAt1 | b1 * kAt2;  // b2 b0 b1 b2
    } else {
        *d0 = *d1 = *d2 = uint32_t(p[0]) | uint32_t(p[1]) << k8 | uint32_t(p[2]) << k16 | uint32_t(p[3]) << k24;
    }
}

// A repeat packet's pixel is read where its run starts; its further copies, up to this
// many bytes, go out as word stores of the pattern (a raw packet's go to a
// scratch block instead), so that the mix of short runs and short raw packets that
// photographs give, and the runs of a few dozen bytes of flat pictures, cost no branch
// on the packet's kind. (Sixteen bytes served photographs as well but not flat
// pictures; 64 cost photographs more than flat pictures gained.)
constexpr uint32_t kShortFillBytes = 32;

// kShortFillBytes of the pattern d0, d1, d2 at p, in the widest stores the machine has.
inline void storeShortFill(uint8_t* p, uint32_t d0, uint32_t d1, uint32_t d2) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    constexpr uint32_t kHigh = 32, kWord = 8;
    static_assert(kShortFillBytes == 4 * kWord, "four words");
    const uint64_t w0 = d0 | uint64_t(d1) << kHigh, w1 = d2 | uint64_t(d0) << kHigh, w2 = d1 | uint64_t(d2) << kHigh;
    storeWord64(p, w0);
    storeWord64(p + kWord, w1);
    storeWord64(p + 2 * kWord, w2);
    storeWord64(p + 3 * kWord, w0);
#else
    constexpr uint32_t kWord = 4, kPeriodWords = 3;
    const uint32_t d[kPeriodWords] = {d0, d1, d2};
    for (uint32_t i = 0; i < kShortFillBytes / kWord; ++i) storeWord32(p + i * kWord, d[i % kPeriodWords]);
#endif
}

// Decodes exactly one stored row of S-byte pixels from RLE packets into `out`, starting
// with whatever packet the previous row left unfinished. Stream traffic: one read per
// packet header, one per repeat pixel, one per raw packet or row-sized piece of it, each
// straight to where its pixels go in the row; nothing is read ahead.
//
// The short-run stores may write pattern bytes past their run, never past the row: the
// packets after it overwrite them.
template <uint32_t S>
void decodeRleRow(TgaInstance* self, uint8_t* out, uint32_t width) {
    HostStream* const stream = self->stream;
    const RowKernels* const kernels = self->kernels;
    uint32_t filled = 0;  // pixels of this row decoded

    const uint32_t carried = self->carryState;
    if (carried != kCarryNone) {
        uint32_t pixels = self->carryRemaining / S;
        if (pixels > width) {
            pixels = width;
            self->carryRemaining -= width * S;
        } else {
            self->carryRemaining = 0;
            self->carryState = kCarryNone;
        }
        if (carried == kCarryRepeat) {
            kernels->fillRepeat(out, self->carryPixel, S, pixels);
        } else {
            streamRead(stream, out, pixels * S);
        }
        filled = pixels;
    }

    uint8_t scratch[kShortFillBytes];
    const uint32_t rowEnd = width * S;
    while (filled < width) {
        uint8_t header = 0;
        streamRead(stream, &header, 1);
        const uint32_t n = packetPixels(header);
        const bool repeat = packetIsRepeat(header);
        const uint32_t room = width - filled;
        const uint32_t taken = n < room ? n : room;
        uint8_t* const at = out + filled * S;
        streamRead(stream, at, repeat ? S : taken * S);
        if (n > room) {
            // The packet runs on into the next row.
            self->carryState = repeat ? kCarryRepeat : kCarryRaw;
            self->carryRemaining = (n - room) * S;
            for (uint32_t b = 0; b < S; ++b) self->carryPixel[b] = at[b];
        }

        const uint32_t copies = repeat ? taken - 1 : 0;
        const uint32_t firstCopy = (filled + 1) * S;
        if (copies * S <= kShortFillBytes && firstCopy + kShortFillBytes <= rowEnd) {
            uint32_t d0, d1, d2;
            patternWords<S>(at, &d0, &d1, &d2);
            storeShortFill(repeat ? at + S : scratch, d0, d1, d2);
        } else {
            kernels->fillRepeat(at + S, at, S, copies);
        }
        filled += taken;
    }
}

void decodeRleRowOf(TgaInstance* self, uint8_t* out, uint32_t width) {
    switch (self->fileBits) {
        case kFileBits8: decodeRleRow<kPixelBytes8>(self, out, width); break;
        case kFileBits16: decodeRleRow<kPixelBytes16>(self, out, width); break;
        case kFileBits24: decodeRleRow<kPixelBytes24>(self, out, width); break;
        default: decodeRleRow<kPixelBytes32>(self, out, width); break;
    }
}

// Rows delivered as stored are decoded in the host's row; the others in lineBuffer,
// then converted into the host's row in one pass.
void readRleBand(TgaInstance* self, RowForm form, uint32_t count, uint8_t* row, int32_t stride) {
    const uint32_t width = static_cast<uint32_t>(self->headerInfo.width);
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) row += stride;
        if (form == RowForm::Direct) {
            decodeRleRowOf(self, row, width);
        } else {
            decodeRleRowOf(self, self->lineBuffer, width);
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
