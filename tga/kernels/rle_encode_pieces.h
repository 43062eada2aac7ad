// The fast RLE encoders' common part: a row is cut into packets from one bit per
// pixel, "equals the next pixel", which each variant computes its own way (a word or a
// vector at a time) before handing it to encodeRowFromBits.
//
// Everything here has internal linkage, so that each variant's file compiles its own
// copy for its own instruction set: include this after the file's ZUNTGA_TARGET_BEGIN.
#pragma once

#include <cstdint>
#include <cstring>

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"
#include "tga/kernels/row_kernels.h"
#include "tga/kernels/word_access.h"

namespace zuntga {
namespace {

// The plain encoder's packets follow from the row's maximal runs of equal pixels
// alone: a run of L >= 2 pixels closes the open raw packet and becomes L / 128 repeat
// packets of 128, then one repeat packet of the rest when that is 2 or more; a rest
// of 1, and every pixel unequal to both neighbours ("lone"), goes into raw packets
// of at most 128 pixels, which run on across such pixels until a run closes them.
// So the row is first turned into one bit per pixel, "equals the next pixel" (16
// pixels a compare with SSE2), and then cut at the run starts and run ends that the
// bits show, 64 pixels a word; stretches of lone pixels are copied whole.

constexpr uint32_t kWordBits = 64;
constexpr uint32_t kWordShift = 6;
constexpr uint32_t kBitIndexMask = kWordBits - 1;
// Room for the bits of the widest row the 16-bit header can describe; wider rows (no
// caller passes one) go to the plain encoder.
constexpr uint32_t kMaxRowPixels = 65536;
constexpr uint32_t kMaxWords = kMaxRowPixels / kWordBits;
constexpr uint32_t kCopyChunk = 16;  // a lone stretch this short is copied as two words

template <uint32_t S>
inline uint32_t pixelValue(const uint8_t* p) {
    constexpr uint32_t kByte1 = 8, kByte2 = 16;
    if (S == kPixelBytes8) return p[0];
    if (S == kPixelBytes16) return loadLe16(p);
    if (S == kPixelBytes24) return uint32_t(p[0]) | (uint32_t(p[1]) << kByte1) | (uint32_t(p[2]) << kByte2);
    return loadWord32(p);
}

// Sets bit k of bits (for k from `from` below `last`) when pixel k equals pixel k + 1;
// bits of those words must be clear, or already hold the bits below `from`.
template <uint32_t S>
inline void equalNeighbourBitsFrom(const uint8_t* src, uint32_t from, uint32_t last, uint64_t* bits) {
    uint32_t previous = pixelValue<S>(src + uint64_t(from) * S);
    for (uint32_t k = from; k < last; ++k) {
        const uint32_t next = pixelValue<S>(src + uint64_t(k + 1) * S);
        bits[k >> kWordShift] |= uint64_t(previous == next) << (k & kBitIndexMask);
        previous = next;
    }
}

// A variant's bit maker: fills bits[0 .. words) with bit k = (pixel k equals pixel
// k + 1) for k below last, every other bit 0.
using EqualBitsFn = void (*)(const uint8_t* src, uint32_t last, uint64_t* bits, uint32_t words);

// Writes the packets piece by piece. In photographs the pieces are a pixel or two
// and their kinds alternate at random, so the common steps avoid branches: a raw
// packet is open while rawPixels_ is above 0, and closing one stores its header
// through a pointer that points at a spare byte when none is open.
template <uint32_t S>
class PieceWriter {
public:
    PieceWriter(uint8_t* destination, const uint8_t* source, uint32_t count)
        : out_(destination),
          limit_(destination + uint64_t(count) * (S + 1)),
          src_(source),
          srcEnd_(source + uint64_t(count) * S) {}

    // Pixels [first, first + n) go into raw packets; n may be 0.
    void lone(uint32_t first, uint32_t n) {
        const uint8_t* from = src_ + uint64_t(first) * S;
        const uint32_t bytes = n * S;
        // A short stretch that leaves the packet below 128 pixels: its header byte (if
        // it opens the packet) and two word moves. The bytes moved past the stretch are
        // overwritten by what follows; both moves stay inside the source row and the
        // destination's count * (S + 1) bytes.
        if (rawPixels_ + n < kMaxPacketPixels && bytes <= kCopyChunk && out_ + 1 + kCopyChunk <= limit_ &&
            from + kCopyChunk <= srcEnd_) {
            const bool opens = n != 0 && rawPixels_ == 0;
            rawHeader_ = opens ? out_ : rawHeader_;
            out_ += opens ? 1 : 0;
            constexpr uint32_t kHalfChunk = kCopyChunk / 2;
            const uint64_t a = loadWord64(from), b = loadWord64(from + kHalfChunk);
            storeWord64(out_, a);
            storeWord64(out_ + kHalfChunk, b);
            out_ += bytes;
            rawPixels_ += n;
            return;
        }
        while (n != 0) {
            if (rawPixels_ == 0) rawHeader_ = out_++;
            const uint32_t room = kMaxPacketPixels - rawPixels_;
            const uint32_t take = n < room ? n : room;
            copyBytes(out_, src_ + uint64_t(first) * S, take * S);
            out_ += take * S;
            rawPixels_ += take;
            first += take;
            n -= take;
            if (rawPixels_ == kMaxPacketPixels) closeRaw();
        }
    }

    // A run of n >= 2 pixels equal to pixel `first`.
    void run(uint32_t first, uint32_t n) {
        closeRaw();
        const uint8_t* pixel = src_ + uint64_t(first) * S;
        if (n < kMaxPacketPixels) {
            repeat(pixel, n);
            return;
        }
        for (; n >= kMaxPacketPixels; n -= kMaxPacketPixels) repeat(pixel, kMaxPacketPixels);
        if (n >= 2)
            repeat(pixel, n);
        else if (n == 1)
            lone(first, 1);  // the rest of a long run opens a raw packet
    }

    uint8_t* finish() {
        closeRaw();
        return out_;
    }

private:
    void repeat(const uint8_t* pixel, uint32_t n) {
        *out_++ = repeatPacketHeader(n);
        std::memcpy(out_, pixel, S);
        out_ += S;
    }

    void closeRaw() {
        uint8_t* header = rawPixels_ != 0 ? rawHeader_ : &spare_;
        *header = rawPacketHeader(rawPixels_);
        rawPixels_ = 0;
    }

    uint8_t* out_;
    uint8_t* const limit_;
    const uint8_t* src_;
    const uint8_t* const srcEnd_;
    uint8_t* rawHeader_ = nullptr;
    uint32_t rawPixels_ = 0;
    uint8_t spare_ = 0;
};

// Encodes `count` pixels (1 to kMaxRowPixels) with the bits that `equalBits` makes.
template <uint32_t S, EqualBitsFn equalBits>
uint32_t encodeRowFromBits(uint8_t* destination, const uint8_t* source, uint32_t count) {
    const uint32_t last = count - 1;
    const uint32_t words = (last >> kWordShift) + 1;
    uint64_t bits[kMaxWords];
    equalBits(source, last, bits, words);

    // Where the bits change, pixel by pixel: a change to 1 at k starts a run at pixel k,
    // the next change (to 0 at k') ends it at pixel k'. They come in pairs, for the bit
    // of the last pixel is always 0. One word of changes at a time, lowest first.
    constexpr uint32_t kTopBit = kWordBits - 1;
    uint32_t w = 0;
    uint64_t changes = bits[0] ^ (bits[0] << 1);
    auto nextChange = [&](uint32_t* at) -> bool {
        while (changes == 0) {
            if (++w == words) return false;
            changes = bits[w] ^ ((bits[w] << 1) | (bits[w - 1] >> kTopBit));
        }
        *at = (w << kWordShift) + lowestSetBit64(changes);
        changes &= changes - 1;
        return true;
    };

    PieceWriter<S> out(destination, source, count);
    uint32_t i = 0;  // the first pixel not yet written
    uint32_t runStart = 0, runEnd = 0;
    while (nextChange(&runStart) && nextChange(&runEnd)) {
        out.lone(i, runStart - i);
        out.run(runStart, runEnd - runStart + 1);
        i = runEnd + 1;
    }
    out.lone(i, count - i);
    return static_cast<uint32_t>(out.finish() - destination);
}

// A variant's whole encoder: 0 pixels store nothing; rows wider than the bits can hold
// take the plain encoder, so that every variant encodes every row.
template <uint32_t S, EqualBitsFn equalBits>
inline uint32_t encodeRowFast(uint8_t* destination, const uint8_t* source, uint32_t count, EncodeRleFn plain) {
    if (count == 0) return 0;
    if (count > kMaxRowPixels) return plain(destination, source, count);
    return encodeRowFromBits<S, equalBits>(destination, source, count);
}

}  // namespace
}  // namespace zuntga
