#include "zunhost/stored_pixels.h"

#include <algorithm>
#include <vector>

#include "tga/format/byte_order.h"

namespace zunhost {

namespace {

// Bytes read at a time.
constexpr size_t kWindowBytes = size_t{1} << 16;

// The file's bytes from a start on, in order, through a window, so that small packets cost one
// read per window and not one each.
class SequentialBytes {
public:
    SequentialBytes(const ByteReader& read, uint64_t at, uint64_t end) : read_(read), at_(at), end_(end) {}
    // The next `n` bytes, or null when the file ends before them.
    const uint8_t* take(size_t n) {
        if (n > kWindowBytes || end_ - std::min(end_, at_) < n) return nullptr;
        if (at_ < windowAt_ || at_ + n > windowAt_ + window_.size()) {
            window_.resize(static_cast<size_t>(std::min<uint64_t>(kWindowBytes, end_ - at_)));
            window_.resize(read_(at_, window_.data(), window_.size()));
            windowAt_ = at_;
            if (window_.size() < n) return nullptr;
        }
        const uint8_t* p = window_.data() + (at_ - windowAt_);
        at_ += n;
        return p;
    }

private:
    const ByteReader& read_;
    uint64_t at_, end_;
    uint64_t windowAt_ = 0;
    std::vector<uint8_t> window_;
};

// The alpha a stored pixel of `bytes` bytes carries: the fourth byte, or bit 15 of a word.
uint8_t alphaOf(const uint8_t* pixel, uint32_t bytes) {
    if (bytes == 4) return pixel[3];
    return (pixel[1] & 0x80) != 0 ? 255 : 0;
}

}  // namespace

StoredAlpha colorMapAlpha(const ByteReader& read, const TgaLayout& layout) {
    StoredAlpha alpha;
    const zuntga::TgaHeader& h = layout.header;
    if (h.colorMapEntryBits != 32) return alpha;
    SequentialBytes bytes(read, zuntga::kTgaHeaderBytes + uint64_t{h.idLength}, layout.fileSize);
    for (uint32_t i = 0; i < h.colorMapLength; ++i) {
        const uint8_t* entry = bytes.take(4);
        if (entry == nullptr) break;
        alpha.add(entry[3]);
    }
    return alpha;
}

StoredAlpha pixelAlpha(const ByteReader& read, const TgaLayout& layout, uint64_t pixels) {
    StoredAlpha alpha;
    const zuntga::TgaHeader& h = layout.header;
    const uint32_t s = zuntga::storedBits(h.pixelDepth) / 8;
    if (h.pixelDepth != 32 && h.pixelDepth != 16) return alpha;
    SequentialBytes bytes(read, layout.pixelDataStart, layout.fileSize);
    const bool rle = zuntga::isRleImageType(h.imageType);
    // Once both 0 and 255 are seen, nothing more can change what is said.
    auto settled = [&alpha] { return alpha.lowest == 0 && alpha.highest == 255; };
    if (!rle) {
        // The pixels one after another, a window at a time, in a loop of their own.
        const uint64_t windowPixels = kWindowBytes / s;
        for (uint64_t done = 0; done < pixels && !settled();) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(pixels - done, windowPixels));
            const uint8_t* run = bytes.take(n * s);
            if (run == nullptr) break;
            uint8_t lowest = alpha.lowest, highest = alpha.highest;
            if (s == 4) {
                // Whole little-endian words, so that the compiler's vector loop takes several
                // pixels a step.
                uint32_t low = lowest, high = highest;
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t a = zuntga::loadLe32(run + 4 * i) >> 24;
                    low = std::min(low, a);
                    high = std::max(high, a);
                }
                lowest = static_cast<uint8_t>(low);
                highest = static_cast<uint8_t>(high);
            } else {
                // Bit 15 of each word: its high byte's top bit, seen as 0 or 255.
                uint8_t all = 0x80, any = 0;
                for (size_t i = 0; i < n; ++i) {
                    all &= run[2 * i + 1];
                    any |= run[2 * i + 1];
                }
                if ((any & 0x80) != 0) highest = 255;
                if ((all & 0x80) == 0) lowest = 0;
            }
            alpha.count += n;
            alpha.lowest = lowest;
            alpha.highest = highest;
            done += n;
        }
        return alpha;
    }
    for (uint64_t done = 0; done < pixels && !settled();) {
        const uint8_t* header = bytes.take(1);
        if (header == nullptr) break;
        const uint64_t n = std::min<uint64_t>(pixels - done, zuntga::packetPixels(*header));
        if (zuntga::packetIsRepeat(*header)) {
            const uint8_t* pixel = bytes.take(s);
            if (pixel == nullptr) break;
            alpha.add(alphaOf(pixel, s));
        } else {
            const uint8_t* run = bytes.take(static_cast<size_t>(n) * s);
            if (run == nullptr) break;
            for (uint64_t i = 0; i < n; ++i) alpha.add(alphaOf(run + i * s, s));
        }
        done += n;
    }
    return alpha;
}

}  // namespace zunhost
