/*
 * Creates a plug-in instance inside one platform heap block and gives the host a pointer to the
 * operation table at its start. A read instance is returned only if probing the stream succeeds.
 */
#include "host/heap_block.h"
#include "plugin/instance.h"
#include "plugin/operation_table.h"
#include "tga/read/read_operations.h"

using zuntga::TgaInstance;

extern "C" ZUNTGA_API PlugStruct* GetPlugStruct(HostStream* stream, int32_t mode, int32_t formatId) {
    if (formatId != 0 && formatId != ZunTgaFormatId) return nullptr;
    // Every operation of either side goes through the stream: without one there is
    // nothing an instance could do.
    if (stream == nullptr) return nullptr;

    uint32_t handle = 0;
    uint8_t* block = nullptr;
    if (!zuntga::obtainBlock(static_cast<uint32_t>(sizeof(TgaInstance)), &handle, &block)) return nullptr;

    // Zeroing leaves the line buffers' handles and pointers empty and the RLE carry state at
    // kCarryNone.
    zunMemZero(block, static_cast<uint32_t>(sizeof(TgaInstance)));
    TgaInstance* self = reinterpret_cast<TgaInstance*>(block);
    self->table = zuntga::kOperationTable;
    self->heapHandle = handle;
    self->stream = stream;
    self->headerInfo.size = static_cast<int32_t>(sizeof(HeaderInfo));
    self->headerInfo.formatId = ZunTgaFormatId;
    self->kernels = zuntga::selectRowKernels();

    if (mode != ZunModeRead) return &self->table;
    if (zuntga::ProbeStream(stream, self) != 0) return &self->table;

    // Uses the local handle and pointer, since self lies inside the block being released.
    zuntga::releaseBlock(&handle, &block);
    return nullptr;
}
