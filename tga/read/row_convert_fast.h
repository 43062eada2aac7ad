// Faster variants of the reading side's row loops (tga/read/row_convert.h), with the
// same results byte for byte. They are always compiled, so that tests can hold them
// against the plain loops in every build; row_convert.h picks which one row reading
// uses (ZUNTGA_FORCE_PLAIN picks the plain ones).
#pragma once

#include <cstdint>

namespace zuntga {

// As widen16RowPlain, eight pixels at a time (SSE2) or four (word loop).
void widen16RowFast(const uint8_t* src, uint8_t* dst, uint32_t pixels);

// As dropFourthByteRowPlain, eight pixels at a time (SSE2) or two (word loop).
void dropFourthByteRowFast(const uint8_t* src, uint8_t* dst, uint32_t pixels);

// As fillRepeatPlain, eight bytes at a time with the pixel repeated across a word.
void fillRepeatFast(uint8_t* dst, const uint8_t* pixel, uint32_t pixelBytes, uint32_t copies);

}  // namespace zuntga
