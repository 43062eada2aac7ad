// What the PNG back ends share: the signature, and rows of 1, 2 or 4 bits per sample
// unpacked to one byte each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zunhost {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Rows of `bits` (1, 2 or 4) bits per sample, `packedRowBytes` apart, to one byte per sample.
// Grey levels are scaled to 0..255; palette indices keep their value.
std::vector<uint8_t> unpackLowBitRows(const uint8_t* packed, size_t packedRowBytes, uint32_t width, uint32_t height,
                                      uint32_t bits, bool palette);

}  // namespace zunhost
