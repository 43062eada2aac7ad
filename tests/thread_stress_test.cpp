// Many instances at once: 16 threads each write and read every form, each on
// instances of its own, and every file and row must be what one thread alone gets.
// scripts/test.sh runs this test under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::module;

constexpr int kThreads = 16;
// More rounds than there are jobs of either kind, so each thread gets through all 10 write jobs
// and all 12 read jobs.
constexpr int kRounds = 200;

// Filled in by one thread before the others start and only read after that, so the threads share
// the jobs without a lock.
struct WriteJob {
    std::string name;
    int32_t bits;  // the host's: 8 or 24
    uint32_t hasPalette;
    int32_t requested;  // file depth asked for RGB images
    bool rle;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> expectFile;
};

// expectRows holds the decoded rows followed by the palette bytes, just as readImage returns them.
struct ReadJob {
    std::string name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> expectRows;
    uint32_t rowBytes = 0;
    uint32_t rows = 0;
};

// Writes the whole image in calls of up to `band` rows. A failed step gives an empty vector, which
// cannot match an expectFile already checked to be non-empty.
std::vector<uint8_t> writeImage(const WriteJob& j, uint32_t band) {
    SaveOptions options{0, j.requested, j.rle ? 1u : 0u};
    ImageDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.colorType = j.bits == 24 ? ColorTypeRgb : (j.hasPalette != 0 ? ColorTypePalette : ColorTypeGray);
    desc.bitsPerPixel = j.bits;
    desc.hasPalette = j.hasPalette;
    desc.paletteCount = j.hasPalette != 0 ? 200 : 0;
    // Each palette byte follows from its index, wrapping at 256: the first entry is 1, 6, 11, 16.
    for (size_t i = 0; i < sizeof desc.palette; ++i) desc.palette[i] = static_cast<uint8_t>(i * 5 + 1);
    desc.width = j.width;
    desc.height = j.height;
    desc.options = &options;
    MemoryStream stream;
    zunhost::PluginInstance w = module().openWriter(stream.host());
    WriteSetup setup;
    if (!w || w.beginWrite(&desc, &setup) != 1 || w.writeHeader() != 1) return {};
    // The host's row, not the file's: an rgb16 image 42 pixels wide is still passed as 126 bytes
    // per row, three per pixel.
    const uint32_t rowBytes = static_cast<uint32_t>(j.width) * static_cast<uint32_t>(j.bits / 8);
    for (uint32_t row = 0; row < static_cast<uint32_t>(j.height); row += band) {
        // The last band takes what is left: 23 rows in bands of 5 go as 5, 5, 5, 5 and 3.
        const uint32_t n = std::min<uint32_t>(band, static_cast<uint32_t>(j.height) - row);
        if (w.writeLines(n, j.pixels.data() + static_cast<size_t>(row) * rowBytes, static_cast<int32_t>(rowBytes)) !=
            static_cast<int32_t>(n))
            return {};
    }
    w.reset();
    return stream.bytes();
}

// Reads every row of `file` in bands of `band` rows; empty when something failed.
std::vector<uint8_t> readImage(const std::vector<uint8_t>& file, uint32_t band, uint32_t* rowBytes, uint32_t* rows) {
    MemoryStream stream(file);
    zunhost::PluginInstance r = module().openReader(stream.host());
    if (!r) return {};
    HeaderInfo h;
    std::memset(&h, 0, sizeof h);
    // Has to follow the memset, which would clear it again.
    h.size = sizeof h;
    if (r.readHeader(&h) != 1) return {};
    ImageInfo info;
    r.imageInfo(&info);
    *rowBytes = static_cast<uint32_t>(h.width) * static_cast<uint32_t>(h.bitsPerPixel / 8);
    *rows = static_cast<uint32_t>(h.height);
    std::vector<uint8_t> out(static_cast<size_t>(*rowBytes) * *rows);
    for (uint32_t row = 0; row < *rows; row += band) {
        const uint32_t n = std::min(band, *rows - row);
        if (r.readLines(n, out.data() + static_cast<size_t>(row) * *rowBytes, static_cast<int32_t>(*rowBytes)) !=
            static_cast<int32_t>(n))
            return {};
    }
    // The palette goes with the rows, so that a mixed-up palette shows too.
    out.insert(out.end(), info.palette, info.palette + 4 * info.paletteCount);
    return out;
}

// Makes 10 jobs, the five forms each plain and with RLE. The seed gives each job its own width, 38
// to 47, and its own pixel sequence, so a row or buffer taken from another job's instance is
// unlikely to go unnoticed.
std::vector<WriteJob> writeJobs() {
    struct Form {
        const char* name;
        int32_t bits;
        uint32_t hasPalette;
        int32_t requested;
    };
    const Form forms[] = {
        {"palette", 8, 1, 8}, {"grey", 8, 0, 8}, {"rgb16", 24, 0, 16}, {"rgb24", 24, 0, 24}, {"rgb32", 24, 0, 32}};
    std::vector<WriteJob> jobs;
    int seed = 1;
    for (const Form& f : forms) {
        for (bool rle : {false, true}) {
            WriteJob j{std::string(f.name) + (rle ? "_rle" : ""),
                       f.bits,
                       f.hasPalette,
                       f.requested,
                       rle,
                       37 + seed,
                       23,
                       {},
                       {}};
            j.pixels.resize(static_cast<size_t>(j.width) * j.height * (f.bits / 8));
            uint32_t v = static_cast<uint32_t>(seed) * 2654435761u;
            for (size_t i = 0; i < j.pixels.size(); ++i) {
                // v moves on for bytes 0 to 5 of every 11 and stands still for 6 to 10, so bytes 5
                // to 10 hold one value.
                if (i % 11 < 6) v = v * 1103515245u + 12345u;  // runs and noise
                j.pixels[i] = static_cast<uint8_t>(v >> 16);
            }
            // Needs the pixels in place. All 23 rows go in one call here while the threads use
            // bands of 1 to 5, so the comparison also requires that banding leaves the file
            // unchanged.
            j.expectFile = writeImage(j, static_cast<uint32_t>(j.height));
            jobs.push_back(std::move(j));
            ++seed;
        }
    }
    return jobs;
}

// The files the writer made become the reader's input, followed by two built by hand.
std::vector<ReadJob> readJobs(const std::vector<WriteJob>& written) {
    std::vector<ReadJob> jobs;
    for (const WriteJob& w : written) jobs.push_back({w.name, w.expectFile, {}, 0, 0});
    // Forms the writer does not make: 15-bit, alpha, top-down, a packet across rows.
    zuntest::TgaFields f;
    f.width = 9;
    f.height = 7;
    f.pixelDepth = 15;
    // A 15-bit pixel takes two bytes in the file, hence 126 bytes for 63 pixels.
    jobs.push_back({"rgb15", zuntest::makeTga(f, {}, std::vector<uint8_t>(9 * 7 * 2, 0x4B)), {}, 0, 0});
    f.pixelDepth = 32;
    // 8 alpha bits (0x08) and the top row first (0x20). The 9 by 7 size stays from the job before.
    f.descriptor = 0x28;
    f.imageType = 10;
    jobs.push_back(
        {"rgb32_alpha_top_rle", zuntest::makeTga(f, {}, zuntest::hexBytes("FF 01 02 03 04 BE 05 06 07 08")), {}, 0, 0});
    // Runs by reference, as the results are stored in the jobs. A band of 1000 exceeds both
    // heights in use, 23 and 7, so each file is read in one call.
    for (ReadJob& j : jobs) j.expectRows = readImage(j.file, 1000, &j.rowBytes, &j.rows);
    return jobs;
}

TEST(ThreadStress, SixteenThreadsReadAndWriteEveryForm) {
    const std::vector<WriteJob> writes = writeJobs();
    const std::vector<ReadJob> reads = readJobs(writes);
    // Without these two checks, a form that fails every time would compare empty with empty below
    // and pass.
    for (const WriteJob& w : writes) ASSERT_FALSE(w.expectFile.empty()) << w.name;
    for (const ReadJob& r : reads) ASSERT_FALSE(r.expectRows.empty()) << r.name;

    // Counted after the reference runs, so the final comparison covers just what the threads
    // obtained and gave back.
    const int32_t before = zuntest::liveBlocks();
    std::atomic<int> failures{0};
    std::mutex firstMutex;
    std::string first;
    auto fail = [&](const std::string& what) {
        // fetch_add returns the count before the addition, so a single caller sees 0 and `first`
        // is written once, however many threads fail.
        if (failures.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(firstMutex);
            first = what;
        }
    };

    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs; the rest is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Start together, so that the instances overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                // Between 1 and 5 rows: thread 3 in round 4 gets 1 + 7 % 5 = 3.
                const uint32_t band = 1 + static_cast<uint32_t>((t + round) % 5);
                const WriteJob& w = writes[static_cast<size_t>(t + round) % writes.size()];
                if (writeImage(w, band) != w.expectFile) fail("thread " + std::to_string(t) + " wrote " + w.name);
                // The factor 3 spreads the threads differently from the write jobs: in round 0,
                // thread 2 writes job 2 but reads job 6.
                const ReadJob& r = reads[static_cast<size_t>(t * 3 + round) % reads.size()];
                uint32_t rowBytes = 0;
                uint32_t rows = 0;
                if (readImage(r.file, band, &rowBytes, &rows) != r.expectRows)
                    fail("thread " + std::to_string(t) + " read " + r.name);
            }
        });
    }
    // `first` is read without its mutex and the blocks are counted only once no thread is left
    // running.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0) << first;
    EXPECT_EQ(zuntest::liveBlocks(), before);
}

}  // namespace
