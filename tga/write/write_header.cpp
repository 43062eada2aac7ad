#include "tga/write/write_operations.h"

namespace zuntga {

int32_t WriteHeader(PlugStruct* /*instance*/) { return 0; }

}  // namespace zuntga
