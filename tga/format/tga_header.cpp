/*
 * Moves header fields one at a time between a packed byte array and a struct, so struct padding
 * and host byte order never affect the stored layout. Decoding and encoding share one offset table
 * and validate nothing. A decoded header is judged separately, and its kind is meaningful only
 * after the probe accepts it.
 */
#include "tga/format/tga_header.h"

#include "tga/format/byte_order.h"

namespace zuntga {

namespace {
// Field offsets inside the 18-byte header.
enum HeaderOffset : uint32_t {
    kOffIdLength = 0,
    kOffColorMapType = 1,
    kOffImageType = 2,
    kOffColorMapFirst = 3,
    kOffColorMapLength = 5,
    kOffColorMapEntryBits = 7,
    kOffXOrigin = 8,
    kOffYOrigin = 10,
    kOffWidth = 12,
    kOffHeight = 14,
    kOffPixelDepth = 16,
    kOffDescriptor = 17,
};
}  // namespace

TgaHeader decodeTgaHeader(const uint8_t bytes[kTgaHeaderBytes]) {
    TgaHeader h;
    h.idLength = bytes[kOffIdLength];
    h.colorMapType = bytes[kOffColorMapType];
    h.imageType = bytes[kOffImageType];
    // Low byte first: bytes 0x00 0x01 load as 256, which the probe refuses.
    h.colorMapFirst = loadLe16(bytes + kOffColorMapFirst);
    h.colorMapLength = loadLe16(bytes + kOffColorMapLength);
    h.colorMapEntryBits = bytes[kOffColorMapEntryBits];
    h.xOrigin = loadLe16(bytes + kOffXOrigin);
    h.yOrigin = loadLe16(bytes + kOffYOrigin);
    h.width = loadLe16(bytes + kOffWidth);
    h.height = loadLe16(bytes + kOffHeight);
    h.pixelDepth = bytes[kOffPixelDepth];
    h.descriptor = bytes[kOffDescriptor];
    return h;
}

// Writes all 18 bytes, so the buffer needs no clearing beforehand.
void encodeTgaHeader(const TgaHeader& h, uint8_t bytes[kTgaHeaderBytes]) {
    bytes[kOffIdLength] = h.idLength;
    bytes[kOffColorMapType] = h.colorMapType;
    bytes[kOffImageType] = h.imageType;
    storeLe16(bytes + kOffColorMapFirst, h.colorMapFirst);
    storeLe16(bytes + kOffColorMapLength, h.colorMapLength);
    bytes[kOffColorMapEntryBits] = h.colorMapEntryBits;
    storeLe16(bytes + kOffXOrigin, h.xOrigin);
    storeLe16(bytes + kOffYOrigin, h.yOrigin);
    storeLe16(bytes + kOffWidth, h.width);
    storeLe16(bytes + kOffHeight, h.height);
    bytes[kOffPixelDepth] = h.pixelDepth;
    bytes[kOffDescriptor] = h.descriptor;
}

bool isReadableTgaHeader(const TgaHeader& h) {
    // The first-index limit applies even to images without a colour map.
    return isAcceptedImageType(h.imageType) && isAcceptedPixelDepth(h.pixelDepth) &&
           h.colorMapFirst < kMaxColorMapFirst;
}

TgaKind classifyTgaHeader(const TgaHeader& h) {
    // Depth wins over type: a gray type at 16 bits is TrueColor.
    if (h.pixelDepth > 8) return TgaKind::TrueColor;
    if (isGrayImageType(h.imageType)) return TgaKind::Gray;
    // An accepted true-colour type with depth 8 also lands here.
    return TgaKind::ColorMapped;
}

}  // namespace zuntga
