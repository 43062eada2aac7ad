#include "zunhost/band_plan.h"

#include <algorithm>
#include <cstring>

#include "hostlib/tga/packet_scan.h"
#include "tga/format/tga_format.h"

namespace zunhost {

namespace {

// What a band's rows cost to decode, in about 0.05 ns: a packet costs its header's and its
// pixel's stream calls and a branch or two, a byte read or written about its memory traffic.
constexpr uint64_t kPacketCost = 100;

void fillBands(const std::vector<uint32_t>& first, uint32_t height, BandPlan* plan) {
    plan->bands.resize(first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        plan->bands[k].firstRow = first[k];
        plan->bands[k].rows = (k + 1 < first.size() ? first[k + 1] : height) - first[k];
    }
}

bool planRle(const uint8_t* bytes, uint64_t size, const zuntga::TgaHeader& h, uint64_t dataStart, uint32_t bands,
             unsigned threads, BandPlan* plan) {
    const uint64_t width = h.width, total = width * h.height;
    const uint32_t s = zuntga::storedBits(h.pixelDepth) / 8;
    std::vector<PacketPoint> points = scanPackets(bytes, size, dataStart, s, bands, threads);
    if (points.empty()) return false;
    // The last point before the image's end, and from there, packet by packet, the end: the
    // image must end within the file, its last packet's bytes as far as the image takes them.
    const size_t last = static_cast<size_t>(
        std::partition_point(points.begin(), points.end(), [total](const PacketPoint& q) { return q.pixel < total; }) -
        points.begin() - 1);
    points.resize(last + 1);
    PacketPoint p = points.back();
    uint64_t end = p.at;
    while (p.pixel < total) {
        if (p.at >= size) return false;
        const uint8_t header = bytes[p.at];
        const uint64_t taken = std::min<uint64_t>(zuntga::packetPixels(header), total - p.pixel);
        end = p.at + 1 + s * (zuntga::packetIsRepeat(header) ? 1 : taken);
        if (end > size) return false;
        p = nextPacket(bytes, p, s);
    }
    plan->dataEnd = end;
    points.push_back(PacketPoint{end, total, p.packets});

    // Bands of about equal cost, each beginning at a row.
    auto cost = [&](const PacketPoint& q) { return q.packets * kPacketCost + (q.at - dataStart) + q.pixel * s; };
    const uint64_t whole = cost(points.back());
    std::vector<uint32_t> first{0};
    for (uint32_t k = 1; k < bands; ++k) {
        const uint64_t share = whole / bands * k + whole % bands * k / bands;
        const auto at =
            std::partition_point(points.begin(), points.end(), [&](const PacketPoint& q) { return cost(q) < share; });
        const uint64_t row = at == points.end() ? h.height : at->pixel / width;
        first.push_back(static_cast<uint32_t>(
            std::min<uint64_t>(std::max<uint64_t>(row, first.back() + 1), h.height - (bands - k))));
    }
    fillBands(first, h.height, plan);
    for (BandStart& b : plan->bands) {
        b.end = end;  // its own reads stop where its last row does
        // The packet in which the band's first row begins.
        const uint64_t rowPixel = uint64_t{b.firstRow} * width;
        PacketPoint m = *(std::partition_point(points.begin(), points.end(),
                                               [rowPixel](const PacketPoint& q) { return q.pixel <= rowPixel; }) -
                          1);
        while (m.pixel + zuntga::packetPixels(bytes[m.at]) <= rowPixel) m = nextPacket(bytes, m, s);
        if (m.pixel == rowPixel) {
            b.offset = m.at;
            continue;
        }
        // The row begins inside the packet: the band takes the packet's rest.
        const uint8_t header = bytes[m.at];
        const uint64_t into = rowPixel - m.pixel;
        const uint8_t rest = static_cast<uint8_t>(zuntga::packetPixels(header) - into);  // 1 to 127
        if (zuntga::packetIsRepeat(header)) {
            b.lead[0] = zuntga::repeatPacketHeader(rest);
            // A pixel is at most 4 bytes: the header and it fit the lead.
            for (uint32_t i = 0; i < s && 1 + i < sizeof b.lead; ++i) b.lead[1 + i] = bytes[m.at + 1 + i];
            b.leadBytes = static_cast<uint8_t>(1 + s);
            b.offset = m.at + 1 + s;
        } else {
            b.lead[0] = static_cast<uint8_t>(rest - 1);
            b.leadBytes = 1;
            b.offset = m.at + 1 + into * s;
        }
    }
    return true;
}

}  // namespace

bool planBands(const uint8_t* bytes, uint64_t size, const zuntga::TgaHeader& h, uint64_t dataStart, uint32_t bands,
               unsigned threads, BandPlan* plan) {
    plan->bands.clear();
    bands = std::max<uint32_t>(1, std::min<uint32_t>(bands, h.height));
    if (h.height == 0 || h.width == 0 || dataStart > size) return false;
    if (zuntga::isRleImageType(h.imageType)) return planRle(bytes, size, h, dataStart, bands, threads, plan);
    const uint64_t lineBytes = zuntga::rowBytes(zuntga::storedBits(h.pixelDepth), h.width);
    plan->dataEnd = dataStart + lineBytes * h.height;
    if (plan->dataEnd > size) return false;
    // Rows cost the same: as many in each band (bands are at most the rows, so none is empty).
    std::vector<uint32_t> first;
    for (uint32_t k = 0; k < bands; ++k) first.push_back(static_cast<uint32_t>(uint64_t{h.height} * k / bands));
    fillBands(first, h.height, plan);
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
    const uint64_t mapStart = zuntga::kTgaHeaderBytes + header.idLength;
    const size_t mapBytes = static_cast<size_t>(dataStart - mapStart);
    // Sized once and copied into (GCC 12 at -O3 takes inserts at the end for writes past it).
    std::vector<uint8_t> head(zuntga::kTgaHeaderBytes + mapBytes + band.leadBytes);
    std::memcpy(head.data(), bytes, zuntga::kTgaHeaderBytes);
    head[kIdLengthAt] = 0;
    head[kHeightAt] = static_cast<uint8_t>(band.rows);
    head[kHeightAt + 1] = static_cast<uint8_t>(band.rows >> kByte);
    if (mapBytes != 0) std::memcpy(head.data() + zuntga::kTgaHeaderBytes, bytes + mapStart, mapBytes);
    if (band.leadBytes != 0) std::memcpy(head.data() + zuntga::kTgaHeaderBytes + mapBytes, band.lead, band.leadBytes);
    return head;
}

void addBandAlpha(const uint8_t* bytes, const zuntga::TgaHeader& h, const BandStart& band, StoredAlpha* alpha) {
    const uint32_t s = zuntga::storedBits(h.pixelDepth) / 8;
    if (h.pixelDepth != 16 && h.pixelDepth != 32) return;
    uint64_t pixels = uint64_t{band.rows} * h.width;
    uint64_t at = band.offset;
    if (!zuntga::isRleImageType(h.imageType)) {
        addPixelAlpha(bytes + at, pixels, s, alpha);
        return;
    }
    if (band.leadBytes != 0) {
        // The rest of a split packet: a repeat packet's pixel is in the lead, a raw packet's
        // pixels are the first of the band's own bytes.
        const uint8_t lead = band.lead[0];
        const uint64_t rest = std::min<uint64_t>(pixels, zuntga::packetPixels(lead));
        if (zuntga::packetIsRepeat(lead)) {
            addPixelAlpha(band.lead + 1, 1, s, alpha);
        } else {
            addPixelAlpha(bytes + at, rest, s, alpha);
            at += rest * s;
        }
        pixels -= rest;
    }
    while (pixels > 0 && at < band.end) {
        uint64_t seen = 0;
        const size_t used = addPacketAlpha(bytes + at, static_cast<size_t>(band.end - at), s, pixels, alpha, &seen);
        if (used == 0) break;
        at += used;
        pixels -= seen;
    }
}

}  // namespace zunhost
