// The row kernels: every per-pixel loop of both sides, declared once, destination
// first, with all their variants side by side.
//
//   _C      the plain reference loops, portable C++ (kernels_c.cpp, rle_encode_c.cpp)
//   _Word   eight bytes at a time in general-purpose registers (x86 without SSE2)
//   _SSE2, _SSSE3, _AVX2, _AVX512   x86 vector loops, compiled for their instruction set
//           alone, so every x86 build carries them and the CPU decides at run time
//
// Each variant set is one constant table of kernel pointers (kernel_tables.cpp, the
// one place that chooses); an instance records the table it was given when it was
// created. Every variant gives the plain loops' bytes, reads nothing past its source
// and writes nothing past its destination.
//
// The slots and the sets are listed once, below; the tables' fields, the slot and set
// numbers, their names and the declarations of the kernels all follow from the lists.
#pragma once

#include <cstdint>

namespace zuntga {

// A row conversion: `pixels` pixels from `src` to `dst` in another form.
using RowConvertKernel = void(uint8_t* dst, const uint8_t* src, uint32_t pixels);
// Writes `copies` copies of the `pixelBytes`-byte pixel (1 to 4 bytes) at `pixel` to `dst`.
using FillRepeatKernel = void(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);
// Encodes `pixels` pixels into RLE packets that end with the row and returns the bytes
// stored. `dst` must hold pixels * (pixel bytes + 1) bytes; the fast variants may leave
// scratch bytes inside that room past the ones they return. 0 pixels store nothing.
using EncodeRleKernel = uint32_t(uint8_t* dst, const uint8_t* src, uint32_t pixels);

using RowConvertFn = RowConvertKernel*;
using FillRepeatFn = FillRepeatKernel*;
using EncodeRleFn = EncodeRleKernel*;

// The slots of every table, in table order: X(field, Kernel, Signature). The variants
// of a slot are the functions Kernel_<suffix> (Widen16Row_C, Widen16Row_SSSE3, ...).
//   Widen16Row         little-endian 5-5-5 words to blue, green, red bytes (each channel
//                      c becomes c * 8; bit 15 is ignored)
//   DropFourthByteRow  the first three bytes of each 4-byte pixel
//   FillRepeat         copies of one pixel
//   PackRow16          blue, green, red pixels to 16-bit little-endian words: each channel
//                      keeps its top five bits, bit 15 is 0
//   ExpandRow32        blue, green, red pixels to four bytes, the fourth 255
//   EncodeRle<bits>    RLE packets of pixels of that many bits
#define ZUNTGA_KERNEL_SLOTS(X)                              \
  X(widen16Row, Widen16Row, RowConvertKernel)               \
  X(dropFourthByteRow, DropFourthByteRow, RowConvertKernel) \
  X(fillRepeat, FillRepeat, FillRepeatKernel)               \
  X(packRow16, PackRow16, RowConvertKernel)                 \
  X(expandRow32, ExpandRow32, RowConvertKernel)             \
  X(encodeRle8, EncodeRle8, EncodeRleKernel)                \
  X(encodeRle16, EncodeRle16, EncodeRleKernel)              \
  X(encodeRle24, EncodeRle24, EncodeRleKernel)              \
  X(encodeRle32, EncodeRle32, EncodeRleKernel)

// The variant sets, from the plainest to the widest: X(Set, name, suffix), where
// suffix ends the names of the functions written for the set.
#define ZUNTGA_KERNEL_SETS(X) \
  X(Plain, plain, C)          \
  X(Word, word, Word)         \
  X(Sse2, sse2, SSE2)         \
  X(Ssse3, ssse3, SSSE3)      \
  X(Avx2, avx2, AVX2)         \
  X(Avx512, avx512, AVX512)

// The signature of each slot's kernels, by the kernel's name: Widen16RowSignature.
#define ZUNTGA_KERNEL_SIGNATURE(field, Kernel, type) using Kernel##Signature = type;
ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_SIGNATURE)
#undef ZUNTGA_KERNEL_SIGNATURE

enum KernelSlot : uint32_t {
#define ZUNTGA_KERNEL_SLOT_ENUM(field, Kernel, Signature) kSlot##Kernel,
    ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_SLOT_ENUM)
#undef ZUNTGA_KERNEL_SLOT_ENUM
        kKernelSlotCount
};

enum KernelSet : uint32_t {
#define ZUNTGA_KERNEL_SET_ENUM(Set, name, suffix) kSet##Set,
    ZUNTGA_KERNEL_SETS(ZUNTGA_KERNEL_SET_ENUM)
#undef ZUNTGA_KERNEL_SET_ENUM
        kKernelSetCount
};

// One table: each slot's kernel, and beside it the name of the function it holds
// ("Widen16Row_SSSE3"), made from the same tokens as the pointer (kernel_tables.cpp).
struct RowKernels {
    const char* name;  // of the set: "plain", "word", "sse2", "ssse3", "avx2", "avx512"
#define ZUNTGA_KERNEL_FIELD(field, Kernel, Signature) \
  Signature* field;                                   \
  const char* field##Label;
    ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_FIELD)
#undef ZUNTGA_KERNEL_FIELD
};

// The RLE encoder of a table for pixels of `pixelBytes` bytes (1 to 4).
inline EncodeRleFn encodeRleFor(const RowKernels* k, uint32_t pixelBytes) {
    switch (pixelBytes) {
        case 1: return k->encodeRle8;
        case 2: return k->encodeRle16;
        case 3: return k->encodeRle24;
        case 4: return k->encodeRle32;
        default: return nullptr;
    }
}

// A slot's kernel without its type, and the name of the function it holds; for the
// checks and reports that walk every slot.
using AnyKernelFn = void (*)();
inline AnyKernelFn kernelInSlot(const RowKernels& k, KernelSlot slot) {
    switch (slot) {
#define ZUNTGA_KERNEL_CASE(field, Kernel, Signature) \
  case kSlot##Kernel: return reinterpret_cast<AnyKernelFn>(k.field);
        ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_CASE)
#undef ZUNTGA_KERNEL_CASE
        default: return nullptr;
    }
}
inline const char* kernelLabel(const RowKernels& k, KernelSlot slot) {
    switch (slot) {
#define ZUNTGA_KERNEL_CASE(field, Kernel, Signature) \
  case kSlot##Kernel: return k.field##Label;
        ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_CASE)
#undef ZUNTGA_KERNEL_CASE
        default: return nullptr;
    }
}

// A slot's kernel name ("Widen16Row"); a set's name ("ssse3") and function suffix ("SSSE3").
constexpr const char* kernelSlotName(KernelSlot slot) {
    switch (slot) {
#define ZUNTGA_KERNEL_CASE(field, Kernel, Signature) \
  case kSlot##Kernel: return #Kernel;
        ZUNTGA_KERNEL_SLOTS(ZUNTGA_KERNEL_CASE)
#undef ZUNTGA_KERNEL_CASE
        default: return nullptr;
    }
}
constexpr const char* kernelSetName(KernelSet set) {
    switch (set) {
#define ZUNTGA_KERNEL_CASE(Set, name, suffix) \
  case kSet##Set: return #name;
        ZUNTGA_KERNEL_SETS(ZUNTGA_KERNEL_CASE)
#undef ZUNTGA_KERNEL_CASE
        default: return nullptr;
    }
}
constexpr const char* kernelSetSuffix(KernelSet set) {
    switch (set) {
#define ZUNTGA_KERNEL_CASE(Set, name, suffix) \
  case kSet##Set: return #suffix;
        ZUNTGA_KERNEL_SETS(ZUNTGA_KERNEL_CASE)
#undef ZUNTGA_KERNEL_CASE
        default: return nullptr;
    }
}

// The table of a variant set, or null when this build does not carry it
// (ZUNTGA_FORCE_PLAIN carries the plain set only; non-x86 builds no vector sets).
const RowKernels* kernelTable(KernelSet set);

// Whether this CPU (and, for AVX2 and AVX-512, the operating system) can run a set.
bool cpuRunsKernelSet(KernelSet set);

// The widest set this build carries and this CPU runs. Asks the CPU every time; the
// answer is kept by the caller (the instance), never in a global.
const RowKernels* selectRowKernels();

// The same decision for a CPU given by its register words (cpu_features.h): the widest
// set such a CPU runs whatever the build carries, and the table this build gives it.
struct CpuRegisters;
KernelSet widestKernelSetFor(const CpuRegisters& registers);
const RowKernels* chooseRowKernels(const CpuRegisters& registers);

// The plain reference loops, portable C++: Widen16Row_C and the rest.
#define ZUNTGA_DECLARE_PLAIN_KERNEL(field, Kernel, Signature) Signature Kernel##_C;
ZUNTGA_KERNEL_SLOTS(ZUNTGA_DECLARE_PLAIN_KERNEL)
#undef ZUNTGA_DECLARE_PLAIN_KERNEL

}  // namespace zuntga
