/*
 * Reads netpbm images, P1 to P7, into a RasterImage and writes 8-bit images as PGM, PPM or PAM.
 * For reading, a Cursor moves over the bytes while readHeader, with readPamHeader for P7, fills a
 * Header and leaves the cursor where the samples begin. decodePnm then holds the declared size
 * against the bytes present and the caller's limit before it allocates, and scales the samples to
 * the full 8- or 16-bit range. Writing is separate: writePnm picks the layout the format can hold,
 * puts out a header, and then either the pixels as they are or rows converted one by one.
 */
#include "zunhost/pnm_io.h"

#include "zunhost/file_system.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "zunhost/large_pages.h"

namespace zunhost {

namespace {

// The largest maximum value accepted, and also what 16-bit samples are scaled to; a sample then
// fits in two bytes.
constexpr uint32_t kMaxSampleValue = 65535;
constexpr uint32_t kMax8BitValue = 255;

[[noreturn]] void bad(const std::string& what, ErrorCode code = ErrorCode::Damaged) {
    throw Error(ErrorKind::Input, code, what);
}

// A read position in the file's bytes that never passes their end, as long as callers of here()
// and advance() check first: those two do not.
class Cursor {
public:
    explicit Cursor(ByteView bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }
    size_t position() const { return pos_; }
    // Relies on the position not being past the end, where the unsigned difference would wrap to a
    // huge count.
    size_t remaining() const { return bytes_.size() - pos_; }
    const uint8_t* here() const { return bytes_.data() + pos_; }
    void advance(size_t n) { pos_ += n; }

    // Skips white space and '#' comments.
    void skipSpace() {
        while (!atEnd()) {
            const uint8_t c = bytes_[pos_];
            // Stops at the line break without taking it; the next round skips that as white space.
            if (c == '#') {
                while (!atEnd() && bytes_[pos_] != '\n') ++pos_;
            } else if (std::isspace(c)) {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // Reads a decimal number after any white space and comments, and leaves the cursor on the
    // first byte that is no digit. The limit is tested after each digit, so the 64-bit value
    // cannot overflow: 4294967296 is refused at its last digit.
    uint32_t number(const char* what) {
        skipSpace();
        if (atEnd() || !std::isdigit(bytes_[pos_])) bad(std::string("damaged netpbm header: expected ") + what);
        uint64_t v = 0;
        while (!atEnd() && std::isdigit(bytes_[pos_])) {
            v = v * 10 + (bytes_[pos_] - '0');
            if (v > UINT32_MAX) bad(std::string("damaged netpbm header: ") + what + " is too large");
            ++pos_;
        }
        return static_cast<uint32_t>(v);
    }

    std::string word() {
        skipSpace();
        std::string w;
        while (!atEnd() && !std::isspace(bytes_[pos_])) w.push_back(static_cast<char>(bytes_[pos_++]));
        return w;
    }

    // Takes the line break but does not return it. A carriage return before it stays in the text,
    // and readPamHeader trims it.
    std::string line() {
        std::string l;
        while (!atEnd() && bytes_[pos_] != '\n') l.push_back(static_cast<char>(bytes_[pos_++]));
        if (!atEnd()) ++pos_;
        return l;
    }

    // The single white-space byte that ends a raw header.
    void endOfHeader() {
        // Takes one byte and no more: the next one is already a sample, and a value such as 10 or
        // 32 would look like white space.
        if (atEnd() || !std::isspace(bytes_[pos_])) bad("damaged netpbm header");
        ++pos_;
    }

private:
    ByteView bytes_;
    size_t pos_ = 0;
};

// What both header readers hand to decodePnm. Here depth is the number of samples per pixel, not
// of bits, and must agree with the layout.
struct Header {
    char magic = 0;
    uint32_t width = 0, height = 0, depth = 1, maxValue = 1;
    PixelLayout layout = PixelLayout::Gray;
    bool bitmap = false;  // PBM / BLACKANDWHITE
    bool plain = false;   // ASCII samples
};

// Reads the lines after "P7" up to ENDHDR. The keys may come in any order, a repeated one replaces
// the earlier value, and unknown ones are passed over. The cursor ends just after the ENDHDR line,
// on the first sample.
Header readPamHeader(Cursor& in) {
    Header h;
    h.magic = '7';
    std::string tupleType;
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMax = false;
    for (;;) {
        // Needed to end the loop: at the end of the bytes line() returns empty text, which counts
        // as a blank line and would be skipped forever.
        if (in.atEnd()) bad("damaged PAM header: no ENDHDR");
        std::string l = in.line();
        const size_t start = l.find_first_not_of(" \t\r");
        if (start == std::string::npos || l[start] == '#') continue;
        l = l.substr(start);
        const size_t sp = l.find_first_of(" \t");
        const std::string key = l.substr(0, sp);
        std::string value = sp == std::string::npos ? "" : l.substr(l.find_first_not_of(" \t", sp));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\t'))
            value.pop_back();
        auto toNumber = [&](const char* what) {
            // Digits only, so no sign gets through, and at most nine of them: 999999999 still fits
            // in 32 bits. Leading zeros count towards the nine.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9)
                bad(std::string("damaged PAM header: bad ") + what);
            return static_cast<uint32_t>(std::stoul(value));
        };
        if (key == "ENDHDR") break;
        if (key == "WIDTH")
            h.width = toNumber("WIDTH"), haveWidth = true;
        else if (key == "HEIGHT")
            h.height = toNumber("HEIGHT"), haveHeight = true;
        else if (key == "DEPTH")
            h.depth = toNumber("DEPTH"), haveDepth = true;
        else if (key == "MAXVAL")
            h.maxValue = toNumber("MAXVAL"), haveMax = true;
        else if (key == "TUPLTYPE")
            tupleType = value;
    }
    // TUPLTYPE may be missing; the layout is then taken from the depth.
    if (!haveWidth || !haveHeight || !haveDepth || !haveMax)
        bad("damaged PAM header: WIDTH, HEIGHT, DEPTH or MAXVAL missing");
    // Each tuple type is accepted only with its own depth, because the sample count comes from the
    // depth while the pixels are later read by the layout. Without a type, depth 1 is grey, 3 is
    // RGB and 4 is RGB with alpha; depth 2 is refused.
    if (tupleType == "BLACKANDWHITE" && h.depth == 1) {
        h.layout = PixelLayout::Gray;
        h.bitmap = false;  // PAM black-and-white holds 0 black, 1 white: scaled like grey
    } else if (tupleType == "RGB_ALPHA" && h.depth == 4) {
        h.layout = PixelLayout::Rgba;
    } else if (tupleType == "RGB" && h.depth == 3) {
        h.layout = PixelLayout::Rgb;
    } else if ((tupleType == "GRAYSCALE_ALPHA" || tupleType == "BLACKANDWHITE_ALPHA") && h.depth == 2) {
        h.layout = PixelLayout::GrayAlpha;
    } else if ((tupleType == "GRAYSCALE" || tupleType.empty()) && h.depth == 1) {
        h.layout = PixelLayout::Gray;
    } else if (tupleType.empty() && h.depth == 3) {
        h.layout = PixelLayout::Rgb;
    } else if (tupleType.empty() && h.depth == 4) {
        h.layout = PixelLayout::Rgba;
    } else {
        bad("PAM tuple type '" + tupleType + "' with depth " + std::to_string(h.depth) + " is not supported",
            ErrorCode::Unsupported);
    }
    return h;
}

Header readHeader(Cursor& in) {
    if (in.remaining() < 2 || in.here()[0] != 'P' || in.here()[1] < '1' || in.here()[1] > '7')
        bad("not a netpbm file", ErrorCode::OtherFormat);
    const char magic = static_cast<char>(in.here()[1]);
    in.advance(2);
    if (magic == '7') {
        // Drops the rest of the "P7" line, so that the first key starts on a line of its own.
        in.line();
        return readPamHeader(in);
    }
    Header h;
    h.magic = magic;
    // P1 to P3 hold their samples as text, P4 to P6 as raw bytes.
    h.plain = magic <= '3';
    h.bitmap = magic == '1' || magic == '4';
    h.layout = (magic == '3' || magic == '6') ? PixelLayout::Rgb : PixelLayout::Gray;
    h.depth = h.layout == PixelLayout::Rgb ? 3 : 1;
    h.width = in.number("width");
    h.height = in.number("height");
    // Bitmap headers carry no maximum value; reading one would take the first sample for it.
    h.maxValue = h.bitmap ? 1 : in.number("maximum value");
    if (h.plain) {
        // plain samples start after any white space
    } else {
        in.endOfHeader();
    }
    return h;
}

// Maps 0..maxValue to 0..target, rounded to the nearest: 50 of 100 becomes (50 * 255 + 50) / 100 =
// 128. Samples above the maximum count as the maximum. The largest case, 65535 * 65535 + 32767,
// still fits in 32 bits. maxValue must not be 0, which decodePnm checks beforehand.
uint32_t scale(uint32_t v, uint32_t maxValue, uint32_t target) {
    if (v > maxValue) v = maxValue;
    return (v * target + maxValue / 2) / maxValue;
}

}  // namespace

bool looksLikePnm(const uint8_t* bytes, size_t size) {
    return size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7';
}

// Every size check comes before the pixel buffer is allocated. The samples then take one of
// several paths: raw bitmap, plain bitmap, plain numbers, or raw bytes of one or two per sample.
RasterImage decodePnm(ByteView bytes, uint64_t maxBytes) {
    Cursor in(bytes);
    const Header h = readHeader(in);
    if (h.width == 0 || h.height == 0)
        bad("image has no pixels (" + std::to_string(h.width) + " x " + std::to_string(h.height) + ")");
    // Zero would be a division by zero in scale().
    if (h.maxValue == 0 || h.maxValue > kMaxSampleValue)
        bad("netpbm maximum value " + std::to_string(h.maxValue) + " is out of range");

    RasterImage image;
    image.width = h.width;
    image.height = h.height;
    image.layout = h.layout;
    // A maximum of 1023, for example, gives a 16-bit image with samples scaled up to 65535;
    // sourceMaxValue keeps the 1023.
    image.bitDepth = h.maxValue > kMax8BitValue ? 16 : 8;
    image.sourceMaxValue = h.maxValue;
    const uint64_t samples = static_cast<uint64_t>(h.width) * h.height * h.depth;
    const uint32_t target = image.bitDepth == 16 ? kMaxSampleValue : kMax8BitValue;

    // The declared size must fit in what the file holds before anything is allocated.
    if (!h.plain) {
        // Raw bitmap rows are padded to whole bytes: 10 x 3 pixels need 2 * 3 = 6 bytes. Other raw
        // samples take two bytes once the maximum is above 255.
        const uint64_t needed = h.magic == '4' ? (static_cast<uint64_t>(h.width) + 7) / 8 * h.height
                                               : samples * (h.maxValue > kMax8BitValue ? 2 : 1);
        if (needed > in.remaining())
            bad("file ends early: the header declares " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                    " pixels (" + std::to_string(needed) + " bytes), the file holds " + std::to_string(in.remaining()),
                ErrorCode::Truncated);
    } else if (samples > in.remaining()) {
        // Every plain sample takes at least one byte.
        bad("file ends early: the header declares " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                " pixels",
            ErrorCode::Truncated);
    }
    checkedImageBytes(h.width, h.height, h.depth * (image.bitDepth / 8), maxBytes);
    sizeBuffer(&image.pixels, static_cast<size_t>(samples) * (image.bitDepth / 8));

    // The index counts samples, not bytes. 16-bit samples are stored high byte first: 1000 becomes
    // 03 E8.
    auto store = [&](size_t i, uint32_t v) {
        if (image.bitDepth == 16) {
            image.pixels[2 * i] = static_cast<uint8_t>(v >> 8);
            image.pixels[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
        } else {
            image.pixels[i] = static_cast<uint8_t>(v);
        }
    };

    if (h.magic == '4') {
        const size_t rowIn = (h.width + 7) / 8;
        for (uint32_t y = 0; y < h.height; ++y)
            for (uint32_t x = 0; x < h.width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is in the row's second byte,
                // shifted down by 5. A set bit is black, the reverse of a grey sample, so this
                // path does without scale().
                const bool black = (in.here()[y * rowIn + x / 8] >> (7 - x % 8)) & 1;
                image.pixels[static_cast<size_t>(y) * h.width + x] = black ? 0 : 255;
            }
        return image;
    }
    if (h.magic == '1') {
        for (uint64_t i = 0; i < samples; ++i) {
            in.skipSpace();
            if (in.atEnd()) bad("file ends early", ErrorCode::Truncated);
            // One character at a time and not through number(), because the digits may stand
            // without spaces: "101" is three pixels.
            const uint8_t c = *in.here();
            if (c != '0' && c != '1') bad("damaged plain PBM data");
            in.advance(1);
            image.pixels[i] = c == '1' ? 0 : 255;
        }
        return image;
    }
    if (h.plain) {
        for (uint64_t i = 0; i < samples; ++i) {
            in.skipSpace();
            // Tested here so that missing samples are reported as Truncated; number() would call
            // them Damaged.
            if (in.atEnd()) bad("file ends early", ErrorCode::Truncated);
            store(i, scale(in.number("sample"), h.maxValue, target));
        }
        return image;
    }
    // The loops below read without bounds checks; they rely on the comparison of needed bytes with
    // remaining() above.
    const uint8_t* src = in.here();
    if (h.maxValue > kMax8BitValue) {
        for (uint64_t i = 0; i < samples; ++i)
            store(i, scale((static_cast<uint32_t>(src[2 * i]) << 8) | src[2 * i + 1], h.maxValue, target));
    } else if (h.maxValue == kMax8BitValue) {
        // With a maximum of 255, scale() would return every value unchanged, so the bytes are
        // copied whole.
        std::memcpy(image.pixels.data(), src, samples);
    } else {
        for (uint64_t i = 0; i < samples; ++i) store(i, scale(src[i], h.maxValue, target));
    }
    return image;
}

// Refuses what the format cannot hold before the first byte is written, then chooses the target
// layout, which decides between copying and converting.
void writePnm(std::FILE* out, const RasterImage& image, PnmKind kind, const RowProgress& progress) {
    if (image.bitDepth != 8)
        throw Error(ErrorKind::Output, ErrorCode::Unsupported, "only 8-bit images are written as netpbm");
    PixelLayout target = image.layout;
    switch (kind) {
        case PnmKind::Pgm:
            if (image.layout != PixelLayout::Gray)
                throw Error(ErrorKind::Output, ErrorCode::Unsupported, "a PGM file holds grey images only");
            break;
        // PPM has no alpha: it is dropped, not blended with a background. Grey is repeated in all
        // three channels.
        case PnmKind::Ppm: target = PixelLayout::Rgb; break;
        case PnmKind::Pam:
            // PAM has no palette, so the colours are written out, with a fourth sample only when
            // an entry needs it.
            if (image.layout == PixelLayout::Palette)
                target = image.paletteHasAlpha() ? PixelLayout::Rgba : PixelLayout::Rgb;
            break;
    }
    std::string header;
    const std::string size = std::to_string(image.width) + " " + std::to_string(image.height);
    if (kind == PnmKind::Pam) {
        // The target is no longer Palette at this point, so the last case stands for RGB alone.
        const char* tuple = target == PixelLayout::Gray        ? "GRAYSCALE"
                            : target == PixelLayout::GrayAlpha ? "GRAYSCALE_ALPHA"
                            : target == PixelLayout::Rgba      ? "RGB_ALPHA"
                                                               : "RGB";
        header = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) + "\nDEPTH " +
                 std::to_string(samplesPerPixel(target)) + "\nMAXVAL 255\nTUPLTYPE " + tuple + "\nENDHDR\n";
    } else {
        // The line break after 255 is the single white-space byte that ends a raw header; the
        // samples must follow it directly.
        header = (kind == PnmKind::Pgm ? "P5\n" : "P6\n") + size + "\n255\n";
    }
    auto put = [out](const void* data, size_t n) {
        if (n != 0 && std::fwrite(data, 1, n, out) != n) throw writeFailure(out);
    };
    put(header.data(), header.size());
    // Bands of rows, so that a large image is written in pieces that progress can follow.
    constexpr uint32_t kRowsPerPut = 256;
    if (target == image.layout) {
        for (uint32_t y = 0; y < image.height; y += kRowsPerPut) {
            // The last piece is what remains: 600 rows go out as 256, 256 and 88.
            const uint32_t rows = image.height - y < kRowsPerPut ? image.height - y : kRowsPerPut;
            put(image.pixels.data() + image.rowBytes() * y, image.rowBytes() * rows);
            if (progress) progress(y + rows, image.height);
        }
        return;
    }
    // A conversion, one row at a time: every source pixel as red, green, blue, alpha, then
    // the channels that the target keeps.
    const size_t inSpp = image.samplesPerPixel(), outSpp = samplesPerPixel(target);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * outSpp);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width * inSpp;
        for (uint32_t x = 0; x < image.width; ++x, src += inSpp) {
            // Starts as opaque grey, which is already right for a grey source; the other layouts
            // replace what differs.
            uint8_t rgba[4] = {src[0], src[0], src[0], 255};
            switch (image.layout) {
                case PixelLayout::GrayAlpha: rgba[3] = src[1]; break;
                case PixelLayout::Palette: {
                    // An index beyond the palette becomes opaque black instead of a read past its
                    // end.
                    const PaletteColor c =
                        src[0] < image.palette.size() ? image.palette[src[0]] : PaletteColor{0, 0, 0, 255};
                    rgba[0] = c.red, rgba[1] = c.green, rgba[2] = c.blue, rgba[3] = c.alpha;
                    break;
                }
                case PixelLayout::Rgb:
                case PixelLayout::Rgba:
                    rgba[1] = src[1], rgba[2] = src[2];
                    if (inSpp == 4) rgba[3] = src[3];
                    break;
                case PixelLayout::Gray: break;
            }
            // Three samples leave the alpha out, four keep it. Only RGB and RGBA targets get here,
            // as grey ones match their source and were copied above.
            std::memcpy(row.data() + static_cast<size_t>(x) * outSpp, rgba, outSpp);
        }
        put(row.data(), row.size());
        // Reported after every 256th row and after the last: for 600 rows at 256, 512 and 600.
        if (progress && ((y + 1) % kRowsPerPut == 0 || y + 1 == image.height)) progress(y + 1, image.height);
    }
}

}  // namespace zunhost
