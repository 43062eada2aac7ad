// The writing side's operations: the writing slots of the table.
#pragma once

#include <cstdint>

#include "plugin/instance.h"

namespace zuntga {

int32_t BeginWrite(PlugStruct* instance, const ImageDesc* desc, WriteSetup* setup);                  // slot 8
int32_t WriteHeader(PlugStruct* instance);                                                           // slot 12
int32_t WriteLines(PlugStruct* instance, uint32_t count, uint8_t* const* firstRow, int32_t stride);  // slot 14

}  // namespace zuntga
