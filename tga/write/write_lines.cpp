#include "host/host_stream.h"
#include "tga/format/tga_format.h"
#include "tga/write/write_buffers.h"
#include "tga/write/write_operations.h"

namespace zuntga {

namespace {

// How one row of the file is made from one host row.
struct RowPlan {
    RowConvertFn convert;  // into scratchLine, or null to take the host's row as it is
    EncodeRleFn encode;    // into lineBuffer, or null to store the row uncompressed
};

// False for a depth the writer has no rows for.
bool planRows(const TgaInstance* self, RowPlan* plan) {
    const bool rle = self->rleEnabled == 1;
    const RowKernels* k = self->kernels;
    switch (self->fileBits) {
        case kFileBits8: *plan = {nullptr, rle ? k->encodeRle8 : nullptr}; return true;
        case kFileBits16: *plan = {k->packRow16, rle ? k->encodeRle16 : nullptr}; return true;
        case kFileBits24: *plan = {nullptr, rle ? k->encodeRle24 : nullptr}; return true;
        case kFileBits32: *plan = {k->expandRow32, rle ? k->encodeRle32 : nullptr}; return true;
        default: return false;
    }
}

}  // namespace

int32_t WriteLines(PlugStruct* plug, uint32_t count, uint8_t* const* firstRow, int32_t stride) {
    TgaInstance* self = asInstance(plug);
    if (!hasWriteBuffers(self)) return 0;
    const int32_t result = static_cast<int32_t>(count);
    RowPlan plan;
    if (count == 0 || !planRows(self, &plan)) return result;

    const uint32_t width = static_cast<uint32_t>(self->headerInfo.width);
    const uint32_t lineBytes = static_cast<uint32_t>(self->lineBytes);
    const uint8_t* row = *firstRow;
    for (uint32_t r = 0; r < count; ++r) {
        const uint8_t* stored = row;
        if (plan.convert != nullptr) {
            plan.convert(self->scratchLine, row, width);
            stored = self->scratchLine;
        }
        if (plan.encode != nullptr) {
            const uint32_t encoded = plan.encode(self->lineBuffer, stored, width);
            streamWrite(self->stream, self->lineBuffer, encoded);
        } else {
            streamWrite(self->stream, stored, lineBytes);
        }
        // Step on only to rows that exist: the address past the last row may lie
        // outside the host's memory.
        if (r + 1 < count) row += stride;
    }
    return result;
}

}  // namespace zuntga
