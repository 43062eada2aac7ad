// What the module does not report about a TGA file, read by the tool from the file itself
// (the one place it does so): the header fields, the image ID, and the TGA 2.0 footer and
// extension area. The header, its fields and the rules about them are the module's own
// (tga/format, compiled into the tool too); only the trailer, which the module does not
// read, is defined here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <algorithm>

#include "tga/format/byte_order.h"
#include "tga/format/tga_format.h"
#include "tga/format/tga_header.h"

namespace zunhost {

// Reads up to `count` bytes at `offset`; returns how many it read.
using ByteReader = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t count)>;

// The TGA 2.0 extension area (495 bytes, found through the footer).
struct TgaExtension {
    uint16_t size = 0;
    std::string author, comments, jobName, software;  // trailing spaces and NULs removed; comment lines joined by '\n'
    uint16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    uint16_t jobHours = 0, jobMinutes = 0, jobSeconds = 0;
    uint16_t softwareVersion = 0;  // times 100
    char softwareLetter = ' ';
    uint32_t keyColor = 0;  // A:R:G:B as the file stores the 32-bit value
    uint16_t aspectNumerator = 0, aspectDenominator = 0;
    uint16_t gammaNumerator = 0, gammaDenominator = 0;
    uint32_t colorCorrectionOffset = 0, postageStampOffset = 0, scanLineOffset = 0;
    uint8_t attributesType = 0;
};

struct TgaLayout {
    zuntga::TgaHeader header{};
    std::vector<uint8_t> imageId;  // as much of it as the file holds
    uint64_t fileSize = 0;
    uint64_t pixelDataStart = 0;  // after the header, image ID and colour map
    bool hasFooter = false;       // the 26-byte TGA 2.0 footer ends the file
    uint32_t extensionOffset = 0, developerOffset = 0;
    bool hasExtension = false;  // the footer's extension offset leads to a whole area
    TgaExtension extension;
    // Where the TGA 2.0 trailer (developer area, extension area, footer) begins: the end of
    // what may follow the image data. The file's size when there is no footer.
    uint64_t trailerStart = 0;

    bool rightToLeft() const { return (header.descriptor & zuntga::kDescriptorRightToLeftBit) != 0; }
    uint8_t attributeBits() const { return header.descriptor & zuntga::kDescriptorAttributeMask; }
    uint8_t interleave() const { return static_cast<uint8_t>(header.descriptor >> zuntga::kDescriptorInterleaveShift); }
};

namespace layout_detail {

// The TGA 2.0 trailer, which the module does not read: the footer and the extension area.
constexpr uint32_t kFooterBytes = 26;
constexpr uint32_t kExtensionBytes = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // 17 bytes and a NUL end the footer

using zuntga::loadLe16;
using zuntga::loadLe32;

// A fixed-size text field: up to its first NUL, trailing spaces removed.
inline std::string field(const uint8_t* p, size_t n) {
    size_t end = 0;
    while (end < n && p[end] != 0) ++end;
    while (end > 0 && p[end - 1] == ' ') --end;
    return std::string(reinterpret_cast<const char*>(p), end);
}

inline TgaExtension parseExtension(const uint8_t* p) {
    TgaExtension e;
    e.size = loadLe16(p);
    e.author = field(p + 2, 41);
    for (int line = 0; line < 4; ++line) {
        const std::string text = field(p + 43 + 81 * line, 81);
        if (!e.comments.empty() || !text.empty()) e.comments += (e.comments.empty() ? "" : "\n") + text;
    }
    while (!e.comments.empty() && e.comments.back() == '\n') e.comments.pop_back();
    e.month = loadLe16(p + 367);
    e.day = loadLe16(p + 369);
    e.year = loadLe16(p + 371);
    e.hour = loadLe16(p + 373);
    e.minute = loadLe16(p + 375);
    e.second = loadLe16(p + 377);
    e.jobName = field(p + 379, 41);
    e.jobHours = loadLe16(p + 420);
    e.jobMinutes = loadLe16(p + 422);
    e.jobSeconds = loadLe16(p + 424);
    e.software = field(p + 426, 41);
    e.softwareVersion = loadLe16(p + 467);
    e.softwareLetter = static_cast<char>(p[469]);
    e.keyColor = loadLe32(p + 470);
    e.aspectNumerator = loadLe16(p + 474);
    e.aspectDenominator = loadLe16(p + 476);
    e.gammaNumerator = loadLe16(p + 478);
    e.gammaDenominator = loadLe16(p + 480);
    e.colorCorrectionOffset = loadLe32(p + 482);
    e.postageStampOffset = loadLe32(p + 486);
    e.scanLineOffset = loadLe32(p + 490);
    e.attributesType = p[494];
    return e;
}

}  // namespace layout_detail

// Reads the layout of a file of `size` bytes.
inline TgaLayout readTgaLayout(const ByteReader& read, uint64_t size) {
    using namespace layout_detail;
    TgaLayout layout;
    layout.fileSize = size;
    layout.trailerStart = size;
    uint8_t bytes[zuntga::kTgaHeaderBytes] = {};
    if (size < zuntga::kTgaHeaderBytes || read(0, bytes, sizeof bytes) != sizeof bytes) return layout;
    layout.header = zuntga::decodeTgaHeader(bytes);
    const zuntga::TgaHeader& h = layout.header;
    layout.imageId.resize(h.idLength);
    layout.imageId.resize(read(zuntga::kTgaHeaderBytes, layout.imageId.data(), h.idLength));
    // Where the module starts on the pixels: after the colour map it reads (an 8-bit
    // colour-mapped image's, whatever the colour-map type says) or the one it skips (of a file
    // of colour-map type 1).
    const bool mapRead = zuntga::classifyTgaHeader(h) == zuntga::TgaKind::ColorMapped;
    const uint64_t mapBytes = mapRead || h.colorMapType == zuntga::kColorMapPresent
                                  ? zuntga::colorMapBytes(h.colorMapEntryBits, h.colorMapLength)
                                  : 0;
    layout.pixelDataStart = zuntga::kTgaHeaderBytes + h.idLength + mapBytes;

    if (size < zuntga::kTgaHeaderBytes + kFooterBytes) return layout;
    uint8_t footer[kFooterBytes] = {};
    if (read(size - kFooterBytes, footer, kFooterBytes) != kFooterBytes) return layout;
    if (!std::equal(kSignature, kSignature + 17, footer + 8) || footer[25] != 0) return layout;
    layout.hasFooter = true;
    layout.extensionOffset = loadLe32(footer);
    layout.developerOffset = loadLe32(footer + 4);
    layout.trailerStart = size - kFooterBytes;
    const uint64_t footerAt = size - kFooterBytes;
    if (layout.extensionOffset != 0 && layout.extensionOffset >= layout.pixelDataStart &&
        uint64_t{layout.extensionOffset} + kExtensionBytes <= footerAt) {
        std::vector<uint8_t> area(kExtensionBytes);
        if (read(layout.extensionOffset, area.data(), area.size()) == area.size()) {
            layout.extension = parseExtension(area.data());
            layout.hasExtension = true;
            layout.trailerStart = std::min<uint64_t>(layout.trailerStart, layout.extensionOffset);
            // The tables the extension area points at belong to the trailer too.
            for (uint32_t at : {layout.extension.postageStampOffset, layout.extension.scanLineOffset,
                                layout.extension.colorCorrectionOffset})
                if (at >= layout.pixelDataStart && at < footerAt)
                    layout.trailerStart = std::min<uint64_t>(layout.trailerStart, at);
        }
    }
    if (layout.developerOffset >= layout.pixelDataStart && layout.developerOffset < footerAt)
        layout.trailerStart = std::min<uint64_t>(layout.trailerStart, layout.developerOffset);
    return layout;
}

// The image ID as text when it is printable (trailing NULs dropped), else as hex.
inline std::string imageIdText(const std::vector<uint8_t>& id, bool* isText) {
    size_t end = id.size();
    while (end > 0 && id[end - 1] == 0) --end;
    bool printable = true;
    for (size_t i = 0; i < end; ++i) printable = printable && id[i] >= 0x20 && id[i] < 0x7F;
    *isText = printable;
    if (printable) return std::string(id.begin(), id.begin() + static_cast<long>(end));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : id) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

}  // namespace zunhost
