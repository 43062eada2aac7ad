#include "tga/read/read_operations.h"

namespace zuntga {

int32_t ReadHeader(PlugStruct* /*instance*/, HeaderInfo* /*info*/) { return 0; }

}  // namespace zuntga
