// Writing an image described by the input, then reading the file back.
//
// Control bytes at the start of the input:
//   c0      bits 0-2, form: 0 palette, 1 grey, 2/3/4 RGB stored at 16/24/32 bits, 5 RGB
//           without options, 6 RGB asking for c11 (signed) bits, 7 a host depth of c11
//           bits; bits 3-5: the writer's row kernels (fuzz/kernel_choice.h; the file
//           is read back with the kernels the module chose)
//   c1      bit 0: RLE; bit 1: no BeginWrite; bit 2: WriteHeader twice (the stream is
//           emptied between the two); bit 3: BeginWrite twice; bit 4: an 8-bit image
//           without options; bit 5: an allocation of WriteHeader fails (bit 6: the
//           second one, else the first); bit 7: an 8-bit image asks for 32 bits
//   c2-c3   width, c4-c5 height (little-endian; 0xFFF0 and above name extremes)
//   c6-c7   paletteCount, signed 16-bit
//   c8      rows per WriteLines call (0: all in one); c9 stride form and padding as
//           in the read target; c10 the colour type word; c11 see c0
// The rest gives the pixels and the palette, repeated as often as needed.
//
// Every file the module accepts is read back through the module: the header facts,
// the palette and every row must be what was written (16-bit channels on their top
// five bits, 32-bit alpha 255), and the reader must end exactly at the file's end.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "fuzz/kernel_choice.h"
#include "platform/zunPltfm_testing.h"
#include "zunhost/memory_stream.h"

namespace zunfuzz {

namespace {

// Caps the host bytes of pixels per input, not the file size. At least one row is still written
// when a single row is larger: 60000 RGB pixels take 180000 bytes.
constexpr size_t kMaxWrittenBytes = 64 * 1024;
constexpr uint32_t kMaxRows = 1024;
constexpr uint8_t kGapFill = 0x5A;
// Must stay the 32-bit form of the byte 0x77, which fuzzWrite fills WriteSetup with: the fields
// that BeginWrite has to leave alone are compared with this value.
constexpr uint32_t kUntouched = 0x77777777u;

// Values below 0xFFF0 stand for themselves, the top sixteen index the table. 0xFFF3 gives 60000
// and 0xFFF4 gives 60001, the two sides of the limit in expectAccepted.
int32_t dimension(uint16_t v) {
    static const int32_t extremes[16] = {0,         -1,    1,     60000, 60001,  65535,   65536, INT32_MIN,
                                         INT32_MAX, 59999, 30000, 256,   -60000, 1 << 20, 2,     3};
    return v >= 0xFFF0 ? extremes[v - 0xFFF0] : v;
}

// The defaults describe an 8-bit grey image with options, so formFrom sets only what differs from
// that.
struct Form {
    int32_t hostBits = 8;
    uint32_t hasPalette = 0;
    bool options = true;
    int32_t requestedBits = 24;
};

// Turns the control bytes into the image's shape without judging it. Forms that must be refused
// are made on purpose, and expectAccepted decides which those are.
Form formFrom(const uint8_t* c) {
    Form f;
    const uint8_t odd = c[11];
    switch (c[0] & 7) {
        case 0: f.hasPalette = 1; break;
        case 1: break;
        case 2:
            f.hostBits = 24;
            f.requestedBits = 16;
            break;
        case 3:
            f.hostBits = 24;
            f.requestedBits = 24;
            break;
        case 4:
            f.hostBits = 24;
            f.requestedBits = 32;
            break;
        case 5:
            f.hostBits = 24;
            f.options = false;
            break;
        case 6:
            f.hostBits = 24;
            // The cast keeps the sign, so negative depths are asked for too: 0xF0 asks for -16
            // bits.
            f.requestedBits = static_cast<int8_t>(odd);
            break;
        default:
            f.hostBits = static_cast<int8_t>(odd);
            // Depths 8 and 24 are both even, so in this form a set palette flag comes only with a
            // depth that is refused anyway.
            f.hasPalette = odd & 1u;
            break;
    }
    // The form that takes its depth from c11 lands here as well when c11 is 8. An 8-bit image
    // stays writable without options, and then it is never compressed.
    if (f.hostBits == 8 && (c[1] & 0x10) != 0) f.options = false;
    // The request must have no effect: fuzzWrite still expects a file of 8 bits per pixel.
    if (f.hostBits == 8 && (c[1] & 0x80) != 0) f.requestedBits = 32;
    return f;
}

// What BeginWrite must answer for this image.
bool expectAccepted(const Form& f, int32_t width, int32_t height, int32_t paletteCount) {
    if (width < 1 || height < 1 || width > 60000 || height > 60000) return false;
    int64_t lineBytes = 0;
    if (f.hostBits == 8) {
        // The count matters only when a palette is present. Both 0 and 256 entries are accepted.
        if (f.hasPalette != 0 && (paletteCount < 0 || paletteCount > 256)) return false;
        lineBytes = width;
    } else if (f.hostBits == 24) {
        if (!f.options) return false;
        if (f.requestedBits != 16 && f.requestedBits != 24 && f.requestedBits != 32) return false;
        lineBytes = (static_cast<int64_t>(f.requestedBits) * width + 7) / 8;
    } else {
        return false;
    }
    // Needs 64 bits, as the product can pass 32. A 60000 x 60000 image of 8 bits has 3,600,000,000
    // bytes and is accepted; at 24 bits it has 10,800,000,000 and is refused.
    return lineBytes * height <= 0xFFFF0000LL;
}

// The host's rows, `rows` of `rowBytes`, laid out with a stride of the plan's form.
struct HostRows {
    std::vector<uint8_t> memory;
    // Points into `memory`. Moving the struct keeps it valid, but a copy would still point into
    // the source's buffer.
    uint8_t* first = nullptr;
    int32_t stride = 0;
};

// Row i of the image ends up at first + i * stride for either sign of the stride. With 3 rows of 4
// bytes and form 7, the padding is 2 and the step 6, so row 0 lies at offset 12, row 2 at offset
// 0, and the stride is -6.
HostRows layRows(const std::vector<uint8_t>& image, uint32_t rows, uint32_t rowBytes, uint8_t form) {
    const bool padded = (form & 1) != 0;
    const bool negative = (form & 2) != 0;
    const size_t step = rowBytes + (padded ? (form >> 2) + 1u : 0u);
    HostRows h;
    // The last row in memory gets no padding, so the buffer ends with its pixels and a read of a
    // full step there runs past the end. Gap bytes copied by mistake show up as wrong pixels in
    // readBack.
    h.memory.assign(rows == 0 ? 1 : (rows - 1) * step + rowBytes, kGapFill);
    for (uint32_t i = 0; i < rows; ++i) {
        const size_t at = (negative ? rows - 1 - i : i) * step;
        std::memcpy(h.memory.data() + at, image.data() + static_cast<size_t>(i) * rowBytes, rowBytes);
    }
    h.first = h.memory.data() + (negative && rows != 0 ? (rows - 1) * step : 0);
    h.stride = static_cast<int32_t>(negative ? -static_cast<int64_t>(step) : static_cast<int64_t>(step));
    return h;
}

// Returns an empty string when the file matches, else the first difference found. Later checks are
// skipped once `failure` is set, but control still reaches Close. Only the `rows` rows really
// written are read, though the header may name a greater height.
std::string readBack(GetPlugStructFn getPlugStruct, const std::vector<uint8_t>& file, const Form& f,
                     const ImageDesc& desc, int32_t fileBits, const std::vector<uint8_t>& image, uint32_t rows) {
    zunhost::MemoryStream stream = zunhost::MemoryStream::view(file.data(), file.size());
    PlugStruct* p = getPlugStruct(stream.host(), ZunModeRead, ZunTgaFormatId);
    if (p == nullptr) return "the reader refused a written file";
    HeaderInfo h;
    std::memset(&h, 0, sizeof h);
    // The size field is set after the clearing, which would wipe it, and before ReadHeader gets
    // the struct.
    h.size = sizeof h;
    std::string failure;
    if (p->ReadHeader(p, &h) != 1) failure = "ReadHeader of a written file";

    const int32_t colorType = f.hostBits == 24 ? ColorTypeRgb : (f.hasPalette != 0 ? ColorTypePalette : ColorTypeGray);
    // A file of 16 bits is read back as 24-bit RGB, so only 8 and 32 keep their own depth here.
    const int32_t bits = fileBits == 32 ? 32 : (fileBits == 8 ? 8 : 24);
    if (failure.empty() &&
        (h.colorType != colorType || h.bitsPerPixel != bits || h.hasAlpha != (fileBits == 32 ? 1 : 0)))
        failure = "read back with another colour type, depth or alpha";
    if (failure.empty() && (h.width != desc.width || h.height != desc.height || h.orientation != OrientationBottomUp))
        failure = "read back with another size or row order";
    if (failure.empty() && colorType == ColorTypePalette) {
        if (h.paletteCount != desc.paletteCount) failure = "read back with another palette count";
        for (int32_t i = 0; failure.empty() && i < desc.paletteCount; ++i) {
            const uint8_t* w = desc.palette + 4 * i;
            const uint8_t* r = h.palette + 4 * i;
            // The fourth byte of an entry is arbitrary in the image handed to the writer and is
            // not kept in the file, so it must come back as 0 and is not compared with the source.
            if (r[0] != w[0] || r[1] != w[1] || r[2] != w[2] || r[3] != 0) failure = "palette entry read back differs";
        }
    }

    // The two pixel sizes differ for a 32-bit file: the host hands over 3 bytes per pixel and gets
    // 4 back, the last being alpha.
    const uint32_t hostPixel = f.hostBits == 24 ? 3u : 1u;
    const uint32_t readPixel = bits / 8u;
    const uint32_t width = static_cast<uint32_t>(desc.width);
    std::vector<uint8_t> got(static_cast<size_t>(rows) * width * readPixel + 1, 0);
    uint8_t* first = got.data();
    if (failure.empty() &&
        p->ReadLines(p, rows, &first, static_cast<int32_t>(width * readPixel)) != static_cast<int32_t>(rows))
        failure = "ReadLines of a written file";
    for (size_t px = 0; failure.empty() && px < static_cast<size_t>(rows) * width; ++px) {
        const uint8_t* w = image.data() + px * hostPixel;
        const uint8_t* r = got.data() + px * readPixel;
        bool same = true;
        if (fileBits == 16) {
            // The low three bits are lost in the file and come back as zeros, not as copies of the
            // high bits: 0xB7 returns as 0xB0 and 0xFF as 0xF8.
            for (int c = 0; c < 3; ++c) same = same && r[c] == (w[c] & 0xF8);
        } else {
            for (uint32_t c = 0; c < hostPixel; ++c) same = same && r[c] == w[c];
            if (fileBits == 32) same = same && r[3] == 255;
        }
        if (!same) failure = "pixel " + std::to_string(px) + " read back differs";
    }
    // Also catches surplus bytes after the last row, which matters most for RLE, whose file size
    // is not checked elsewhere.
    if (failure.empty() && (stream.shortRead() || stream.position() != file.size()))
        failure = "the reader did not end at the end of the written rows";
    p->Close(p);
    return failure;
}

}  // namespace

// Works out from the control bytes what each call must answer, then makes the calls in order:
// BeginWrite, WriteHeader, WriteLines, a read through a second instance, Close. Returns the first
// mismatch as text, or an empty string.
std::string fuzzWrite(GetPlugStructFn getPlugStruct, const uint8_t* data, size_t size) {
    uint8_t c[kWriteControlBytes] = {};
    // An input shorter than the control block is valid: the control bytes it lacks stay 0.
    const size_t taken = size < kWriteControlBytes ? size : kWriteControlBytes;
    if (taken != 0) std::memcpy(c, data, taken);
    const uint8_t* rest = data + taken;
    const size_t restSize = size - taken;
    // The test for an empty rest avoids a remainder by zero; pixels and palette are then all 0.
    auto source = [&](size_t i) -> uint8_t { return restSize == 0 ? 0 : rest[i % restSize]; };

    // Counted before an instance exists, so that the comparison after Close covers everything the
    // writer and the reader allocate.
    const int32_t before = zunHeapLiveBlocks();
    const Form f = formFrom(c);
    const bool rle = (c[1] & 1) != 0;
    const bool skipBegin = (c[1] & 2) != 0;
    const bool headerTwice = (c[1] & 4) != 0;
    const bool beginTwice = (c[1] & 8) != 0;
    const bool failAlloc = (c[1] & 0x20) != 0;
    const int32_t failIndex = (c[1] & 0x40) != 0 ? 1 : 0;

    SaveOptions options{kUntouched, f.requestedBits, rle ? 1u : 0u};
    ImageDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.colorType = static_cast<int8_t>(c[10]);
    desc.bitsPerPixel = f.hostBits;
    desc.hasPalette = f.hasPalette;
    desc.paletteCount = static_cast<int16_t>(c[6] | (c[7] << 8));
    desc.paletteReserved = kUntouched;
    // Steps through the input by 7 from offset 3 (3, 10, 17 and so on), so the palette does not
    // simply repeat the start of the pixel data.
    for (size_t i = 0; i < sizeof desc.palette; ++i) desc.palette[i] = source(i * 7 + 3);
    desc.width = dimension(static_cast<uint16_t>(c[2] | (c[3] << 8)));
    desc.height = dimension(static_cast<uint16_t>(c[4] | (c[5] << 8)));
    desc.options = f.options ? &options : nullptr;

    const bool accept = expectAccepted(f, desc.width, desc.height, desc.paletteCount);
    const int32_t fileBits = f.hostBits == 24 ? f.requestedBits : 8;
    // Without options there is nowhere to ask for compression, so the RLE bit counts only together
    // with them.
    const bool rleUsed = f.options && rle;

    zunhost::MemoryStream stream;
    PlugStruct* p = getPlugStruct(stream.host(), ZunModeWrite, ZunTgaFormatId);
    useKernelSet(p, (c[0] >> 3) & 7u);
    if (p == nullptr) return "no writing instance";
    std::string failure;

    WriteSetup setup;
    std::memset(&setup, 0x77, sizeof setup);
    // Stays 0 when BeginWrite is skipped, which makes the code below expect WriteHeader to fail.
    int32_t began = 0;
    if (!skipBegin) {
        began = p->BeginWrite(p, &desc, &setup);
        // Only the second answer is checked; repeating the call must not change the outcome.
        if (beginTwice) began = p->BeginWrite(p, &desc, &setup);
        if (began != (accept ? 1 : 0))
            failure = accept ? "BeginWrite refused a writable image" : "BeginWrite accepted an image it must refuse";
        if (failure.empty() && accept) {
            // The line is that of the file, not of the host: 5 RGB pixels stored at 16 bits give
            // (80 + 7) / 8 = 10 bytes.
            const int32_t lineBytes = static_cast<int32_t>((static_cast<int64_t>(fileBits) * desc.width + 7) / 8);
            if (setup.lineBytes != lineBytes || setup.orientation != OrientationBottomUp || setup.setupFixedA != 0 ||
                setup.setupFixedB != 0 || setup.setupFixedC != 0 || setup.setupFixedD != 1 ||
                setup.unused0 != kUntouched || setup.unused1 != kUntouched)
                failure = "WriteSetup";
        }
    }

    int32_t headerResult = 0;
    if (failure.empty()) {
        if (failAlloc) zunHeapFailAfter(failIndex);
        headerResult = p->WriteHeader(p);
        // Disarmed at once, whether or not the failure struck, so that the second WriteHeader and
        // the reader's allocations are not hit by it.
        zunHeapFailAfter(-1);
        if (headerTwice && headerResult == 1) {
            // Without this the file would start with two headers, and the size check and the read
            // back would fail.
            stream.clear();
            headerResult = p->WriteHeader(p);
        }
        // Uncompressed writing is expected to allocate once and RLE twice. A failure set for the
        // second allocation therefore never strikes an uncompressed image, and WriteHeader must
        // succeed.
        const int32_t allocations = rleUsed ? 2 : 1;
        const bool mustFail = began != 1 || (failAlloc && failIndex < allocations);
        if (headerResult != (mustFail ? 0 : 1))
            failure = mustFail ? "WriteHeader without buffers or setup returned 1" : "WriteHeader returned 0";
        // Checked only after a refused or skipped BeginWrite. When an allocation failed instead,
        // bytes in the stream are not held against the writer.
        if (failure.empty() && began != 1 && stream.size() != 0) failure = "WriteHeader after a refusal wrote bytes";
    }

    const uint32_t hostPixel = f.hostBits == 24 ? 3u : 1u;
    uint32_t rows = 0;
    uint32_t rowBytes = 0;
    if (failure.empty() && headerResult == 1) {
        rowBytes = static_cast<uint32_t>(desc.width) * hostPixel;
        rows = static_cast<uint32_t>(desc.height);
        // A result of 1 from WriteHeader implies an accepted image, so rowBytes is not 0. A width
        // of 100 RGB pixels gives 65536 / 300 = 218 rows, and a grey width of 1 is cut to 1024
        // rows.
        const size_t byBytes = kMaxWrittenBytes / rowBytes;
        if (rows > byBytes) rows = static_cast<uint32_t>(byBytes < 1 ? 1 : byBytes);
        if (rows > kMaxRows) rows = kMaxRows;
    }
    std::vector<uint8_t> image(static_cast<size_t>(rows) * rowBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = source(i);

    if (failure.empty() && headerResult != 1) {
        // Without buffers or an accepted image no row may reach the stream.
        const size_t sizeBefore = stream.size();
        uint8_t row[64] = {};
        uint8_t* first = row;
        if (p->WriteLines(p, 1, &first, 64) != 0) failure = "WriteLines without buffers returned rows";
        if (failure.empty() && stream.size() != sizeBefore) failure = "WriteLines without buffers wrote bytes";
    }

    if (failure.empty() && headerResult == 1) {
        const HostRows host = layRows(image, rows, rowBytes, c[9]);
        // The low seven bits give the band and the top bit makes it grow by one with each call.
        // With c8 = 0x82, 10 rows go out as 2, 3, 4 and 1.
        const uint32_t bandSize = (c[8] & 0x7F) == 0 ? rows : (c[8] & 0x7Fu);
        const bool grow = (c[8] & 0x80) != 0;
        uint32_t done = 0;
        uint32_t band = bandSize;
        {
            // A call for no rows comes before the first real one, so anything it disturbs shows in
            // the rows that follow.
            uint8_t* none = host.first;
            if (p->WriteLines(p, 0, &none, host.stride) != 0) failure = "WriteLines of 0 rows";
        }
        while (failure.empty() && done < rows) {
            const uint32_t n = std::min(band, rows - done);
            // Worked out afresh from host.first for each band, so it does not rely on what
            // WriteLines leaves in the pointer. The product is signed because the stride may be
            // negative.
            uint8_t* first = host.first + static_cast<int64_t>(done) * host.stride;
            if (p->WriteLines(p, n, &first, host.stride) != static_cast<int32_t>(n)) failure = "WriteLines count";
            done += n;
            if (grow) ++band;
        }
        if (failure.empty() && !rleUsed) {
            // The file holds 3 bytes per palette entry. Two entries and 2 rows of 4 pixels give 18
            // + 6 + 8 = 32 bytes.
            const size_t mapBytes = f.hasPalette != 0 ? static_cast<size_t>(desc.paletteCount) * 3 : 0;
            const size_t lineBytes = static_cast<size_t>(fileBits / 8) * static_cast<uint32_t>(desc.width);
            if (stream.size() != 18 + mapBytes + rows * lineBytes) failure = "uncompressed file size";
        }
        if (failure.empty()) {
            const std::vector<uint8_t>& file = stream.bytes();
            const uint8_t descriptor = fileBits == 32 ? 8 : 0;
            // Comes from the full height of the image, not from the rows written: a height of 200
            // gives 199. Accepted heights end at 60000, so the value fits 16 bits.
            const uint16_t yOrigin = static_cast<uint16_t>(desc.height - 1);
            if (file.size() < 18 || file[0] != 0 || file[17] != descriptor || (file[10] | (file[11] << 8)) != yOrigin ||
                file[16] != fileBits)
                failure = "header bytes";
        }
        // The writer is still open while a second instance reads its file, so the two must not
        // disturb each other.
        if (failure.empty()) failure = readBack(getPlugStruct, stream.bytes(), f, desc, fileBits, image, rows);
    }
    p->Close(p);
    // Has to follow Close, which releases what the writer holds.
    if (failure.empty() && zunHeapLiveBlocks() != before) failure = "blocks outlived Close";
    return failure;
}

}  // namespace zunfuzz
