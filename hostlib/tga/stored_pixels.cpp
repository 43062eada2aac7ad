#include "zunhost/stored_pixels.h"

#include <algorithm>
#include <vector>

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"

namespace zunhost {

namespace {

// Bytes looked at a time: read at a time from a file, and between looks at whether anything
// more can change what is said.
constexpr size_t kWindowBytes = size_t{1} << 16;

// The file's bytes from an offset on, in place when they are held in memory and through a
// window read when they are not.
class FileBytes {
public:
    FileBytes(const ByteReader& read, const uint8_t* bytes, uint64_t size) : read_(read), bytes_(bytes), size_(size) {}
    // Up to kWindowBytes bytes from `at`, fewer where the file ends; *n gets how many.
    const uint8_t* at(uint64_t at, size_t* n) {
        const uint64_t left = size_ - std::min(size_, at);
        *n = static_cast<size_t>(std::min<uint64_t>(left, kWindowBytes));
        if (bytes_ != nullptr) return bytes_ + at;
        window_.resize(*n);
        *n = *n == 0 ? 0 : read_(at, window_.data(), *n);
        return window_.data();
    }

private:
    const ByteReader& read_;
    const uint8_t* bytes_;
    uint64_t size_;
    std::vector<uint8_t> window_;
};

// What is compared of a stored pixel: its fourth byte, or bit 15 of its word (0 or 0x80).
template <uint32_t S>
uint32_t alphaBitsOf(const uint8_t* pixel) {
    constexpr uint32_t kBit15 = 0x80, kAlphaShift = 24;
    if constexpr (S == 4) return zuntga::loadLe32(pixel) >> kAlphaShift;
    return pixel[1] & kBit15;
}

// The lowest and highest of those values, kept as they are compared.
struct Range {
    uint32_t low = 0xFF, high = 0;
};

template <uint32_t S>
void rangeOfPixels(const uint8_t* data, uint64_t pixels, Range* r) {
    // One loop with no early exit, so that the compiler's vector loop takes several pixels a step.
    if constexpr (S == 2) {
        // Bit 15 of each word, its high byte's top bit: clear in one if not set in all, set in
        // one if in any.
        constexpr uint8_t kBit15 = 0x80;
        uint8_t all = kBit15, any = 0;
        for (uint64_t i = 0; i < pixels; ++i) {
            all &= data[2 * i + 1];
            any |= data[2 * i + 1];
        }
        r->low = std::min<uint32_t>(r->low, all & kBit15);
        r->high = std::max<uint32_t>(r->high, any & kBit15);
        return;
    }
    // The fourth byte of each pixel, compared as bytes.
    uint8_t low = static_cast<uint8_t>(r->low), high = static_cast<uint8_t>(r->high);
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t a = data[4 * i + 3];
        low = a < low ? a : low;
        high = a > high ? a : high;
    }
    r->low = low;
    r->high = high;
}

// Pixels compared in one step of the packet walk, whatever the packet holds: photographs' packets
// are mostly of one to four stored pixels, raw and repeat mixed at random, and a walk that
// branches on either mispredicts about every other packet.
constexpr size_t kStep = 4;

template <uint32_t S>
size_t rangeOfPackets(const uint8_t* data, size_t size, uint64_t pixels, Range* r, uint64_t* seen, uint64_t* values) {
    constexpr uint32_t kCountMask = 0x7F, kRepeatShift = 7, kMostPixels = 128;
    constexpr size_t kMostBytes = 1 + size_t{S} * kMostPixels;  // the longest packet
    // Which values were seen, marked by stores alone: no compare waits on the one before.
    uint8_t marked[256] = {};
    size_t at = 0;
    uint64_t done = 0, looked = 0;
    // While no packet can reach past the bytes or the pixels, nothing else is asked of it.
    while (pixels - done >= kMostPixels && size - at >= kMostBytes + kStep * S) {
        const uint32_t header = data[at];
        const uint32_t count = header & kCountMask;
        // Raw: the packet's count of pixels; repeat: one; found without a branch.
        const uint32_t stored = 1u + (count & ((header >> kRepeatShift) - 1u));
        const uint8_t* p = data + at + 1;
        const uint32_t first = alphaBitsOf<S>(p);
        // The first step whole, the values past the packet's pixels read but marked as its first
        // (in masks, not a choice, which the compiler would make a branch).
        for (uint32_t j = 1; j < kStep; ++j) {
            const uint32_t keep = 0u - static_cast<uint32_t>(j < stored);
            marked[(alphaBitsOf<S>(p + S * j) & keep) | (first & ~keep)] = 1;
        }
        marked[first] = 1;
        for (uint32_t i = kStep; i < stored; ++i) marked[alphaBitsOf<S>(p + S * i)] = 1;
        at += 1 + S * stored;
        done += count + 1;
        looked += stored;
    }
    while (done < pixels && at < size) {
        const uint8_t header = data[at];
        const uint64_t n = std::min<uint64_t>(pixels - done, zuntga::packetPixels(header));
        const size_t stored = zuntga::packetIsRepeat(header) ? 1 : static_cast<size_t>(n);
        if ((size - at - 1) / S < stored) break;
        for (size_t i = 0; i < stored; ++i) marked[alphaBitsOf<S>(data + at + 1 + S * i)] = 1;
        at += 1 + S * stored;
        done += n;
        looked += stored;
    }
    for (uint32_t v = 0; v < 256; ++v)
        if (marked[v] != 0) {
            r->low = std::min(r->low, v);
            r->high = std::max(r->high, v);
        }
    *seen = done;
    *values = looked;
    return at;
}

// The values compared, as alpha: bit 15 stands for 0 or 255.
void addRange(const Range& r, uint64_t values, uint32_t bytesPerPixel, StoredAlpha* alpha) {
    if (values == 0) return;
    constexpr uint32_t kBit15 = 0x80;
    StoredAlpha part;
    part.count = values;
    if (bytesPerPixel == 4) {
        part.lowest = static_cast<uint8_t>(r.low);
        part.highest = static_cast<uint8_t>(r.high);
    } else {
        part.lowest = r.low == kBit15 ? 255 : 0;
        part.highest = r.high == kBit15 ? 255 : 0;
    }
    alpha->add(part);
}

}  // namespace

void addPixelAlpha(const uint8_t* data, uint64_t pixels, uint32_t bytesPerPixel, StoredAlpha* alpha) {
    Range r;
    if (bytesPerPixel == 4)
        rangeOfPixels<4>(data, pixels, &r);
    else
        rangeOfPixels<2>(data, pixels, &r);
    addRange(r, pixels, bytesPerPixel, alpha);
}

size_t addPacketAlpha(const uint8_t* data, size_t size, uint32_t bytesPerPixel, uint64_t pixels, StoredAlpha* alpha,
                      uint64_t* seen) {
    Range r;
    uint64_t values = 0;
    const size_t used = bytesPerPixel == 4 ? rangeOfPackets<4>(data, size, pixels, &r, seen, &values)
                                           : rangeOfPackets<2>(data, size, pixels, &r, seen, &values);
    addRange(r, values, bytesPerPixel, alpha);
    return used;
}

StoredAlpha colorMapAlpha(const ByteReader& read, const TgaLayout& layout) {
    StoredAlpha alpha;
    const zuntga::TgaHeader& h = layout.header;
    if (h.colorMapEntryBits != 32) return alpha;
    // At most 65535 entries: read whole.
    std::vector<uint8_t> map(size_t{4} * h.colorMapLength);
    map.resize(read(zuntga::kTgaHeaderBytes + uint64_t{h.idLength}, map.data(), map.size()));
    addPixelAlpha(map.data(), map.size() / 4, 4, &alpha);
    return alpha;
}

StoredAlpha pixelAlpha(const ByteReader& read, const TgaLayout& layout, uint64_t pixels, const uint8_t* bytes) {
    StoredAlpha alpha;
    const zuntga::TgaHeader& h = layout.header;
    if (h.pixelDepth != 32 && h.pixelDepth != 16) return alpha;
    const uint32_t s = zuntga::storedBits(h.pixelDepth) / 8;
    const bool rle = zuntga::isRleImageType(h.imageType);
    FileBytes file(read, bytes, layout.fileSize);
    uint64_t at = layout.pixelDataStart;
    for (uint64_t done = 0; done < pixels && !alpha.settled();) {
        size_t n = 0;
        const uint8_t* span = file.at(at, &n);
        if (!rle) {
            const uint64_t whole = std::min<uint64_t>(pixels - done, n / s);
            if (whole == 0) break;
            addPixelAlpha(span, whole, s, &alpha);
            done += whole;
            at += whole * s;
            continue;
        }
        // A packet is at most 1 + 128 x 4 bytes: one that does not fit a full window's bytes is
        // one the file ends in.
        uint64_t seen = 0;
        const size_t used = addPacketAlpha(span, n, s, pixels - done, &alpha, &seen);
        if (used == 0) break;
        done += seen;
        at += used;
    }
    return alpha;
}

}  // namespace zunhost
