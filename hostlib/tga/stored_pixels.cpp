#include "zunhost/stored_pixels.h"

#include <algorithm>
#include <vector>

namespace zunhost {

namespace {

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
    static constexpr size_t kWindowBytes = size_t{1} << 16;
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
    for (uint64_t done = 0; done < pixels;) {
        // Without RLE, the pixels one after another, as one raw packet after another.
        uint64_t n = std::min<uint64_t>(pixels - done, zuntga::kMaxPacketPixels);
        bool repeat = false;
        if (rle) {
            const uint8_t* header = bytes.take(1);
            if (header == nullptr) break;
            n = std::min<uint64_t>(pixels - done, zuntga::packetPixels(*header));
            repeat = zuntga::packetIsRepeat(*header);
        }
        if (repeat) {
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
