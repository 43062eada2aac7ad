#include "hostlib/tga/packet_scan.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "zunhost/parallel_runner.h"

namespace zunhost {

namespace {

// A point is kept every this many packets: few enough that the points, copied into one list on
// one thread, fault in few pages (a 32-bit process gets no large pages for them).
constexpr uint32_t kPointEvery = 256;
// The packets of a guessed chain kept one by one, to find where the true chain meets it.
constexpr size_t kMeetingPackets = 4096;

struct Piece {
    uint64_t from = 0, limit = 0;     // the chain is followed while its headers lie before limit
    std::vector<PacketPoint> early;   // its first packets, one by one (a guessed chain's)
    std::vector<PacketPoint> points;  // then one every kPointEvery packets
    PacketPoint end;                  // the first point at or past limit
};

// Follows the chain from `p` while its headers lie before `limit`, keeping the first `early`
// packets in *first and then a point every kPointEvery packets in *points.
template <uint32_t S>
PacketPoint follow(const uint8_t* bytes, PacketPoint p, uint64_t limit, size_t early, std::vector<PacketPoint>* first,
                   std::vector<PacketPoint>* points) {
    constexpr uint32_t kCountMask = 0x7F, kRepeatShift = 7;
    for (size_t i = 0; i < early && p.at < limit; ++i) {
        first->push_back(p);
        p = nextPacket(bytes, p, S);
    }
    uint64_t at = p.at, pixel = p.pixel, packets = p.packets;
    while (at < limit) {
        points->push_back(PacketPoint{at, pixel, packets});
        for (uint32_t i = 0; i < kPointEvery && at < limit; ++i) {
            const uint32_t h = bytes[at];
            const uint32_t count = h & kCountMask;
            // Raw: the packet's count of pixels; repeat: one. Without a branch, which photographs'
            // mix of short runs and raw packets would mispredict half the time.
            const uint32_t stored = 1u + (count & ((h >> kRepeatShift) - 1u));
            at += 1 + uint64_t{S} * stored;
            pixel += count + 1u;
            ++packets;
        }
    }
    return PacketPoint{at, pixel, packets};
}

PacketPoint followOf(uint32_t s, const uint8_t* bytes, PacketPoint p, uint64_t limit, size_t early,
                     std::vector<PacketPoint>* first, std::vector<PacketPoint>* points) {
    switch (s) {
        case 1: return follow<1>(bytes, p, limit, early, first, points);
        case 2: return follow<2>(bytes, p, limit, early, first, points);
        case 3: return follow<3>(bytes, p, limit, early, first, points);
        default: return follow<4>(bytes, p, limit, early, first, points);
    }
}

// Pieces followed in one loop, a packet of each in turn: each chain's next step waits on its
// header's load, and the loads of several chains overlap.
constexpr size_t kTogether = 4;

// Packets of each piece between looks at whether all of them have room for as many more.
constexpr uint32_t kBlockPackets = 64;
static_assert(kPointEvery % kBlockPackets == 0, "a point begins a block");

// Follows kTogether pieces, side by side while each has a whole block of kBlockPackets packets
// before its limit, then each alone: a point every kPointEvery packets, and the end, as follow()
// gives them.
template <uint32_t S>
void followTogether(const uint8_t* bytes, Piece* group, bool firstIsTrue) {
    constexpr uint32_t kCountMask = 0x7F, kRepeatShift = 7, kMostPixels = 128;
    constexpr uint64_t kBlockBytes = uint64_t{kBlockPackets} * (1 + S * kMostPixels);
    uint64_t at[kTogether], pixel[kTogether], packets[kTogether];
    for (size_t c = 0; c < kTogether; ++c) {
        Piece& p = group[c];
        PacketPoint q{p.from, 0, 0};
        const size_t early = c == 0 && firstIsTrue ? 0 : kMeetingPackets;
        for (size_t i = 0; i < early && q.at < p.limit; ++i) {
            p.early.push_back(q);
            q = nextPacket(bytes, q, S);
        }
        at[c] = q.at;
        pixel[c] = q.pixel;
        packets[c] = q.packets;
    }
    for (uint32_t block = 0;; ++block) {
        bool room = true;
        for (size_t c = 0; c < kTogether; ++c)
            room = room && at[c] < group[c].limit && group[c].limit - at[c] > kBlockBytes;
        if (!room) break;
        if (block % (kPointEvery / kBlockPackets) == 0)
            for (size_t c = 0; c < kTogether; ++c) group[c].points.push_back(PacketPoint{at[c], pixel[c], packets[c]});
        // Within a block, the place as a pointer and the pixels as a count of the block's own
        // (at most kBlockPackets x 128): a 32-bit build then keeps the four walks in registers.
        const uint8_t* place[kTogether];
        uint32_t blockPixels[kTogether] = {};
        for (size_t c = 0; c < kTogether; ++c) place[c] = bytes + at[c];
        for (uint32_t i = 0; i < kBlockPackets; ++i)
            for (size_t c = 0; c < kTogether; ++c) {
                const uint32_t h = *place[c];
                const uint32_t count = h & kCountMask;
                place[c] += 1 + S * (1u + (count & ((h >> kRepeatShift) - 1u)));
                blockPixels[c] += count + 1u;
            }
        for (size_t c = 0; c < kTogether; ++c) {
            at[c] += static_cast<uint64_t>(place[c] - (bytes + at[c]));
            pixel[c] += blockPixels[c];
            packets[c] += kBlockPackets;
        }
    }
    std::vector<PacketPoint> none;
    for (size_t c = 0; c < kTogether; ++c)
        group[c].end =
            follow<S>(bytes, PacketPoint{at[c], pixel[c], packets[c]}, group[c].limit, 0, &none, &group[c].points);
}

void followTogetherOf(uint32_t s, const uint8_t* bytes, Piece* group, bool firstIsTrue) {
    switch (s) {
        case 1: return followTogether<1>(bytes, group, firstIsTrue);
        case 2: return followTogether<2>(bytes, group, firstIsTrue);
        case 3: return followTogether<3>(bytes, group, firstIsTrue);
        default: return followTogether<4>(bytes, group, firstIsTrue);
    }
}

}  // namespace

std::vector<PacketPoint> scanPackets(const uint8_t* bytes, uint64_t size, uint64_t dataStart, uint32_t s,
                                     unsigned pieces, unsigned threads, uint64_t leastPieceBytes) {
    const uint64_t data = size > dataStart ? size - dataStart : 0;
    uint64_t count = std::max<uint64_t>(1, std::min<uint64_t>(pieces, data / std::max<uint64_t>(1, leastPieceBytes)));
    // As many groups of pieces for each thread: one group more than the threads would make one
    // thread follow two while the others wait.
    const uint64_t round = uint64_t{kTogether} * std::max(1u, threads);
    if (count >= round) count -= count % round;
    std::vector<Piece> piece(static_cast<size_t>(count));
    for (size_t j = 0; j < piece.size(); ++j) {
        piece[j].from = dataStart + data * j / count;
        piece[j].limit = j + 1 < piece.size() ? dataStart + data * (j + 1) / count : size;
    }
    std::atomic<bool> failed{false};
    // Whole groups of kTogether pieces are followed side by side in one loop; the rest alone.
    const size_t groups = piece.size() / kTogether;
    runParallel(groups + piece.size() % kTogether, threads, [&](size_t k) {
        // Nothing may leave a thread: a piece that runs out of memory fails the scan.
        try {
            if (k < groups) {
                followTogetherOf(s, bytes, &piece[k * kTogether], k == 0);
                return;
            }
            const size_t j = groups * kTogether + (k - groups);
            Piece& p = piece[j];
            p.end = followOf(s, bytes, PacketPoint{p.from, 0, 0}, p.limit, j == 0 ? 0 : kMeetingPackets, &p.early,
                             &p.points);
        } catch (const std::exception&) {
            failed = true;
        }
    });
    if (failed) return {};

    // Piece 0 starts at a header: its chain is the true one. Each later piece's guessed chain
    // is joined where the true chain meets it, its pixels and packets counted on from there.
    std::vector<PacketPoint> points = std::move(piece[0].points);
    if (points.empty()) points.push_back(PacketPoint{dataStart, 0, 0});
    PacketPoint t = piece[0].end;
    for (size_t j = 1; j < piece.size() && t.at < size; ++j) {
        Piece& p = piece[j];
        const std::vector<PacketPoint>& e = p.early;
        size_t i = 0;
        bool met = false;
        while (t.at < p.limit) {
            while (i < e.size() && e[i].at < t.at) ++i;
            if (i == e.size()) break;
            if (e[i].at == t.at) {
                met = true;
                break;
            }
            points.push_back(t);
            t = nextPacket(bytes, t, s);
        }
        if (!met) {
            // Not met within the kept packets: the true chain goes on through the piece itself.
            std::vector<PacketPoint> none;
            if (t.at < p.limit) t = followOf(s, bytes, t, p.limit, 0, &none, &points);
            continue;
        }
        const uint64_t pixels = t.pixel - e[i].pixel, packets = t.packets - e[i].packets;
        auto shifted = [pixels, packets](PacketPoint q) {
            return PacketPoint{q.at, q.pixel + pixels, q.packets + packets};
        };
        points.push_back(t);
        for (size_t k = i + kPointEvery; k < e.size(); k += kPointEvery) points.push_back(shifted(e[k]));
        for (const PacketPoint& q : p.points) points.push_back(shifted(q));
        t = shifted(p.end);
    }
    points.push_back(t);
    return points;
}

}  // namespace zunhost
