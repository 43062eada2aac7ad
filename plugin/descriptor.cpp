/*
 * Defines the constant record that GetPlugInfo copies to the host, with its own byte size first.
 */
#include "plugin/descriptor.h"

namespace zuntga {

const PlugInfo kPlugDescriptor = {
    static_cast<int32_t>(sizeof(PlugInfo)),
    1,
    ZunTgaFormatId,
    0,
    1,
    1,
    1,
    1,
    0,
    0,
    {'T', 'a', 'r', 'g', 'a', '(', '*', '.', 'T', 'G', 'A', ')'},
    {'*', '.', 'T', 'G', 'A'},
};

}  // namespace zuntga
