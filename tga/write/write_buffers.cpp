/*
 * Sizes both row buffers from lineBytes, so the depth rule must have run first; WriteHeader
 * obtains them, WriteLines checks for them before touching a row, and BeginWrite drops them.
 */
#include "tga/write/write_buffers.h"

#include <cstdint>

#include "host/heap_block.h"
#include "tga/format/tga_format.h"

namespace zuntga {

namespace {
constexpr uint64_t kMaxBlockBytes = UINT32_MAX;
}  // namespace

bool obtainWriteBuffers(TgaInstance* self) {
    releaseWriteBuffers(self);
    if (self->lineBytes < 0) return false;
    const uint64_t scratchBytes = static_cast<uint64_t>(self->lineBytes);
    // The encoders' largest demand is at 8 bits, two bytes a pixel: a 100-pixel row needs room for
    // 200 and gets 300.
    const uint64_t encodedBytes = scratchBytes * kRleBufferRowMultiple;
    if (encodedBytes > kMaxBlockBytes) return false;

    if (self->rleEnabled == 1 &&
        !obtainBlock(static_cast<uint32_t>(encodedBytes), &self->lineBufferHandle, &self->lineBuffer)) {
        return false;
    }
    if (!obtainBlock(static_cast<uint32_t>(scratchBytes), &self->scratchLineHandle, &self->scratchLine)) {
        // lineBuffer may already be held here, and a failure must leave neither.
        releaseWriteBuffers(self);
        return false;
    }
    return true;
}

void releaseWriteBuffers(TgaInstance* self) {
    releaseBlock(&self->lineBufferHandle, &self->lineBuffer);
    releaseBlock(&self->scratchLineHandle, &self->scratchLine);
}

bool hasWriteBuffers(const TgaInstance* self) {
    if (self->scratchLine == nullptr) return false;
    return self->rleEnabled != 1 || self->lineBuffer != nullptr;
}

}  // namespace zuntga
