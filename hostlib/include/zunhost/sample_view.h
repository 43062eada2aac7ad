// Samples a caller holds in its own layout (a NumPy array, say), made into the host image the
// module writes without a copy of their own: rows are converted a band at a time as the module
// asks for them, or, where a conversion of the whole image is asked for, copied once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zunhost/errors.h"
#include "zunhost/raster_image.h"
#include "zunhost/tga_codec.h"

namespace zunhost {

struct SampleView {
    const uint8_t* data = nullptr;  // the first sample of the top row's first pixel
    uint32_t width = 0, height = 0;
    uint32_t channels = 1;        // 1 grey (or palette indices), 2 grey and alpha, 3 RGB, 4 RGBA
    uint32_t bytesPerSample = 1;  // 1, or 2 for 16-bit samples in the machine's byte order
    // Bytes from a row to the next, a pixel to the next, a sample to the next; any sign.
    std::ptrdiff_t rowStride = 0, pixelStride = 0, sampleStride = 0;
    std::vector<PaletteColor> palette;  // not empty: the samples are 8-bit indices into it
};

// What the module is given for `view`, with the warnings toHostImage gives for the same image
// (alpha dropped, 16-bit samples reduced, a depth that does not apply ...). Before anything is
// copied it checks the module's size limit (checkWriteSize), the indices against the palette
// (Error BadArgument) and the memory the write takes against `maxMemory` (Error
// OverMemoryLimit), with the encoded file counted when `outputInMemory`. The view's samples
// must stay in place until the image is written.
HostImage hostImageOfView(const SampleView& view, const EncodeOptions& options, uint64_t maxMemory, bool outputInMemory,
                          Warnings* warnings);

}  // namespace zunhost
