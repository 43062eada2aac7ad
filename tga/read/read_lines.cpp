#include "host/host_stream.h"
#include "tga/format/tga_format.h"
#include "tga/kernels/pixel_convert.h"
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

// How an RLE row reaches the host: the stored pixel of S bytes becomes D bytes.
template <RowForm F>
struct Delivery;

template <>
struct Delivery<RowForm::Widen16> {
    static constexpr uint32_t kStored = kPixelBytes16, kDelivered = kHostRgbBytes;
    static RowConvertFn convert(const RowKernels* k) { return k->widen16Row; }
    static void one(uint8_t* out, const uint8_t* stored) { widenPixel16(out, stored); }
};

template <>
struct Delivery<RowForm::DropFourth> {
    static constexpr uint32_t kStored = kPixelBytes32, kDelivered = kHostRgbBytes;
    static RowConvertFn convert(const RowKernels* k) { return k->dropFourthByteRow; }
    static void one(uint8_t* out, const uint8_t* stored) { dropPixel32(out, stored); }
};

// Rows decoded where they are delivered: 8- and 24-bit rows, 32-bit rows with alpha.
template <uint32_t S>
struct DirectDelivery {
    static constexpr uint32_t kStored = S, kDelivered = S;
};

// The first 16 bytes of the pattern that repeats the D-byte pixel at p.
template <uint32_t D>
inline void patternWords(const uint8_t* p, uint64_t* w0, uint64_t* w1) {
    static_assert(D == kPixelBytes8 || D == kPixelBytes24 || D == kPixelBytes32, "delivered pixels are 1, 3 or 4 bytes");
    constexpr uint32_t k8 = 8, k16 = 16, k24 = 24, k32 = 32, k48 = 48, k56 = 56;
    if (D == kPixelBytes8) {
        constexpr uint64_t kEveryByte = 0x0101010101010101ull;
        *w0 = *w1 = p[0] * kEveryByte;
    } else if (D == kPixelBytes24) {
        const uint64_t v = uint64_t(p[0]) | (uint64_t(p[1]) << k8) | (uint64_t(p[2]) << k16);
        *w0 = v | (v << k24) | (v << k48);
        *w1 = (v >> k16) | (v << k8) | (v << k32) | (v << k56);
    } else {
        const uint64_t v = loadWord32(p);
        *w0 = *w1 = v | (v << k32);
    }
}

// A repeat packet's pixel stands at the start of its run; its further copies up to
// this many bytes go out as two word stores (and a raw packet's two stores go to a
// scratch block), so that the mix of short runs and short raw packets that photographs
// give costs no branch on the packet's kind.
constexpr uint32_t kShortFillBytes = 16;
// Raw pieces of up to this many pixels are delivered inline, a fixed four at a time.
constexpr uint32_t kShortDeliverPixels = 4;

// Decodes exactly one stored row of RLE packets, starting with whatever packet the
// previous row left unfinished. Packets are read where the row is stored: for rows
// delivered as stored that is the host's row, otherwise lineBuffer, from which each
// piece is delivered into the host's row at once. Stream traffic: one read per packet
// header, one per repeat pixel, one per raw packet or row-sized piece of it; nothing
// is read ahead.
//
// Delivery may write pattern and conversion bytes past the current packet, never past
// the row: the packets after it overwrite them.
template <RowForm F, class Form>
void decodeRleRow(TgaInstance* self, uint8_t* stored, uint8_t* out, uint32_t width) {
    constexpr uint32_t S = Form::kStored, D = Form::kDelivered;
    constexpr bool kConverts = F != RowForm::Direct;
    HostStream* const stream = self->stream;
    const RowKernels* const kernels = self->kernels;
    uint32_t filled = 0;  // pixels of this row delivered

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
            uint8_t pixel[kMaxPixelBytes];
            if constexpr (kConverts) Form::one(pixel, self->carryPixel);
            else for (uint32_t b = 0; b < S; ++b) pixel[b] = self->carryPixel[b];
            kernels->fillRepeat(out, pixel, D, pixels);
        } else {
            streamRead(stream, stored, pixels * S);
            if constexpr (kConverts) Form::convert(kernels)(out, stored, pixels);
        }
        filled = pixels;
    }

    uint8_t scratch[kShortFillBytes];
    const uint32_t rowEnd = width * D;
    while (filled < width) {
        uint8_t header = 0;
        streamRead(stream, &header, 1);
        const uint32_t n = packetPixels(header);
        const bool repeat = packetIsRepeat(header);
        const uint32_t room = width - filled;
        const uint32_t taken = n < room ? n : room;
        uint8_t* const at = stored + filled * S;
        streamRead(stream, at, repeat ? S : taken * S);
        if (n > room) {
            // The packet runs on into the next row.
            self->carryState = repeat ? kCarryRepeat : kCarryRaw;
            self->carryRemaining = (n - room) * S;
            for (uint32_t b = 0; b < S; ++b) self->carryPixel[b] = at[b];
        }

        uint8_t* const to = out + filled * D;
        if constexpr (kConverts) {
            const uint32_t pieces = repeat ? 1 : taken;
            if (pieces <= kShortDeliverPixels && filled + kShortDeliverPixels <= width) {
                // lineBuffer holds 32 bytes past a stored row: the fixed four may read there.
                for (uint32_t i = 0; i < kShortDeliverPixels; ++i) Form::one(to + i * D, at + i * S);
            } else {
                Form::convert(kernels)(to, at, pieces);
            }
        }

        const uint32_t copies = repeat ? taken - 1 : 0;
        const uint32_t firstCopy = (filled + 1) * D;
        if (copies * D <= kShortFillBytes && firstCopy + kShortFillBytes <= rowEnd) {
            uint64_t w0, w1;
            patternWords<D>(to, &w0, &w1);
            uint8_t* const fill = repeat ? to + D : scratch;
            storeWord64(fill, w0);
            storeWord64(fill + sizeof w0, w1);
        } else {
            kernels->fillRepeat(to + D, to, D, copies);
        }
        filled += taken;
    }
}

void readRleBand(TgaInstance* self, RowForm form, uint32_t count, uint8_t* row, int32_t stride) {
    const uint32_t width = static_cast<uint32_t>(self->headerInfo.width);
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) row += stride;
        switch (form) {
            case RowForm::Widen16:
                decodeRleRow<RowForm::Widen16, Delivery<RowForm::Widen16>>(self, self->lineBuffer, row, width);
                break;
            case RowForm::DropFourth:
                decodeRleRow<RowForm::DropFourth, Delivery<RowForm::DropFourth>>(self, self->lineBuffer, row, width);
                break;
            default:
                if (self->fileBits == kFileBits8)
                    decodeRleRow<RowForm::Direct, DirectDelivery<kPixelBytes8>>(self, row, row, width);
                else if (self->fileBits == kFileBits24)
                    decodeRleRow<RowForm::Direct, DirectDelivery<kPixelBytes24>>(self, row, row, width);
                else
                    decodeRleRow<RowForm::Direct, DirectDelivery<kPixelBytes32>>(self, row, row, width);
                break;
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
