#include "tga/read/read_operations.h"

namespace zuntga {

int32_t GetImageInfo(PlugStruct* /*instance*/, ImageInfo* /*info*/) { return 1; }

int32_t GetImageInfoSecondEntry(PlugStruct* instance, ImageInfo* info) { return GetImageInfo(instance, info); }

}  // namespace zuntga
