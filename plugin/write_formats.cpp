/*
 * Tells the host which pairs of colour type and bit depth can be written.
 */
#include "plugin/operation_table.h"

namespace zuntga {

namespace {
const FormatPair kWriteFormats[ZunWriteFormatCount] = {
    {ColorTypeRgb, 24},
    {ColorTypePalette, 8},
    {ColorTypeGray, 8},
};
}  // namespace

// Returns the full count even when fewer pairs fit: a capacity of 2 copies two, and 0 leaves pairs
// untouched.
int32_t GetWriteFormats(uint32_t capacity, FormatPair* pairs) {
    const uint32_t total = ZunWriteFormatCount;
    const uint32_t n = capacity < total ? capacity : total;
    if (n != 0) zunMemCopy(pairs, kWriteFormats, n * static_cast<uint32_t>(sizeof(FormatPair)));
    return ZunWriteFormatCount;
}

}  // namespace zuntga
