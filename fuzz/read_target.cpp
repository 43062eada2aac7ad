// Reading any bytes as a TGA stream.
//
// Control bytes at the start of the input:
//   c0  bits 0-5: rows of the first band (0: the whole image in one call);
//       bit 6: later bands grow by one row each; bit 7: ReadHeader is called twice
//   c1  bits 0-1: stride form (0 row length, 1 padded, 2 negative, 3 negative padded);
//       bits 2-7: padding bytes - 1
//   c2  bits 0-1: rows asked for beyond the image's end; bit 2: ReadLines before
//       ReadHeader; bit 3: every seek fails once the probe has accepted;
//       bit 5: the line buffer cannot be obtained; bits 4, 6 and 7 (bit 4 lowest):
//       the row kernels of the control reading (fuzz/kernel_choice.h)
//   c3  the host's HeaderInfo size word, as a signed byte times 9
// The rest is the stream.
//
// Each input is read twice: once as the control bytes say and once row by row at the
// row length. Both must give the same rows whenever the stream held every byte asked
// for (after a short read the rows hold whatever the buffers held, which depends on
// how the rows were asked for). The row-by-row reading runs the kernels the module
// chose, the other one those the control bytes ask for, so the rows of every kernel
// set are held against the module's choice.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "fuzz/kernel_choice.h"
#include "platform/zunPltfm_testing.h"
#include "zunhost/memory_stream.h"

namespace zunfuzz {

namespace {

constexpr uint8_t kRowFill = 0xA5;     // a delivered row's bytes before the call
constexpr uint8_t kGapFill = 0x5A;     // the host's bytes between rows
constexpr uint8_t kRecordFill = 0xC3;  // the host's HeaderInfo before ReadHeader
constexpr size_t kMaxDeliveredBytes = 64 * 1024;
constexpr uint32_t kMaxRows = 1024;
constexpr int32_t kRecordSizeStep = 9;
constexpr size_t kRecordSlack = 16;

struct Plan {
    uint32_t firstBand = 1;  // 0: one call for every row
    bool growBands = false;
    bool readHeaderTwice = false;
    int strideForm = 0;
    uint32_t pad = 0;
    uint32_t extraRows = 0;
    bool readLinesFirst = false;
    bool failSeeks = false;
    bool failLineBuffer = false;
    uint32_t kernelChoice = 0;  // 0: the module's choice
    int32_t recordSize = static_cast<int32_t>(sizeof(HeaderInfo));
};

Plan planFrom(const uint8_t* c) {
    Plan p;
    p.firstBand = c[0] & 0x3Fu;
    p.growBands = (c[0] & 0x40u) != 0;
    p.readHeaderTwice = (c[0] & 0x80u) != 0;
    p.strideForm = c[1] & 3;
    p.pad = (c[1] >> 2) + 1u;
    p.extraRows = c[2] & 3u;
    p.readLinesFirst = (c[2] & 0x04u) != 0;
    p.failSeeks = (c[2] & 0x08u) != 0;
    p.failLineBuffer = (c[2] & 0x20u) != 0;
    p.kernelChoice = ((c[2] >> 4) & 1u) | ((c[2] >> 5) & 6u);
    p.recordSize = static_cast<int8_t>(c[3]) * kRecordSizeStep;
    return p;
}

struct Rows {
    std::vector<std::vector<uint8_t>> rows;
    bool shortRead = false;
};

std::string where(const char* what, uint32_t row) { return std::string(what) + " at row " + std::to_string(row); }

// One ReadLines call of `count` rows of `rowBytes` into a buffer of exactly the size
// the band needs, laid out by the plan's stride. Appends the rows to `out`.
std::string readBand(PlugStruct* p, const Plan& plan, uint32_t count, uint32_t rowBytes, uint32_t firstIndex,
                     std::vector<std::vector<uint8_t>>* out) {
    const bool padded = plan.strideForm == 1 || plan.strideForm == 3;
    const bool negative = plan.strideForm >= 2;
    const size_t step = rowBytes + (padded ? plan.pad : 0);
    const size_t total = count == 0 ? 1 : (count - 1) * step + rowBytes;
    std::vector<uint8_t> buffer(total == 0 ? 1 : total, kGapFill);
    auto rowAt = [&](uint32_t i) { return buffer.data() + (negative ? (count - 1 - i) : i) * step; };
    for (uint32_t i = 0; i < count; ++i) std::memset(rowAt(i), kRowFill, rowBytes);

    uint8_t* first = count == 0 ? buffer.data() : rowAt(0);
    const int32_t stride = static_cast<int32_t>(negative ? -static_cast<int64_t>(step) : static_cast<int64_t>(step));
    const int32_t result = p->ReadLines(p, count, &first, stride);
    if (result != static_cast<int32_t>(count)) return where("ReadLines returned another count", firstIndex);

    std::vector<uint8_t> expectGaps(buffer.size(), kGapFill);
    for (uint32_t i = 0; i < count; ++i) std::memset(expectGaps.data() + (rowAt(i) - buffer.data()), 0, rowBytes);
    for (size_t b = 0; b < buffer.size(); ++b) {
        if (expectGaps[b] == kGapFill && buffer[b] != kGapFill)
            return where("a byte between rows was written", firstIndex);
    }
    if (out != nullptr) {
        for (uint32_t i = 0; i < count; ++i) out->emplace_back(rowAt(i), rowAt(i) + rowBytes);
    }
    return {};
}

std::string checkImageInfo(PlugStruct* p, const HeaderInfo& h, int32_t lineBytes) {
    ImageInfo a;
    ImageInfo b;
    std::memset(&a, 0xEE, sizeof a);
    std::memset(&b, 0x11, sizeof b);
    a.size = 16;
    b.size = -5;
    if (p->GetImageInfo(p, &a) != 1 || p->GetImageInfo2(p, &b) != 1) return "GetImageInfo did not return 1";
    if (std::memcmp(&a, &b, sizeof a) != 0) return "slots 4 and 5 gave different records";
    if (a.size != 1604 || a.fixedA != 1 || a.fixedB != 1 || a.fixedC != 1 || a.fixedD != 255 || a.fixedE != 0)
        return "ImageInfo fixed fields";
    if (a.width != h.width || a.height != h.height || a.orientation != h.orientation) return "ImageInfo facts";
    if (a.lineBytes != lineBytes) return "ImageInfo lineBytes";
    if (a.hasPalette != (h.bitsPerPixel <= 8 ? 1 : 0)) return "ImageInfo hasPalette";
    if (a.paletteCount < 0 || a.paletteCount > 256) return "ImageInfo paletteCount out of range";
    if (a.hasPalette == 1 && a.paletteCount != h.paletteCount) return "ImageInfo paletteCount";
    const size_t copied = static_cast<size_t>(a.paletteCount) * 4;
    if (std::memcmp(a.palette, h.palette, copied) != 0) return "ImageInfo palette";
    for (size_t i = copied; i < sizeof a.palette; ++i)
        if (a.palette[i] != 0) return "ImageInfo palette beyond paletteCount";
    for (uint8_t v : a.reservedTail)
        if (v != 0) return "ImageInfo reservedTail";
    return {};
}

// What the stream's header says, when the stream holds one at its start.
std::string checkAgainstHeader(const HeaderInfo& h, const uint8_t* s, size_t size) {
    if (size < 18) return {};
    const uint32_t width = s[12] | (s[13] << 8);
    const uint32_t height = s[14] | (s[15] << 8);
    const uint8_t type = s[2];
    const uint8_t depth = s[16];
    if (static_cast<uint32_t>(h.width) != width || static_cast<uint32_t>(h.height) != height) return "width or height";
    const int32_t colorType = depth > 8 ? ColorTypeRgb : (type == 3 || type == 11 ? ColorTypeGray : ColorTypePalette);
    if (h.colorType != colorType) return "colour type";
    const bool alpha = depth == 32 && (s[17] & 8) != 0;
    const int32_t bits = depth > 8 ? (alpha ? 32 : 24) : 8;
    if (h.bitsPerPixel != bits || h.hasAlpha != (alpha ? 1 : 0)) return "bits per pixel or alpha";
    if (h.orientation != ((s[17] & 0x20) != 0 ? OrientationTopDown : OrientationBottomUp)) return "orientation";
    if (h.hasPalette != (colorType == ColorTypePalette ? 1 : 0)) return "hasPalette";
    return {};
}

int32_t storedLineBytes(const uint8_t* s) {
    const uint32_t width = s[12] | (s[13] << 8);
    const uint32_t bits = s[16] == 15 ? 16u : s[16];
    return static_cast<int32_t>((static_cast<uint64_t>(bits) * width + 7) / 8);
}

// One reading of the stream under `plan`. `facts` receives the HeaderInfo (always
// taken at full size from a second copy of the record when the plan's is short).
std::string readOnce(GetPlugStructFn getPlugStruct, const uint8_t* s, size_t size, const Plan& plan, bool* accepted,
                     HeaderInfo* facts, Rows* out, bool checkInfo) {
    zunhost::MemoryStream stream = zunhost::MemoryStream::view(s, size);
    PlugStruct* p = getPlugStruct(stream.host(), ZunModeRead, ZunTgaFormatId);
    *accepted = p != nullptr;
    if (p == nullptr) return {};
    useKernelSet(p, plan.kernelChoice);
    if (plan.failSeeks) stream.setFailSeeks(true);

    std::string failure;
    if (plan.readLinesFirst) {
        uint8_t row[8] = {};
        uint8_t* first = row;
        if (p->ReadLines(p, 1, &first, 8) != 0) failure = "ReadLines before ReadHeader delivered rows";
    }

    // The host's record, larger than HeaderInfo so that a copy past its size shows.
    std::vector<uint8_t> record(sizeof(HeaderInfo) + kRecordSlack, kRecordFill);
    std::memcpy(record.data(), &plan.recordSize, sizeof plan.recordSize);
    if (plan.failLineBuffer) zunHeapFailAfter(0);
    int32_t headerResult = p->ReadHeader(p, reinterpret_cast<HeaderInfo*>(record.data()));
    zunHeapFailAfter(-1);
    if (plan.readHeaderTwice && headerResult == 1) {
        std::memset(record.data(), kRecordFill, record.size());
        std::memcpy(record.data(), &plan.recordSize, sizeof plan.recordSize);
        headerResult = p->ReadHeader(p, reinterpret_cast<HeaderInfo*>(record.data()));
    }

    // Bytes past the stated size keep the host's fill; the size word itself is the
    // host's own below 4 bytes and HeaderInfo's from 4 on.
    const size_t copied =
        plan.recordSize < 0 ? 0 : std::min<size_t>(static_cast<size_t>(plan.recordSize), sizeof(HeaderInfo));
    for (size_t b = std::max<size_t>(copied, sizeof(int32_t)); b < record.size() && failure.empty(); ++b)
        if (record[b] != kRecordFill) failure = "ReadHeader wrote past the host's record size";
    if (failure.empty() && headerResult == 1 && copied >= sizeof(int32_t)) {
        int32_t sizeWord = 0;
        std::memcpy(&sizeWord, record.data(), sizeof sizeWord);
        if (sizeWord != static_cast<int32_t>(sizeof(HeaderInfo))) failure = "the host's record did not receive 1088";
    }

    if (plan.failLineBuffer) {
        if (failure.empty() && headerResult != 0) failure = "ReadHeader without its line buffer did not return 0";
        uint8_t row[8];
        std::memset(row, kRowFill, sizeof row);
        uint8_t* first = row;
        if (failure.empty() && p->ReadLines(p, 1, &first, 8) != 0) failure = "ReadLines without a line buffer";
        for (uint8_t v : row)
            if (failure.empty() && v != kRowFill) failure = "ReadLines without a line buffer wrote rows";
        p->Close(p);
        return failure;
    }
    if (failure.empty() && headerResult != 1) failure = "ReadHeader did not return 1";
    if (!failure.empty()) {
        p->Close(p);
        return failure;
    }

    // The facts, at full size: a record of 1088 bytes takes all of them.
    if (plan.recordSize >= static_cast<int32_t>(sizeof(HeaderInfo))) {
        std::memcpy(facts, record.data(), sizeof *facts);
    }
    const HeaderInfo& h = *facts;
    if (checkInfo) {
        if (h.size != 1088 || h.formatId != ZunTgaFormatId) failure = "HeaderInfo size or format";
        if (failure.empty() && (h.paletteCount < 0 || h.paletteCount > 256)) failure = "paletteCount out of range";
        if (failure.empty() && !plan.failSeeks) {
            const std::string e = checkAgainstHeader(h, s, size);
            if (!e.empty()) failure = "HeaderInfo disagrees with the file: " + e;
        }
        if (failure.empty()) {
            const int32_t lineBytes = size >= 18 ? storedLineBytes(s) : -1;
            if (!plan.failSeeks && lineBytes >= 0) failure = checkImageInfo(p, h, lineBytes);
        }
    }

    const uint32_t pixelBytes = h.bitsPerPixel == 32 ? 4u : (h.bitsPerPixel == 24 ? 3u : 1u);
    const uint32_t rowBytes = static_cast<uint32_t>(h.width) * pixelBytes;
    uint32_t rows = static_cast<uint32_t>(h.height);
    const size_t byBytes = rowBytes == 0 ? kMaxRows : kMaxDeliveredBytes / rowBytes;
    if (rows > byBytes) rows = static_cast<uint32_t>(byBytes < 1 ? 1 : byBytes);
    if (rows > kMaxRows) rows = kMaxRows;

    if (failure.empty()) {
        uint8_t* none = nullptr;
        if (p->ReadLines(p, 0, &none, 0) != 0) failure = "ReadLines of 0 rows";
    }
    uint32_t done = 0;
    uint32_t band = plan.firstBand == 0 ? rows : plan.firstBand;
    while (failure.empty() && done < rows) {
        const uint32_t n = std::min(band, rows - done);
        failure = readBand(p, plan, n, rowBytes, done, &out->rows);
        done += n;
        if (plan.growBands) ++band;
    }
    out->shortRead = stream.shortRead();
    if (failure.empty() && plan.extraRows != 0) failure = readBand(p, plan, plan.extraRows, rowBytes, done, nullptr);
    p->Close(p);
    return failure;
}

}  // namespace

std::string fuzzRead(GetPlugStructFn getPlugStruct, const uint8_t* data, size_t size) {
    uint8_t control[kReadControlBytes] = {};
    const size_t taken = size < kReadControlBytes ? size : kReadControlBytes;
    if (taken != 0) std::memcpy(control, data, taken);
    const uint8_t* s = data + taken;
    const size_t streamSize = size - taken;
    const int32_t before = zunHeapLiveBlocks();

    // The reference reading: row by row at the row length, full-size record.
    const Plan asked = planFrom(control);
    Plan reference;
    reference.failSeeks = asked.failSeeks;
    reference.readHeaderTwice = asked.failSeeks && asked.readHeaderTwice;

    bool acceptedA = false;
    bool acceptedB = false;
    HeaderInfo facts{};
    Rows a;
    Rows b;
    std::string failure = readOnce(getPlugStruct, s, streamSize, reference, &acceptedB, &facts, &b, true);
    if (failure.empty()) failure = readOnce(getPlugStruct, s, streamSize, asked, &acceptedA, &facts, &a, false);
    if (failure.empty() && acceptedA != acceptedB) failure = "the probe judged the same stream twice differently";
    if (failure.empty() && acceptedA && !asked.failLineBuffer && !a.shortRead && !b.shortRead) {
        if (a.rows.size() != b.rows.size()) failure = "row counts differ";
        for (size_t i = 0; failure.empty() && i < a.rows.size(); ++i)
            if (a.rows[i] != b.rows[i]) failure = where("band plan changed the rows", static_cast<uint32_t>(i));
    }
    if (failure.empty() && zunHeapLiveBlocks() != before) failure = "blocks outlived Close";
    return failure;
}

}  // namespace zunfuzz
