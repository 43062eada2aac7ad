#include "host/heap_block.h"
#include "plugin/instance.h"
#include "plugin/operation_table.h"

namespace zuntga {

void Close(PlugStruct* plug) {
    if (plug == nullptr) return;
    TgaInstance* self = asInstance(plug);
    releaseBlock(&self->lineBufferHandle, &self->lineBuffer);
    releaseBlock(&self->scratchLineHandle, &self->scratchLine);
    // The instance's own block goes last; nothing of it may be touched afterwards.
    const uint32_t own = self->heapHandle;
    self->heapHandle = 0;
    zunHeapUnlock(0, own, 0);
    zunHeapFree(0, own);
}

}  // namespace zuntga
