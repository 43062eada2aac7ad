// Unaligned loads and stores of one 64-bit word or one vector, and a way to keep a loaded value
// alive without an instruction, for the benchmarks' load-and-store-only loops. The vector ones
// are compiled for their instruction set, like the loops that use them.
#pragma once

#include <cstdint>
#include <cstring>

#include "tga/kernels/kernel_config.h"

#if ZUNTGA_X86_KERNELS
#  include <immintrin.h>
#endif

namespace zunbench {

inline uint64_t loadWord(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeWord(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
inline void keepWord(uint64_t& v) { asm volatile("" : "+r"(v)); }

#if ZUNTGA_X86_KERNELS
ZUNTGA_TARGET_BEGIN("sse2")
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void keep16(__m128i& v) { asm volatile("" : "+x"(v)); }
ZUNTGA_TARGET_END

ZUNTGA_TARGET_BEGIN("avx2")
inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline void keep32(__m256i& v) { asm volatile("" : "+x"(v)); }
ZUNTGA_TARGET_END

ZUNTGA_TARGET_BEGIN("avx512f")
inline __m512i load64(const uint8_t* p) { return _mm512_loadu_si512(p); }
inline void store64(uint8_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
inline void keep64(__m512i& v) { asm volatile("" : "+v"(v)); }
ZUNTGA_TARGET_END
#endif

}  // namespace zunbench
