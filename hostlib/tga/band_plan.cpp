#include "zunhost/band_plan.h"

#include <algorithm>

#include "tga/format/tga_format.h"

namespace zunhost {

namespace {

// Where the packet that holds a row's first pixel begins, the pixel it begins at, and the
// packets before it.
struct RowMark {
    uint64_t packetAt = 0;
    uint64_t packetPixel = 0;
    uint64_t packets = 0;
};

// What a band's rows cost to decode, in about 0.05 ns: a packet costs its header's and its
// pixel's stream calls and a branch or two, a byte read or written about its memory traffic.
constexpr uint64_t kPacketCost = 100;

// The largest packet in bytes: its header and 128 pixels of 4 bytes.
constexpr uint64_t kLargestPacket = 1 + zuntga::kMaxPacketPixels * 4;

// The first row of each band after the first: the first row at which `costBefore` reaches
// the band's share of `total`, each band at least one row.
template <typename CostBefore>
std::vector<uint32_t> splitRows(uint32_t height, uint32_t bands, uint64_t total, CostBefore costBefore) {
    std::vector<uint32_t> first{0};
    for (uint32_t k = 1; k < bands; ++k) {
        const uint64_t share = total / bands * k + total % bands * k / bands;
        uint32_t lo = first.back() + 1, hi = height - (bands - k);  // rows it may begin at
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (costBefore(mid) >= share)
                hi = mid;
            else
                lo = mid + 1;
        }
        first.push_back(lo);
    }
    return first;
}

void fillBands(const std::vector<uint32_t>& first, uint32_t height, BandPlan* plan) {
    plan->bands.resize(first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        plan->bands[k].firstRow = first[k];
        plan->bands[k].rows = (k + 1 < first.size() ? first[k + 1] : height) - first[k];
    }
}

bool planRle(const uint8_t* bytes, uint64_t size, const zuntga::TgaHeader& h, uint64_t dataStart, uint32_t bands,
             BandPlan* plan) {
    const uint64_t width = h.width, height = h.height, total = width * height;
    const uint32_t s = zuntga::storedBits(h.pixelDepth) / 8;
    std::vector<RowMark> marks(static_cast<size_t>(height) + 1);
    uint64_t pos = dataStart, pixel = 0, packets = 0, nextRowPixel = 0;
    uint32_t nextRow = 0;
    uint64_t end = dataStart;
    // The scan: while every packet fits in what the file holds, no test of the file's end.
    const uint64_t safeEnd = size >= kLargestPacket ? size - kLargestPacket : 0;
    while (pixel < total) {
        if (pos > safeEnd) {
            // Near the end of the file: the packet's bytes, as far as the image takes them.
            if (pos >= size) return false;
            const uint8_t header = bytes[pos];
            const uint64_t n = zuntga::packetPixels(header);
            const uint64_t taken = std::min(n, total - pixel);
            const uint64_t need = 1 + s * (zuntga::packetIsRepeat(header) ? 1 : taken);
            if (pos + need > size) return false;
        }
        const uint8_t header = bytes[pos];
        const uint64_t n = zuntga::packetPixels(header);
        while (nextRowPixel < pixel + n && nextRow < height) {
            marks[nextRow] = RowMark{pos, pixel, packets};
            ++nextRow;
            nextRowPixel += width;
        }
        const uint64_t stored = zuntga::packetIsRepeat(header) ? 1 : n;
        end = pos + 1 + s * std::min(stored, total - pixel);
        pos += 1 + s * stored;
        pixel += n;
        ++packets;
    }
    plan->dataEnd = end;
    marks[height] = RowMark{end, total, packets};

    auto costBefore = [&](uint32_t row) {
        const RowMark& m = marks[row];
        return m.packets * kPacketCost + (m.packetAt - dataStart) + uint64_t{row} * width * s;
    };
    fillBands(splitRows(h.height, bands, costBefore(h.height), costBefore), h.height, plan);
    for (BandStart& b : plan->bands) {
        b.end = end;  // its own reads stop where its last row does
        const RowMark& m = marks[b.firstRow];
        const uint64_t rowPixel = uint64_t{b.firstRow} * width;
        if (m.packetPixel == rowPixel) {
            b.offset = m.packetAt;
            continue;
        }
        // The row begins inside the packet: the band takes the packet's rest.
        const uint8_t header = bytes[m.packetAt];
        const uint64_t into = rowPixel - m.packetPixel;
        const uint8_t rest = static_cast<uint8_t>(zuntga::packetPixels(header) - into);  // 1 to 127
        if (zuntga::packetIsRepeat(header)) {
            b.lead[0] = static_cast<uint8_t>(zuntga::kPacketRepeatBit | (rest - 1));
            for (uint32_t i = 0; i < s; ++i) b.lead[1 + i] = bytes[m.packetAt + 1 + i];
            b.leadBytes = static_cast<uint8_t>(1 + s);
            b.offset = m.packetAt + 1 + s;
        } else {
            b.lead[0] = static_cast<uint8_t>(rest - 1);
            b.leadBytes = 1;
            b.offset = m.packetAt + 1 + into * s;
        }
    }
    return true;
}

}  // namespace

bool planBands(const uint8_t* bytes, uint64_t size, const zuntga::TgaHeader& h, uint64_t dataStart, uint32_t bands,
               BandPlan* plan) {
    plan->bands.clear();
    bands = std::max<uint32_t>(1, std::min<uint32_t>(bands, h.height));
    if (h.height == 0 || h.width == 0 || dataStart > size) return false;
    if (zuntga::isRleImageType(h.imageType)) return planRle(bytes, size, h, dataStart, bands, plan);
    const uint64_t lineBytes = zuntga::rowBytes(zuntga::storedBits(h.pixelDepth), h.width);
    plan->dataEnd = dataStart + lineBytes * h.height;
    if (plan->dataEnd > size) return false;
    fillBands(splitRows(h.height, bands, h.height, [](uint32_t row) { return uint64_t{row}; }), h.height, plan);
    for (BandStart& b : plan->bands) {
        b.offset = dataStart + lineBytes * b.firstRow;
        b.end = b.offset + lineBytes * b.rows;
    }
    return true;
}

std::vector<uint8_t> bandHead(const uint8_t* bytes, const zuntga::TgaHeader& header, uint64_t dataStart,
                              const BandStart& band) {
    // The file's own header bytes, every field as the file has it but these two.
    constexpr size_t kIdLengthAt = 0, kHeightAt = 14;
    constexpr uint32_t kByte = 8;
    std::vector<uint8_t> head(bytes, bytes + zuntga::kTgaHeaderBytes);
    head[kIdLengthAt] = 0;
    head[kHeightAt] = static_cast<uint8_t>(band.rows);
    head[kHeightAt + 1] = static_cast<uint8_t>(band.rows >> kByte);
    const uint64_t mapStart = zuntga::kTgaHeaderBytes + header.idLength;
    head.insert(head.end(), bytes + mapStart, bytes + dataStart);
    head.insert(head.end(), band.lead, band.lead + band.leadBytes);
    return head;
}

}  // namespace zunhost
