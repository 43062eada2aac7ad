// Every variant of every row kernel besides the plain ones (row_kernels.h declares
// those): what kernel_tables.cpp puts into its tables and the tests hold against the
// plain loops. A variant exists only in builds that carry it (kernel_config.h).
//
// Each list names its functions as X(Kernel, suffix), the function being
// Kernel_suffix with the signature of the Kernel slot (row_kernels.h).
#pragma once

#include <cstdint>

#include "tga/kernels/row_kernels.h"

// Word loops (ZUNTGA_WORD_KERNELS): one for every slot.
#define ZUNTGA_WORD_VARIANTS(X) \
  X(Widen16Row, Word)           \
  X(DropFourthByteRow, Word)    \
  X(FillRepeat, Word)           \
  X(PackRow16, Word)            \
  X(ExpandRow32, Word)          \
  X(EncodeRle8, Word)           \
  X(EncodeRle16, Word)          \
  X(EncodeRle24, Word)          \
  X(EncodeRle32, Word)

// x86 vector loops (ZUNTGA_X86_KERNELS): only where an instruction set pays for them.
#define ZUNTGA_X86_VARIANTS(X) \
  X(Widen16Row, SSE2)          \
  X(DropFourthByteRow, SSE2)   \
  X(FillRepeat, SSE2)          \
  X(PackRow16, SSE2)           \
  X(ExpandRow32, SSE2)         \
  X(EncodeRle8, SSE2)          \
  X(EncodeRle16, SSE2)         \
  X(EncodeRle24, SSE2)         \
  X(EncodeRle32, SSE2)         \
  X(Widen16Row, SSSE3)         \
  X(DropFourthByteRow, SSSE3)  \
  X(PackRow16, SSSE3)          \
  X(ExpandRow32, SSSE3)        \
  X(Widen16Row, AVX2)          \
  X(DropFourthByteRow, AVX2)   \
  X(PackRow16, AVX2)           \
  X(ExpandRow32, AVX2)         \
  X(PackRow16, AVX512)

namespace zuntga {

#define ZUNTGA_DECLARE_VARIANT(Kernel, suffix) Kernel##Signature Kernel##_##suffix;
ZUNTGA_WORD_VARIANTS(ZUNTGA_DECLARE_VARIANT)
ZUNTGA_X86_VARIANTS(ZUNTGA_DECLARE_VARIANT)
#undef ZUNTGA_DECLARE_VARIANT

}  // namespace zuntga
