// One large TGA file decoded by the host library on one module instance and on several side by
// side (DecodeOptions::threads: bands of rows, each band by its own instance), on the same bytes
// in memory, in one run: every round times every thread count once, in an order rotated from
// round to round, and each figure is the median of its rounds. Each decode obtains a fresh
// image, as a program reading a file does.
//
// For uncompressed files the floor is what memory allows: the same threads copying the file's
// pixel bytes into a fresh image of the same size (its pages obtained and cleared as the
// decode's are), and into one already in memory.
//
//   banded_read [--size N] [--rounds R] [--threads 1,2,4,8] [--module PATH] [--banded-from BYTES]
//
// --banded-from: the least file decoded in bands (the library's own by default; 0 to find it).
//
// Run pinned to the cores it may use (taskset), the machine otherwise idle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_images.h"
#include "zunhost/large_pages.h"
#include "zunhost/memory_stream.h"
#include "zunhost/plugin_loader.h"
#include "zunhost/tga_codec.h"

using namespace zunbench;

namespace {

struct Case {
    std::string name;
    std::vector<uint8_t> file;
    bool rle = false;
    size_t dataStart = 18;
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

uint64_t gBandedFrom = zunhost::kBandedFromBytes;

double timeDecode(const zunhost::PluginModule& module, const Case& c, unsigned threads, size_t* checksum) {
    zunhost::MemoryStream stream = zunhost::MemoryStream::view(c.file.data(), c.file.size());
    zunhost::TgaSource source;
    source.stream = stream.host();
    source.size = c.file.size();
    source.bytes = c.file.data();
    source.shortRead = [&stream] { return stream.shortRead(); };
    zunhost::DecodeOptions options;
    options.maxMemory = uint64_t{8} << 30;
    options.threads = threads;
    options.bandedFrom = gBandedFrom;
    const auto start = std::chrono::steady_clock::now();
    zunhost::DecodedTga d = zunhost::decodeTga(module, source, options);
    const auto end = std::chrono::steady_clock::now();
    if (c.file.size() >= gBandedFrom && threads > 1 && d.bands == 1) {
        std::fprintf(stderr, "%s: one instance for %u threads\n", c.name.c_str(), threads);
        std::exit(1);
    }
    *checksum += d.image.pixels[d.image.pixels.size() / 3];
    return seconds(start, end);
}

// The floor of an uncompressed read: `threads` threads copy the pixel bytes into an image.
double timeCopy(const Case& c, size_t imageBytes, unsigned threads, bool fresh, std::vector<uint8_t>* kept) {
    const size_t n = std::min(imageBytes, c.file.size() - c.dataStart);
    const uint8_t* from = c.file.data() + c.dataStart;
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> image;
    std::vector<uint8_t>& to = fresh ? image : *kept;
    if (fresh) zunhost::sizeBuffer(&image, imageBytes);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        const size_t a = n * t / threads, b = n * (t + 1) / threads;
        auto copy = [&to, from, a, b] { std::memcpy(to.data() + a, from + a, b - a); };
        if (t + 1 < threads)
            pool.emplace_back(copy);
        else
            copy();
    }
    for (std::thread& th : pool) th.join();
    const auto end = std::chrono::steady_clock::now();
    return seconds(start, end);
}

// What the cores give at the moment: the same arithmetic (a fixed amount in all) on `threads`
// threads, each its share; on idle cores N threads take 1/N of one's time.
double timeArithmetic(unsigned threads, uint64_t* sink) {
    constexpr uint64_t kSteps = uint64_t{1} << 26;
    std::vector<uint64_t> out(threads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        auto spin = [&out, t, threads] {
            uint64_t x = t + 1;
            for (uint64_t i = 0; i < kSteps / threads; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
            out[t] = x;
        };
        if (t + 1 < threads)
            pool.emplace_back(spin);
        else
            spin();
    }
    for (std::thread& th : pool) th.join();
    const auto end = std::chrono::steady_clock::now();
    for (uint64_t x : out) *sink += x;
    return seconds(start, end);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t size = 4096;
    int rounds = 9;
    std::vector<unsigned> counts{1, 2, 4, 8};
    std::string modulePath = ZUNTGA_BENCH_PLUGIN;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--size") size = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
        if (a == "--module") modulePath = argv[i + 1];
        if (a == "--banded-from") gBandedFrom = std::strtoull(argv[i + 1], nullptr, 10);
        if (a == "--threads") {
            counts.clear();
            for (const char* p = argv[i + 1]; *p != 0;) {
                counts.push_back(static_cast<unsigned>(std::strtoul(p, const_cast<char**>(&p), 10)));
                if (*p == ',') ++p;
            }
        }
    }
    std::string error;
    std::unique_ptr<zunhost::PluginModule> module = zunhost::PluginModule::load(modulePath, &error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const SourceImage photo = makeImage(Content::Photo, size, size, 1);
    const SourceImage flat = makeImage(Content::Flat, size, size, 2);
    std::vector<Case> cases;
    struct Want {
        const SourceImage* image;
        const char* content;
        Form form;
        bool rle;
    };
    const Want wants[] = {
        {&photo, "photo", Form::Grey8, true},    {&flat, "flat", Form::Grey8, true},
        {&photo, "photo", Form::Palette8, true}, {&photo, "photo", Form::Rgb16, true},
        {&photo, "photo", Form::Rgb24, true},    {&flat, "flat", Form::Rgb24, true},
        {&photo, "photo", Form::Rgb32, true},    {&photo, "photo", Form::Rgb32Alpha, true},
        {&photo, "photo", Form::Grey8, false},   {&photo, "photo", Form::Rgb16, false},
        {&photo, "photo", Form::Rgb24, false},   {&photo, "photo", Form::Rgb32Alpha, false},
    };
    for (const Want& w : wants) {
        Case c;
        c.name = std::string(formName(w.form)) + (w.rle ? " RLE " : " ") + w.content;
        c.file = buildTga(*w.image, w.form, w.rle, false);
        c.rle = w.rle;
        c.dataStart = 18 + (w.form == Form::Palette8 ? 768 : 0);
        cases.push_back(std::move(c));
    }
    std::printf("%u x %u, medians of %d rounds, ms; speed-up over one instance (and over N)\n\n", size, size, rounds);
    std::printf("| file | bytes |");
    for (unsigned n : counts) std::printf(" %u thread%s |", n, n == 1 ? "" : "s");
    std::printf("\n|---|---|");
    for (size_t i = 0; i < counts.size(); ++i) std::printf("---|");
    std::printf("\n");
    size_t checksum = 0;
    {
        uint64_t sink = 0;
        std::vector<std::vector<double>> times(counts.size());
        for (int r = 0; r < rounds; ++r)
            for (size_t j = 0; j < counts.size(); ++j) {
                const size_t i = (j + static_cast<size_t>(r)) % counts.size();
                times[i].push_back(timeArithmetic(counts[i], &sink));
            }
        std::printf("| arithmetic alone (what the cores give) | |");
        for (size_t i = 0; i < counts.size(); ++i)
            std::printf(i == 0 ? " %.2f |" : " %.2f (%.2fx) |", median(times[i]) * 1e3,
                        median(times[0]) / median(times[i]));
        std::printf("\n");
        checksum += static_cast<size_t>(sink & 1);
    }
    for (const Case& c : cases) {
        std::vector<std::vector<double>> times(counts.size());
        std::vector<std::vector<double>> fresh(counts.size()), warm(counts.size());
        const size_t imageBytes =
            size_t{size} * size * deliveredPixelBytes(c.name.find("Palette") == 0 ? Form::Grey8 : Form::Rgb24);
        (void)imageBytes;
        std::vector<uint8_t> kept(c.file.size(), 1);
        for (size_t i = 0; i < counts.size(); ++i) timeDecode(*module, c, counts[i], &checksum);  // untimed
        for (int r = 0; r < rounds; ++r) {
            for (size_t j = 0; j < counts.size(); ++j) {
                const size_t i = (j + static_cast<size_t>(r)) % counts.size();
                times[i].push_back(timeDecode(*module, c, counts[i], &checksum));
                if (!c.rle) {
                    fresh[i].push_back(timeCopy(c, c.file.size() - c.dataStart, counts[i], true, &kept));
                    warm[i].push_back(timeCopy(c, c.file.size() - c.dataStart, counts[i], false, &kept));
                }
            }
        }
        const double one = median(times[0]);
        std::printf("| %s | %zu |", c.name.c_str(), c.file.size());
        for (size_t i = 0; i < counts.size(); ++i) {
            const double t = median(times[i]);
            if (i == 0)
                std::printf(" %.2f |", t * 1e3);
            else
                std::printf(" %.2f (%.2fx, %.2f of N) |", t * 1e3, one / t, one / t / counts[i]);
        }
        std::printf("\n");
        if (!c.rle) {
            std::printf("| copy of its bytes, fresh image | |");
            for (size_t i = 0; i < counts.size(); ++i) std::printf(" %.2f |", median(fresh[i]) * 1e3);
            std::printf("\n| copy of its bytes, image in memory | |");
            for (size_t i = 0; i < counts.size(); ++i)
                std::printf(" %.2f (%.1f GB/s) |", median(warm[i]) * 1e3,
                            static_cast<double>(c.file.size()) / median(warm[i]) / 1e9);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return checksum == 1 ? 1 : 0;
}
