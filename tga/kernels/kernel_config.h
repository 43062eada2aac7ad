// Which kernel variants a build carries, and how a vector kernel is entered.
#pragma once

// The word loops put bytes into words in little-endian order, which every target of
// the module (x86 and x86-64) has; elsewhere only the plain loops are built.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
#  define ZUNTGA_LITTLE_ENDIAN (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
#elif defined(_M_IX86) || defined(_M_X64)
#  define ZUNTGA_LITTLE_ENDIAN 1
#else
#  define ZUNTGA_LITTLE_ENDIAN 0
#endif

#if !defined(ZUNTGA_FORCE_PLAIN) && ZUNTGA_LITTLE_ENDIAN
#  define ZUNTGA_WORD_KERNELS 1
#else
#  define ZUNTGA_WORD_KERNELS 0
#endif

// The x86 vector variants are compiled with per-function instruction sets (GCC and
// clang), whatever the build's baseline: a 32-bit build for i686 carries them too.
#if !defined(ZUNTGA_FORCE_PLAIN) && (defined(__i386__) || defined(__x86_64__)) && \
    (defined(__GNUC__) || defined(__clang__))
#  define ZUNTGA_X86_KERNELS 1
#else
#  define ZUNTGA_X86_KERNELS 0
#endif

// The AVX-512 set, unless the build leaves it out (ZUNTGA_NO_AVX512: the AVX2 set then
// runs on CPUs that have AVX-512, so that a benchmark can compare the two on one CPU).
#if ZUNTGA_X86_KERNELS && !defined(ZUNTGA_NO_AVX512)
#  define ZUNTGA_AVX512_KERNELS 1
#else
#  define ZUNTGA_AVX512_KERNELS 0
#endif

// Every vector kernel is entered through this. A 32-bit Windows caller keeps the stack
// aligned to 4 bytes only, while the compiler spills vectors to 16-byte-aligned slots:
// on 32-bit x86 the kernel realigns its stack at entry (x86-64 callers always align).
#if defined(__i386__)
#  define ZUNTGA_VECTOR_ENTRY __attribute__((force_align_arg_pointer, noinline))
#else
#  define ZUNTGA_VECTOR_ENTRY __attribute__((noinline))
#endif

// Everything between these is compiled for one more instruction set, e.g.
// ZUNTGA_TARGET_BEGIN("ssse3") ... ZUNTGA_TARGET_END: GCC takes a target pragma, clang
// an attribute pushed onto every function declared in between.
#define ZUNTGA_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#  define ZUNTGA_TARGET_BEGIN(isa) \
    ZUNTGA_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#  define ZUNTGA_TARGET_END ZUNTGA_PRAGMA(clang attribute pop)
#else
#  define ZUNTGA_TARGET_BEGIN(isa) ZUNTGA_PRAGMA(GCC push_options) ZUNTGA_PRAGMA(GCC target(isa))
#  define ZUNTGA_TARGET_END ZUNTGA_PRAGMA(GCC pop_options)
#endif
