// A plug-in instance: the operation table the host sees, then the private state
// that the operations share. Everything about one image lives here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tga/kernels/row_kernels.h"
#include "zunTga.h"

namespace zuntga {

// Carried RLE packet states.
enum CarryState : uint32_t { kCarryNone = 0, kCarryRepeat = 1, kCarryRaw = 2 };

struct TgaInstance {
    PlugStruct table;  // must stay first: the host's PlugStruct* points here

    uint32_t heapHandle;    // the instance's own block
    HostStream* stream;     // owned by the host
    HeaderInfo headerInfo;  // the image's facts
    int32_t fileBits;       // bits per stored pixel: 8, 16, 24 or 32
    uint32_t scratchLineHandle;
    uint8_t* scratchLine;  // writing: one packed row
    uint32_t lineBufferHandle;
    uint8_t* lineBuffer;      // reading: one file row; writing with RLE: one encoded row
    uint32_t rleEnabled;      // rows are RLE packets
    int32_t basePosition;     // where the TGA data begins in the stream
    uint32_t hasAlpha;        // 32-bit pixels carry alpha
    uint32_t carryState;      // CarryState of the packet running past the last row
    uint32_t carryRemaining;  // bytes of the carried packet still to deliver
    uint8_t carryPixel[4];    // pixel of a carried repeat packet
    int32_t lineBytes;        // bytes of one uncompressed stored row

    uint32_t writeAccepted;     // the last BeginWrite accepted the image
    const RowKernels* kernels;  // the row kernels this CPU runs, chosen at creation
};

static_assert(offsetof(TgaInstance, table) == 0, "the table starts the instance");
static_assert(offsetof(TgaInstance, heapHandle) == sizeof(PlugStruct), "private state follows the table");

inline TgaInstance* asInstance(PlugStruct* p) { return reinterpret_cast<TgaInstance*>(p); }

}  // namespace zuntga
