// The row kernels: every per-pixel loop of both sides, declared once, destination
// first, with all their variants side by side.
//
//   _C      the plain reference loops, portable C++ (kernels_c.cpp, rle_encode_c.cpp)
//   _Word   eight bytes at a time in general-purpose registers (x86 without SSE2)
//   _SSE2, _SSSE3, _AVX2   x86 vector loops, compiled for their instruction set
//           alone, so every x86 build carries them and the CPU decides at run time
//
// Each variant set is one constant table of kernel pointers (kernel_tables.cpp, the
// one place that chooses); an instance records the table it was given when it was
// created. Every variant gives the plain loops' bytes, reads nothing past its source
// and writes nothing past its destination.
#pragma once

#include <cstdint>

namespace zuntga {

// A row conversion: `pixels` pixels from `src` to `dst` in another form.
using RowConvertFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t pixels);
// Widens `pixels` little-endian 5-5-5 words at `src` to blue, green, red bytes at `dst`
// (each channel c becomes c * 8; bit 15 is ignored).
using Widen16RowFn = RowConvertFn;
// Copies the first three bytes of each of `pixels` 4-byte pixels at `src` to `dst`.
using DropFourthByteRowFn = RowConvertFn;
// Writes `copies` copies of the `pixelBytes`-byte pixel (1 to 4 bytes) at `pixel` to `dst`.
using FillRepeatFn = void (*)(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);
// Packs `pixels` blue, green, red pixels into 16-bit little-endian words: each channel
// keeps its top five bits, bit 15 is 0.
using PackRow16Fn = RowConvertFn;
// Expands `pixels` blue, green, red pixels to four bytes, the fourth 255.
using ExpandRow32Fn = RowConvertFn;
// Encodes `pixels` pixels into RLE packets that end with the row and returns the bytes
// stored. `dst` must hold pixels * (pixel bytes + 1) bytes; the fast variants may leave
// scratch bytes inside that room past the ones they return. 0 pixels store nothing.
using EncodeRleFn = uint32_t (*)(uint8_t* dst, const uint8_t* src, uint32_t pixels);

// The kernels in a table, in this order (the names say which variant each slot holds).
enum KernelSlot : uint32_t {
    kSlotWiden16,
    kSlotDropFourthByte,
    kSlotFillRepeat,
    kSlotPack16,
    kSlotExpand32,
    kSlotEncodeRle8,
    kSlotEncodeRle16,
    kSlotEncodeRle24,
    kSlotEncodeRle32,
    kKernelSlotCount
};

// The variant sets, from the plainest to the widest.
enum KernelSet : uint32_t { kSetPlain, kSetWord, kSetSse2, kSetSsse3, kSetAvx2, kKernelSetCount };

struct RowKernels {
    const char* name;  // of the set: "plain", "word", "sse2", "ssse3", "avx2"
    Widen16RowFn widen16Row;
    DropFourthByteRowFn dropFourthByteRow;
    FillRepeatFn fillRepeat;
    PackRow16Fn packRow16;
    ExpandRow32Fn expandRow32;
    EncodeRleFn encodeRle[4];                   // by pixel bytes - 1
    const char* slotVariant[kKernelSlotCount];  // the variant each slot holds, e.g. "ssse3"
};

// The table of a variant set, or null when this build does not carry it
// (ZUNTGA_FORCE_PLAIN carries the plain set only; non-x86 builds no vector sets).
const RowKernels* kernelTable(KernelSet set);

// Whether this CPU (and, for AVX2, the operating system) can run a set.
bool cpuRunsKernelSet(KernelSet set);

// The widest set this build carries and this CPU runs. Asks the CPU every time; the
// answer is kept by the caller (the instance), never in a global.
const RowKernels* selectRowKernels();

// The plain reference loops, portable C++.
void Widen16Row_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void DropFourthByteRow_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void FillRepeat_C(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);
void PackRow16_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void ExpandRow32_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle8_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle16_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle24_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle32_C(uint8_t* dst, const uint8_t* src, uint32_t pixels);

}  // namespace zuntga
