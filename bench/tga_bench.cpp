// The module against the TGA codecs people use, on the same bytes in memory, in one
// run, and against the least work its interface forces: the module through its
// exports and slots (a memory stream to read from, a buffer sink to write into), as a
// host drives it; for every case a floor of the data movement the interface forces,
// timed in the same interleaved rounds; stb_image / stb_image_write, into pre-faulted
// and into fresh memory like the module; Pillow in its own process on the same files;
// memcpy as context. Prints the machine, the C library's copy, the buffers' pages and
// which variant each row kernel takes, then one Markdown table of medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_images.h"
#include "bench/bench_memory.h"
#include "bench/stb_peer.h"
#include "platform/zunPltfm_testing.h"
#include "tga/kernels/row_kernels.h"
#include "zunhost/memory_stream.h"
#include "zunhost/plugin_loader.h"

using namespace zunbench;
using zunhost::MemoryStream;
using zunhost::PluginInstance;
using zunhost::PluginModule;

namespace {

// Where the sink's bytes start within a 4 KiB page. This machine's rep movsb, and so
// memcpy for copies of 2 KiB and more, is four to five times slower when the
// destination lies 1 to 31 bytes past the source's place within a page (see
// docs/performance.md); whether a row write lands there depends only on where the
// host's rows, the module's line buffer and the sink happen to start. Unless
// --sink-offset fixes it, each write case takes the first offset (from half a page,
// in steps of 64 bytes) at which none of the module's or the floor's row writes does,
// so that the accident counts against no one.
constexpr int32_t kSinkOffsetAuto = -1;

struct Options {
    uint32_t width = 4096;
    uint32_t height = 4096;
    double minSeconds = 1.0;  // a case's rounds, all contestants together
    int minReps = 7;
    int maxReps = 41;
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
    bool hugePages = false;
    bool copyAddress = false;
    std::string copyRoutine;  // the C library's copy, as scripts/bench.sh named it
    int32_t sinkOffset = kSinkOffsetAuto;
};

void usage() {
    std::fprintf(stderr,
                 "usage: tga_bench [--size N | --width W --height H] [--plugin PATH] [--plain-plugin PATH]\n"
                 "                 [--min-seconds S] [--min-reps N] [--max-reps N] [--filter TEXT]\n"
                 "                 [--no-pillow] [--python PATH] [--work DIR] [--keep] [--emit DIR]\n"
                 "                 [--kernels] [--plain-kernels TEXT] [--huge-pages] [--copy-routine TEXT]\n"
                 "                 [--copy-address]\n"
                 "  --min-reps N rounds at least (7), --max-reps N at most (41), --min-seconds S a case at least (1).\n"
                 "  --huge-pages asks for 2 MiB pages for every buffer of the benchmark (madvise).\n"
                 "  --copy-routine TEXT prints TEXT as the C library's copy routine.\n"
                 "  --sink-offset N starts the sink's bytes N bytes into a page (default: chosen per case).\n"
                 "  --copy-address prints the library file and offset memcpy resolved to, and exits.\n"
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
        else if (a == "--huge-pages")
            o.hugePages = true;
        else if (a == "--copy-routine")
            o.copyRoutine = value();
        else if (a == "--copy-address")
            o.copyAddress = true;
        else if (a == "--sink-offset")
            o.sinkOffset = int32_t(std::stoul(value()) % 4096);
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

// One contestant of a case: a run of it, and the seconds of each round.
struct Contestant {
    std::function<void()> run;
    std::vector<double> seconds;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of every contestant in turn, in the order given, until each has run at least
// minReps times and the case has taken minSeconds (at most maxReps rounds): what slows
// the machine for a while slows all of them alike.
void runRounds(const Options& o, const std::vector<Contestant*>& contestants) {
    using clock = std::chrono::steady_clock;
    double spent = 0;
    for (int round = 0; round < o.minReps || (spent < o.minSeconds && round < o.maxReps); ++round) {
        for (Contestant* c : contestants) {
            if (!c->run) continue;
            const auto t0 = clock::now();
            c->run();
            const double dt = std::chrono::duration<double>(clock::now() - t0).count();
            c->seconds.push_back(dt);
            spent += dt;
        }
    }
}

// ---- results ------------------------------------------------------------------

// One measured codec on one case: the median seconds of its rounds, or why there is none.
struct Timing {
    double seconds = 0;
    std::string note;  // empty when measured and correct
    bool ok() const { return note.empty() && seconds > 0; }
};

struct Row {
    std::string name;
    bool write = false;
    bool rle = false;
    std::string formKey;
    double hostBytes = 0;    // the image as the host holds it: the numerator of MB/s
    double memcpyBytes = 0;  // size of the plain copy timed beside it
    Timing module, moduleFresh, plain, stb, stbFresh, pillow;
    double floor = 0;      // the least data movement the interface forces (see the legend)
    double hostFloor = 0;  // uncompressed reads: the floor with the copy a host makes (see the legend)
    double memcpy = 0;     // memcpy of memcpyBytes, timed in the same rounds
    int rounds = 0;
    int32_t sinkOffset = -1;     // writes: where the sink's bytes started within a page
    bool flat = false;           // flat content (else photo-like)
    int64_t moduleBytes = -1;    // bytes the module obtained from the platform library
    int64_t expectedBytes = -1;  // the most it may obtain: the instance and its row buffers
};

std::string mbps(const Row& r, double seconds) {
    if (seconds <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", r.hostBytes / seconds / 1e6);
    return buf;
}

std::string mbps(const Row& r, const Timing& t) {
    if (!t.note.empty()) return t.note;
    return mbps(r, t.seconds);
}

std::string ratio(double x) {
    if (x <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

constexpr double kFloorGoal = 0.9;  // module / floor, on every case

// The goal: module / floor at least 0.9. The encoding of RLE writes is work the floor
// does not contain (no data movement forces it), so those rows are reported against
// the same kind of floor but hold no goal.
std::string verdict(const Row& r) {
    std::string v;
    if (!r.module.ok()) return "module failed";
    if (r.floor <= 0) return "no floor";
    const double share = r.floor / r.module.seconds;
    if (r.write && r.rle)
        v = "no goal (encoding)";
    else
        v = share >= kFloorGoal ? "met" : "MISSED";
    if (r.expectedBytes >= 0 && r.moduleBytes > r.expectedBytes) v += ", MISSED memory";
    return v;
}

void printTable(const std::vector<Row>& rows, bool withPlain) {
    std::printf(
        "| case | module | floor | **module / floor** | %sstb | Pillow | memcpy | module / memcpy | "
        "module, fresh destination | stb, fresh destination | module / stb (pre-faulted, fresh) | "
        "module memory (bytes) | sink offset | rounds | goal: module / floor >= 0.9 | host-copy floor | "
        "module / host-copy floor |\n",
        withPlain ? "plain loops | " : "");
    std::printf("|---|---:|---:|---:|%s---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|\n",
                withPlain ? "---:|" : "");
    for (const Row& r : rows) {
        const double lr = r.module.ok() && r.floor > 0 ? r.floor / r.module.seconds : 0;
        const double mr = r.module.ok() && r.memcpy > 0 ? r.memcpy / r.module.seconds : 0;
        std::string vsStb = "-";
        if (r.module.ok() && r.stb.ok()) {
            vsStb = ratio(r.stb.seconds / r.module.seconds);
            if (r.moduleFresh.ok() && r.stbFresh.ok())
                vsStb += ", " + ratio(r.stbFresh.seconds / r.moduleFresh.seconds);
        }
        std::string memory = r.moduleBytes >= 0 ? std::to_string(r.moduleBytes) : "";
        if (r.expectedBytes >= 0 && r.moduleBytes > r.expectedBytes)
            memory += " (allowed " + std::to_string(r.expectedBytes) + ")";
        const std::string sinkAt = r.sinkOffset >= 0 ? std::to_string(r.sinkOffset) : "-";
        const double hr = r.module.ok() && r.hostFloor > 0 ? r.hostFloor / r.module.seconds : 0;
        std::printf("| %s | %s | %s | **%s** | %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %d | %s | %s | %s |\n",
                    r.name.c_str(), mbps(r, r.module).c_str(), mbps(r, r.floor).c_str(), ratio(lr).c_str(),
                    withPlain ? (mbps(r, r.plain) + " | ").c_str() : "", mbps(r, r.stb).c_str(),
                    mbps(r, r.pillow).c_str(), mbps(r, r.memcpy).c_str(), ratio(mr).c_str(),
                    mbps(r, r.moduleFresh).c_str(), mbps(r, r.stbFresh).c_str(), vsStb.c_str(), memory.c_str(),
                    sinkAt.c_str(), r.rounds, verdict(r).c_str(), mbps(r, r.hostFloor).c_str(), ratio(hr).c_str());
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
    std::vector<uint64_t> readAt;   // the stream position each read started at
    std::vector<uint64_t> writeAt;  // and each write
    uint64_t readGot = 0;           // bytes the stream's reads reported
    uint64_t position = 0;

    explicit Recorder(HostStream* to) : base{&read, &write, &seek}, inner(to) {}
    static Recorder* self(HostStream* s) { return reinterpret_cast<Recorder*>(s); }
    static int32_t ZUNTGA_CALL read(HostStream* s, void* b, uint32_t n) {
        Recorder* r = self(s);
        r->reads.push_back({static_cast<const uint8_t*>(b), n});
        r->readAt.push_back(r->position);
        const int32_t got = r->inner->read(r->inner, b, n);
        if (got > 0) r->readGot += uint64_t(got), r->position += uint64_t(got);
        return got;
    }
    static int32_t ZUNTGA_CALL write(HostStream* s, const void* b, uint32_t n) {
        Recorder* r = self(s);
        r->writes.push_back({static_cast<const uint8_t*>(b), n});
        r->writeAt.push_back(r->position);
        const int32_t put = r->inner->write(r->inner, b, n);
        if (put > 0) r->position += uint64_t(put);
        return put;
    }
    static int32_t ZUNTGA_CALL seek(HostStream* s, int32_t offset, int32_t origin) {
        Recorder* r = self(s);
        r->seeks.push_back({r->reads.size(), r->writes.size(), offset, origin});
        const int32_t at = r->inner->seek(r->inner, offset, origin);
        if (at >= 0) r->position = uint64_t(at);
        return at;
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
    // The first `count` calls only, with the seeks before and among them.
    template <class F>
    void runPrefix(HostStream* h, size_t count, F&& call) const {
        size_t next = 0;
        for (const Seek& k : seeks_) {
            if (k.before > count) break;
            for (; next < k.before; ++next) call(calls_[next]);
            h->seek(h, k.offset, k.origin);
        }
        for (; next < count; ++next) call(calls_[next]);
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

// ---- the floors ----------------------------------------------------------------

constexpr int kFillByte = 0x5A;

// Uncompressed read: the module's reads made by the same memory stream alone (the
// stream's own copies, to the same places), plus one memset of the delivered rows.
struct CopyReadFloor {
    MemoryStream* in;
    const ReplayCalls* replay;
    uint8_t* rows;
    size_t deliveredBytes;

    void operator()() const {
        HostStream* h = in->host();
        in->rewind();
        replay->run(h, [h](const ReplayCalls::Call& c) { h->read(h, c.buffer, c.bytes); });
        std::memset(rows, kFillByte, deliveredBytes);
        asm volatile("" : : "r"(rows) : "memory");
    }
};

// Uncompressed read, with the copy a host makes instead of the memset: the module's
// reads made by the same memory stream alone, and where the module converts a row
// (reading it into its line buffer), the row read into a line buffer and the bytes
// the host receives for it copied into the host's row with memcpy, as a host that
// read the file with its own stream would copy them. Rows delivered as stored are the
// stream's own copy into the host's rows.
struct HostCopyReadFloor {
    MemoryStream* in;
    const ReplayCalls* replay;
    uint8_t* rows;
    int32_t stride;
    uint32_t lineBytes, deliveredRowBytes, height;
    uint8_t* line;  // null when the module reads into the host's rows

    void operator()() const {
        HostStream* h = in->host();
        in->rewind();
        uint32_t y = 0;
        replay->run(h, [&](const ReplayCalls::Call& c) {
            if (line != nullptr && c.bytes == lineBytes && y < height) {
                h->read(h, line, c.bytes);
                std::memcpy(rows + ptrdiff_t(y) * stride, line, deliveredRowBytes);
                ++y;
            } else {
                h->read(h, c.buffer, c.bytes);
            }
        });
        asm volatile("" : : "r"(rows) : "memory");
    }
};

// RLE read: the module's reads, each size computed from the byte just read as the
// module computes it (a header, then one pixel or the raw pixels the row has room
// for, a packet that runs on finishing at the start of the next row), to the places
// the module reads to (the host's rows, or a line buffer for rows it converts), plus
// one memset of the delivered rows. The reads before the pixels (header, colour map,
// footer) are the module's own, replayed.
struct RleReadFloor {
    MemoryStream* in;
    const ReplayCalls* replay;
    size_t prefixCalls;  // the module's reads before the first packet header
    uint32_t width, height, pixelBytes;
    uint8_t* rows;
    int32_t stride;
    uint8_t* line;  // null when the module decodes into the host's rows
    size_t deliveredBytes;

    // The reads made; with `count`, how many (to check against the module's).
    void walk(size_t* count, uint64_t* bytes) const {
        HostStream* h = in->host();
        in->rewind();
        size_t calls = prefixCalls;
        uint64_t got = 0;
        replay->runPrefix(h, prefixCalls, [h, &got](const ReplayCalls::Call& c) {
            const int32_t n = h->read(h, c.buffer, c.bytes);
            if (n > 0) got += uint64_t(n);
        });
        const uint32_t S = pixelBytes;
        uint32_t carry = 0;
        bool carryRepeat = false;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* out = line != nullptr ? line : rows + ptrdiff_t(y) * stride;
            uint32_t filled = 0;
            if (carry != 0) {
                const uint32_t pixels = carry < width ? carry : width;
                if (!carryRepeat) {
                    got += uint64_t(h->read(h, out, pixels * S));
                    ++calls;
                }
                carry -= pixels;
                filled = pixels;
            }
            while (filled < width) {
                uint8_t header = 0;
                got += uint64_t(h->read(h, &header, 1));
                const uint32_t n = (header & 0x7Fu) + 1;
                const bool repeat = (header & 0x80u) != 0;
                const uint32_t room = width - filled;
                const uint32_t taken = n < room ? n : room;
                got += uint64_t(h->read(h, out + filled * S, repeat ? S : taken * S));
                calls += 2;
                if (n > room) {
                    carry = n - room;
                    carryRepeat = repeat;
                }
                filled += taken;
            }
        }
        if (count != nullptr) *count = calls;
        if (bytes != nullptr) *bytes = got;
    }
    void operator()() const {
        walk(nullptr, nullptr);
        std::memset(rows, kFillByte, deliveredBytes);
        asm volatile("" : : "r"(rows) : "memory");
    }
};

// Uncompressed write: the module's writes before and after its rows, replayed, and
// between them each host row, bottom row first as the module takes them, read into a
// line buffer by a load-and-store-only loop and written with one stream write, into
// the same sink. RLE writes get the same rows read, and the module's own writes
// replayed (the encoding is not in the floor).
struct WriteFloor {
    BufferSink* sink;
    const ReplayCalls* replay;
    const uint8_t* lastRow;
    int32_t stride;
    uint32_t width, height, hostPixelBytes, storedPixelBytes;
    uint8_t* line;
    bool rle;

    void operator()() const {
        HostStream* h = sink->host();
        sink->clear();
        const uint32_t lineBytes = width * storedPixelBytes;
        if (rle) {
            for (uint32_t y = 0; y < height; ++y)
                loadStoreRow(line, lastRow + ptrdiff_t(y) * stride, width, hostPixelBytes, storedPixelBytes);
            replay->run(h, [h](const ReplayCalls::Call& c) { h->write(h, c.buffer, c.bytes); });
            return;
        }
        uint32_t y = 0;
        replay->run(h, [&](const ReplayCalls::Call& c) {
            if (c.bytes == lineBytes && y < height) {
                loadStoreRow(line, lastRow + ptrdiff_t(y) * stride, width, hostPixelBytes, storedPixelBytes);
                h->write(h, line, lineBytes);
                ++y;
            } else {
                h->write(h, c.buffer, c.bytes);
            }
        });
    }
};

// ---- the module ------------------------------------------------------------------

struct ModuleRead {
    const PluginModule* m;
    uint8_t* dst;
    uint32_t height;
    int32_t stride;
    MemoryStream stream;
    HeaderInfo info;
    HostStream* host = nullptr;  // the stream the module sees, when not the memory stream itself

    bool run() { return runInto(dst); }
    bool runInto(uint8_t* rows) {
        stream.rewind();
        PluginInstance r = m->openReader(host != nullptr ? host : stream.host());
        if (!r) return false;
        info = HeaderInfo{};
        info.size = sizeof info;
        r.readHeader(&info);
        r.readLines(height, rows, stride);
        return true;
    }
};

// Where the pixel data of a TGA file starts: after the header, the image id and the colour map.
size_t pixelDataOffset(const std::vector<uint8_t>& file) {
    const size_t idBytes = file[0];
    const size_t mapEntries = size_t(file[5]) | size_t(file[6]) << 8;
    const size_t mapBytes = file[1] != 0 ? mapEntries * ((file[7] + 7u) / 8u) : 0;
    constexpr size_t kHeaderBytes = 18;
    return kHeaderBytes + idBytes + mapBytes;
}

// Everything timed for one read case, set up and checked.
struct ReadContestants {
    Contestant module, floor, plain, stb, memcpy, moduleFresh, stbFresh, hostFloor;
};

void measureRead(const Options& o, const PluginModule& m, const PluginModule* plain, const ReadCase& c, Buffer& dst,
                 Buffer& copySrc, Row& r) {
    const uint32_t d = deliveredPixelBytes(c.form);
    const std::vector<uint8_t> expected = expectedDelivered(*c.img, c.form);
    const int32_t stride = int32_t(c.img->width * d);
    ModuleRead mr{&m,          dst.data(), c.img->height, stride, MemoryStream::view(c.bytes.data(), c.bytes.size()),
                  HeaderInfo{}};
    std::memset(dst.data(), 0x5A, expected.size());
    const int64_t live = zunHeapLiveBytes();
    zunHeapResetPeak();
    Recorder rec(mr.stream.host());
    mr.host = &rec.base;
    const bool opened = mr.run();
    mr.host = nullptr;
    if (!opened) {
        r.module.note = "refused";
        return;
    }
    r.moduleBytes = zunHeapPeakBytes() - live;
    if (uint32_t(mr.info.bitsPerPixel) != d * 8 || std::memcmp(dst.data(), expected.data(), expected.size()) != 0) {
        r.module.note = "wrong pixels";
        return;
    }

    // The floor, checked to make the module's reads: as many, of as many bytes.
    const ReplayCalls replay(dst.data(), dst.size(), rec, false);
    CopyReadFloor copyFloor{&mr.stream, &replay, dst.data(), expected.size()};
    Buffer line(size_t(c.img->width) * 4 + 64);
    RleReadFloor rleFloor{&mr.stream,     &replay,       0,
                          c.img->width,   c.img->height, storedPixelBytes(c.form),
                          dst.data(),     stride,        storedPixelBytes(c.form) == d ? nullptr : line.data(),
                          expected.size()};
    ReadContestants k;
    if (c.rle) {
        const size_t start = pixelDataOffset(c.bytes);
        while (rleFloor.prefixCalls < rec.readAt.size() && rec.readAt[rleFloor.prefixCalls] < start)
            ++rleFloor.prefixCalls;
        size_t calls = 0;
        uint64_t bytes = 0;
        rleFloor.walk(&calls, &bytes);
        if (calls != rec.reads.size() || bytes != rec.readGot) {
            std::fprintf(stderr, "tga_bench: %s: the floor made %zu reads of %llu bytes, the module %zu of %llu\n",
                         c.name.c_str(), calls, static_cast<unsigned long long>(bytes), rec.reads.size(),
                         static_cast<unsigned long long>(rec.readGot));
        } else {
            k.floor.run = rleFloor;
        }
    } else {
        k.floor.run = copyFloor;
        const uint32_t lineBytes = c.img->width * storedPixelBytes(c.form);
        k.hostFloor.run = HostCopyReadFloor{
            &mr.stream, &replay,          dst.data(),    stride,
            lineBytes,  c.img->width * d, c.img->height, storedPixelBytes(c.form) == d ? nullptr : line.data()};
    }
    rec.reads.clear();
    rec.reads.shrink_to_fit();

    k.module.run = [&] { mr.run(); };
    if (plain != nullptr) {
        auto pr =
            std::make_shared<ModuleRead>(ModuleRead{plain, dst.data(), c.img->height, stride,
                                                    MemoryStream::view(c.bytes.data(), c.bytes.size()), HeaderInfo{}});
        if (pr->run() && std::memcmp(dst.data(), expected.data(), expected.size()) == 0)
            k.plain.run = [pr] { pr->run(); };
        else
            r.plain.note = "wrong pixels";
    }
    // stb: checked once, then timed into a reused pre-faulted block and into fresh memory.
    int w = 0, h = 0, ch = 0;
    stbFreshOutput(false);
    uint8_t* px = stbDecode(c.bytes.data(), c.bytes.size(), &w, &h, &ch);
    std::string why;
    if (px == nullptr) {
        r.stb.note = r.stbFresh.note = "fails";
    } else if (uint32_t(w) != c.img->width || uint32_t(h) != c.img->height ||
               !matchesForm(px, ch, true, *c.img, c.form, &why)) {
        r.stb.note = r.stbFresh.note = "wrong";
    }
    stbRelease(px);
    if (r.stb.note.empty()) {
        auto decode = [&c](bool fresh) {
            stbFreshOutput(fresh);
            int ww, hh, cc;
            stbRelease(stbDecode(c.bytes.data(), c.bytes.size(), &ww, &hh, &cc));
        };
        k.stb.run = [decode] { decode(false); };
        k.stbFresh.run = [decode] { decode(true); };
    }
    const size_t copyBytes = expected.size();
    k.memcpy.run = [&dst, &copySrc, copyBytes] {
        std::memcpy(dst.data(), copySrc.data(), copyBytes);
        asm volatile("" : : "r"(dst.data()) : "memory");
    };
    k.moduleFresh.run = [&mr, &dst] {
        Buffer fresh(dst.size(), false);
        mr.runInto(fresh.data());
    };
    runRounds(o, {&k.module, &k.floor, &k.plain, &k.stb, &k.memcpy, &k.moduleFresh, &k.stbFresh, &k.hostFloor});
    stbFreshOutput(false);
    r.rounds = int(k.module.seconds.size());
    r.module.seconds = median(k.module.seconds);
    r.floor = median(k.floor.seconds);
    if (k.hostFloor.run) r.hostFloor = median(k.hostFloor.seconds);
    r.memcpy = median(k.memcpy.seconds);
    if (k.plain.run) r.plain.seconds = median(k.plain.seconds);
    if (k.stb.run) r.stb.seconds = median(k.stb.seconds);
    if (k.stbFresh.run) r.stbFresh.seconds = median(k.stbFresh.seconds);
    r.moduleFresh.seconds = median(k.moduleFresh.seconds);
    // The module's output of the last pre-faulted run is checked again.
    if (std::memcmp(dst.data(), expected.data(), expected.size()) != 0 && r.module.note.empty()) {
        mr.run();
        if (std::memcmp(dst.data(), expected.data(), expected.size()) != 0) r.module.note = "wrong pixels";
    }
}

struct ModuleWrite {
    const PluginModule* m;
    ImageDesc desc;
    SaveOptions options;
    const uint8_t* lastRow;
    int32_t stride;
    uint32_t height;
    BufferSink* out;
    HostStream* host = nullptr;  // the stream the module sees, when not the sink itself

    bool run() {
        out->clear();
        PluginInstance w = m->openWriter(host != nullptr ? host : out->host());
        if (!w) return false;
        desc.options = &options;
        WriteSetup setup{};
        if (w.beginWrite(&desc, &setup) != 1) return false;
        w.writeHeader();
        w.writeLines(height, lastRow, stride);
        return true;
    }
};

std::vector<uint8_t> sinkBytes(const BufferSink& s) { return std::vector<uint8_t>(s.data, s.data + s.size); }

ModuleWrite makeModuleWrite(const PluginModule& m, const SourceImage& img, WriteForm f, bool rle, BufferSink* out) {
    ModuleWrite mw{};
    mw.m = &m;
    mw.out = out;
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
    return mw;
}

struct WriteContestants {
    Contestant module, floor, plain, stb, memcpy, moduleFresh, stbFresh;
};

void measureWrite(const Options& o, const PluginModule& m, const PluginModule* plain, const SourceImage& img,
                  const PeerInputs& in, WriteForm f, bool rle, Buffer& sinkMemory, Buffer& copySrc, Row& r) {
    constexpr uint32_t kPage = 4096, kStartOffset = 2048, kOffsetStep = 64;
    uint32_t offset = o.sinkOffset == kSinkOffsetAuto ? kStartOffset : uint32_t(o.sinkOffset);
    BufferSink sink;
    sink.reset(sinkMemory.data() + offset, sinkMemory.size() - offset);
    ModuleWrite mw = makeModuleWrite(m, img, f, rle, &sink);
    const int64_t live = zunHeapLiveBytes();
    zunHeapResetPeak();
    Recorder rec(sink.host());
    mw.host = &rec.base;
    const bool opened = mw.run();
    mw.host = nullptr;
    if (!opened) {
        r.module.note = "refused";
        return;
    }
    r.moduleBytes = zunHeapPeakBytes() - live;
    std::string why;
    if (!checkWritten(sinkBytes(sink), img, f, &why)) {
        r.module.note = why;
        return;
    }
    const uint32_t hostPixel = (f == WriteForm::Palette8 || f == WriteForm::Grey8) ? 1 : 3;
    const uint8_t* rowsStart = mw.lastRow + ptrdiff_t(img.height - 1) * mw.stride;
    const ReplayCalls replay(rowsStart, size_t(img.width) * img.height * hostPixel, rec, true);
    // The floor's line buffer starts where the module's first row write came from within
    // a page (the host's row, or the module's line buffer).
    const uint32_t lineBytes = img.width * writeStoredBytes(f);
    const Recorder::Call* firstRow = nullptr;
    for (const Recorder::Call& c : rec.writes)
        if (c.bytes == lineBytes && firstRow == nullptr) firstRow = &c;
    Buffer lineStore(size_t(lineBytes) + 2 * kPage);
    uint8_t* line =
        lineStore.data() + (firstRow != nullptr ? reinterpret_cast<uintptr_t>(firstRow->buffer) % kPage : 0);
    if (o.sinkOffset == kSinkOffsetAuto) {
        constexpr size_t kLargeCopy = 2048;  // below this the library copies without rep movsb
        constexpr uintptr_t kSlowDistance = 32;
        auto slow = [&](uint32_t at) {
            for (size_t i = 0; i < rec.writes.size(); ++i) {
                const Recorder::Call& c = rec.writes[i];
                if (c.bytes < kLargeCopy) continue;
                const uintptr_t to = reinterpret_cast<uintptr_t>(sinkMemory.data()) + at + rec.writeAt[i];
                for (const uint8_t* from : {c.buffer, static_cast<const uint8_t*>(line)}) {
                    const uintptr_t distance = (to - reinterpret_cast<uintptr_t>(from)) % kPage;
                    if (distance != 0 && distance < kSlowDistance) return true;
                }
            }
            return false;
        };
        for (uint32_t step = 0; step < kPage / kOffsetStep; ++step) {
            const uint32_t at = (kStartOffset + step * kOffsetStep) % kPage;
            if (!slow(at)) {
                offset = at;
                break;
            }
        }
        sink.reset(sinkMemory.data() + offset, sinkMemory.size() - offset);
    }
    r.sinkOffset = int32_t(offset);
    WriteContestants k;
    k.floor.run = WriteFloor{&sink,      &replay,   mw.lastRow,          mw.stride, img.width,
                             img.height, hostPixel, writeStoredBytes(f), line,      rle};
    k.module.run = [&mw] { mw.run(); };
    if (plain != nullptr) {
        auto pw = std::make_shared<ModuleWrite>(makeModuleWrite(*plain, img, f, rle, &sink));
        if (pw->run() && checkWritten(sinkBytes(sink), img, f, &why))
            k.plain.run = [pw] { pw->run(); };
        else
            r.plain.note = "wrong";
    }
    // stb: grey, RGB and RGBA only (it writes no palette and no 16-bit files).
    int channels = 0;
    const uint8_t* px = nullptr;
    if (f == WriteForm::Grey8) channels = 1, px = img.grey.data();
    if (f == WriteForm::Rgb24) channels = 3, px = in.rgb.data();
    if (f == WriteForm::Rgb32) channels = 4, px = in.rgba.data();
    if (px != nullptr) {
        sink.clear();
        if (!stbEncode(sink.host(), int(img.width), int(img.height), channels, px, rle)) {
            r.stb.note = r.stbFresh.note = "fails";
        } else if (!checkWritten(sinkBytes(sink), img, f, &why)) {
            r.stb.note = r.stbFresh.note = "wrong";
        } else {
            k.stb.run = [&sink, &img, channels, px, rle] {
                sink.clear();
                stbEncode(sink.host(), int(img.width), int(img.height), channels, px, rle);
            };
            k.stbFresh.run = [&sinkMemory, &img, channels, px, rle, offset] {
                Buffer fresh(sinkMemory.size(), false);
                BufferSink s;
                s.reset(fresh.data() + offset, fresh.size() - offset);
                stbEncode(s.host(), int(img.width), int(img.height), channels, px, rle);
            };
        }
    }
    const size_t copyBytes = size_t(r.memcpyBytes);
    k.memcpy.run = [&sinkMemory, &copySrc, copyBytes, offset] {
        std::memcpy(sinkMemory.data() + offset, copySrc.data() + offset, copyBytes);
        asm volatile("" : : "r"(sinkMemory.data()) : "memory");
    };
    k.moduleFresh.run = [&mw, &sinkMemory, offset] {
        Buffer fresh(sinkMemory.size(), false);
        BufferSink s;
        s.reset(fresh.data() + offset, fresh.size() - offset);
        BufferSink* kept = mw.out;
        mw.out = &s;
        mw.run();
        mw.out = kept;
    };
    runRounds(o, {&k.module, &k.floor, &k.plain, &k.stb, &k.memcpy, &k.moduleFresh, &k.stbFresh});
    r.rounds = int(k.module.seconds.size());
    r.module.seconds = median(k.module.seconds);
    r.floor = median(k.floor.seconds);
    r.memcpy = median(k.memcpy.seconds);
    if (k.plain.run) r.plain.seconds = median(k.plain.seconds);
    if (k.stb.run) r.stb.seconds = median(k.stb.seconds);
    if (k.stbFresh.run) r.stbFresh.seconds = median(k.stbFresh.seconds);
    r.moduleFresh.seconds = median(k.moduleFresh.seconds);
    // The sink holds the module's file again, checked.
    mw.run();
    if (!checkWritten(sinkBytes(sink), img, f, &why)) r.module.note = "wrong after timing";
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

bool wanted(const Options& o, const std::string& name) {
    return o.filter.empty() || name.find(o.filter) != std::string::npos;
}

// What the machine says of itself: the CPU's model, family and model numbers and the
// flags that decide the copies and the kernels here, from /proc/cpuinfo.
std::string cpuDescription() {
    std::ifstream f("/proc/cpuinfo");
    std::string line, name = "unknown CPU", family, model, flags;
    while (std::getline(f, line)) {
        auto value = [&](const char* key, std::string* out) {
            if (line.rfind(key, 0) == 0 && out->empty()) *out = line.substr(line.find(':') + 2);
        };
        if (line.rfind("model name", 0) == 0 && name == "unknown CPU") name = line.substr(line.find(':') + 2);
        value("cpu family", &family);
        if (line.rfind("model\t", 0) == 0) value("model", &model);
        value("flags", &flags);
    }
    std::string present, absent;
    std::istringstream in(flags);
    std::vector<std::string> have{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    for (const char* flag : {"sse2", "ssse3", "sse4_1", "avx2", "avx512f", "avx512bw", "erms", "fsrm"}) {
        const bool on = std::find(have.begin(), have.end(), flag) != have.end();
        (on ? present : absent) += std::string(" ") + flag;
    }
    return name + " (family " + family + ", model " + model + "), " +
           std::to_string(std::thread::hardware_concurrency()) + " logical CPUs; flags:" + present +
           "; not:" + (absent.empty() ? " -" : absent);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return 1;
    if (o.kernelsOnly) {
        std::printf("%s\n", kernelChoice().c_str());
        return 0;
    }
    if (o.copyAddress) {
        // Where this process's memcpy went (after the dynamic linker's choice among the
        // C library's copies), as a library file and an offset in it, for a debugger
        // to name: scripts/bench.sh does.
        void* (*volatile copy)(void*, const void*, size_t) = &std::memcpy;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(copy), &info) == 0 || info.dli_fname == nullptr) return 1;
        std::printf("%s 0x%lx\n", info.dli_fname,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(copy) -
                                               reinterpret_cast<uintptr_t>(info.dli_fbase)));
        return 0;
    }
    setHugePages(o.hugePages);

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
    size_t maxDelivered = 0, maxFile = 0;
    for (const SourceImage& img : images) maxDelivered = std::max(maxDelivered, size_t(img.width) * img.height * 4);
    maxFile = maxDelivered + maxDelivered / 4 + 65536;  // the largest file: 32-bit RLE of incompressible rows
    Buffer dst(maxDelivered), copySrc(std::max(maxDelivered, maxFile)), sinkMemory(maxFile);
    if (!dst || !copySrc || !sinkMemory) {
        std::fprintf(stderr, "tga_bench: cannot map the buffers\n");
        return 1;
    }

    const int64_t instance = instanceBytes(*module);
    for (const ReadCase& c : reads) {
        std::fprintf(stderr, "  %s\n", c.name.c_str());
        Row r;
        r.name = c.name;
        r.rle = c.rle;
        r.formKey = formName(c.form);
        r.hostBytes = double(c.img->width) * c.img->height * deliveredPixelBytes(c.form);
        r.memcpyBytes = r.hostBytes;
        r.flat = contents[c.img - images.data()] == Content::Flat;
        r.expectedBytes = instance + int64_t(c.img->width) * storedPixelBytes(c.form) + 32;
        measureRead(o, *module, plain.get(), c, dst, copySrc, r);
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
                const int64_t line = int64_t(img.width) * writeStoredBytes(f);
                r.expectedBytes = instance + line + 3 * line;
                measureWrite(o, *module, plain.get(), img, inputs[i], f, r.rle, sinkMemory, copySrc, r);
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
    std::printf("Machine: %s.\n", cpuDescription().c_str());
    std::printf("Build: %s, compiler %s; images %u x %u.\n", buildArch(), __VERSION__, o.width, o.height);
    std::printf("C library copy (memcpy): %s.\n",
                o.copyRoutine.empty() ? "not determined (scripts/bench.sh names it)" : o.copyRoutine.c_str());
    std::printf(
        "Buffers (the module's destination, the sink, memcpy's): mapped by the benchmark, %s; %s; the sink's "
        "bytes start %s.\n",
        o.hugePages ? "2 MiB pages asked for (madvise MADV_HUGEPAGE)"
                    : "base pages asked for (madvise MADV_NOHUGEPAGE)",
        describePages(dst).c_str(),
        o.sinkOffset == kSinkOffsetAuto
            ? "where no row write of the module's or the floor's lands 1 to 31 bytes past its source within a page "
              "(the sink offset column)"
            : (std::to_string(o.sinkOffset) + " bytes into a page").c_str());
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
        "\nMB/s of the image as the host holds it (read: as delivered; write: as handed over); medians of "
        "interleaved rounds (per round: module, floor, plain loops, stb, memcpy, module into fresh memory, stb "
        "into fresh memory, and for uncompressed reads the host-copy floor; at least %d rounds and %.1f s a case). The "
        "floor is the least data movement the "
        "interface forces, timed in the same rounds: uncompressed reads, the module's stream reads made by the "
        "same memory stream alone plus one memset of the delivered rows; RLE reads, the module's reads with each "
        "size computed from the byte just read, plus one memset; uncompressed writes, each host row (bottom row "
        "first) read into a line buffer by a load-and-store-only loop and written with one stream write, into the "
        "same sink, with the module's header writes; RLE writes, the same row reads and the module's own writes "
        "replayed (no encoding, so no goal). memcpy copies the delivered bytes (read) or the uncompressed file "
        "rows (write) between pre-faulted buffers. Pre-faulted columns write into memory written before (the "
        "module's destination and sink; stb's output block reused, its allocator replaced for the benchmark); "
        "fresh-destination columns map new memory for each run (module and stb alike, the mapping and its "
        "release counted). Pillow runs in its own process (median of its own runs) and allocates as it does. The "
        "host-copy floor (uncompressed reads) states the floor with the copy a host makes: the module's stream reads "
        "alone, and where the module converts rows, each row read into a line buffer and its delivered bytes copied "
        "into the host's row with memcpy (the routine named above), no memset.\n\n",
        o.minReps, o.minSeconds);
    printTable(rows, plain != nullptr);

    if (ownWork && !o.keepWork) {
        for (const std::string& f : cleanup) std::remove(f.c_str());
        std::remove((o.workDir + "/manifest.txt").c_str());
        rmdir(o.workDir.c_str());
    }
    return 0;
}
