// Where each band of a TGA file's rows begins, for decoding the bands side by side, each by its
// own module instance over its own stream: the file's header rewritten for the band, its colour
// map, and the band's part of the pixel data. For RLE pixel data one scan of the packet headers
// finds the packet in which each band's first row begins; a packet that began in the rows before
// is split, its rest given to the band as a packet of its own (a repeat packet with its
// remaining count, a raw packet with its remaining pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tga/format/tga_header.h"
#include "zunhost/stored_pixels.h"

namespace zunhost {

struct BandStart {
    uint32_t firstRow = 0;  // the band's first row and row count, in the order the file stores them
    uint32_t rows = 0;
    uint64_t offset = 0;   // in the file: the band's first pixel byte after its lead
    uint64_t end = 0;      // in the file: past the last byte its rows take
    uint8_t lead[5] = {};  // the rest of a split packet: a header, and a repeat packet's pixel
    uint8_t leadBytes = 0;
};

struct BandPlan {
    std::vector<BandStart> bands;
    uint64_t dataEnd = 0;  // past the last byte of pixel data the image takes
};

// The bytes of pixel data that a band's rows are decoded from begin at `dataStart` in the
// file; `bytes` holds the file's `size` bytes. Up to `bands` bands (never more than the rows),
// each a share of the work; the packet scan runs on up to `threads` threads. False when the pixel data ends before the
// image does: such a file is read by one instance.
bool planBands(const uint8_t* bytes, uint64_t size, const zuntga::TgaHeader& header, uint64_t dataStart, uint32_t bands,
               unsigned threads, BandPlan* plan);

// The stream a band's instance reads: `header` (the file's first 18 bytes) with the band's
// height and no image ID, the bytes between the image ID and the pixel data (the colour map),
// and the band's lead; the band's pixel bytes follow from `offset` in the file.
std::vector<uint8_t> bandHead(const uint8_t* bytes, const zuntga::TgaHeader& header, uint64_t dataStart,
                              const BandStart& band);

// Adds the alpha that the band's stored pixels carry (stored_pixels.h) to *alpha: its lead's and
// those of its own bytes, up to its last row. `bytes` is the file the band was planned in.
void addBandAlpha(const uint8_t* bytes, const zuntga::TgaHeader& header, const BandStart& band, StoredAlpha* alpha);

}  // namespace zunhost
