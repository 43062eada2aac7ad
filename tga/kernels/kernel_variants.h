// Every variant of every row kernel besides the plain ones (row_kernels.h declares
// those): what kernel_tables.cpp puts into its tables and the tests hold against the
// plain loops. A variant exists only in builds that carry it (kernel_config.h).
#pragma once

#include <cstdint>

#include "tga/kernels/row_kernels.h"

namespace zuntga {

// Word loops (ZUNTGA_WORD_KERNELS).
void Widen16Row_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void DropFourthByteRow_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void FillRepeat_Word(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);
void PackRow16_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void ExpandRow32_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle8_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle16_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle24_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle32_Word(uint8_t* dst, const uint8_t* src, uint32_t pixels);

// x86 vector loops (ZUNTGA_X86_KERNELS).
void Widen16Row_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void DropFourthByteRow_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void PackRow16_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void ExpandRow32_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void FillRepeat_SSE2(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);
uint32_t EncodeRle8_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle16_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle24_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
uint32_t EncodeRle32_SSE2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void Widen16Row_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void DropFourthByteRow_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void PackRow16_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void ExpandRow32_SSSE3(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void Widen16Row_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void DropFourthByteRow_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels);
void PackRow16_AVX2(uint8_t* dst, const uint8_t* src, uint32_t pixels);

}  // namespace zuntga
