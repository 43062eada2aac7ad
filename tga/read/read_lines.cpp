#include "tga/read/read_operations.h"

namespace zuntga {

int32_t ReadLines(PlugStruct* /*instance*/, uint32_t /*count*/, uint8_t** /*firstRow*/, int32_t /*stride*/) {
    return 0;
}

}  // namespace zuntga
