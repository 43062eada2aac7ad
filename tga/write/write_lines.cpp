#include "tga/write/write_operations.h"

namespace zuntga {

int32_t WriteLines(PlugStruct* /*instance*/, uint32_t /*count*/, uint8_t* const* /*firstRow*/, int32_t /*stride*/) {
    return 0;
}

}  // namespace zuntga
