/*
 * Judges a stream by its header and one seek; basePosition and rleEnabled are stored even when the
 * answer is 0.
 */
#include "host/host_stream.h"
#include "tga/format/tga_header.h"
#include "tga/read/read_operations.h"

namespace zuntga {

int32_t ProbeStream(HostStream* stream, TgaInstance* instance) {
    instance->basePosition = streamRewind(stream);

    // Zeroed so that bytes a short read leaves unfilled decode as 0.
    uint8_t bytes[kTgaHeaderBytes] = {};
    streamRead(stream, bytes, kTgaHeaderBytes);
    const TgaHeader header = decodeTgaHeader(bytes);

    instance->rleEnabled = isRleImageType(header.imageType) ? 1u : 0u;
    if (!isReadableTgaHeader(header)) return 0;

    // The stream must reach past the header and the image ID.
    const int64_t target = static_cast<int64_t>(instance->basePosition) + kTgaHeaderBytes + header.idLength;
    // Keeps the narrowing cast below from changing the value.
    if (target > INT32_MAX) return 0;
    const int32_t reached = streamSeek(stream, static_cast<int32_t>(target), SeekFromStart);
    return reached == target ? 1 : 0;
}

}  // namespace zuntga
