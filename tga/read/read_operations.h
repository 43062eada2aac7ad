// The reading side's operations: the probe and the reading slots of the table.
#pragma once

#include <cstdint>

#include "plugin/instance.h"

namespace zuntga {

// Returns 1 when the stream holds a TGA image the reader accepts; sets
// rleEnabled and basePosition. May move the stream's position.
int32_t ProbeStream(HostStream* stream, TgaInstance* instance);

int32_t ReadHeader(PlugStruct* instance, HeaderInfo* info);                                   // slot 0
int32_t GetImageInfo(PlugStruct* instance, ImageInfo* info);                                  // slot 4
int32_t GetImageInfoSecondEntry(PlugStruct* instance, ImageInfo* info);                       // slot 5
int32_t ReadLines(PlugStruct* instance, uint32_t count, uint8_t** firstRow, int32_t stride);  // slot 6

}  // namespace zuntga
