// The operation table every instance starts with, and the small operations in it.
#pragma once

#include <cstdint>

#include "zunTga.h"

namespace zuntga {

extern const PlugStruct kOperationTable;

void ReadNoOp(uint32_t a, uint32_t b, uint32_t c);
int32_t WriteNoOp(uint32_t a, uint32_t b, uint32_t c);
int32_t WriteNoOp4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
int32_t Unsupported(uint32_t word);
int32_t GetWriteFormats(uint32_t capacity, FormatPair* pairs);
void Close(PlugStruct* instance);

}  // namespace zuntga
