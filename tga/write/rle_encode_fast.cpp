#include "tga/write/rle_encode_fast.h"

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"
#include "tga/format/word_access.h"
#include "tga/write/rle_encode.h"

namespace zuntga {

namespace {

// The plain encoder's packets follow from the row's maximal runs of equal pixels
// alone: a run of L >= 2 pixels closes the open raw packet and becomes L / 128 repeat
// packets of 128, then one repeat packet of the rest when that is 2 or more; a rest
// of 1, and every pixel unequal to both neighbours ("lone"), goes into raw packets
// of at most 128 pixels, which run on across such pixels until a run closes them.
// So the row can be cut at run starts and run ends, found a block at a time.

using Encoder = uint32_t (*)(uint8_t*, const uint8_t*, uint32_t);

template <uint32_t S>
inline bool samePixel(const uint8_t* a, const uint8_t* b) {
    if (S == kPixelBytes16) return loadLe16(a) == loadLe16(b);
    if (S == kPixelBytes32) return loadWord32(a) == loadWord32(b);
    for (uint32_t k = 0; k < S; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

#if ZUNTGA_HAVE_SSE2
constexpr uint32_t kVectorBytes = 16;

// Pixels compared per block, and the bit that stands for pixel p of the block in the
// block's mask: bit p * stride.
template <uint32_t S> struct Block;
template <> struct Block<1> { static constexpr uint32_t pixels = 16, stride = 1, bits = 0xFFFF; };
template <> struct Block<2> { static constexpr uint32_t pixels = 8, stride = 2, bits = 0x5555; };
template <> struct Block<3> { static constexpr uint32_t pixels = 5, stride = 3, bits = 0x1249; };
template <> struct Block<4> { static constexpr uint32_t pixels = 4, stride = 1, bits = 0xF; };

// Bit p * stride set when pixel p of the block equals pixel p + 1.
template <uint32_t S>
inline uint32_t equalNeighbours(const uint8_t* at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + S));
    if (S == kPixelBytes32) return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
    if (S == kPixelBytes16) return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, b)));
    const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    if (S == kPixelBytes24) return m & (m >> 1) & (m >> 2);  // all three bytes of the pixel
    return m;
}
#endif

// The first pixel k in [from, last) whose equality with pixel k + 1 is `equal`, or
// last when there is none. last is the row's final pixel, which has no successor.
template <uint32_t S, bool equal>
uint32_t findNeighbour(const uint8_t* src, uint32_t from, uint32_t last) {
    uint32_t k = from;
#if ZUNTGA_HAVE_SSE2
    // Both loads of a block stay inside the row: (k + 1) * S + 16 <= (last + 1) * S.
    using B = Block<S>;
    for (; static_cast<uint64_t>(k) * S + kVectorBytes <= static_cast<uint64_t>(last) * S; k += B::pixels) {
        uint32_t bits = equalNeighbours<S>(src + static_cast<uint64_t>(k) * S);
        bits = (equal ? bits : ~bits) & B::bits;
        if (bits != 0) return k + lowestSetBit(bits) / B::stride;
    }
#endif
    for (; k < last; ++k) {
        const uint8_t* p = src + static_cast<uint64_t>(k) * S;
        if (samePixel<S>(p, p + S) == equal) return k;
    }
    return last;
}

#if ZUNTGA_HAVE_SSE2
// Cutting the row into runs and stretches pays when they are long (screenshots,
// flat areas, noise); where they are a few pixels each (photographs) the plain
// pixel-by-pixel loop is quicker. The first pixels of the row decide: the changes
// between "equals the next pixel" and "differs from it" are counted there.
constexpr uint32_t kSamplePixels = 512;
constexpr uint32_t kShortPieceRatio = 8;  // fewer than 8 pixels a piece: plain loop

template <uint32_t S>
bool piecesAreShort(const uint8_t* src, uint32_t last) {
    using B = Block<S>;
    const uint32_t end = last < kSamplePixels ? last : kSamplePixels;
    uint32_t changes = 0, sampled = 0;
    for (uint32_t k = 0; static_cast<uint64_t>(k) * S + kVectorBytes <= static_cast<uint64_t>(last) * S && k < end;
         k += B::pixels) {
        const uint32_t bits = equalNeighbours<S>(src + static_cast<uint64_t>(k) * S) & B::bits;
        changes += setBits((bits ^ (bits >> B::stride)) & (B::bits >> B::stride));
        sampled += B::pixels;
    }
    return changes * kShortPieceRatio > sampled;
}
#endif

template <uint32_t S>
class RowEncoder {
public:
    RowEncoder(uint8_t* destination, const uint8_t* source) : out_(destination), src_(source) {}

    // Pixels [first, first + n) go into raw packets.
    void lone(uint32_t first, uint32_t n) {
        while (n != 0) {
            if (rawHeader_ == nullptr) {
                rawHeader_ = out_++;
                rawPixels_ = 0;
            }
            const uint32_t room = kMaxPacketPixels - rawPixels_;
            const uint32_t take = n < room ? n : room;
            copyBytes(out_, src_ + static_cast<uint64_t>(first) * S, take * S);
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
        const uint8_t* pixel = src_ + static_cast<uint64_t>(first) * S;
        for (; n >= kMaxPacketPixels; n -= kMaxPacketPixels) repeat(pixel, kMaxPacketPixels);
        if (n >= 2) repeat(pixel, n);
        else if (n == 1) lone(first, 1);  // the rest of a long run opens a raw packet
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
        if (rawHeader_ == nullptr) return;
        *rawHeader_ = rawPacketHeader(rawPixels_);
        rawHeader_ = nullptr;
        rawPixels_ = 0;
    }

    uint8_t* out_;
    const uint8_t* src_;
    uint8_t* rawHeader_ = nullptr;
    uint32_t rawPixels_ = 0;
};

template <uint32_t S>
uint32_t encodeRowFast(uint8_t* destination, const uint8_t* source, uint32_t count, Encoder plain) {
    if (count == 0) return 0;
    const uint32_t last = count - 1;
#if ZUNTGA_HAVE_SSE2
    if (piecesAreShort<S>(source, last)) return plain(destination, source, count);
#else
    static_cast<void>(plain);
#endif
    RowEncoder<S> enc(destination, source);
    uint32_t i = 0;
    while (i < count) {
        const uint32_t runStart = findNeighbour<S, true>(source, i, last);
        if (runStart == last) {  // no two equal neighbours left: the rest is lone
            enc.lone(i, count - i);
            break;
        }
        enc.lone(i, runStart - i);
        const uint32_t runEnd = findNeighbour<S, false>(source, runStart + 1, last);
        enc.run(runStart, runEnd - runStart + 1);
        i = runEnd + 1;
    }
    return static_cast<uint32_t>(enc.finish() - destination);
}

}  // namespace

uint32_t EncodeRle8Fast(uint8_t* destination, const uint8_t* source, uint32_t count) {
    return encodeRowFast<kPixelBytes8>(destination, source, count, EncodeRle8);
}

uint32_t EncodeRle16Fast(uint8_t* destination, const uint8_t* source, uint32_t count) {
    return encodeRowFast<kPixelBytes16>(destination, source, count, EncodeRle16);
}

uint32_t EncodeRle24Fast(uint8_t* destination, const uint8_t* source, uint32_t count) {
    return encodeRowFast<kPixelBytes24>(destination, source, count, EncodeRle24);
}

uint32_t EncodeRle32Fast(uint8_t* destination, const uint8_t* source, uint32_t count) {
    return encodeRowFast<kPixelBytes32>(destination, source, count, EncodeRle32);
}

}  // namespace zuntga
