// The row conversion kernels, in cache, against the least work over the same bytes:
// for every variant set this build carries and the CPU runs, each conversion kernel
// next to a load-and-store-only loop that reads as many bytes as the kernel reads and
// writes as many as it writes, with the set's widest moves (16 bytes for SSE2 and
// SSSE3, 32 for AVX2, 64 for AVX-512, 8 for the word and plain sets). Rounds interleave kernel and
// floor; the table gives medians of the rounds, and of each round's ratio (kernel and
// floor timed side by side see the same load on a shared machine).
//
//   kernel_bench [--pixels N] [--rounds R] [--repeat K]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tga/kernels/kernel_config.h"
#include "tga/kernels/row_kernels.h"
#include "bench/vector_access.h"

#if ZUNTGA_X86_KERNELS
#  include <immintrin.h>
#endif

namespace {

using zuntga::RowConvertFn;
using namespace zunbench;

// A load-and-store-only loop: per step `Loads` loads and `Stores` stores of one vector
// (the kernel's proportion of bytes read to bytes written), the stored values taken
// from the loads so that neither side is left out; `steps` steps cover the row.
using FloorFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t steps);

// The loop, for a vector type V with its unaligned LOAD(pointer) and STORE(pointer, value).
#define ZUNTGA_FLOOR_LOOP(V, LOAD, STORE, KEEP)                             \
  constexpr int kBytes = sizeof(V);                                         \
  for (uint32_t i = 0; i < steps; ++i) {                                    \
    V v[Loads > Stores ? Loads : Stores];                                   \
    for (int k = 0; k < Loads; ++k) {                                       \
      v[k] = LOAD(src + k * kBytes);                                        \
      KEEP(v[k]);                                                           \
    }                                                                       \
    for (int k = 0; k < Stores; ++k) STORE(dst + k * kBytes, v[k % Loads]); \
    src += Loads * kBytes;                                                  \
    dst += Stores * kBytes;                                                 \
  }

template <int Loads, int Stores>
__attribute__((noinline)) void floorWord(uint8_t* dst, const uint8_t* src,
                                         uint32_t steps){ZUNTGA_FLOOR_LOOP(uint64_t, loadWord, storeWord, keepWord)}
#if ZUNTGA_X86_KERNELS
ZUNTGA_TARGET_BEGIN("sse2") template <int Loads, int Stores>
__attribute__((noinline)) void floorSse(uint8_t* dst, const uint8_t* src, uint32_t steps){
    ZUNTGA_FLOOR_LOOP(__m128i, load16, store16, keep16)} ZUNTGA_TARGET_END

    ZUNTGA_TARGET_BEGIN("avx2") template <int Loads, int Stores>
    __attribute__((noinline)) void floorAvx(uint8_t* dst, const uint8_t* src, uint32_t steps) {
    ZUNTGA_FLOOR_LOOP(__m256i, load32, store32, keep32)
    _mm256_zeroupper();
}
ZUNTGA_TARGET_END

ZUNTGA_TARGET_BEGIN("avx512f")
template <int Loads, int Stores>
__attribute__((noinline)) void floorAvx512(uint8_t* dst, const uint8_t* src, uint32_t steps) {
    ZUNTGA_FLOOR_LOOP(__m512i, load64, store64, keep64)
    _mm256_zeroupper();
}
ZUNTGA_TARGET_END
#endif
#undef ZUNTGA_FLOOR_LOOP

template <int Loads, int Stores>
FloorFn floorFor(zuntga::KernelSet set, uint32_t* vectorBytes) {
#if ZUNTGA_X86_KERNELS
    if (set == zuntga::kSetAvx512) {
        *vectorBytes = 64;
        return floorAvx512<Loads, Stores>;
    }
    if (set == zuntga::kSetAvx2) {
        *vectorBytes = 32;
        return floorAvx<Loads, Stores>;
    }
    if (set == zuntga::kSetSse2 || set == zuntga::kSetSsse3) {
        *vectorBytes = 16;
        return floorSse<Loads, Stores>;
    }
#endif
    (void)set;
    *vectorBytes = 8;
    return floorWord<Loads, Stores>;
}

struct Conversion {
    const char* name;
    zuntga::KernelSlot slot;
    uint32_t inBytes, outBytes;  // a pixel's bytes on each side
    FloorFn (*floor)(zuntga::KernelSet, uint32_t*);
};

const Conversion kConversions[] = {
    {"PackRow16 (3 to 2 bytes)", zuntga::kSlotPackRow16, 3, 2, floorFor<3, 2>},
    {"ExpandRow32 (3 to 4)", zuntga::kSlotExpandRow32, 3, 4, floorFor<3, 4>},
    {"Widen16Row (2 to 3)", zuntga::kSlotWiden16Row, 2, 3, floorFor<2, 3>},
    {"DropFourthByteRow (4 to 3)", zuntga::kSlotDropFourthByteRow, 4, 3, floorFor<4, 3>},
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double timeIt(int repeat, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < repeat; ++k) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeat;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t pixels = 4096;  // one row of a 4096-pixel-wide image: both sides fit the L1 cache
    int rounds = 101, repeat = 50;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 < argc && a == "--pixels")
            pixels = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (i + 1 < argc && a == "--rounds")
            rounds = std::atoi(argv[++i]);
        else if (i + 1 < argc && a == "--repeat")
            repeat = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: kernel_bench [--pixels N] [--rounds R] [--repeat K]\n");
            return a == "--help" || a == "-h" ? 0 : 1;
        }
    }
    if (pixels < 1 || rounds < 1 || repeat < 1) return 1;
    std::vector<uint8_t> src(size_t(pixels) * 4 + 64), dst(size_t(pixels) * 4 + 64);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + (i >> 7));
    std::fill(dst.begin(), dst.end(), uint8_t(1));

    std::printf(
        "Row kernels on %u pixels in cache (%d rounds of %d calls, kernel and floor in turn; medians, "
        "ns per row; kernel / floor is the median of the rounds' own ratios; the floor moves the same bytes "
        "with the set's widest loads and stores).\n\n",
        pixels, rounds, repeat);
    std::printf("| kernel | set | function | kernel ns | floor ns | kernel / floor |\n");
    std::printf("|---|---|---|---:|---:|---:|\n");
    for (const Conversion& c : kConversions) {
        for (uint32_t s = 0; s < zuntga::kKernelSetCount; ++s) {
            const auto set = static_cast<zuntga::KernelSet>(s);
            const zuntga::RowKernels* table = zuntga::kernelTable(set);
            if (table == nullptr || !zuntga::cpuRunsKernelSet(set)) continue;
            const auto fn = reinterpret_cast<RowConvertFn>(zuntga::kernelInSlot(*table, c.slot));
            uint32_t vectorBytes = 0;
            const FloorFn floor = c.floor(set, &vectorBytes);
            // Whole steps of the floor: a step reads inBytes vectors, i.e. vectorBytes pixels.
            const uint32_t steps = pixels / vectorBytes;
            std::vector<double> k, f, ratio;
            for (int r = 0; r < rounds; ++r) {
                k.push_back(timeIt(repeat, [&] {
                    fn(dst.data(), src.data(), pixels);
                    asm volatile("" : : "r"(dst.data()) : "memory");
                }));
                f.push_back(timeIt(repeat, [&] {
                    floor(dst.data(), src.data(), steps);
                    asm volatile("" : : "r"(dst.data()) : "memory");
                }));
                ratio.push_back(k.back() / f.back());
            }
            const double km = median(k) * 1e9, fm = median(f) * 1e9;
            std::printf("| %s | %s | %s | %.0f | %.0f | %.2f |\n", c.name, zuntga::kernelSetName(set),
                        zuntga::kernelLabel(*table, c.slot), km, fm, median(ratio));
        }
    }
    return 0;
}
