// Which row loops row writing uses: the fast variants, or with ZUNTGA_FORCE_PLAIN the
// plain reference loops. Both give the same bytes.
#pragma once

#include <cstdint>

#include "tga/write/rle_encode.h"
#include "tga/write/rle_encode_fast.h"
#include "tga/write/row_pack.h"
#include "tga/write/row_pack_fast.h"

namespace zuntga {

using RowEncoderFn = uint32_t (*)(uint8_t*, const uint8_t*, uint32_t);
using RowConverterFn = void (*)(uint8_t*, const uint8_t*, uint32_t);

#if defined(ZUNTGA_FORCE_PLAIN)
inline constexpr RowEncoderFn kEncodeRle8 = EncodeRle8;
inline constexpr RowEncoderFn kEncodeRle16 = EncodeRle16;
inline constexpr RowEncoderFn kEncodeRle24 = EncodeRle24;
inline constexpr RowEncoderFn kEncodeRle32 = EncodeRle32;
inline constexpr RowConverterFn kPackRow16 = PackRow16;
inline constexpr RowConverterFn kExpandRow32 = ExpandRow32;
#else
inline constexpr RowEncoderFn kEncodeRle8 = EncodeRle8Fast;
inline constexpr RowEncoderFn kEncodeRle16 = EncodeRle16Fast;
inline constexpr RowEncoderFn kEncodeRle24 = EncodeRle24Fast;
inline constexpr RowEncoderFn kEncodeRle32 = EncodeRle32Fast;
inline constexpr RowConverterFn kPackRow16 = PackRow16Fast;
inline constexpr RowConverterFn kExpandRow32 = ExpandRow32Fast;
#endif

}  // namespace zuntga
