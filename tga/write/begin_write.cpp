#include "tga/write/write_operations.h"

namespace zuntga {

int32_t BeginWrite(PlugStruct* /*instance*/, const ImageDesc* /*desc*/, WriteSetup* /*setup*/) { return 0; }

}  // namespace zuntga
