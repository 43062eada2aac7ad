// The module against the TGA codecs people use, on the same bytes in memory, in one
// run: the module through its exports and slots on a memory stream, as a host drives
// it; stb_image / stb_image_write; Pillow in its own process on the same files; a
// plain memcpy of the same size as the physical limit; and, for every read, the
// interface's limit: the module's own stream calls replayed on the same stream with
// no decoding, plus one memset of the delivered rows. Prints which variant each row
// kernel takes on this machine, then one Markdown table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_images.h"
#include "bench/stb_peer.h"
#include "platform/zunPltfm_testing.h"
#include "tga/kernels/row_kernels.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/hostlib/plugin_loader.h"

using namespace zunbench;
using zunhost::MemoryStream;
using zunhost::PluginInstance;
using zunhost::PluginModule;

namespace {

struct Options {
    uint32_t width = 4096;
    uint32_t height = 4096;
    double minSeconds = 0.3;
    int minReps = 3;
    int maxReps = 40;
    std::string plugin = ZUNTGA_BENCH_PLUGIN;
    std::string plainPlugin;
    std::string python = "/usr/bin/python3";
    std::string pillowScript = ZUNTGA_BENCH_PILLOW;
    std::string workDir;
    std::string filter;
    std::string emitDir;
    std::string plainKernels;  // what the plain build's benchmark said of its kernels
    bool pillow = true;
    bool kernelsOnly = false;
    bool keepWork = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: tga_bench [--size N | --width W --height H] [--plugin PATH] [--plain-plugin PATH]\n"
                 "                 [--min-seconds S] [--min-reps N] [--max-reps N] [--filter TEXT]\n"
                 "                 [--no-pillow] [--python PATH] [--work DIR] [--keep] [--emit DIR]\n"
                 "                 [--kernels] [--plain-kernels TEXT]\n"
                 "  --plain-plugin adds a column for a second build of the module (the plain loops).\n"
                 "  --kernels prints which variant each row kernel takes in this build on this CPU and exits.\n"
                 "  --plain-kernels TEXT prints TEXT (the plain build's --kernels line) above the table.\n"
                 "  --filter runs only the cases whose name holds TEXT (read-rgb24-rle-photo, write-...).\n"
                 "  --emit DIR writes photo.tga and flat.tga (24-bit, uncompressed) and exits.\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tga_bench: %s needs a value\n", a.c_str());
                std::exit(1);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        }
        if (a == "--size")
            o.width = o.height = std::stoul(value());
        else if (a == "--width")
            o.width = std::stoul(value());
        else if (a == "--height")
            o.height = std::stoul(value());
        else if (a == "--plugin")
            o.plugin = value();
        else if (a == "--plain-plugin")
            o.plainPlugin = value();
        else if (a == "--min-seconds")
            o.minSeconds = std::stod(value());
        else if (a == "--min-reps")
            o.minReps = std::stoi(value());
        else if (a == "--max-reps")
            o.maxReps = std::stoi(value());
        else if (a == "--filter")
            o.filter = value();
        else if (a == "--no-pillow")
            o.pillow = false;
        else if (a == "--python")
            o.python = value();
        else if (a == "--work")
            o.workDir = value();
        else if (a == "--keep")
            o.keepWork = true;
        else if (a == "--emit")
            o.emitDir = value();
        else if (a == "--kernels")
            o.kernelsOnly = true;
        else if (a == "--plain-kernels")
            o.plainKernels = value();
        else {
            usage();
            return false;
        }
    }
    if (o.width < 1 || o.height < 1 || o.width > 65535 || o.height > 65535) {
        std::fprintf(stderr, "tga_bench: sizes run from 1 to 65535\n");
        return false;
    }
    return true;
}

// ---- the kernels this build chooses ---------------------------------------------

const char* buildArch() {
#if defined(__x86_64__)
    return "x86-64";
#elif defined(__i386__)
    return "i386";
#else
    return "other";
#endif
}

// The variant set the module's selection takes on this CPU and the variant in each of
// its slots, from the module's own objects (the same sources and flags as the module).
std::string kernelChoice() {
    const zuntga::RowKernels* k = zuntga::selectRowKernels();
    std::string out = std::string(buildArch()) + " build, set " + (k != nullptr ? k->name : "none") + ":";
    for (uint32_t i = 0; k != nullptr && i < zuntga::kKernelSlotCount; ++i) {
        out += std::string(i == 0 ? " " : ", ") + zuntga::kernelLabel(*k, static_cast<zuntga::KernelSlot>(i));
    }
    std::string carried, runs;
    for (uint32_t s = 0; s < zuntga::kKernelSetCount; ++s) {
        const auto set = static_cast<zuntga::KernelSet>(s);
        const std::string name = zuntga::kernelSetName(set);
        if (zuntga::kernelTable(set) != nullptr) carried += " " + name;
        if (zuntga::cpuRunsKernelSet(set)) runs += " " + name;
    }
    return out + "; the build carries" + carried + "; the CPU runs" + runs;
}

// ---- timing -----------------------------------------------------------------

template <class F>
double bestOf(const Options& o, F&& fn) {
    using clock = std::chrono::steady_clock;
    double best = 1e30, spent = 0;
    for (int reps = 0; reps < o.minReps || (spent < o.minSeconds && reps < o.maxReps); ++reps) {
        const auto t0 = clock::now();
        fn();
        const double dt = std::chrono::duration<double>(clock::now() - t0).count();
        spent += dt;
        best = std::min(best, dt);
    }
    return best;
}

std::vector<uint8_t> touched(size_t n) { return std::vector<uint8_t>(n, 1); }

// memcpy of n bytes between two buffers that are already mapped, best of several.
double memcpySeconds(const Options& o, size_t n) {
    static std::map<size_t, double> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::vector<uint8_t> src = touched(n), dst = touched(n);
    const double t = bestOf(o, [&] {
        std::memcpy(dst.data(), src.data(), n);
        asm volatile("" : : "r"(dst.data()) : "memory");
    });
    cache[n] = t;
    return t;
}

// ---- results ------------------------------------------------------------------

// One measured codec on one case: seconds of the best run, or why there is none.
struct Timing {
    double seconds = 0;
    std::string note;  // empty when measured and correct
    bool ok() const { return note.empty() && seconds > 0; }
};

struct Row {
    std::string name;
    bool write = false;
    bool rle = false;
    std::string formKey;     // for the memcpy floors
    double hostBytes = 0;    // the image as the host holds it: the numerator of MB/s
    double memcpyBytes = 0;  // size of the plain copy it is held against
    Timing module, plain, stb, pillow;
    double memcpy = 0;
    double streamAlone = 0;      // the memory stream serving the module's calls, and nothing else
    double limit = 0;            // read: the stream alone plus one memset of the delivered rows
    bool flat = false;           // flat content (else photo-like)
    int64_t moduleBytes = -1;    // bytes the module obtained from the platform library
    int64_t expectedBytes = -1;  // the most it may obtain: the instance and its row buffers
};

std::string mbps(const Row& r, const Timing& t) {
    if (!t.note.empty()) return t.note;
    if (t.seconds <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", r.hostBytes / t.seconds / 1e6);
    return buf;
}

std::string ratio(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

std::string shareText(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// What the row must reach, and whether it does. A missed target also says how far the
// memory stream alone, serving the same calls, gets towards it: where even that falls
// short, the target cannot be met with this stream and this traffic.
std::string verdict(const Row& r, double* peerRatio, double* memRatio) {
    *peerRatio = 0;
    *memRatio = r.module.ok() ? r.memcpy / r.module.seconds : 0;
    if (!r.module.ok()) return "module failed";
    double peer = 0;
    for (const Timing* t : {&r.stb, &r.pillow})
        if (t->ok() && (peer == 0 || t->seconds < peer)) peer = t->seconds;
    struct Goal {
        std::string name;
        double allowed;  // the most seconds the module may take
        double base;     // what the ratio is formed with
        bool againstPeer;
    };
    std::vector<Goal> goals;
    auto ofMemcpy = [&](double share) {
        goals.push_back({shareText(share) + "x memcpy", r.memcpy / share, r.memcpy, false});
    };
    if (peer > 0) {
        *peerRatio = peer / r.module.seconds;
        if (r.memcpy / peer > 0.45) {
            goals.push_back({"0.9x memcpy", r.memcpy / 0.9, r.memcpy, false});
        } else {
            const double want = r.write && r.rle ? 3.0 : 2.0;
            goals.push_back({ratio(want).substr(0, 1) + "x peer", peer / want, peer, true});
        }
    }
    const std::string& f = r.formKey;
    if (!r.write && !r.rle) {
        // Uncompressed reads: 0.8x memcpy for every form, the converted ones included.
        if (f == "grey8" || f == "pal8" || f == "rgb24" || f == "rgba32" || f == "rgb15" || f == "rgb16" ||
            f == "rgb32")
            ofMemcpy(0.8);
    }
    if (r.write && !r.rle) {
        if (f == "rgb16") ofMemcpy(0.6);
        if (f == "rgb32") ofMemcpy(0.8);
    }
    const double limitShare = r.flat ? 0.8 : 0.75;
    if (!r.write && r.rle && r.limit > 0)
        goals.push_back({shareText(limitShare) + "x limit", r.limit / limitShare, r.limit, false});
    std::string missed;
    for (const Goal& g : goals) {
        if (r.module.seconds <= g.allowed) continue;
        missed += " " + g.name;
        if (r.streamAlone > 0 && g.base != r.limit)
            missed += " (stream alone " + ratio(g.base / r.streamAlone) + "x" + (g.againstPeer ? "" : " memcpy") + ")";
    }
    if (r.expectedBytes >= 0 && r.moduleBytes > r.expectedBytes) missed += " memory";
    if (goals.empty())
        return r.expectedBytes >= 0 && r.moduleBytes > r.expectedBytes ? "MISSED memory" : "met (no peer)";
    return missed.empty() ? "met" : "MISSED" + missed;
}

void printTable(const std::vector<Row>& rows, bool withPlain) {
    std::printf(
        "| case | module | %sstb | Pillow | memcpy | stream alone | interface limit | module / limit | "
        "module / fastest peer | module / memcpy | module memory (bytes) | target |\n",
        withPlain ? "plain loops | " : "");
    std::printf("|---|---:|%s---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n", withPlain ? "---:|" : "");
    for (const Row& r : rows) {
        double pr, mr;
        const std::string v = verdict(r, &pr, &mr);
        Timing mem, alone, limit;
        mem.seconds = r.memcpy;
        alone.seconds = r.streamAlone;
        limit.seconds = r.limit;
        const double lr = r.module.ok() && r.limit > 0 ? r.limit / r.module.seconds : 0;
        std::string memory = r.moduleBytes >= 0 ? std::to_string(r.moduleBytes) : "";
        if (r.expectedBytes >= 0 && r.moduleBytes > r.expectedBytes)
            memory += " (allowed " + std::to_string(r.expectedBytes) + ")";
        std::printf("| %s | %s | %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str(),
                    mbps(r, r.module).c_str(), withPlain ? (mbps(r, r.plain) + " | ").c_str() : "",
                    mbps(r, r.stb).c_str(), mbps(r, r.pillow).c_str(), mbps(r, mem).c_str(), mbps(r, alone).c_str(),
                    mbps(r, limit).c_str(), lr > 0 ? ratio(lr).c_str() : "-", pr > 0 ? ratio(pr).c_str() : "-",
                    mr > 0 ? ratio(mr).c_str() : "-", memory.c_str(), v.c_str());
    }
}

// ---- checking what a codec produced -----------------------------------------------

// Compares pixels a peer decoded (channels bytes a pixel, red first when rgbOrder) with
// the picture that form f of img holds; 5-bit forms may differ by 7 (peers widen by
// replicating the top bits).
bool matchesForm(const uint8_t* px, int channels, bool rgbOrder, const SourceImage& img, Form f, std::string* why) {
    const size_t n = size_t(img.width) * img.height;
    const int tol = (f == Form::Rgb15 || f == Form::Rgb16) ? 7 : 0;
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* q = px + p * channels;
        uint8_t want[4] = {0, 0, 0, 255};
        int wantChannels = 3;
        if (f == Form::Grey8) {
            want[0] = want[1] = want[2] = img.grey[p];
            wantChannels = channels == 1 ? 1 : 3;
        } else if (f == Form::Palette8) {
            if (channels == 1) {
                want[0] = img.index[p];
                wantChannels = 1;
            } else {
                std::memcpy(want, &img.palette[img.index[p] * 4u], 3);
            }
        } else {
            std::memcpy(want, &img.bgr[p * 3], 3);
            if (tol)
                for (int k = 0; k < 3; ++k) want[k] &= 0xF8;
            if (f == Form::Rgb32Alpha) {
                want[3] = img.alpha[p];
                wantChannels = 4;
            }
        }
        if (channels < wantChannels) {
            *why = "lost channels";
            return false;
        }
        for (int k = 0; k < wantChannels; ++k) {
            int kk = k;
            if (wantChannels >= 3 && rgbOrder && k < 3) kk = 2 - k;
            if (std::abs(int(q[kk]) - int(want[k])) > tol) {
                *why = "wrong pixels";
                return false;
            }
        }
    }
    return true;
}

// ---- cases ------------------------------------------------------------------------

struct ReadCase {
    std::string name;
    std::string file;  // on disk, for Pillow
    const SourceImage* img;
    Form form;
    bool rle;
    std::vector<uint8_t> bytes;
};

enum class WriteForm { Palette8, Grey8, Rgb16, Rgb24, Rgb32 };
const char* writeFormName(WriteForm f) {
    static const char* k[] = {"pal8", "grey8", "rgb16", "rgb24", "rgb32"};
    return k[static_cast<int>(f)];
}
uint32_t writeStoredBytes(WriteForm f) {
    static const uint32_t k[] = {1, 1, 2, 3, 4};
    return k[static_cast<int>(f)];
}

// Peer inputs of one picture: the same pixels in the layouts stb and Pillow take.
struct PeerInputs {
    std::vector<uint8_t> rgb, rgba, paletteRgb;
    std::string dir, stem;
};

bool checkWritten(const std::vector<uint8_t>& bytes, const SourceImage& img, WriteForm f, std::string* why) {
    DecodedImage d = decodeTga(bytes.data(), bytes.size());
    if (!d.ok) {
        *why = d.error;
        return false;
    }
    if (d.width != img.width || d.height != img.height) {
        *why = "wrong size";
        return false;
    }
    const size_t n = size_t(img.width) * img.height;
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* q = &d.pixels[p * d.channels];
        bool same = true;
        switch (f) {
            case WriteForm::Palette8:
                same = d.colourMapped && std::memcmp(&d.palette[q[0] * 4u], &img.palette[img.index[p] * 4u], 3) == 0;
                break;
            case WriteForm::Grey8: same = d.channels == 1 && q[0] == img.grey[p]; break;
            case WriteForm::Rgb16:
                for (int k = 0; k < 3; ++k) same = same && q[k] == (img.bgr[p * 3 + k] & 0xF8);
                break;
            case WriteForm::Rgb24: same = d.channels == 3 && std::memcmp(q, &img.bgr[p * 3], 3) == 0; break;
            case WriteForm::Rgb32:
                same = d.channels == 4 && std::memcmp(q, &img.bgr[p * 3], 3) == 0 && q[3] == 255;
                break;
        }
        if (!same) {
            *why = "wrong pixels";
            return false;
        }
    }
    return true;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    return bool(f);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int64_t instanceBytes(const PluginModule& m) {
    MemoryStream s;
    const int64_t live = zunHeapLiveBytes();
    zunHeapResetPeak();
    { PluginInstance w = m.openWriter(s.host()); }
    return zunHeapPeakBytes() - live;
}

// ---- the host stream's own share ---------------------------------------------------

// Passes every call on to a stream and notes each read and write (its buffer and byte
// count) and each seek (with the reads and writes before it), so that the same
// traffic can be replayed on the stream alone.
struct Recorder {
    struct Call {
        const uint8_t* buffer;
        uint32_t bytes;
    };
    struct Seek {
        size_t readsBefore, writesBefore;
        int32_t offset, origin;
    };
    HostStream base;  // first: the module sees a HostStream
    HostStream* inner;
    std::vector<Call> reads, writes;
    std::vector<Seek> seeks;
    uint64_t readGot = 0;  // bytes the stream's reads reported

    explicit Recorder(HostStream* to) : base{&read, &write, &seek}, inner(to) {}
    static Recorder* self(HostStream* s) { return reinterpret_cast<Recorder*>(s); }
    static int32_t read(HostStream* s, void* b, uint32_t n) {
        self(s)->reads.push_back({static_cast<const uint8_t*>(b), n});
        const int32_t got = self(s)->inner->read(self(s)->inner, b, n);
        if (got > 0) self(s)->readGot += uint64_t(got);
        return got;
    }
    static int32_t write(HostStream* s, const void* b, uint32_t n) {
        self(s)->writes.push_back({static_cast<const uint8_t*>(b), n});
        return self(s)->inner->write(self(s)->inner, b, n);
    }
    static int32_t seek(HostStream* s, int32_t offset, int32_t origin) {
        self(s)->seeks.push_back({self(s)->reads.size(), self(s)->writes.size(), offset, origin});
        return self(s)->inner->seek(self(s)->inner, offset, origin);
    }
};

// The recorded calls with the buffers the replay uses. A call on the host's rows uses
// the very bytes the module used. The module's own buffers (its line buffer, the
// instance, locals on its stack; freed by now) are gathered into regions of nearby
// addresses, and each region gets a stand-in of its size that starts at the same
// offset within a 4096-byte page: every call keeps its place relative to the buffer
// it went to (the n-th piece of a row into the line buffer lands where it landed),
// and the distances between source and destination inside the stream's copy match,
// which matters because the library copy is several times slower on some machines
// for some of them.
class ReplayCalls {
public:
    struct Call {
        uint8_t* buffer;
        uint32_t bytes;
    };
    static constexpr uintptr_t kPage = 4096;
    static constexpr uintptr_t kNear = 64 * 1024;  // module buffers this close are one region

    // The reads (or, with `writes`, the writes) of a recording, with its seeks.
    ReplayCalls(const uint8_t* hostStart, size_t hostBytes, const Recorder& rec, bool writes) {
        const std::vector<Recorder::Call>& calls = writes ? rec.writes : rec.reads;
        expectedBytes_ = rec.readGot;
        for (const Recorder::Seek& k : rec.seeks)
            seeks_.push_back({writes ? k.writesBefore : k.readsBefore, k.offset, k.origin});
        const uintptr_t lo = reinterpret_cast<uintptr_t>(hostStart), hi = lo + hostBytes;
        auto isHost = [&](const Recorder::Call& c) {
            const uintptr_t a = reinterpret_cast<uintptr_t>(c.buffer);
            return a >= lo && a + c.bytes <= hi;
        };
        struct Span {
            uintptr_t begin, end;
        };
        std::vector<Span> spans;
        for (const Recorder::Call& c : calls) {
            if (isHost(c)) continue;
            const uintptr_t a = reinterpret_cast<uintptr_t>(c.buffer);
            spans.push_back({a, a + c.bytes});
        }
        std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.begin < y.begin; });
        for (const Span& sp : spans) {
            if (!regions_.empty() && sp.begin <= regions_.back().end + kNear) {
                regions_.back().end = std::max(regions_.back().end, sp.end);
            } else {
                regions_.push_back({sp.begin, sp.end, {}, nullptr});
            }
        }
        for (Region& r : regions_) {
            r.store.assign(r.end - r.begin + 2 * kPage, 1);
            const uintptr_t a = reinterpret_cast<uintptr_t>(r.store.data());
            r.start = r.store.data() + (r.begin % kPage + kPage - a % kPage) % kPage;
        }
        calls_.reserve(calls.size());
        for (const Recorder::Call& c : calls)
            calls_.push_back({isHost(c) ? const_cast<uint8_t*>(c.buffer) : at(c), c.bytes});
    }
    uint64_t expectedBytes() const { return expectedBytes_; }  // the recorded reads' bytes
    // Makes every call in order, each through `call`, and the seeks between them.
    template <class F>
    void run(HostStream* h, F&& call) const {
        size_t next = 0;
        for (const Seek& k : seeks_) {
            for (; next < k.before; ++next) call(calls_[next]);
            h->seek(h, k.offset, k.origin);
        }
        for (; next < calls_.size(); ++next) call(calls_[next]);
    }

private:
    struct Seek {
        size_t before;  // calls made before it
        int32_t offset, origin;
    };
    struct Region {
        uintptr_t begin, end;
        std::vector<uint8_t> store;
        uint8_t* start;  // where `begin` is in the stand-in
    };
    uint8_t* at(const Recorder::Call& c) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(c.buffer);
        for (Region& r : regions_)
            if (a >= r.begin && a < r.end) return r.start + (a - r.begin);
        return regions_.front().start;  // not reached: every module call lies in a region
    }
    std::vector<Region> regions_;
    std::vector<Call> calls_;
    std::vector<Seek> seeks_;
    uint64_t expectedBytes_ = 0;
};

// The module's reads of one image, made by the same memory stream alone; with
// `fillBytes`, followed by one memset of that many delivered bytes at `dst`: the
// interface's limit for the read.
double replayReads(const Options& o, MemoryStream& in, const ReplayCalls& replay, std::vector<uint8_t>& dst,
                   size_t fillBytes) {
    HostStream* h = in.host();
    // The replay has to take the same bytes from the same places of the file.
    uint64_t got = 0;
    in.rewind();
    replay.run(h, [h, &got](const ReplayCalls::Call& c) {
        const int32_t n = h->read(h, c.buffer, c.bytes);
        if (n > 0) got += uint64_t(n);
    });
    if (got != replay.expectedBytes()) {
        std::fprintf(stderr, "tga_bench: the replay read %llu bytes, the module %llu\n",
                     static_cast<unsigned long long>(got), static_cast<unsigned long long>(replay.expectedBytes()));
        return 0;
    }
    constexpr int kFillByte = 0x5A;
    return bestOf(o, [&] {
        in.rewind();
        replay.run(h, [h](const ReplayCalls::Call& c) { h->read(h, c.buffer, c.bytes); });
        if (fillBytes != 0) std::memset(dst.data(), kFillByte, fillBytes);
        asm volatile("" : : "r"(dst.data()) : "memory");
    });
}

// The module's writes of one image, made from the same rows into the same memory stream alone.
double replayWrites(const Options& o, MemoryStream& out, const Recorder& rec, const std::vector<uint8_t>& rows) {
    const ReplayCalls replay(rows.data(), rows.size(), rec, true);
    HostStream* h = out.host();
    return bestOf(o, [&] {
        out.clear();
        replay.run(h, [h](const ReplayCalls::Call& c) { h->write(h, c.buffer, c.bytes); });
    });
}

// ---- the module ------------------------------------------------------------------

struct ModuleRead {
    const PluginModule* m;
    uint8_t* dst;
    uint32_t height;
    int32_t stride;
    MemoryStream stream;
    HeaderInfo info;
    HostStream* host = nullptr;  // the stream the module sees, when not the memory stream itself

    bool run() {
        stream.rewind();
        PluginInstance r = m->openReader(host != nullptr ? host : stream.host());
        if (!r) return false;
        info = HeaderInfo{};
        info.size = sizeof info;
        r.readHeader(&info);
        r.readLines(height, dst, stride);
        return true;
    }
};

Timing measureModuleRead(const Options& o, const PluginModule& m, const ReadCase& c, std::vector<uint8_t>& dst,
                         const std::vector<uint8_t>& expected, int64_t* bytes, double* streamAlone, double* limit) {
    Timing t;
    const uint32_t d = deliveredPixelBytes(c.form);
    ModuleRead mr{&m,
                  dst.data(),
                  c.img->height,
                  int32_t(c.img->width * d),
                  MemoryStream::view(c.bytes.data(), c.bytes.size()),
                  HeaderInfo{}};
    std::fill(dst.begin(), dst.end(), 0x5A);
    const int64_t live = zunHeapLiveBytes();
    zunHeapResetPeak();
    Recorder rec(mr.stream.host());
    mr.host = &rec.base;
    const bool opened = mr.run();
    mr.host = nullptr;
    if (!opened) {
        t.note = "refused";
        return t;
    }
    if (bytes) *bytes = zunHeapPeakBytes() - live;
    if (uint32_t(mr.info.bitsPerPixel) != d * 8 || std::memcmp(dst.data(), expected.data(), expected.size()) != 0) {
        t.note = "wrong pixels";
        return t;
    }
    if (streamAlone || limit) {
        const ReplayCalls replay(dst.data(), dst.size(), rec, false);
        rec.reads.clear();
        rec.reads.shrink_to_fit();
        if (streamAlone) *streamAlone = replayReads(o, mr.stream, replay, dst, 0);
        if (limit) *limit = replayReads(o, mr.stream, replay, dst, expected.size());
    }
    t.seconds = bestOf(o, [&] { mr.run(); });
    return t;
}

struct ModuleWrite {
    const PluginModule* m;
    ImageDesc desc;
    SaveOptions options;
    const uint8_t* lastRow;
    int32_t stride;
    uint32_t height;
    MemoryStream out;
    HostStream* host = nullptr;  // the stream the module sees, when not the memory stream itself

    bool run() {
        out.clear();
        PluginInstance w = m->openWriter(host != nullptr ? host : out.host());
        if (!w) return false;
        desc.options = &options;
        WriteSetup setup{};
        if (w.beginWrite(&desc, &setup) != 1) return false;
        w.writeHeader();
        w.writeLines(height, lastRow, stride);
        return true;
    }
};

Timing measureModuleWrite(const Options& o, const PluginModule& m, const SourceImage& img, WriteForm f, bool rle,
                          int64_t* bytes, double* streamAlone) {
    Timing t;
    ModuleWrite mw{};
    mw.m = &m;
    const uint8_t* rows = f == WriteForm::Palette8 ? img.index.data()
                          : f == WriteForm::Grey8  ? img.grey.data()
                                                   : img.bgr.data();
    const uint32_t hostBytes = (f == WriteForm::Palette8 || f == WriteForm::Grey8) ? 1 : 3;
    mw.desc.colorType = f == WriteForm::Palette8 ? ColorTypePalette
                        : f == WriteForm::Grey8  ? ColorTypeGray
                                                 : ColorTypeRgb;
    mw.desc.bitsPerPixel = int32_t(hostBytes * 8);
    mw.desc.hasPalette = f == WriteForm::Palette8 ? 1 : 0;
    mw.desc.paletteCount = f == WriteForm::Palette8 ? 256 : 0;
    std::memcpy(mw.desc.palette, img.palette.data(), sizeof mw.desc.palette);
    mw.desc.width = int32_t(img.width);
    mw.desc.height = int32_t(img.height);
    mw.options.requestedBits = int32_t(writeStoredBytes(f) * 8);
    mw.options.useRle = rle ? 1 : 0;
    // Bottom row first, as the writer asks: the last row's start and a negative stride.
    mw.stride = -int32_t(img.width * hostBytes);
    mw.lastRow = rows + size_t(img.height - 1) * img.width * hostBytes;
    mw.height = img.height;
    const int64_t live = zunHeapLiveBytes();
    zunHeapResetPeak();
    Recorder rec(mw.out.host());
    mw.host = &rec.base;
    const bool opened = mw.run();
    mw.host = nullptr;
    if (!opened) {
        t.note = "refused";
        return t;
    }
    if (bytes) *bytes = zunHeapPeakBytes() - live;
    std::string why;
    if (!checkWritten(mw.out.bytes(), img, f, &why)) {
        t.note = why;
        return t;
    }
    if (streamAlone) {
        const std::vector<uint8_t>& source = f == WriteForm::Palette8 ? img.index
                                             : f == WriteForm::Grey8  ? img.grey
                                                                      : img.bgr;
        *streamAlone = replayWrites(o, mw.out, rec, source);
    }
    t.seconds = bestOf(o, [&] { mw.run(); });
    return t;
}

// ---- stb --------------------------------------------------------------------------

Timing measureStbRead(const Options& o, const ReadCase& c) {
    Timing t;
    int w = 0, h = 0, ch = 0;
    uint8_t* px = stbDecode(c.bytes.data(), c.bytes.size(), &w, &h, &ch);
    if (px == nullptr) {
        t.note = "fails";
        return t;
    }
    std::string why;
    const bool good =
        uint32_t(w) == c.img->width && uint32_t(h) == c.img->height && matchesForm(px, ch, true, *c.img, c.form, &why);
    stbRelease(px);
    if (!good) {
        t.note = "wrong";
        return t;
    }
    t.seconds = bestOf(o, [&] {
        int ww, hh, cc;
        stbRelease(stbDecode(c.bytes.data(), c.bytes.size(), &ww, &hh, &cc));
    });
    return t;
}

Timing measureStbWrite(const Options& o, const SourceImage& img, const PeerInputs& in, WriteForm f, bool rle) {
    Timing t;
    int channels = 0;
    const uint8_t* px = nullptr;
    if (f == WriteForm::Grey8) channels = 1, px = img.grey.data();
    if (f == WriteForm::Rgb24) channels = 3, px = in.rgb.data();
    if (f == WriteForm::Rgb32) channels = 4, px = in.rgba.data();
    if (px == nullptr) return t;  // stb writes no palette and no 16-bit files
    MemoryStream out;
    auto run = [&] {
        out.clear();
        return stbEncode(out.host(), int(img.width), int(img.height), channels, px, rle);
    };
    std::string why;
    if (!run()) {
        t.note = "fails";
        return t;
    }
    if (!checkWritten(out.bytes(), img, f, &why)) {
        t.note = "wrong";
        return t;
    }
    t.seconds = bestOf(o, run);
    return t;
}

// ---- Pillow -------------------------------------------------------------------------

struct PillowResult {
    double seconds = 0;
    std::string mode, failure;
};

std::map<std::string, PillowResult> runPillow(const Options& o, const std::string& manifest) {
    std::map<std::string, PillowResult> results;
    std::ostringstream cmd;
    cmd << o.python << " '" << o.pillowScript << "' '" << manifest << "' '" << o.workDir << "' " << o.minSeconds << ' '
        << o.minReps << ' ' << o.maxReps;
    FILE* p = popen(cmd.str().c_str(), "r");
    if (p == nullptr) return results;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream in(line);
        std::string name, first;
        in >> name >> first;
        PillowResult r;
        if (first == "fail") {
            std::getline(in, r.failure);
        } else {
            r.seconds = std::stod(first);
            in >> r.mode;
        }
        results[name] = r;
    }
    if (pclose(p) != 0) std::fprintf(stderr, "tga_bench: the Pillow process failed (is python3-pil installed?)\n");
    return results;
}

Timing pillowReadTiming(const std::map<std::string, PillowResult>& res, const Options& o, const ReadCase& c) {
    Timing t;
    auto it = res.find(c.name);
    if (it == res.end()) {
        t.note = "not run";
        return t;
    }
    if (!it->second.failure.empty()) {
        t.note = "fails";
        return t;
    }
    const std::string dump = o.workDir + "/" + c.name + ".pil";
    std::vector<uint8_t> px = readFile(dump);
    std::remove(dump.c_str());
    const std::string& mode = it->second.mode;
    const int ch = mode == "L" || mode == "P" ? 1 : mode == "RGB" ? 3 : mode == "RGBA" ? 4 : 0;
    std::string why;
    if (ch == 0 || px.size() != size_t(c.img->width) * c.img->height * ch ||
        !matchesForm(px.data(), ch, true, *c.img, c.form, &why)) {
        t.note = "wrong";
        return t;
    }
    t.seconds = it->second.seconds;
    return t;
}

Timing pillowWriteTiming(const std::map<std::string, PillowResult>& res, const Options& o, const std::string& name,
                         const SourceImage& img, WriteForm f) {
    Timing t;
    auto it = res.find(name);
    if (it == res.end()) return t;
    if (!it->second.failure.empty()) {
        t.note = "fails";
        return t;
    }
    const std::string dump = o.workDir + "/" + name + ".pil.tga";
    std::vector<uint8_t> bytes = readFile(dump);
    std::remove(dump.c_str());
    std::string why;
    if (!checkWritten(bytes, img, f, &why)) {
        t.note = "wrong";
        return t;
    }
    t.seconds = it->second.seconds;
    return t;
}

std::string cpuModel() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

bool wanted(const Options& o, const std::string& name) {
    return o.filter.empty() || name.find(o.filter) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return 1;
    if (o.kernelsOnly) {
        std::printf("%s\n", kernelChoice().c_str());
        return 0;
    }

    const Content contents[] = {Content::Photo, Content::Flat};
    std::vector<SourceImage> images;
    for (Content c : contents) images.push_back(makeImage(c, o.width, o.height, c == Content::Photo ? 1 : 2));

    if (!o.emitDir.empty()) {
        for (size_t i = 0; i < images.size(); ++i) {
            std::vector<uint8_t> f = buildTga(images[i], Form::Rgb24, false, false);
            if (!writeFile(o.emitDir + "/" + contentName(contents[i]) + ".tga", f.data(), f.size())) return 1;
        }
        return 0;
    }

    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::load(o.plugin, &error);
    if (!module) {
        std::fprintf(stderr, "tga_bench: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<PluginModule> plain;
    if (!o.plainPlugin.empty()) {
        plain = PluginModule::load(o.plainPlugin, &error);
        if (!plain) {
            std::fprintf(stderr, "tga_bench: %s\n", error.c_str());
            return 1;
        }
    }

    bool ownWork = false;
    if (o.workDir.empty()) {
        char tmpl[] = "/tmp/zuntga-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            std::perror("tga_bench: mkdtemp");
            return 1;
        }
        o.workDir = tmpl;
        ownWork = true;
    } else {
        mkdir(o.workDir.c_str(), 0755);
    }

    // The cases and the files Pillow is to time.
    const Form forms[] = {Form::Grey8, Form::Palette8,   Form::Rgb15, Form::Rgb16,
                          Form::Rgb24, Form::Rgb32Alpha, Form::Rgb32};
    std::vector<ReadCase> reads;
    std::ofstream manifest(o.workDir + "/manifest.txt");
    std::vector<std::string> cleanup;
    for (size_t i = 0; i < images.size(); ++i) {
        for (Form f : forms) {
            for (int variant = 0; variant < 3; ++variant) {
                if (variant == 2 && f != Form::Rgb24) continue;  // one file whose packets cross row ends
                const bool rle = variant != 0, cross = variant == 2;
                ReadCase c;
                c.name = std::string("read-") + formName(f) + (rle ? cross ? "-rle-cross" : "-rle" : "") + "-" +
                         contentName(contents[i]);
                if (!wanted(o, c.name)) continue;
                c.img = &images[i];
                c.form = f;
                c.rle = rle;
                c.bytes = buildTga(images[i], f, rle, cross);
                c.file = o.workDir + "/" + c.name + ".tga";
                writeFile(c.file, c.bytes.data(), c.bytes.size());
                cleanup.push_back(c.file);
                manifest << "read " << c.name << ' ' << c.file << '\n';
                reads.push_back(std::move(c));
            }
        }
    }
    std::vector<PeerInputs> inputs(images.size());
    const WriteForm wforms[] = {WriteForm::Palette8, WriteForm::Grey8, WriteForm::Rgb16, WriteForm::Rgb24,
                                WriteForm::Rgb32};
    for (size_t i = 0; i < images.size(); ++i) {
        const SourceImage& img = images[i];
        PeerInputs& in = inputs[i];
        const size_t n = size_t(img.width) * img.height;
        in.rgb.resize(n * 3);
        in.rgba.resize(n * 4);
        for (size_t p = 0; p < n; ++p) {
            for (int k = 0; k < 3; ++k) in.rgb[p * 3 + k] = in.rgba[p * 4 + k] = img.bgr[p * 3 + 2 - k];
            in.rgba[p * 4 + 3] = 255;
        }
        for (int e = 0; e < 256; ++e)
            for (int k = 0; k < 3; ++k) in.paletteRgb.push_back(img.palette[e * 4 + 2 - k]);
        const std::string stem = o.workDir + "/src-" + contentName(contents[i]);
        struct {
            const char* mode;
            const std::vector<uint8_t>* px;
        } raws[] = {{"P", &img.index}, {"L", &img.grey}, {"RGB", &in.rgb}, {"RGBA", &in.rgba}};
        for (auto& r : raws) {
            writeFile(stem + "." + r.mode, r.px->data(), r.px->size());
            cleanup.push_back(stem + "." + r.mode);
        }
        writeFile(stem + ".pal", in.paletteRgb.data(), in.paletteRgb.size());
        cleanup.push_back(stem + ".pal");
        for (WriteForm f : wforms) {
            if (f == WriteForm::Rgb16) continue;  // Pillow writes no 16-bit files
            const char* mode = f == WriteForm::Palette8 ? "P"
                               : f == WriteForm::Grey8  ? "L"
                               : f == WriteForm::Rgb24  ? "RGB"
                                                        : "RGBA";
            for (int rle = 0; rle < 2; ++rle) {
                const std::string name =
                    std::string("write-") + writeFormName(f) + (rle ? "-rle" : "") + "-" + contentName(contents[i]);
                if (!wanted(o, name)) continue;
                manifest << "write " << name << ' ' << stem << '.' << mode << ' ' << mode << ' ' << img.width << ' '
                         << img.height << ' ' << rle;
                if (f == WriteForm::Palette8) manifest << ' ' << stem << ".pal";
                manifest << '\n';
            }
        }
    }
    manifest.close();

    std::vector<Row> rows;
    size_t maxDelivered = 0;
    for (const ReadCase& c : reads)
        maxDelivered = std::max(maxDelivered, size_t(c.img->width) * c.img->height * deliveredPixelBytes(c.form));
    std::vector<uint8_t> dst = touched(maxDelivered);

    const int64_t instance = instanceBytes(*module);
    for (const ReadCase& c : reads) {
        std::fprintf(stderr, "  %s\n", c.name.c_str());
        Row r;
        r.name = c.name;
        r.rle = c.rle;
        r.formKey = formName(c.form);
        r.hostBytes = double(c.img->width) * c.img->height * deliveredPixelBytes(c.form);
        r.memcpyBytes = r.hostBytes;
        const std::vector<uint8_t> expected = expectedDelivered(*c.img, c.form);
        r.flat = contents[c.img - images.data()] == Content::Flat;
        r.module = measureModuleRead(o, *module, c, dst, expected, &r.moduleBytes, &r.streamAlone, &r.limit);
        r.expectedBytes = instance + int64_t(c.img->width) * storedPixelBytes(c.form) + 32;
        if (plain) r.plain = measureModuleRead(o, *plain, c, dst, expected, nullptr, nullptr, nullptr);
        r.stb = measureStbRead(o, c);
        r.memcpy = memcpySeconds(o, size_t(r.memcpyBytes));
        rows.push_back(std::move(r));
    }
    for (size_t i = 0; i < images.size(); ++i) {
        for (WriteForm f : wforms) {
            for (int rle = 0; rle < 2; ++rle) {
                const std::string name =
                    std::string("write-") + writeFormName(f) + (rle ? "-rle" : "") + "-" + contentName(contents[i]);
                if (!wanted(o, name)) continue;
                std::fprintf(stderr, "  %s\n", name.c_str());
                const SourceImage& img = images[i];
                Row r;
                r.name = name;
                r.write = true;
                r.rle = rle != 0;
                r.flat = contents[i] == Content::Flat;
                r.formKey = writeFormName(f);
                const uint32_t hostPixel = (f == WriteForm::Palette8 || f == WriteForm::Grey8) ? 1 : 3;
                r.hostBytes = double(img.width) * img.height * hostPixel;
                r.memcpyBytes = double(img.width) * img.height * writeStoredBytes(f);
                r.module = measureModuleWrite(o, *module, img, f, r.rle, &r.moduleBytes, &r.streamAlone);
                const int64_t line = int64_t(img.width) * writeStoredBytes(f);
                r.expectedBytes = instance + line + 3 * line;
                if (plain) r.plain = measureModuleWrite(o, *plain, img, f, r.rle, nullptr, nullptr);
                r.stb = measureStbWrite(o, img, inputs[i], f, r.rle);
                r.memcpy = memcpySeconds(o, size_t(r.memcpyBytes));
                rows.push_back(std::move(r));
            }
        }
    }

    std::map<std::string, PillowResult> pil;
    if (o.pillow) {
        std::fprintf(stderr, "  Pillow, in its own process\n");
        pil = runPillow(o, o.workDir + "/manifest.txt");
    }
    size_t k = 0;
    for (Row& r : rows) {
        if (!o.pillow) {
            r.pillow.note = "not run";
            continue;
        }
        if (!r.write) {
            r.pillow = pillowReadTiming(pil, o, reads[k++]);
        } else {
            const SourceImage& img = images[r.name.find("-photo") != std::string::npos ? 0 : 1];
            WriteForm f = WriteForm::Rgb24;
            for (WriteForm g : wforms)
                if (r.formKey == writeFormName(g)) f = g;
            r.pillow = pillowWriteTiming(pil, o, r.name, img, f);
        }
    }

    // Run statistics of the stored 24-bit pixels, so the table says what "photo" and "flat" mean.
    std::printf("Machine: %s, %u cores; %s build, compiler %s; images %u x %u.\n", cpuModel().c_str(),
                std::thread::hardware_concurrency(), buildArch(), __VERSION__, o.width, o.height);
    for (size_t i = 0; i < images.size(); ++i) {
        std::printf("%s content: mean run %.2f pixels (8-bit grey), %.2f (24-bit).\n", contentName(contents[i]),
                    meanRunLength(images[i].grey, 1, o.width), meanRunLength(images[i].bgr, 3, o.width));
    }
    std::printf("Kernels of the module column: %s.\n", kernelChoice().c_str());
    if (plain) {
        std::printf("Kernels of the plain loops column: %s.\n",
                    o.plainKernels.empty() ? "not reported (give --plain-kernels)" : o.plainKernels.c_str());
    }
    std::printf(
        "MB/s of the image as the host holds it (read: as delivered; write: as handed over), best of at "
        "least %d runs; memcpy copies the delivered bytes (read) or the uncompressed file rows (write); stream alone "
        "replays the module's own stream calls (same sizes, same order, same places in the host's rows and "
        "in stand-ins of the module's buffers) with no decoding; the interface limit of a read is that "
        "replay plus one memset of the delivered rows.\n\n",
        o.minReps);
    printTable(rows, plain != nullptr);

    if (ownWork && !o.keepWork) {
        for (const std::string& f : cleanup) std::remove(f.c_str());
        std::remove((o.workDir + "/manifest.txt").c_str());
        rmdir(o.workDir.c_str());
    }
    return 0;
}
